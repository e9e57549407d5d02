/*
 * Evaluates a patient record against a diabetes guideline and turns the findings into leveled HTML
 * messages backed by recorded evidence. Evaluate first screens age, follow-up time, pregnancy and
 * diabetes type. It then fills member state (established disease, hypertension score, drug
 * entries, smoking, lipid summaries) that the later Evaluate* steps read. So AnalyzeLipids must
 * run before the cholesterol, ASA and ACE steps, and EvaluateCholesterol before
 * EvaluateTriglycerides, which obeys the SkipTriglycerides flag the cholesterol step may set. Most
 * steps open an evidence scope, note the values and comparisons behind their decision, and add a
 * message. Per-user switches choose which steps run and whether guideline quotations appear.
 */
#include "frames/FrameNSAM2005.h"

#include <algorithm>
#include <cmath>

#include "frames/FrameSLV2003.h"
#include "frames/FrameServices.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/IniFiles.h"
#include "vmr/HqPatient.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

// INI section for the user switches, and the folder name under the program folder where
// TreatmentText looks for its files.
constexpr std::string_view kSection = "NSAM2005_DIABETES";
constexpr std::string_view kModuleHeader = "Diabetes";
// Average days per month (365.25 / 12), so a span in days divided by it gives months for the
// texts; for example 121.75 days is 4 months.
constexpr double kMonth = 30.4375;

// Comma-separated lists of codes and brand names handed to FindDrug by EvaluateACE: the first for
// angiotensin II antagonists, the second for ACE inhibitors.
constexpr std::string_view kAntagonistDrugs =
    "C09C,APROVEL,ATACAND,COZAAR,DIOVAN,LOSARTAN,MICARDIS,OLMETEC,TEVETEN,BENETOR,C09D,ATACAND PLUS,COAPROVEL,"
    "COZAAR COMP,DIOVAN COMP,EXFORGE,LOSARTAN/HYDRO,MICARDISPLUS,OLMETEC COMP,TEVETEN COMP";
constexpr std::string_view kAceInhibitorDrugs =
    "C09A,CAPOTEN,CAPTOPRIL,ENALAPRIL,GOPTEN,LISINOPRIL,RAMIPRIL,RENITEC,TRIATEC,VIVATEC,ZESTRIL,LINATIL,MONOPRIL,"
    "C09B,ENALAPRIL COMP,ENALAPRIL/HYDRO,LISINOPRIL/HYDRO,RENITEC COMP,VIVATEC COMP,ZESTORETIC";

// Regular expressions handed to CheckDocumentation to find notes documenting a foot or an eye
// examination; the text is Norwegian, so the patterns carry Norwegian letters.
constexpr std::string_view kFootPattern =
    "fot(unders\\w*|us|sår|puls)|peri\\w*.{0,3}(sir\\w*|puls)|monofi\\w*\\.?[\\s:=](\\d+/\\d+)?";
constexpr std::string_view kEyePattern = "øyebun\\w*|øyen?leg\\w*|fundus|retin[ao]\\w*|o(f|ph)th?alm\\w*";

// Printf-style text: Reminder fills the placeholder with the interval in months, printed with no
// decimals.
constexpr std::string_view kReminder =
    "Orvex minner om ny måling hver <b>%0.f. måned</b> (basert på siste måleverdi). ";
// Placed before the ASA quotation, so it stays in the advice even when quotations are off.
constexpr std::string_view kNoContraindication = " hvis det ikke er kontraindikasjoner (ikke vurdert av Orvex). ";

// Treatment goal text that EvaluateHbA1c passes through Quote on both of its branches, so it shows
// only when quotations are switched on.
const std::string kRecommendation =
    "<h2>Hovedanbefaling blodglukosesenkende behandling</h2>"
    "All behandling som reduserer hyperglykemi reduserer forekomst og progresjon av mikroangiopatiske "
    "komplikasjoner. <b>Styrke A</b>"
    "<h2>Behandlingsmål</h2>"
    "Grenseverdiene for HbA1c er beregnet ut fra laboratoriets øvre referanseverdi [pluss] 1-1,5- respektive "
    "3%-poeng og kan noen steder avvike litt fra verdiene i tabellen (kfr. lokalt laboratorium). Der man kan oppnå "
    "en HbA1c verdi på 7% eller lavere uten at dette går utover pasientens livskvalitet, bør dette tilstrebes. ";

// Builds a new classificator on each call; it is used to drop implausible lab values before they
// can decide a message.
bool Plausible(int varId, double value) { return LabClassificator().IsValid(varId, value); }

// Puts text just before the quotation table, or at the end when there is none.
void InsertBeforeQuote(std::string& body, std::string_view text) {
  // Relies on the marker that Quote writes in front of every quotation. With quotations off, Quote
  // returns an empty string, no marker exists, and the text is appended at the end.
  const std::size_t at = body.find(kQuotationStart);
  body.insert(at == std::string::npos ? body.size() : at, text);
}

// Takes the already rounded re-measure interval in days; for example 182.625 days divided by
// kMonth gives 6, shown as "6. måned".
std::string Reminder(double roundedInterval) {
  return "<span class=\"information\"> " + Format(kReminder, {roundedInterval / kMonth}) + "</span>";
}

// Every blank of the text replaced.
std::string ReplaceBlanks(std::string_view text, std::string_view with) {
  // Used by EvaluateASA to join risk factor words with " og ". Multi-word factors are written with
  // &nbsp; so they are not split here.
  std::string out;
  for (char c : text) {
    if (c == ' ') out += with;
    else out += c;
  }
  return out;
}

}  // namespace

// The qualified Clear call runs this class's reset, which first resets the base class, so every
// member below starts at its "unknown" value before settings are loaded or a patient is evaluated.
TfrmNSAM2005::TfrmNSAM2005(TFrameServices& services) : TfrmBaseCHD(services, "NSAM2005_DIABETES") {
  TfrmNSAM2005::Clear();
}

// Publishes whether this module is active through the shared services object, so code holding
// those services can see it.
void TfrmNSAM2005::StatusChanged(std::uint8_t status) { Services().DiabetesModuleActive = status == msActive; }

// Resets everything Evaluate derives, so nothing from a previous patient leaks into the next
// evaluation.
void TfrmNSAM2005::Clear() {
  TfrmBaseCHD::Clear();
  // 0 means no diabetes; Evaluate treats any value above 0 as a type that activates the guideline.
  DiabetesType = 0;
  Established = false;
  HypertensionScore = 0;
  // Null entry pointers mean "no drug found". The BP and other steps test these pointers directly.
  AntihypertensiveEntry = LipidLoweringEntry = nullptr;
  LastCholesterol = LastHdl = HighestCholesterol = HighestLdl = LowestHdl = LowestRecentTriglyceride = nullptr;
  // -1 marks a ratio that could not be computed; the cholesterol step tests "> 0" to tell a real
  // ratio from this marker.
  LastRatio = WorstRatio = -1;
  // Set by EvaluateCholesterol when triglycerides need no separate message; EvaluateTriglycerides
  // then returns at once.
  SkipTriglycerides = false;
}

