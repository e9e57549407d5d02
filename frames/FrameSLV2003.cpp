/*
 * Runs the preventive cardiology guideline for one patient and runs a weekly external collection
 * and print job. Evaluate passes through an age band and a 30-day follow-up gate, fills the shared
 * findings (Diabetic, HypertensionScore, drug entries, ESC group and the four risk scores), and
 * then runs the risk message, lipid check, blood-pressure check and, for group 0 only, secondary
 * prevention. All of these read the findings Evaluate stored, so they must come after the ESC
 * classification. Settings live in the user ini under "CHD". HandleKx4 is polled and returns the
 * delay in milliseconds before its next call.
 */
#include "frames/FrameSLV2003.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "epr/OrvexEPR.h"
#include "epr/OrvexEPRNames.h"
#include "frames/FrameServices.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "general/IniFiles.h"
#include "platform/Launcher.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

// Section of the user ini for every setting here except the report printer, which is read from
// section "Kx4".
constexpr std::string_view kSection = "CHD";
constexpr std::string_view kModuleHeader = "Forebyggende kardiologi";
constexpr std::string_view kRiskOmitted = "Risikoberegning utelatt";

// True when the lab classificator accepts the value as valid for the variable; used so that
// implausible HDL or triglyceride values raise no warning.
bool Plausible(int varId, double value) { return LabClassificator().IsValid(varId, value); }