// Returns an empty string when quotations are switched off, so callers can always append the
// result. When on, the quotation starts with kQuotationStart, which is what InsertBeforeQuote
// searches for.
std::string TfrmNSAM2005::Quote(std::string_view text) const {
  if (!IncludeQuotes) return {};
  return std::string(kQuotationStart) + std::string(text) + "</td></tr></table>";
}

// Reads "<program folder><section>/<name>.htm" as raw bytes and returns it as HTML. If the read
// fails, the message text names the escaped file path instead, so the caller's message still
// builds.
std::string TfrmNSAM2005::TreatmentText(std::string_view name) {
  const std::string fileName = ProgramFolder() + std::string(kSection) + "/" + std::string(name) + ".htm";
  std::string text;
  if (!ReadFileBytes(fileName, text)) return "Kan ikke lese behandlingsteksten " + XmlEscape(fileName) + ". ";
  return text;
}

// ---------------------------------------------------------------------------
// settings

namespace {

// One per-user on/off setting: the INI key, the member it maps to through a pointer-to-member, and
// the value used when the key is missing.
struct TSwitch {
  const char* Key;
  bool TfrmNSAM2005::*Field;
  bool Default;
};

// Load and save walk this single table, so a new switch needs only one row here plus its member.
// QuoteNSAM is the only switch that defaults to off.
constexpr TSwitch kSwitches[] = {
    {"Weight", &TfrmNSAM2005::EvalWeight, true},       {"Waist", &TfrmNSAM2005::EvalWaist, true},
    {"Microalbumin", &TfrmNSAM2005::EvalMicral, true}, {"ACE", &TfrmNSAM2005::EvalACE, true},
    {"ASA", &TfrmNSAM2005::EvalASA, true},             {"Betablocker", &TfrmNSAM2005::EvalBetablocker, true},
    {"HbA1c", &TfrmNSAM2005::EvalHbA1c, true},         {"BP", &TfrmNSAM2005::EvalBP, true},
    {"TG", &TfrmNSAM2005::EvalTG, true},               {"Cholesterol", &TfrmNSAM2005::EvalChol, true},
    {"FootEye", &TfrmNSAM2005::EvalFootEye, true},     {"QuoteNSAM", &TfrmNSAM2005::IncludeQuotes, false},
};

}  // namespace

// Base settings load first. Without a user INI the switches keep their current values and only a
// log line is written.
void TfrmNSAM2005::LoadUserSettings() {
  TfrmBaseCHD::LoadUserSettings();
  TIniFile* ini = UserIni();
  if (!ini) {
    LogObject().Add("TfrmNSAM2005.LoadUserSettingsFailed  ^r");
    return;
  }
  // Writes each switch through its pointer-to-member; a missing key gives that row's default.
  for (const TSwitch& s : kSwitches) this->*s.Field = ini->ReadBool(kSection, s.Key, s.Default);
}

void TfrmNSAM2005::SaveUserSettings() {
  TfrmBaseCHD::SaveUserSettings();
  TIniFile* ini = UserIni();
  if (!ini) {
    LogObject().Add("TfrmNSAM2005.SaveUserSettingsFailed  ^r");
    return;
  }
  // Saves the same keys that LoadUserSettings reads, so the two stay symmetric.
  for (const TSwitch& s : kSwitches) ini->WriteBool(kSection, s.Key, this->*s.Field);
}

// ---------------------------------------------------------------------------
// evaluation

void TfrmNSAM2005::Evaluate(const TPatient& patient) {
  // Start time for the duration logged at the end, which is written whether or not an exception
  // was caught.
  const long double start = HighResMilliseconds();
  LogObject().Trace("TfrmNSAM2005.Evaluate: ");
  // The base evaluation runs first; Patient() below reads the record view it prepares.
  TfrmBaseCHD::Evaluate(patient);
  try {
    // Everything after this point is inside the try. Any std::exception becomes one Exception
    // message instead of escaping to the caller.
    const TRecordView& p = Patient();
    const double age = p.Age();
    // Days from the first recorded contact to now; the guideline needs at least 30 days of
    // follow-up.
    const double followUp = Now() - p.FirstDate();
    // The accepted range is 18 inclusive to 90 exclusive: age 18.0 passes, age 90.0 is excluded as
    // too old.
    if (age >= 90 || age < 18) {
      NoteComparison("AGE", age, age >= 90 ? 90 : 18, "guideline for ages 18 to 90 (exclusive)", "outside");
      AddMessage(0, "NSAM2005_DIABETES",
                 age >= 90 ? "Retningslinjen er ikke aktivert fordi pasienten er for gammel. "
                           : "Retningslinjen er ikke aktivert fordi pasienten er for ung. ",
                 age >= 90 ? "For gammel pasient" : "For ung pasient", TMessageKind::Exclude);
    } else if (followUp < 30) {
      NoteComparison("FOLLOWUP", followUp, 30, "days since the first contact", "too short");
      AddMessage(0, "NSAM2005_DIABETES.SHORTFOLLOWUP",
                 "Det er mindre enn 30 dager siden første kontakt.  Retningslinjen er deaktivert. ",
                 "Kort oppfølgningstid", TMessageKind::Exclude);
    } else if (p.IsPregnant()) {
      // LastFound is the diagnosis entry that made IsPregnant true, when there is one; an empty
      // name and a null entry are noted otherwise.
      NoteEntry("PREGNANCY", p.Abstraction().LastFound ? p.Abstraction().LastFound->Name : "", p.Abstraction().LastFound);
      NoteComparison("PREGNANCY", 1, 365, "pregnancy diagnosis in the last 365 days", "excluded");
      AddMessage(1, "NSAM2005_DIABETES", "Det er funnet diagnosekoder relatert til svangerskap siste 12 mnd.",
                 "Regelsettet er ikke anvendt", TMessageKind::Exclude);
    } else {
      // A type of 0 or below stops the guideline. The evidence text from the record is kept only
      // when a type was found.
      DiabetesType = p.DiabetesType();
      TEvidenceValue type;
      type.Name = "DIABETES";
      type.Value = DiabetesType;
      type.Text = DiabetesType > 0 ? p.Evidence() : std::string("no diabetes");
      if (DiabetesType <= 0) {
        NoteValue(std::move(type));
        NoteComparison("DIABETES", DiabetesType, 1, "diabetes type 1 or 2 from the diagnoses", "not diabetic");
        AddMessage(0, "NSAM2005_DIABETES", "Retningslinjen for diabetes ble ikke aktivert for denne personen. ",
                   "Regelsettet er ikke anvendt", TMessageKind::Exclude);
      } else {
        NoteValue(std::move(type));
        NoteComparison("AGE", age, 18, "guideline for ages 18 to 90 (exclusive)", "inside");
        AddMessage(0, "NSAM2005_DIABETES", "Retningslinjen for diabetes er aktivert. ", kModuleHeader,
                   TMessageKind::Include);
        // Established atherosclerotic disease (coronary, stroke or peripheral arterial) switches
        // the ASA, ACE, betablocker and cholesterol steps to secondary prevention.
        Established = p.HasDx(TDxKinds{dkCHD, dkStroke, dkPeripheralArterial});
        // Score 2 when hypertension comes with coronary disease, stroke, organ damage or
        // hypertensive heart disease, 1 for hypertension alone. It stays 0 without a hypertension
        // diagnosis, so later "> 0" tests mean any hypertension.
        if (p.HasDx(dkHypertension))
          HypertensionScore =
              p.HasDx(TDxKinds{dkCHD, dkStroke, dkHypertensionOrganDamage, dkHypertensiveHeart}) ? 2 : 1;
        // FindDrug is called here without a date, while the cholesterol and ACE steps pass Now().
        // The entry found here decides the BP branch and the BP re-measure interval.
        AntihypertensiveEntry = p.FindDrug(TfrmSLV2003::kAntihypertensiveDrugs);
        LipidLoweringEntry = p.FindDrug(kStatinDrugs);
        const int smoking = p.SmokingStatus();
        // Tri-state: 1 current smoker, -1 unknown, 0 otherwise. EvaluateASA adds "røyking?" for -1
        // above age 50.
        Smoker = smoking == ssCurrent ? 1 : smoking == ssUnknown ? -1 : 0;

        // Must run before the steps below, because they read Dyslipidaemia, the ratios and the
        // lipid entries it sets.
        AnalyzeLipids();
        // The microalbumin check runs before the ACE, ASA and cholesterol steps, which all read
        // MicroalbuminState.
        if (EvalMicral) CheckMicroalbumin(2, 365.25);
        if (EvalACE) EvaluateACE();
        if (EvalASA) EvaluateASA();
        if (EvalBetablocker) EvaluateBetablocker();
        if (EvalFootEye) {
          // 547.875 days is 18 × kMonth, the period within which a documented examination is
          // looked for.
          CheckDocumentation("FOOTEXAM", kFootPattern, 547.875);
          CheckDocumentation("EYEEXAM", kEyePattern, 547.875);
        }
        // Weight (only under 65), cholesterol and triglycerides are judged only under 80. BP and
        // HbA1c have their own age rules inside their methods.
        if (age < 80) {
          if (age < 65 && EvalWeight)
            EvaluateWeight(2, Quote("<h2>Hovedanbefaling</h2>"
                                    "Anbefale vektreduksjon hos overvektige pasienter med type 2-diabetes. "
                                    "<b>Styrke B</b>"
                                    "<h2>Behandlingsmål yngre</h2>"
                                    "BMI bør være 25 kg/m<sup>2</sup> eller lavere.  Å forhindre/redusere overvekt "
                                    "er viktigst hos pasienter med type 2-diabetes. Ofte vil en moderat "
                                    "vektreduksjon føre til en bedring av den metabolske kontrollen. Stabil vekt "
                                    "kan også være et mål. "));
          // Cholesterol must come before triglycerides, since it may set SkipTriglycerides.
          if (EvalChol) EvaluateCholesterol();
          if (EvalTG) EvaluateTriglycerides();
        }
        if (EvalBP) EvaluateBP();
        if (EvalHbA1c) EvaluateHbA1c();
      }
    }
  } catch (const std::exception& e) {
    // Starts a fresh evidence record so the exception message is not attached to evidence from the
    // step that threw.
    StartEvidence();
    AddMessage(1, "NSAM2005_DIABETES", e.what(), kModuleHeader, TMessageKind::Exception);
  }
  LogObject().AddFmt("TfrmNSAM2005.Evaluate: Done in %s", {ElapsedText(3, start)});
}

// Summarises the lipid history into members: last and extreme values, ratios, and the tri-state
// Dyslipidaemia (-1 no data, 0 no, 1 yes).
void TfrmNSAM2005::AnalyzeLipids() {
  LogObject().Trace("TfrmNSAM2005.AnalyzeLipids");
  const TRecordView& p = Patient();
  const TDateTime now = Now();
  LastCholesterol = p.LatestLab(kVarCholesterol);
  LastHdl = p.LatestLab(kVarHdl);
  // A last HDL of 0 or below would give no ratio, so -1 is kept instead. For example, cholesterol
  // 5.2 with HDL 1.3 gives 4.0.
  LastRatio = LastCholesterol && LastHdl && LastHdl->Value() > 0 ? LastCholesterol->Value() / LastHdl->Value() : -1;
  HighestCholesterol = p.MaxLabEntry(kVarCholesterol);
  HighestLdl = p.MaxLabEntry(kVarLdl);
  LowestHdl = p.MinLabEntry(kVarHdl);
  // Reset before the scan, so a call that finds no plausible value leaves it null.
  LowestRecentTriglyceride = nullptr;
  // The lowest plausible value from 730.5 days back: the newest first, so the first of equal values is kept.
  for (const TLabEntry* e = p.LatestLab(kVarTriglycerides, now, now - 730.5); e;) {
    // Implausible values are skipped but the scan goes on. A strict "<" keeps the newest of equal
    // lowest values.
    if (Plausible(kVarTriglycerides, e->Value()) &&
        (!LowestRecentTriglyceride || e->Value() < LowestRecentTriglyceride->Value()))
      LowestRecentTriglyceride = e;
    // Entries of one day are found again from the day before: LatestLab reaches the end of toDate's day.
    e = p.LatestLab(kVarTriglycerides, std::floor(e->Date) - 1, now - 730.5);
  }
  // Uses the highest total and the lowest HDL, even when they come from different dates. For
  // example, 7.0 / 1.2 gives about 5.83.
  WorstRatio = HighestCholesterol && LowestHdl ? HighestCholesterol->Value() / LowestHdl->Value() : -1;

  const double highest = HighestCholesterol ? HighestCholesterol->Value() : -1;
  const double highestLdl = HighestLdl ? HighestLdl->Value() : -1;
  if (HighestCholesterol && LowestHdl) {
    // Any one criterion suffices. Example: highest total 7, highest LDL 5, lowest HDL 1.2, but
    // worst ratio 5.83 > 5 gives 1.
    Dyslipidaemia = highest >= 8 || highestLdl >= 6 || LowestHdl->Value() < 0.9 || WorstRatio > 5 ? 1 : 0;
  } else {
    // Without a lowest HDL only totals and LDL can decide. If there is no cholesterol at all and
    // no LDL reached 6, the result is -1, meaning no data.
    Dyslipidaemia = highest >= 8 || highestLdl >= 6 ? 1 : HighestCholesterol ? 0 : -1;
  }
  // A lowest triglyceride of the last 730.5 days above 2.2 forces 1, so even the lowest recent
  // value was high.
  if (Dyslipidaemia != 1 && LowestRecentTriglyceride && LowestRecentTriglyceride->Value() > 2.2) Dyslipidaemia = 1;
}

// Writes the lipid summaries from AnalyzeLipids into the current evidence scope. Missing entries
// are still noted, only by name and variable, so the evidence lists every lipid that was looked
// for.
void TfrmNSAM2005::NoteLipids() {
  auto note = [this](int var, const char* name, const TLabEntry* entry) {
    TEvidenceValue v;
    v.Variable = var;
    v.Name = name;
    if (entry) {
      v.Value = entry->Value();
      v.Date = entry->Date;
      v.Source = entry->Source;
    }
    NoteValue(std::move(v));
  };
  note(kVarCholesterol, "CHOL last", LastCholesterol);
  note(kVarHdl, "HDL last", LastHdl);
  note(kVarCholesterol, "CHOL highest", HighestCholesterol);
  note(kVarLdl, "LDL highest", HighestLdl);
  note(kVarHdl, "HDL lowest", LowestHdl);
  note(kVarTriglycerides, "TRIG lowest of 2 years", LowestRecentTriglyceride);
  // Notes the last ratio against 3.5, the secondary-prevention threshold used by
  // EvaluateCholesterol.
  NoteComparison("CHOLRATIO", LastRatio, 3.5, "last total / last HDL", LastRatio > 0 ? "computed" : "missing");
  NoteComparison("DYSLIPIDAEMIA", WorstRatio, 5,
                 "highest total >= 8, highest LDL >= 6, lowest HDL < 0.9, worst ratio > 5, or lowest triglyceride "
                 "of 2 years > 2.2",
                 Format("%d (-1 no data, 0 no, 1 yes)", {Dyslipidaemia}));
}