// Replaces only the first match and returns the text unchanged when the placeholder is absent;
// each placeholder of the risk basis template occurs once, so one replacement per key is enough.
std::string ReplaceFirst(std::string text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// The qualified call binds to this class's Clear, so the findings start at their "not computed"
// values before any evaluation.
TfrmSLV2003::TfrmSLV2003(TFrameServices& services) : TfrmBaseCHD(services, "CHD") { TfrmSLV2003::Clear(); }

// Counts as installed when a "Velora" folder exists under the program folder.
bool TfrmSLV2003::IsInstalled() const { return DirectoryExists(ProgramFolder() + "Velora"); }

void TfrmSLV2003::Clear() {
  TfrmBaseCHD::Clear();
  // -2 marks "not evaluated yet", apart from the 0 and 1 that Evaluate sets; ESCGroup starts at 16
  // rather than 0, because 0 is the group that triggers secondary prevention and "Gruppe 1" in
  // TreatmentReason.
  Diabetic = -2;
  HypertensionScore = 0;
  AntihypertensiveEntry = LipidLoweringEntry = nullptr;
  ESCGroup = 16;
  // -2 for every score means no ESC classification has been copied in yet.
  Score60 = ScoreNow = Framingham60 = FraminghamNow = -2;
  ESCExplanation.clear();
  RiskLevel = RiskCategory = 0;
}

// Takes effect at once in the shared goals and is stored only when a user ini exists; the value is
// narrowed to a byte.
void TfrmSLV2003::SetScheme(int scheme) {
  Services().Goals.SetScheme(static_cast<std::uint8_t>(scheme));
  if (TIniFile* ini = UserIni()) ini->WriteInteger(kSection, "Guideline", scheme);
}

// Changes only the shared goals in memory; SaveUserSettings is what writes it under
// "HigherBPGoals".
void TfrmSLV2003::SetHigherBPGoals(bool on) { Services().Goals.AgeAdjustedBP = on; }

// ---------------------------------------------------------------------------
// settings

void TfrmSLV2003::LoadUserSettings() {
  // The base class loads its own settings first, whether or not this class's ini is available.
  TfrmBaseCHD::LoadUserSettings();
  TIniFile* ini = UserIni();
  // Without a user ini every field keeps its current value and only a log line is written.
  if (!ini) {
    LogObject().Add("TfrmSLV2003.LoadUserSettings: Not possible ^r");
    return;
  }
  MinAge = ini->ReadInteger(kSection, "MinAge", 30);
  MaxAge = ini->ReadInteger(kSection, "MaxAge", 80);
  ScoreHigh = ini->ReadInteger(kSection, "ScoreHigh", 8);
  FraminghamHigh = ini->ReadInteger(kSection, "FraminghamHigh", 25);
  SkipPrimary = ini->ReadBool(kSection, "SkipPrimary", false);
  Services().Goals.AgeAdjustedBP = ini->ReadBool(kSection, "HigherBPGoals", false);
  Services().Goals.SetScheme(static_cast<std::uint8_t>(ini->ReadInteger(kSection, "Guideline", 2)));
  GFR = ini->ReadBool(kSection, "GFR", false);
  // The current weekday is the default, so a missing key leaves whatever was set before.
  Kx4Weekday = ini->ReadInteger(kSection, "Kx4Weekday", Kx4Weekday);
  // A fraction of a day: 16.0 / 24 is 16:00.
  Kx4Time = ini->ReadFloat(kSection, "Kx4Time", 16.0 / 24);
  Kx4Monthly = ini->ReadBool(kSection, "Kx4Monthly", false);
  // The 2000-01-01 default is earlier than the 2006 cut-off of Kx4LastRunText, which therefore
  // shows "-".
  Kx4LastRun = ini->ReadFloat(kSection, "Kx4LastRun", EncodeDate(2000, 1, 1));
  // The printer is the only value read from section "Kx4"; SaveUserSettings does not write it.
  Kx4ReportPrinter = ini->ReadString("Kx4", "ReportPrinter", "(standard)");
  // Collected today already: the schedule goes on to printing.
  if (DateOf(Kx4LastRun) == Today()) Kx4RunsToday = 1;
}

void TfrmSLV2003::SaveUserSettings() {
  TfrmBaseCHD::SaveUserSettings();
  TIniFile* ini = UserIni();
  if (!ini) {
    LogObject().Add("TfrmSLV2003.SaveUserSettings: Not possible ^r");
    return;
  }
  // Kx4LastRun is not written here; HandleKx4Update stores it at the moment of each collection.
  ini->WriteInteger(kSection, "MinAge", MinAge);
  ini->WriteInteger(kSection, "MaxAge", MaxAge);
  ini->WriteInteger(kSection, "ScoreHigh", ScoreHigh);
  ini->WriteInteger(kSection, "FraminghamHigh", FraminghamHigh);
  ini->WriteBool(kSection, "SkipPrimary", SkipPrimary);
  ini->WriteBool(kSection, "HigherBPGoals", Services().Goals.AgeAdjustedBP);
  ini->WriteInteger(kSection, "Guideline", Services().Goals.Scheme());
  ini->WriteBool(kSection, "GFR", GFR);
  ini->WriteInteger(kSection, "Kx4Weekday", Kx4Weekday);
  ini->WriteFloat(kSection, "Kx4Time", Kx4Time);
  ini->WriteBool(kSection, "Kx4Monthly", Kx4Monthly);
}

// ---------------------------------------------------------------------------
// evaluation

void TfrmSLV2003::Evaluate(const TPatient& patient) {
  // Start of the timing reported in the log line at the end, which is written even after an
  // exception.
  const long double start = HighResMilliseconds();
  // The base evaluation runs first; the Patient() view read below refers to the patient it
  // received.
  TfrmBaseCHD::Evaluate(patient);
  try {
    const TRecordView& p = Patient();
    const double age = p.Age();
    // Half-open band on the fractional age: with the defaults 30 and 80, an age of 79.9 is inside
    // and 80.0 is outside.
    if (age < MinAge || age >= MaxAge) {
      NoteComparison("AGE", age, MinAge, Format("age band %d..%d", {MinAge, MaxAge}), "outside");
      AddMessage(0, "CHD",
                 "Retningslinjen for forebyggende kardiologi ble ikke aktivert for denne personen (alder må være "
                 "20-84 år).",
                 kModuleHeader, TMessageKind::Exclude);
    } else {
      NoteComparison("AGE", age, MinAge, Format("age band %d..%d", {MinAge, MaxAge}), "inside");
      AddMessage(0, "CHD", "Retningslinjen for forebyggende kardiologi er aktivert (alder 20-84 år).", kModuleHeader,
                 TMessageKind::Include);
      // TDateTime differences are in days, so this is the number of days since the first contact.
      const double followUp = Now() - p.FirstDate();
      if (followUp < 30) {
        NoteComparison("FOLLOWUP", followUp, 30, "days since the first contact", "too short");
        AddMessage(0, "CHD.SHORTFOLLOWUP",
                   "Det er mindre enn 30 dager siden første kontakt.  Retningslinjen er deaktivert.",
                   "Kort oppfølgningstid", TMessageKind::Exclude);
      } else {
        // Set to 1 for either diabetes type, 0 otherwise; TreatmentReason, Delegated and the skip
        // rule below read it.
        Diabetic = p.HasDx(dkDiabetesType1) || p.HasDx(dkDiabetesType2) ? 1 : 0;
        // 2 when hypertension comes with any of the listed coronary, stroke or organ-damage
        // diagnoses, 1 for hypertension alone; without hypertension it is not assigned here.
        if (p.HasDx(dkHypertension))
          HypertensionScore =
              p.HasDx(TDxKinds{dkCHD, dkStroke, dkHypertensionOrganDamage, dkHypertensiveHeart}) ? 2 : 1;
        AntihypertensiveEntry = p.FindDrug(kAntihypertensiveDrugs);
        LipidLoweringEntry = p.FindDrug(kStatinDrugs);

        // Classify fills the ESC object's own score fields, so the copies that follow are only
        // valid after it.
        TESC2003& esc = Services().ESC;
        ESCGroup = esc.Classify(p);
        Score60 = esc.Score60;
        ScoreNow = esc.ScoreNow;
        Framingham60 = esc.Framingham60;
        FraminghamNow = esc.FraminghamNow;
        ESCExplanation = esc.Explanation();

        // Creatinine counts as old after 1826.25 days (five years of 365.25) and weight after
        // 730.5 days (two years).
        if (GFR) KidneyCheck(1826.25, 730.5);
        // Only patients outside group 0 who are not diabetic are skipped when SkipPrimary is on;
        // group 0 and diabetics are always evaluated.
        if (SkipPrimary && ESCGroup != 0 && Diabetic != 1) {
          AddMessage(1, "CHD.SKIPPRIMARY",
                     "Blodtrykk, lipider og behandling er ikke vurdert i regelsett for forebyggende kardiologi, fordi "
                     "du har valgt å fokusere kun på sekundærprofylaksepasienter (etablert aterosklerose og diabetes).",
                     "Primærprofylakse", TMessageKind::Exclude);
        } else {
          // The risk message depends on CheckSex(2); the priority message and the checks after it
          // run either way.
          if (CheckSex(2)) RiskMessage();
          {
            // The scope ties the noted ESC group value to the priority message; it closes before
            // the lipid check opens its own scope.
            TEvidenceScope scope(*this);
            TEvidenceValue group;
            group.Name = "ESC2003";
            group.Value = ESCGroup;
            group.Text = ESCExplanation;
            NoteValue(std::move(group));
            AddMessage(1, "PRIORITY", PriorityText(), "Prioriteringsgruppe " + TESC2003::GroupCode(ESCGroup),
                       TMessageKind::Include);
          }
          // The order matters only for the order of messages; each check computes its own
          // TreatmentReason from the findings above.
          LipidCheck();
          BloodPressureCheck();
          if (ESCGroup == 0) SecondaryPrevention();
        }
      }
    }
  } catch (const std::exception& e) {
    // Any failure during evaluation ends it with one exception message under the module header.
    AddMessage(0, "CHD", e.what(), kModuleHeader, TMessageKind::Exception);
  }
  LogObject().AddFmt("TfrmSLV2003.Evaluate: Done in %s", {ElapsedText(3, start)});
}

// Starts with the group description; only groups 6 to 8 get the extra text with the highest value
// that put the patient there.
std::string TfrmSLV2003::PriorityText() const {
  std::string text = "Pasienten er vurdert basert på tilhørighet til denne gruppen: <b>" +
                     TESC2003::GroupDescription(ESCGroup) + "</b>. ";
  if (ESCGroup < 6 || ESCGroup > 8) return text;
  text += "Det er tilstrekkelig at én verdi overstiger grenseverdiene for å havne i gruppen. ";
  try {
    const TRecordView& p = Patient();
    if (ESCGroup == 6) {
      // The systolic shown is the rounded highest systolic value; the diastolic comes from the
      // pressure LatestBP returns for that entry's date.
      if (const TLabEntry* highest = p.MaxLabEntry(kVarSystolic)) {
        int systolic = 0;
        int diastolic = 0;
        p.LatestBP(systolic, diastolic, highest->Date);
        text += Format("Høyeste måling <b>%d/%d</b> mmHg den <b>%s</b>. ",
                       {static_cast<int>(std::lround(highest->Value())), diastolic, DateToStr(highest->Date)});
      }
    } else {
      // Group 7 shows the highest LDL, group 8 the highest total cholesterol.
      const int var = ESCGroup == 7 ? kVarLdl : kVarCholesterol;
      if (const TLabEntry* highest = p.MaxLabEntry(var))
        text += Format(ESCGroup == 7 ? "(LDL=%g %s)." : "(CHOL=%g %s).", {highest->Value(), DateToStr(highest->Date)});
    }
  } catch (const std::exception& e) {
    // Errors are appended in red instead of thrown, so Evaluate still adds the priority message.
    text += " <font color=\"red\">" + std::string(e.what()) + "</font>";
  }
  return text;
}

// RiskLevel 0 means not computed (group 0 or age outside 20 to 74), 1 computed with no threshold
// reached, 2 a threshold reached, 3 reached 1.5 times over; RiskCategory indexes the four category
// texts of RiskMessage.
void TfrmSLV2003::ComputeRisk(double age) {
  RiskLevel = 0;
  RiskCategory = 0;
  if (ESCGroup == 0) return;
  // Raises the level by a value against its threshold; true when the level is above 0 afterwards.
  auto check = [this](double value, double threshold) {
    // The level never drops, and the lambda returns true whenever the level is above 0, including
    // from an earlier step; with f = 25 and s = 8, FraminghamNow 30 gives level 2 and category 3,
    // ScoreNow 5 still returns true, and Framingham60 40 (at least 37.5) gives level 3 and
    // category 2 and returns.
    if (value >= 1.5 * threshold) RiskLevel = 3;
    else if (value >= threshold && RiskLevel < 2) RiskLevel = 2;
    return RiskLevel > 0;
  };
  const double f = FraminghamHigh;
  const double s = ScoreHigh;
  // Whole years decide the branch, so 59.9 counts as 59 and uses the first table.
  const double years = std::floor(age);
  bool raised = false;
  // From 20 to 59 the current scores give category 3 and the at-60 scores category 2; from 60 to
  // 74 only the at-60 scores count, with category 3; any other age returns with level 0.
  if (years >= 20 && years <= 59) {
    const struct {
      double Value, Threshold;
      int Category;
    } steps[] = {{FraminghamNow, f, 3}, {ScoreNow, s, 3}, {Framingham60, f, 2}, {Score60, s, 2}};
    for (const auto& step : steps) {
      if (check(step.Value, step.Threshold)) {
        raised = true;
        RiskCategory = step.Category;
        // Stops at level 3 so that later steps cannot change the category.
        if (RiskLevel == 3) return;
      }
    }
  } else if (years >= 60 && years <= 74) {
    for (const auto& step : {std::pair{Framingham60, f}, std::pair{Score60, s}}) {
      if (check(step.first, step.second)) {
        raised = true;
        RiskCategory = 3;
        if (RiskLevel == 3) return;
      }
    }
  } else {
    return;
  }
  // Computed but no threshold reached: level 1, and category 1 when Score60 is at least 4 or
  // Framingham60 at least 10, else 0.
  if (!raised) {
    RiskLevel = 1;
    RiskCategory = Score60 >= 4 || Framingham60 >= 10 ? 1 : 0;
  }
}

void TfrmSLV2003::RiskMessage() {
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  if (ESCGroup == 0) {
    AddMessage(0, "RISK", "Kardiovaskulær risiko er ikke beregnet fordi pasienter alt er syk.", kRiskOmitted,
               TMessageKind::Exclude);
    return;
  }
  const TESC2003& esc = Services().ESC;
  std::string notes;
  // The missing names are separated by spaces; the check on the first element covers a split that
  // yields one empty name.
  const std::vector<std::string> missing = SplitString(Trim(esc.Missing()), ' ');
  if (!missing.empty() && !missing.front().empty()) {
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Joins as "a, b og c": for three names the second gets ", " and the last " og ".
      if (i > 0) names += i + 1 == missing.size() ? " og " : ", ";
      names += LookupText(missing[i], true);
    }
    notes = "<b>" + names + "</b> " + "manglet, og standardverdi(er) ble brukt. ";
  }
  if (Diabetic == 1) notes += Format("SCORE-risiko er ganget med %g (diabetes). ", {esc.DiabetesFactor});
  if (!notes.empty()) notes = " " + notes;
  const double hdl = p.LabValue(kVarHdl);
  const double trig = p.LabValue(kVarTriglycerides);
  // Warns when the last HDL is plausible and below 1.1 or the last triglyceride is plausible and
  // at least 2; both labs are noted as evidence even if only one triggered.
  if ((Plausible(kVarHdl, hdl) && hdl < 1.1) || (Plausible(kVarTriglycerides, trig) && trig >= 2)) {
    NoteLab(kVarHdl, hdl, p.LatestLab(kVarHdl));
    NoteLab(kVarTriglycerides, trig, p.LatestLab(kVarTriglycerides));
    notes += " " + Format("Risiko kan være høyere enn angitt, basert på siste HDL-verdi (%g mmol/l) og/eller "
                          "triglyseridverdi (%g mmol/l).",
                          {hdl, trig});
  }

  // Must run before the evidence notes below, because they report RiskLevel and RiskCategory.
  ComputeRisk(p.Age());
  for (const auto& [name, value] : {std::pair{"FRAMINGHAM_NOW", FraminghamNow}, std::pair{"SCORE_NOW", ScoreNow},
                                    std::pair{"FRAMINGHAM_60", Framingham60}, std::pair{"SCORE_60", Score60}}) {
    TEvidenceValue v;
    v.Name = name;
    v.Value = value;
    NoteValue(std::move(v));
  }
  NoteComparison("FRAMINGHAM", Framingham60, FraminghamHigh, "threshold, percent (raised at 1.5 times)",
                 Format("risk level %d, category %d", {RiskLevel, RiskCategory}));
  NoteComparison("SCORE", Score60, ScoreHigh, "threshold, percent (raised at 1.5 times)",
                 Format("risk level %d, category %d", {RiskLevel, RiskCategory}));
  // Group 0 returned earlier, so level 0 here comes from an age outside 20 to 74.
  if (RiskLevel == 0) {
    AddMessage(0, "RISK",
               "Kardiovaskulær risiko er ikke beregnet fordi pasientens alder er utenfor intervallet der risiko kan "
               "beregnes",
               kRiskOmitted, TMessageKind::Exclude);
    return;
  }
  static const struct {
    const char* Sentence;
    const char* Header;
    TMessageKind Kind;
  } kCategories[] = {
      {"Personen har trolig relativt lav risiko for utvikling av kardiovaskulær sykdom. ", "Lav kardiovaskulær risiko",
       TMessageKind::RiskLow},
      {"Personen har trolig moderat risiko for utvikling av kardiovaskulær sykdom. ", "Moderat kardiovaskulær risiko",
       TMessageKind::RiskMedium},
      {"Personen har trolig relativt høy risiko for utvikling av kardiovaskulær sykdom på lang sikt.  Tidlig "
       "intervensjon kan være aktuelt, spesielt med tanke på livsstil. ",
       "Fremtidig høy kardiovaskulær risiko", TMessageKind::RiskHigh},
      {"Personen har trolig relativt høy risiko for å utvikle kardiovaskulær sykdom, også på kort sikt. ",
       "Høy kardiovaskulær risiko", TMessageKind::RiskHigh},
  };
  // The clamp keeps the index inside the four entries.
  const auto& c = kCategories[std::clamp(RiskCategory, 0, 3)];
  std::string basis =
      "<br><span class=\"information\"><b>Grunnlag for risikostratifisering</b><br>{RISKBASIS}&nbsp;Framingham "
      "(Nå={FRAMINGHAM_NOW}, v/60={FRAMINGHAM_60}), SCORE (Nå={SCORE_NOW}, v/60={SCORE_60}).  SCORE er total "
      "kardiovaskulær mortalitet, Framingham er koronar morbiditet.</span>";
  // "%.0f%%" rounds to whole percent, so 12.6 shows as "13%".
  basis = ReplaceFirst(basis, "{FRAMINGHAM_60}", Format("%.0f%%", {Framingham60}));
  basis = ReplaceFirst(basis, "{FRAMINGHAM_NOW}", Format("%.0f%%", {FraminghamNow}));
  basis = ReplaceFirst(basis, "{SCORE_60}", Format("%.0f%%", {Score60}));
  basis = ReplaceFirst(basis, "{SCORE_NOW}", Format("%.0f%%", {ScoreNow}));
  basis = ReplaceFirst(basis, "{RISKBASIS}", ESCExplanation);
  // The message level equals RiskLevel, which is 1 to 3 at this point.
  AddMessage(RiskLevel, "RISK", std::string(c.Sentence) + notes + " " + basis, c.Header, c.Kind);
}

// The first matching reason wins, in the order written; an empty result means no treatment reason,
// which stops the lipid check and makes the blood-pressure check use age-based limits.
std::string TfrmSLV2003::TreatmentReason() const {
  if (ESCGroup == 0) return "(Gruppe 1: Sekundærprofylakse)";
  if (ESCGroup == 9 || ESCGroup == 10 || Diabetic == 1) return "(Gruppe 2c: Diabetes)";
  if (HypertensionScore >= 1) return "(Hypertensjonsdiagnose)";
  // A statin entry counts only when it is at most 1826.25 days old.
  if (LipidLoweringEntry && LipidLoweringEntry->DaysBefore(Now()) <= 1826.25) return "(Statinbehandling siste 5 år)";
  if (ESCGroup >= 6 && ESCGroup <= 8) return "(Gruppe 2b: Høyt BT eller kolesterol)";
  if (RiskCategory >= 2) return "(Gruppe 2a: Høy beregnet risiko)";
  return {};
}

// Only for diabetics while the diabetes module is active; each call that returns true adds its own
// delegate message.
bool TfrmSLV2003::Delegated() {
  if (Diabetic != 1 || !Services().DiabetesModuleActive) return false;
  AddMessage(0, "CHD.SKIPDIABETES",
             "Noen vurderinger er utelatt fra regelsettet fordi diabetes-regelsettet er aktivt og har prioritet på "
             "området.",
             "Vurdering utelatt pga. diabetes", TMessageKind::Delegate);
  return true;
}