// ---------------------------------------------------------------------------
// blood pressure

void TfrmNSAM2005::EvaluateBP() {
  LogObject().Trace("TfrmNSAM2005.EvaluateBP");
  // The scope groups all evidence noted below with this step's message.
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  const TDateTime now = Now();
  const double age = p.Age();
  int systolic = -1;
  int diastolic = -1;
  // LatestBP fills the two pressures and returns the measurement date; a date of 0 or below means
  // no reading was found.
  const TDateTime date = p.LatestBP(systolic, diastolic, now);
  if (date <= 0) {
    // Severity when no reading exists: 0 outside 18..90, 3 from age 25, otherwise 2.
    const int level = age < 18 || age > 90 ? 0 : age >= 25 ? 3 : 2;
    NoteComparison("BP", -1, -1, "no blood pressure in the record", "DataMissing");
    AddMessage(level, "BP",
               "Det ble ikke funnet noen blodtrykksmålinger i journalen. Skriv inn blodtrykk i egen tabell hvis "
               "mulig, eller i et notat på denne måten: \"BT 120/80\"",
               "Sjekk blodtrykk", TMessageKind::DataMissing);
    return;
  }
  NoteBP(systolic, diastolic, date);
  const std::string lastText =
      Format("Siste blodtrykk var <b>%d/%d</b> mmHg, målt den <b>%s</b>. ", {systolic, diastolic, DateToStr(date)});
  std::string body;
  std::string header;
  int level;
  TMessageKind kind;
  // Patients of 80 and older are only checked against 170/100; drug treatment is not looked at in
  // this branch.
  if (age >= 80) {
    kind = TMessageKind::DataFound;
    if (systolic > 169 || diastolic > 99) {
      body = "Pasienten er over 80 år, men uten kardiovaskulær sykdom. Blodtrykket er over 170/100, vurder "
             "antiypertensiv behandling basert på slagrisiko. ";
      header = "Blodtrykk overstiger 170/100";
      // Above 189/109 the message is raised to level 3.
      level = systolic > 189 || diastolic > 109 ? 3 : 2;
    } else {
      body = "Pasienten er over 80 år og uten kardiovaskulær sykdom. Blodtrykket er under 170/100, men er ikke "
             "vurdert i detalj. ";
      header = "Person over 80 med BT under 170/100";
      level = 1;
    }
    NoteComparison("BP", systolic, 170, "80 years or older: above 169/99 (level 3 above 189/109)",
                   header);
  } else if (AntihypertensiveEntry) {
    NoteEntry("ANTIHYPERTENSIVE", AntihypertensiveEntry->DrugName, AntihypertensiveEntry);
    const std::string quote =
        Quote("<h2>Behandlingsmål yngre</h2>"
              "Behandlingsmål for blodtrykk 135/85 mmHg eller lavere hos yngre pasienter (< 80 år). Evt. lavere "
              "blodtrykksmål etter individuell vurdering, særlig hos pasienter med type 1-diabetes og "
              "mikroalbuminuri. ");
    body = "Orvex mener at personen får eller har fått blodtrykksmedisin. ";
    // Grade 1 at or under 135/85, grade 3 above 150/95, otherwise 2. For example, 145/80 is grade
    // 2 because only the systolic passes 135.
    const int grade = systolic > 150 || diastolic > 95 ? 3 : systolic > 135 || diastolic > 85 ? 2 : 1;
    if (grade == 1) {
      body += lastText + " " + quote;
      header = "God blodtrykkskontroll";
      level = 1;
      kind = TMessageKind::GoalReached;
    } else {
      // Here the quotation is the last part of the body, so InsertBeforeQuote later places the age
      // and reminder texts before it.
      body += "Blodtrykksmålet på 135/85mmHg er <b>ikke nådd</b>. " + std::string(" ") + lastText + quote;
      header = "Blodtrykksmål ikke nådd";
      level = grade;
      kind = TMessageKind::GoalNotReached;
    }
    NoteComparison("BP", systolic, 135, "on antihypertensive drugs: goal 135/85, grade 3 above 150/95",
                   Format("grade %d", {grade}));
  } else {
    NoteEntry("ANTIHYPERTENSIVE", "", nullptr);
    body = "Orvex mener at personen ikke bruker blodtrykksmedisin. " + lastText;
    // Untreated: above 150/95 is level 3, above 140/90 level 2, otherwise level 1 with no advice.
    // For example, 145/85 gives level 2 with kind RiskLow.
    if (systolic > 150 || diastolic > 95) level = 3, kind = TMessageKind::RiskMedium;
    else if (systolic > 140 || diastolic > 90) level = 2, kind = TMessageKind::RiskLow;
    else level = 1, kind = TMessageKind::DataFound;
    if (level == 1) {
      header = "Ingen hypertensjon";
    } else {
      body += " " + std::string("Vurder om pasienten skal ha blodtrykksbehandling.") +
              Quote("<h2>Hovedanbefaling primærprevensjon</h2>"
                    "Behandle hypertensjon over 140/90 hos yngre pasienter (< 80 år). <b>Styrke A</b>");
      header = "Mulig ubehandlet hypertensjon";
    }
    NoteComparison("BP", systolic, 140, "no antihypertensive drugs: above 140/90 (level 3 above 150/95)",
                   MessageKindName(kind));
  }

  // Re-measure interval in days: 91.3125 (3 × kMonth) for any hypertension or drug. Otherwise it
  // depends on whole years of age: under 10 gives 3652.5, under 20 gives 730.5, under 30 gives
  // 365.25, else 182.625.
  double interval;
  if (HypertensionScore > 0 || AntihypertensiveEntry) {
    interval = 91.3125;
  } else {
    const double years = std::floor(age);
    interval = years < 10 ? 3652.5 : years < 20 ? 730.5 : years < 30 ? 365.25 : 182.625;
  }
  const double goal = Services().Goals.GetGoal(p, kVarSystolic);
  // Each mmHg below the goal adds a week. Example: goal 140 and systolic 120 add 140 days, so age
  // 45 gives 182.625 + 140 = 322.625 before rounding.
  if (systolic < goal) interval += 7 * (goal - systolic);
  const double rounded = RoundInterval(interval);
  const double since = now - date;
  NoteComparison("BP", since, rounded,
                 Format("days since the measurement; re-measure interval (systolic goal %g, hypertension score %d)",
                        {goal, HypertensionScore}),
                 since > rounded ? "DataOld" : "recent");
  // An overdue reading raises the message to at least level 2 and marks it DataOld, whatever the
  // value was.
  if (since > rounded) {
    if (level < 2) {
      level = 2;
      header = "Sjekk blodtrykk på nytt";
    }
    kind = TMessageKind::DataOld;
    // Goes before any quotation, so the age of the reading stays next to the reading's text.
    InsertBeforeQuote(body,
                      Format("Blodtrykket er ikke målt på <b>%.0f måneder</b>, og bør måles på nytt. ", {since / kMonth}));
  }
  InsertBeforeQuote(body, Reminder(rounded));
  AddMessage(level, "BP", body, header, kind);
}