void TfrmSLV2003::LipidCheck() {
  TEvidenceScope scope(*this);
  if (Delegated()) return;
  const std::string reason = TreatmentReason();
  // Lipids are judged only below 80 years and only with a treatment reason.
  if (Patient().Age() >= 80 || reason.empty()) {
    NoteComparison("CHOLLDL", Patient().Age(), 80, "age limit; treatment reason: " + (reason.empty() ? "none" : reason),
                   "not judged");
    AddMessage(0, "CHOLLDL", "Lipidstatus er ikke vurdert på grunn av lav beregnet risiko eller alder.",
               "Lipidstatus ikke vurdert", TMessageKind::Exclude);
    return;
  }
  EvaluateGoalPair(kVarCholesterol, kVarLdl, true, reason, 2, "CHOLLDL");
}

void TfrmSLV2003::BloodPressureCheck() {
  TEvidenceScope scope(*this);
  if (Delegated()) return;
  const TRecordView& p = Patient();
  // The blood-pressure variable's name is the message id, also used for the missing-data evidence.
  const std::string& id = LabClassificator().VarName(kVarBp);
  int systolic = -1;
  int diastolic = -1;
  // A date above 0 means a pressure was found; otherwise both values stay -1.
  const TDateTime date = p.LatestBP(systolic, diastolic, Now());
  const bool found = date > 0;
  std::string lastText;
  if (found) {
    lastText = Format("Siste blodtrykk var <b>%d/%d</b> mmHg, målt den <b>%s</b>. ", {systolic, diastolic, DateToStr(date)});
    NoteBP(systolic, diastolic, date);
  }
  // The missing-data message is the default that the branches below overwrite.
  std::string body =
      "Fant ingen informasjon om blodtrykk i journalen. Skriv i et journalnotat f.eks. slik \"Blodtrykk 130/80\".";
  std::string header = "Blodtrykk mangler?";
  TMessageKind kind = TMessageKind::DataMissing;
  int level;
  const std::string reason = TreatmentReason();
  const double age = p.Age();
  if (!reason.empty()) {
    level = 3;
    if (found) {
      TClassPatGoals& goals = Services().Goals;
      const double gS = goals.GetGoal(p, kVarSystolic);
      const double gD = goals.GetGoal(p, kVarDiastolic);
      const std::string goalText = Format("Blodtrykksmålet på <b>%.0f/%.0f</b> mmHg", {gS, gD});
      const std::string basis = Format("default goals, scheme %d; %s", {static_cast<int>(goals.Scheme()), reason});
      if (systolic > gS || diastolic > gD) {
        header = "Blodtrykksmål ikke nådd";
        body = lastText + goalText + " er ikke nådd. " + reason;
        kind = TMessageKind::GoalNotReached;
        // With goals 140/90: 165/95 gives 3 (at least 20 over), 145/92 gives 1 (under 10 and 5
        // over), 155/85 gives 2.
        level = systolic >= gS + 20 || diastolic >= gD + 10 ? 3 : systolic < gS + 10 && diastolic < gD + 5 ? 1 : 2;
      } else {
        header = "God blodtrykkskontroll";
        body = "Blodtrykket er godt kontrollert. " + lastText + goalText + " er nådd. " + reason;
        kind = TMessageKind::GoalReached;
        level = 1;
      }
      NoteComparison("SYSBP", systolic, gS, basis, MessageKindName(kind));
      NoteComparison("DIABP", diastolic, gD, basis, MessageKindName(kind));
    }
  } else if (found) {
    body = "Blodtrykket er forhøyet. Vurder blodtrykksbehandling eller intensivering av eksisterende behandling. " +
           lastText;
    header = "Forhøyet blodtrykk";
    // Without a reason the systolic limits rise with age; at 50, high needs over 140 and at least
    // 165, medium over 140 and at least 155, checked alternately with diastolic 105 and 100.
    const double a = std::floor(age);
    if (systolic > 140 && systolic >= a + 115) level = 3, kind = TMessageKind::RiskHigh;
    else if (diastolic >= 105) level = 3, kind = TMessageKind::RiskHigh;
    else if (systolic > 140 && systolic >= a + 105) level = 2, kind = TMessageKind::RiskMedium;
    else if (diastolic >= 100) level = 2, kind = TMessageKind::RiskMedium;
    else if (systolic <= 140 && diastolic <= 90) {
      body = "Blodtrykket er kontrollert, men gir ikke grunnlag for varsling alene. " + lastText;
      header = "Blodtrykket er sjekket";
      level = 0;
      kind = TMessageKind::DataFound;
    } else {
      // Example at 50 years: 150/95 meets no limit above and is not within 140/90, so it ends here
      // as a low-risk message.
      level = 1;
      kind = TMessageKind::RiskLow;
    }
    NoteComparison("SYSBP", systolic, a + 115, "no treatment reason: age + 115 (high), age + 105 (medium), 140",
                   MessageKindName(kind));
    NoteComparison("DIABP", diastolic, 105, "no treatment reason: 105 (high), 100 (medium), 90", MessageKindName(kind));
  } else {
    // No pressure and no reason: level 2 for patients over 40 followed for at least 30 days, else
    // 1.
    level = age > 40 && Now() - p.FirstDate() >= 30 ? 2 : 1;
  }
  if (!found) NoteComparison(id, -1, -1, "no blood pressure in the record", MessageKindName(kind));
  AddMessage(level, id, body, header, kind);
}

// ASA and beta-blocker advice need a coronary diagnosis; statin advice applies to any group 0
// patient under 85; 547.875 days is 1.5 years of 365.25.
void TfrmSLV2003::SecondaryPrevention() {
  if (Delegated()) return;
  const TRecordView& p = Patient();
  if (p.HasDx(dkCHD)) {
    CheckASA("Vurder å gi acetylsalicylsyre pga. etablert aterosklerotisk sykdom, hvis ikke ASA er kontraindisert "
             "(ikke vurdert av Orvex).",
             547.875);
    CheckBetablocker("Vurder å gi betablokker pga. etablert koronarsykdom, hvis ikke betablokker er kontraindisert "
                     "(ikke vurdert av Orvex).",
                     547.875);
  }
  if (p.Age() < 85) CheckStatin("Vurder sterkt å gi statinbehandling pga. etablert aterosklerotisk sykdom. ", 547.875);
}

void TfrmSLV2003::KidneyCheck(double creatinineInterval, double weightInterval) {
  TEvidenceScope scope(*this);
  const TRecordView& p = Patient();
  const TDateTime now = Now();
  std::string notes;
  // The connecting word changes after a weight reminder, so a following creatinine reminder reads
  // as a second one.
  std::string word = "ellers";
  const TLabEntry* weight = p.LatestLab(kVarWeight);
  const TLabEntry* creatinine = p.LatestLab(kVarCreatinine);
  // An absent entry is noted with the value -1.
  NoteLab(kVarWeight, weight ? weight->Value() : -1, weight);
  NoteLab(kVarCreatinine, creatinine ? creatinine->Value() : -1, creatinine);
  if (!weight) {
    notes += "Ingen opplysninger om vekt. ";
  } else if (weight->DaysBefore(now) > weightInterval) {
    notes += Format("Det er %s på tide å gjøre en ny veiing (sist veid %s). ", {word, DateToStr(weight->Date)});
    word = "også";
  }
  if (!creatinine) {
    notes += "Fant ingen kreatininverdi. ";
  } else if (creatinine->DaysBefore(now) > creatinineInterval) {
    notes += Format("Det er %s på tide å måle kreatinin igjen (siste verdi <b>%g µmol/l</b> målt <b>%s</b>). ",
                    {word, creatinine->Value(), DateToStr(creatinine->Date)});
  }
  // Both values are needed; without them only the notes are reported, at level 0.
  if (!weight || !creatinine) {
    NoteComparison("GFR", -1, -1, "weight and creatinine needed", MessageKindName(TMessageKind::DataMissing));
    AddMessage(0, "GFR", notes, "Beregning av GFR ikke mulig", TMessageKind::DataMissing);
    return;
  }
  const bool female = p.GenderId() == 2;
  const double age = p.Age();
  // Cockcroft-Gault with the factors 1.04 and 1.23: a 70-year-old man of 70 kg with creatinine 100
  // µmol/l gets 70 * 70 * 1.23 / 100 = 60.27 ml/min.
  const double cg = (140 - age) * weight->Value() * (female ? 1.04 : 1.23) / creatinine->Value();
  const double mdrd =
      32788 * std::pow(creatinine->Value(), -1.154) * std::pow(age, -0.203) * (female ? 0.742 : 1.0);
  const std::string details =
      "<span class=\"information\"><br>" +
      Format("Cockcroft-Gaults formel gir %.1f ml/min, MDRD gir %.1f ml/min.  Beregninger er basert en på vekt på "
             "<b>%g kg</b> (den %s) og kreatinin på <b>%g µmol/l</b> (den %s). ",
             {cg, mdrd, weight->Value(), DateToStr(weight->Date), creatinine->Value(), DateToStr(creatinine->Date)}) +
      "</span>";
  constexpr std::string_view kFailure =
      "Begge estimater for GFR er under %d ml/min.  Pasienten kan ha nyresvikt.  Dette gir betydelig økt "
      "kardiovaskulær risiko og må tas hensyn til i medisinering. ";
  int level;
  TMessageKind kind;
  std::string header;
  std::string body;
  // Failure needs both estimates below 40; normal needs either at 60 or above, so 60.27 above is
  // normal; everything between is reduced at level 2.
  if (cg < 40 && mdrd < 40) {
    body = Format(kFailure, {40}) + notes + details;
    header = "Mulig nyresvikt";
    level = 3;
    kind = TMessageKind::RiskHigh;
  } else if (cg >= 60 || mdrd >= 60) {
    body = "Glomerulær filtrasjonsrate ser ut til å være normal. " + notes + details;
    level = 1;
    header = notes.empty() ? "GFR er normal" : "Normal GFR, men gamle data";
    // Any weight or creatinine reminder turns a normal result into the "old data" kind.
    kind = notes.empty() ? TMessageKind::DataFound : TMessageKind::DataOld;
  } else {
    body = Format(kFailure, {60}) + notes + details;
    header = "Redusert nyrefunksjon";
    level = 2;
    kind = TMessageKind::RiskMedium;
  }
  NoteComparison("COCKCROFT-GAULT", cg, 40, "ml/min; failure below 40 (both), normal from 60 (either)",
                 MessageKindName(kind));
  NoteComparison("MDRD", mdrd, 40, "ml/min; failure below 40 (both), normal from 60 (either)", MessageKindName(kind));
  AddMessage(level, "GFR", body, header, kind);
}