// ---------------------------------------------------------------------------
// HbA1c

void TfrmNSAM2005::EvaluateHbA1c() {
  LogObject().Trace("TfrmNSAM2005.EvaluateHbA1c");
  // The HbA1c evidence and its message share this scope.
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  const TLabEntry* entry = p.LatestLab(kVarHbA1c);
  NoteLab(kVarHbA1c, entry ? entry->Value() : -1, entry);
  // An implausible latest value is treated like a missing one; older values are not tried.
  if (!entry || !Plausible(kVarHbA1c, entry->Value())) {
    NoteComparison("HBA1C", entry ? entry->Value() : -1, -1,
                   Format("plausible %g..%g", {TLabClassificator::Range(kVarHbA1c).Min,
                                               TLabClassificator::Range(kVarHbA1c).Max}),
                   entry ? "not plausible" : "missing");
    AddMessage(2, "HBA1C", "Orvex fant ingen informasjon om HbA1c i journalen til denne personen. ",
               "Mangler HbA1c-verdi (?)", TMessageKind::DataMissing);
    return;
  }
  const double age = p.Age();
  const double value = entry->Value();
  // Goal 9.0 from age 80, 7.5 above 70, otherwise 7.0. Age exactly 70 still gets 7.0.
  const double goal = age >= 80 ? 9.0 : age > 70 ? 7.5 : 7.0;
  // The share of the current value that must be lost to reach the goal. Example: value 8.0 with
  // goal 7.0 gives 12.5%, level 2. Value 8.4 gives about 16.7%, level 3.
  const double percent = (value - goal) / value * 100;
  const std::string date = DateToStr(entry->Date);
  std::string body;
  std::string header;
  int level;
  TMessageKind kind;
  if (percent > 0) {
    // Any excess up to 5% stays level 1; 5% is not enough for level 2, while 15% already reaches
    // level 3.
    level = percent >= 15 ? 3 : percent > 5 ? 2 : 1;
    body = Format("HbA1c mål på %.1f%% er <b>ikke nådd</b>. Siste verdi (<b>%.1f%%</b>, den %s) vil kreve en %d%% "
                  "reduksjon for å nå målet. ",
                  {goal, value, date, static_cast<int>(std::nearbyint(percent))}) +
           Quote(kRecommendation) + TreatmentText("Treatment");
    header = "Revurder antidiabetisk behandling";
    kind = TMessageKind::GoalNotReached;
    NoteComparison("HBA1C", value, goal, "goal by age (9.0 from 80, 7.5 above 70, else 7.0)",
                   Format("GoalNotReached, %.1f%% from the goal (level 3 from 15%%, 2 above 5%%)", {percent}));
  } else {
    body = Format("Siste HbA1c er tilfredsstillende (<b>%.1f%%</b> den <b>%s</b>).  Målet på <b>%.1f</b>%% er nådd. ",
                  {value, date, goal});
    // The age of the value matters only when the goal is reached. A high value is reported as not
    // reached whatever its age.
    const double since = entry->DaysBefore(Now());
    // 121.75 days is 4 × kMonth and 243.5 is 8 × kMonth. For example, a good value 200 days old
    // gives level 2, DataOld.
    if (since > 121.75) {
      body = Format("Siste måling er over %.0f måneder gammel. ", {since / kMonth}) + " " + body;
      header = "Vurder å ta ny HbA1c";
      level = since > 243.5 ? 3 : 2;
      kind = TMessageKind::DataOld;
    } else {
      header = "God glykemisk kontroll";
      level = 1;
      kind = TMessageKind::GoalReached;
    }
    NoteComparison("HBA1C", value, goal, "goal by age (9.0 from 80, 7.5 above 70, else 7.0)", "GoalReached");
    NoteComparison("HBA1C", since, 121.75, "days since the measurement (level 3 beyond 243.5)",
                   MessageKindName(kind));
    body += Quote(kRecommendation);
  }
  // Adds a report link carrying the patient ID, shown in both branches.
  body += Format("<a href=\"REPORT|%s|%s\">%s</a>",
                 {p.ID(), "NSAM2005_DIABETES\\PatientHbA1c.xhtml", "Vis blodsukker og HbA1c grafisk"});
  AddMessage(level, "HBA1C", body, header, kind);
}

// ---------------------------------------------------------------------------
// cholesterol and triglycerides