// ---------------------------------------------------------------------------
// the Kx4 schedule

namespace {

// Times compared to the millisecond, so that 16:00 is 16:00 whichever way it was computed.
std::int64_t Milliseconds(TDateTime t) { return std::llround(t * 86400000.0); }

}  // namespace

// The services' settings when set, otherwise the global settings object.
THqSettings& TfrmSLV2003::SettingsStore() const { return Services().Settings ? *Services().Settings : Settings(); }

// Called on a timer: returns 300000 ms (five minutes) on other weekdays and 60000 ms (one minute)
// otherwise, including after an error; each call sets Kx4RunEnabled, which HandleKx4Update clears.
int TfrmSLV2003::HandleKx4() {
  Kx4RunEnabled = true;
  try {
    const TDateTime now = Now();
    const int today = DayOfWeek(now);
    if (today != Kx4Weekday) {
      LogObject().Add("TfrmSLV2003.HandleKx4: No work today, setting interval to 5 min.");
      return 300000;
    }
    LogObject().AddFmt("TfrmSLV2003.HandleKx4: Work today: %d %s RunAt: %d %s, (RunsToday: %d, PrintsToday: %d)",
                       {today, TimeToStr(now), Kx4Weekday, TimeToStr(Kx4Time), Kx4RunsToday, Kx4PrintsToday});
    // Before the run time the counters reset; after it the first poll collects, and a later poll
    // prints once.
    if (Milliseconds(TimeOf(now)) < Milliseconds(TimeOf(Kx4Time))) {
      // A new run day: last week's print must not stop this one.
      Kx4RunsToday = 0;
      Kx4PrintsToday = 0;
    } else if (Kx4RunsToday == 0) {
      HandleKx4Update();
    } else if (Kx4PrintsToday == 0) {
      // Printing happens only in the first seven days of the month.
      if (DayOf(now) >= 8)
        LogObject().Add("TfrmSLV2003.HandleKx4: Too late in month to print");
      else if (Milliseconds(now - Kx4LastRun) < Milliseconds(15.0 / 1440))
        LogObject().AddFmt("TfrmSLV2003.HandleKx4: Printing soon, collected: %s", {DateTimeToStr(Kx4LastRun)});
      else
        HandleKx4Print();
    }
  } catch (const std::exception& e) {
    LogObject().AddFmt("TfrmSLV2003.HandleKx4: %s ^r", {e.what()});
  }
  return 60000;
}