void TfrmNSAM2005::EvaluateCholesterol() {
  LogObject().Trace("TfrmNSAM2005.EvaluateCholesterol");
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  const TDateTime now = Now();
  const double age = p.Age();
  // Only a statin found relative to Now() counts here, unlike LipidLoweringEntry in Evaluate.
  const TDrugEntry* drug = p.FindDrug(kStatinDrugs, now);
  // The UKPDS risk is computed at a fixed reference age: 60 for patients from 50, else 50.
  const int referenceAge = age >= 50 ? 60 : 50;
  NoteLipids();
  NoteEntry("STATIN", drug ? drug->DrugName : "", drug);

  std::string body;
  std::string header;
  int level = 1;
  TMessageKind kind;
  // Secondary prevention or proven dyslipidaemia leads to the full assessment. Otherwise only the
  // worst ratio, or missing data, is reported.
  if (Dyslipidaemia == 1 || Established) {
    std::string text;
    // LastRatio > 0 is only possible when LastCholesterol exists, so its date can be read here.
    if (LastRatio > 0) text = Format("Siste TC/HDL ratio er %.1f (den %s). ", {LastRatio, DateToStr(LastCholesterol->Date)});
    // The quotation may be switched off: whether there is an indication is kept apart from its text.
    std::string indication;
    bool indicated = false;
    double risk = 0;
    // Established disease needs only a last ratio above 3.5; UKPDS is not computed then, and risk
    // stays 0.
    if (Established && LastRatio > 3.5) {
      indicated = true;
      NoteComparison("CHOLRATIO", LastRatio, 3.5, "established disease: treat above 3.5", "indication");
      indication = Quote("<h2>Hovedanbefaling sekundærprevensjon</h2>"
                         "Behandle dyslipidemi hos pasienter < 80 og mer enn fem års forventet levetid og ratio "
                         "totalkolesterol / HDL-kolesterol &gt; 3,5. <b>Styrke B</b>");
    } else {
      TUKPDSModel& ukpds = Services().UKPDS;
      // Set before Compute on the shared services model, which other modules may also use.
      ukpds.CholesterolSource = 1;
      ukpds.Compute(p, referenceAge);
      risk = ukpds.Result(reCoronary, rvRecorded, 10);
      TEvidenceValue r;
      r.Name = Format("UKPDS coronary 10 years at %d", {referenceAge});
      r.Value = risk;
      NoteValue(std::move(r));
      std::string list;
      // The list is built only if the ratio is above 4 or the risk is at least 20%. Even then, a
      // ratio above 4 with no other factor and a computed risk under 20 leaves the list empty, so
      // there is no indication.
      if (LastRatio > 4 || risk >= 20) {
        if (risk >= 20)
          list += "<li>" + Trim(Format("Aldersjustert 10-års risiko (v/%d år) for å få koronarsykdom er <b>%.0f%%</b> "
                                       "(UKPDS). ",
                                       {referenceAge, risk}));
        if (Smoker == 1) list += "<li>røyking ";
        if (Dyslipidaemia == 1) list += "<li>betydelig&nbsp;dyslipidemi ";
        if (HypertensionScore > 0) list += "<li>hypertensjon ";
        if (MicroalbuminState > 0) list += "<li>mikroalbuminuri ";
        if (risk < 0) list += "<li>Koronar risiko kunne ikke beregnes (UKPDS). ";
      }
      NoteComparison("UKPDS", risk, 20, "10-year coronary risk (or last ratio above 4) with extra risk factors",
                     list.empty() ? "no indication" : "indication");
      // An indication exists exactly when at least one list item was added.
      indicated = !list.empty();
      if (indicated)
        indication = "Det foreligger ekstra risikofaktorer: " + std::string("<ul>") + list + "</ul>" +
                     Quote("<h2>Hovedanbefaling primærprevensjon</h2>"
                           "Behandle dyslipidemi hos pasienter < 80 år og mer enn fem års forventet levetid og:"
                           "<ul><li>10 års risiko for koronarhendelse > 20-30% (beregnet på risikokalkulator), "
                           "eller<li>Ratio totalkolesterol/HDL-kolesterol > 4, og minst en tilleggsrisikofaktor "
                           "(hypertensjon, daglig røyking, mikroalbuminuri)</ul> <b>Styrke B</b>");
    }
    // CheckStatin handles the indicated case. If no statin is found, it is the only output of this
    // step, and triglycerides are skipped.
    if (indicated) {
      CheckStatin(text + indication, 426.125);
      if (!drug) {
        SkipTriglycerides = true;
        return;
      }
    }
    if (!indicated && !drug) {
      body = "Det er ikke funnet sikker indikasjon for lipidsenkende behandling.  Ved prematur familiær "
             "koronarsykdom må konklusjonen revurderes. ";
      if (risk > 0)
        body += Format("Aldersjustert 10-års risiko (v/%d år) for å få koronarsykdom er <b>%.0f%%</b> (UKPDS). ",
                       {referenceAge, risk});
      header = "Lipidsenkende behandling trolig ikke indisert";
      kind = TMessageKind::DrugNotNeeded;
    } else if (LastRatio <= 0) {
      // Treated or to be treated, but without a last ratio nothing can be said of the goal.
      body = "Totalkolesterol og/eller HDL-kolesterol mangler i journalen. Vurder å rekvirere en komplett fastende "
             "lipidstatus. ";
      header = "Ta en lipidstatus (helst fastende)";
      level = 2;
      kind = TMessageKind::DataMissing;
    } else if (LastRatio > 3.5) {
      // Example: ratio 5.0 gives (1.5 / 5.0) × 100 = 30%. The level then comes from the module's
      // GoalDistance limits for the ratio.
      const double percent = (LastRatio - 3.5) / LastRatio * 100;
      const TGoalDistance d = GoalDistance(kVarCholRatio);
      level = percent > d.Raise ? 3 : percent >= d.Lower ? 2 : 1;
      body = text + "<span class=\"information\">" + SafeFormat(Text("MSG.GOAL.REDUCE"), {percent}) + "</span>";
      header = "Kolesterol/HDL-ratio er for høy";
      kind = TMessageKind::GoalNotReached;
      NoteComparison("CHOLRATIO", LastRatio, 3.5, "goal below 3.5 (level 3 above 20%, 2 from 5%)",
                     Format("GoalNotReached, %.1f%% from the goal", {percent}));
    } else {
      body = text + "Målet på TC/HDL under 3.5 er nådd. ";
      if (drug) body += "Pasienten har fått lipidsenkende behandling som anbefalt. " + DrugText(drug);
      header = "Kolesterol/HDL-ratio er fin";
      kind = TMessageKind::GoalReached;
      NoteComparison("CHOLRATIO", LastRatio, 3.5, "goal below 3.5", "GoalReached");
    }
    if (LastCholesterol) {
      const double cholAge = LastCholesterol->DaysBefore(now);
      // A statin given within the last 730.5 days shortens the accepted age of the last
      // cholesterol from 1826.25 days to 730.5.
      const bool recentDrug = drug && drug->DaysBefore(now) <= 730.5;
      if (cholAge > 1826.25 || (recentDrug && cholAge > 730.5)) {
        body += "Siste kolesterolverdi er noe gammel, vurder å ta ny prøve. ";
        header = "Gjenta lipidstatus (helst fastende)";
        kind = TMessageKind::DataOld;
        // An old value never lowers a level set above.
        level = std::max(level, 2);
        NoteComparison("CHOL", cholAge, recentDrug ? 730.5 : 1826.25,
                       "days since the last total cholesterol (730.5 with a statin of the last 730.5 days)", "DataOld");
      }
    }
    if (level > 1)
      body += Quote("<h2>Behandlingsmål yngre</h2>" + Format("Kolesterol/HDL-ratio bør være lavere enn %.1f. ", {3.5}));
  } else if (WorstRatio > 0) {
    body = Format("Orvex tror ikke at personen har dyslipidemi nå. Høyeste totalkolesterol er <b>%g mmol/l</b>, og "
                  "kolesterol/HDL-ratio har trolig i verste fall vært rundt <b>%.1f</b>, og er ved siste sjekk ca "
                  "<b>%.1f</b>. ",
                  {HighestCholesterol->Value(), WorstRatio, LastRatio});
    if (LowestRecentTriglyceride) {
      // Here a recent triglyceride value is already reported, so no separate triglyceride message
      // is made.
      SkipTriglycerides = true;
      body += Format("Laveste triglyserid verdi siste 2 år er <b>%g mmol/l</b> den <b>%s</b>. ",
                     {LowestRecentTriglyceride->Value(), DateToStr(LowestRecentTriglyceride->Date)});
      header = "Ingen dyslipdemi";
    } else {
      header = "Kolesterol/HDL-ratio er fin";
    }
    kind = TMessageKind::RiskLow;
  } else {
    body = "Totalkolesterol og/eller HDL-kolesterol mangler i journalen. Vurder å rekvirere en komplett fastende "
           "lipidstatus. ";
    header = "Ta en lipidstatus (helst fastende)";
    level = 2;
    kind = TMessageKind::DataMissing;
    // Even with cholesterol data missing, a recent lowest triglyceride under 1.7 skips the
    // triglyceride step.
    if (LowestRecentTriglyceride && LowestRecentTriglyceride->Value() < 1.7) SkipTriglycerides = true;
  }
  // Tells the reader that triglycerides were left out; placed before any quotation.
  if (SkipTriglycerides && header != "Sjekk fastende triglyserider")
    InsertBeforeQuote(body, "Orvex har utelatt å vurdere triglyserider i detalj. ");
  AddMessage(level, "CHOLRATIO", body, header, kind);
}