void TfrmSLV2003::HandleKx4Update() {
  LogObject().Add("TfrmSLV2003.HandleKx4Update: Start");
  Kx4RunEnabled = false;
  // Stored at once, so that LoadUserSettings after a restart the same day sets Kx4RunsToday to 1
  // and goes on to printing.
  Kx4LastRun = Now();
  if (TIniFile* ini = UserIni()) ini->WriteFloat(kSection, "Kx4LastRun", Kx4LastRun);
  const std::string user = SettingsStore().Username;
  const std::string code = (Finder ? *Finder : EPRFinder()).EPRCode(user);
  // With an unknown EPR code nothing is launched and the run is not counted, so the next poll
  // tries again.
  if (EPRFromName(code) == eprNone) {
    LogObject().Add("TfrmSLV2003.HandleKx4Update: Invalid EPR ^r");
    return;
  }
  const std::string program = ProgramFolder() + "Ve4VAV.EXE";
  // The user name is one argument of its own; the quotes of the logged
  // command line are how the other system would have kept it whole.
  const std::string parameters = code + " \"" + user + "\"";
  if ((Launcher ? *Launcher : orvex::Launcher()).Start(program, {code, user}, true))
    LogObject().AddFmt("TfrmSLV2003.HandleKx4Update: %s %s", {program, parameters});
  else
    LogObject().AddFmt("TfrmSLV2003.HandleKx4Update: Not started: %s", {program});
  // Counted either way, so that a missing program is not tried every minute.
  ++Kx4RunsToday;
}