void TfrmNSAM2005::EvaluateTriglycerides() {
  LogObject().Trace("TfrmNSAM2005.EvaluateTriglycerides");
  // Skipped when the cholesterol step already covered triglycerides, and from age 80.
  if (SkipTriglycerides || Patient().Age() >= 80) return;
  TEvidenceScope scope(*this);
  const TLabEntry* entry = Patient().LatestLab(kVarTriglycerides);
  NoteLab(kVarTriglycerides, entry ? entry->Value() : -1, entry);
  if (!entry) {
    NoteComparison("TRIG", -1, 2, "no triglyceride value", "DataMissing");
    AddMessage(2, "TRIG",
               "Det ble ikke funnet noen triglyseridverdi i journalen. Triglyseridnivået bør kontrolleres hos "
               "diabetikere. Ideelt bør fastende verdier være under 1,7 mmol/l. ",
               "Sjekk fastende triglyserider", TMessageKind::DataMissing);
    return;
  }
  const double value = entry->Value();
  std::string body = Format("Siste triglyseridverdi er <b>%.1f mmol/l</b> (den %s). ", {value, DateToStr(entry->Date)});
  std::string header;
  int level;
  TMessageKind kind;
  // The goal is below 2 mmol/l. Example: 2.5 needs (1 − 2 / 2.5) × 100 = 20% reduction.
  if (value > 2) {
    body += Format("Fastende verdier bør være under <b>%g mmol/l</b>. ", {2.0}) +
            SafeFormat(Text("MSG.GOAL.REDUCE"), {(1 - 2 / value) * 100});
    header = "Triglyseridnivå for høyt";
    level = 2;
    kind = TMessageKind::GoalNotReached;
  } else {
    header = "Triglyseridnivået er bra";
    body += Format("Målet på <b>%.1f mmol/l</b> er nådd. ", {2.0});
    if (value > 1.7) body += "Ideelt bør fastende verdier være under 1,7 mmol/l. ";
    level = 1;
    kind = TMessageKind::GoalReached;
  }
  NoteComparison("TRIG", value, 2, "fasting goal below 2 mmol/l", MessageKindName(kind));
  // Moves the yearly interval by 3 months per mmol/l from 2, doubled when below 2. Example: 3.0
  // gives 273.9375 days, 1.0 gives 547.875, and any value of 5 or more reaches the 91.3125 floor.
  double d = (value - 2) * 91.3125;
  if (d < 0) d *= 2;
  const double interval = RoundInterval(std::max(365.25 - d, 91.3125));
  const double since = entry->DaysBefore(Now());
  NoteComparison("TRIG", since, interval, "days since the value; re-measure interval by the value",
                 since > interval ? "DataOld" : "recent");
  // A stale value makes the message level 2 and DataOld, even when the value met the goal.
  if (since > interval) {
    body += "Denne triglyseridverdien er noe gammel, vurder å ta ny prøve. ";
    header = "Sjekk triglyseridene på nytt";
    level = 2;
    kind = TMessageKind::DataOld;
  }
  body += Reminder(interval);
  AddMessage(level, "TRIG", body, header, kind);
}

// ---------------------------------------------------------------------------
// weight

void TfrmNSAM2005::EvaluateWeight(int level, std::string_view quotation) {
  LogObject().Trace("TfrmNSAM2005.EvaluateWeight");
  TEvidenceScope scope(*this);
  try {
    const TRecordView& p = Patient();
    const TLabEntry* waist = p.LatestLab(kVarWaist);
    const TLabEntry* bmiEntry = p.LatestLab(kVarBmi);
    const TLabEntry* height = p.LatestLab(kVarHeight);
    const TLabEntry* weight = p.LatestLab(kVarWeight);
    double bmi = bmiEntry ? bmiEntry->Value() : -1;
    TDateTime bmiDate = bmiEntry ? bmiEntry->Date : -1;
    if (bmiEntry) NoteLab(kVarBmi, bmi, bmiEntry);
    // Height and weight replace the recorded BMI only when the weight is newer, or when no BMI
    // exists. Example: 87 kg and 178 cm give 87 / 1.78² ≈ 27.5.
    if (height && weight && (!bmiEntry || weight->Date > bmiEntry->Date)) {
      const double metres = height->Value() / 100;
      // A height of 0 or below leaves BMI at -1 instead of dividing by zero.
      bmi = metres > 0 ? weight->Value() / (metres * metres) : -1;
      bmiDate = weight->Date;
      NoteLab(kVarHeight, height->Value(), height);
      NoteLab(kVarWeight, weight->Value(), weight);
      LogObject().AddFmt(
          "TfrmNSAM2005.EvaluateWeightBMI based on Weight=%g and Height=%g (Dates %s and %s, names \"%s\" and \"%s\")",
          {weight->Value(), height->Value(), DateToStr(weight->Date), DateToStr(height->Date), weight->LabName,
           height->LabName},
          5);
    }
    NoteLab(kVarWaist, waist ? waist->Value() : -1, waist);
    const bool plausible = Plausible(kVarBmi, bmi);
    std::string body;
    std::string header;
    TMessageKind kind;
    int messageLevel = 1;
    // An implausible BMI, or no BMI at all, takes the missing-data branch, whatever its number.
    if (plausible && bmi > 25) {
      if (bmi > 30) messageLevel = 2;
      body = Format("Sist registrerte BMI er <b>%.1f</b> mg/kg<sup>2</sup> (den %s). Insulinfølsomheten bedres ved "
                    "redusert kroppsvekt.  Det farligste fettet (visceralt fett) reduseres prosentvis raskest, og "
                    "selv en lett/moderat reduksjon kan derfor ha større betydning enn mange tror. ",
                    {bmi, DateToStr(bmiDate)}) +
             " " + SafeFormat(Text("MSG.GOAL.REDUCE"), {(bmi / 25 - 1) * 100}) + std::string(quotation);
      header = "Gjenta råd om fysisk aktivitet og kosthold";
      kind = TMessageKind::GoalNotReached;
    } else if (plausible) {
      body = Format("Siste BMI = <b>%.1f kg/<sup>2</sup></b>, registrert den <b>%s</b>. ", {bmi, DateToStr(bmiDate)});
      header = "BMI kontrollert";
      kind = TMessageKind::GoalReached;
    } else {
      messageLevel = level;
      body = "Det mangler informasjon om Body Mass Index i journalen.  Du kan skrive \"BMI=28\" eller registrere vekt "
             "og høyde separat, f.eks. som \"Vekt 87, høyde 178\". " +
             std::string(quotation);
      header = "Registrer høyde og vekt (pluss midjemål ved overvekt)";
      kind = TMessageKind::DataMissing;
    }
    NoteComparison("BMI", bmi, 25, "goal 25 or lower (level 2 above 30)", plausible ? MessageKindName(kind) : "missing");
    // The waist text is inserted before the quotation, so it stays visible with quotations on.
    if (waist) {
      InsertBeforeQuote(body, Format("Midjemålet er <b>%g cm</b>, sist målt den <b>%s</b>. ",
                                     {waist->Value(), DateToStr(waist->Date)}));
    } else {
      InsertBeforeQuote(body, "Det ble ikke funnet informasjon om midjemål (skriv f.eks. <b>midje = 102</b>). ");
      // Overweight without a waist measurement raises the message to the caller's level and
      // changes its kind to DataMissing.
      if (plausible && bmi >= 25) {
        messageLevel = level;
        header += ".  Registrer midjemål!";
        kind = TMessageKind::DataMissing;
        NoteComparison("WAIST", -1, 25, "waist to be measured at a BMI of 25 or more", "DataMissing");
      }
    }
    AddMessage(messageLevel, "BMI", body, header, kind);
  } catch (const std::exception& e) {
    // Unlike Evaluate's handler, this one reports the error inside the BMI message and lets the
    // other steps run.
    AddMessage(level, "BMI", "TfrmNSAM2005.EvaluateWeight" + std::string(e.what()), "TfrmNSAM2005.EvaluateWeight",
               TMessageKind::Exception);
  }
}

// ---------------------------------------------------------------------------
// drugs

void TfrmNSAM2005::EvaluateASA() {
  LogObject().Trace("TfrmNSAM2005.EvaluateASA");
  const double age = Patient().Age();
  std::string advice;
  // Established disease always leads to advice; only primary prevention depends on the risk
  // factors.
  if (Established) {
    advice = "Vurder om pasienten bør få 75mg acetylsalicylsyre daglig " + std::string(kNoContraindication) +
             Quote("<h2>Hovedanbefaling sekundærprevensjon</h2>"
                   "Gi acetylsalicylsyre 75 mg daglig til alle pasienter uten kontraindikasjoner. <b>Styrke A</b>");
  } else {
    std::string factors;
    if (HypertensionScore > 0) factors += "hypertensjon ";
    if (MicroalbuminState > 0) factors += "mikroalbuminuri ";
    if (Dyslipidaemia == 1) factors += "betydelig&nbsp;dyslipidemi ";
    else if (age > 50 && Dyslipidaemia == -1) factors += "dyslipidemi? ";
    if (Smoker == 1) factors += "røyking ";
    else if (age > 50 && Smoker == -1) factors += "røyking? ";
    if (!factors.empty()) {
      // Example: "diabetes hypertensjon røyking " is trimmed and becomes "diabetes og hypertensjon
      // og røyking".
      factors = ReplaceBlanks(Trim("diabetes " + factors), " og ");
      advice = "Vurder om pasienten bør få 75mg acetylsalicylsyre daglig " + std::string("(") + "på grunn av " +
               factors + ") " +
               Quote("<h2>Hovedanbefaling primærprevensjon</h2>"
                     "Gi acetylsalicylsyre 75 mg til pasienter med minst en tilleggsrisikofaktor (hypertensjon, "
                     "mikroalbuminuri, røyking, dyslipidemi). <b>Styrke B</b>. ");
      // The contraindication note is placed before the quotation here, since the quotation was
      // already appended.
      InsertBeforeQuote(advice, kNoContraindication);
    }
  }
  if (!advice.empty()) {
    // The reasons stand in the advice; CheckASA gathers the drug and INR evidence.
    CheckASA(advice, 547.875);
    return;
  }
  TEvidenceScope scope(*this);
  NoteLipids();
  NoteComparison("ASA", HypertensionScore, 0,
                 Format("extra risk factors: hypertension score %d, microalbumin %d, dyslipidaemia %d, smoker %d",
                        {HypertensionScore, MicroalbuminState, Dyslipidaemia, Smoker}),
                 "none");
  AddMessage(0, "ASA", "Pasienten ser ikke ut til å være kandidat for ASA. ", "Acetylsalicylsyre ikke indisert",
             TMessageKind::DrugNotNeeded);
}

void TfrmNSAM2005::EvaluateACE() {
  LogObject().Trace("TfrmNSAM2005.EvaluateACE");
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  const TDateTime now = Now();
  const TDrugEntry* antagonist = p.FindDrug(kAntagonistDrugs, now);
  const TDrugEntry* ace = p.FindDrug(kAceInhibitorDrugs, now);
  // The more recently dated of the two drug entries; on equal dates the ACE inhibitor is chosen.
  // Null when neither was found.
  const TDrugEntry* newer = !ace ? antagonist : !antagonist ? ace : antagonist->Date > ace->Date ? antagonist : ace;
  NoteEntry("ACE", ace ? ace->DrugName : "", ace);
  NoteEntry("A2", antagonist ? antagonist->DrugName : "", antagonist);
  // Primary prevention needs both hypertension and microalbuminuria; either drug class then counts
  // as treated.
  if (!Established) {
    NoteComparison("ACE", HypertensionScore, 1,
                   Format("hypertension (score %d) and microalbuminuria (state %d) both needed",
                          {HypertensionScore, MicroalbuminState}),
                   HypertensionScore < 1 || MicroalbuminState < 1 ? "not indicated" : "indicated");
    if (HypertensionScore < 1 || MicroalbuminState < 1) {
      AddMessage(0, "ACE", "Pasienten ser ikke ut til å være kandidat for ACE/A-II. ", "ACE-hemmer ikke indisert",
                 TMessageKind::DrugNotNeeded);
    } else if (newer) {
      AddMessage(1, "ACE", "Pasienten har fått ACE-hemmer/A-II antagonist. " + DrugText(newer),
                 "Har fått ACE-hemmer/AII-antagonist", TMessageKind::DrugFound);
    } else {
      AddMessage(2, "ACE",
                 "Vurder om pasienten skal ha ACE-hemmer/A-II antagonist. " +
                     Quote("Behandle med ACE-hemmer/A-II antagonister ved mikroalbuminuri og hypertensjon. "
                           "<b>Styrke A</b>"),
                 "Vurder ACE-hemmer/AII-antagonist", TMessageKind::DrugGive);
    }
    return;
  }
  // With established disease only an ACE inhibitor counts; angiotensin II antagonists are noted as
  // evidence but do not satisfy this branch.
  NoteComparison("ACE", 1, 1, "established atherosclerotic disease: ACE inhibitor", ace ? "found" : "not found");
  if (ace) {
    AddMessage(1, "ACE", "Pasienten har fått ACE-hemmer. " + DrugText(ace), "Har fått ACE-hemmer",
               TMessageKind::DrugFound);
  } else {
    AddMessage(2, "ACE",
               "Vurder om pasienten skal ha ACE-hemmer" +
                   Quote("Vurdere ACE-hemmer ved hjertesvikt eller venstre ventrikkeldysfunksjon (Ejeksjonsfraksjon "
                         "under 40%) <b>Styrke A</b>"),
               "Vurder ACE-hemmer", TMessageKind::DrugGive);
  }
}

void TfrmNSAM2005::EvaluateBetablocker() {
  LogObject().Trace("TfrmNSAM2005.EvaluateBetablocker");
  // Only established disease leads to advice; otherwise this step produces no message.
  if (!Established) return;
  CheckBetablocker("Denne personen har etablert hjerte-/karsykdom, og bør kanskje tilbys behandling med betablokker? " +
                       Quote("<h2>Hovedanbefaling sekundærprevensjon</h2>Vurder betablokkerterapi. <b>Styrke A</b>"),
                   730.5);
}

}  // namespace orvex