void TfrmSLV2003::HandleKx4Print() {
  LogObject().Add("TfrmSLV2003.HandleKx4Print: Start");
  const std::string user = SettingsStore().Username;
  const std::string program = ProgramFolder() + "Kx4.EXE";
  // "AUTO" is always the first argument; the user name follows only when it is not empty.
  std::vector<std::string> arguments{"AUTO"};
  if (!user.empty()) arguments.push_back(user);
  if ((Launcher ? *Launcher : orvex::Launcher()).Start(program, arguments, true))
    LogObject().AddFmt("TfrmSLV2003.HandleKx4Print: %s %s", {program, "AUTO " + user});
  else
    LogObject().AddFmt("TfrmSLV2003.HandleKx4Print: Not started: %s", {program});
  // Counted even when the start failed, so the print is tried once per run day.
  ++Kx4PrintsToday;
}

std::string TfrmSLV2003::Kx4LastRunText() const {
  // Dates before 2006, such as the 2000 default, show as "-".
  return Kx4LastRun < EncodeDate(2006, 1, 1) ? std::string("-") : DateTimeToStr(Kx4LastRun);
}

// ---------------------------------------------------------------------------
// self test

void TfrmSLV2003::SelfTest() {
  // One test patient is built up step by step; each series runs on everything added so far.
  TfrmBaseCHD::SelfTest();
  TPatient test;
  TVMR& record = test.VMR();
  const TDateTime now = Now();
  auto lipids = [&](double chol, double hdl, int systolic, int diastolic, TDateTime date) {
    record.AddLab(kVarCholesterol, "S-Kolesterol", -1, esLabdata, "", chol, date);
    record.AddLab(kVarHdl, "S-HDL-Kolesterol", -1, esLabdata, "", hdl, date);
    record.AddBP(systolic, diastolic, esVital, date);
  };
  // The entries pile up from one series to the next.
  lipids(5, 1, 130, 80, now - 730.5);
  TestSeries(test, 30, 90, 30, "FRISK");
  // A diabetes diagnosis one year back turns the healthy patient into a diabetic.
  record.AddDx("T90", "DIABETES", esDxData, dsICPC, now - 365.25);
  TestSeries(test, 30, 90, 30, "VELREGULERT DIABETES");
  // Worse lipids and pressure dated one year back are newer than the first set, so they become the
  // latest values.
  lipids(7, 0.7, 165, 105, now - 365.25);
  TestSeries(test, 30, 90, 30, "DÅRLIG REGULERT DIABETES");
  record.AddDx("K91", "CLAUDICATIO", esDxData, dsICPC, now - 180);
  TestSeries(test, 60, 90, 30, "DÅRLIG REGULERT CLAUDICATIO");
  record.AddDx("K91", "CLAUDICATIO", esDxData, dsICPC, now - 180);
  // A statin entry from 730 days back, within the five-year window TreatmentReason checks.
  record.AddDrug("C10A", "LIPITOR", esRxData, false, 0, 0, "10mg", now - 730);
  TestSeries(test, 60, 90, 30, "BEHANDLET CLAUDICATIO");
}

}  // namespace orvex
