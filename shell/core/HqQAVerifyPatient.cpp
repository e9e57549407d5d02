/*
 * Checks stored patients against a reference document. Each empty element is one step in
 * VerifyPatient: control elements ("stop"/"restart", "context", "settings", "connect", "issues")
 * change state, and each "patient" element asks the host through OnGetPatient for the patient and
 * compares its values with the element's attributes. Text values go through VerifyAttr and numbers
 * through CompareNumber; both raise MajorCount, MinorCount, KnownCount or FailureCount and fill
 * per-item tallies. Verify runs load, StartRun, Scan and LogResult in that order, because StartRun
 * clears the counters and tallies that Scan fills and LogResult prints.
 */
#include "shell/core/HqQAVerifyPatient.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "vmr/HqPatient.h"
#include "vmr/HqPatientAbstractions.h"
#include "vmr/HqVMR.h"

namespace orvex {

namespace {

// Condition letters of "sel" in checking order, with their condition kinds.
constexpr struct {
  char Letter;
  // Index into DxStats and the kind passed to HasDx, so it must stay below 15.
  int Kind;
} kConditionLetters[] = {{'P', 7}, {'H', 5}, {'D', 1}, {'K', 0}, {'A', 9}, {'S', 10}, {'C', 4}};

// Attribute names both the document attribute and the result-table row; Pattern is the comma list
// handed to FindDrug.
struct TDrugClass {
  const char* Attribute;
  const char* Pattern;
};
// The index of an entry selects its DrugStats slot; CheckPatient checks index 1 before index 0.
constexpr TDrugClass kDrugClasses[THqVerify::kDrugClassCount] = {
    {"ASA",
     "B01AC06,ALBYL,ASPIRIN,HJERTEMAG,MAGNYL,HJERDYL,ASACARD,TROMBYL,MAGNESYL,B01AA03,MAREVAN,WARFARIN,MARCOU,WARAN,"
     "PLAVIX,TICLID,PERSANTIN,ASASANTIN,AGRYLIN,B01AC"},
    {"C10A",
     "C10A,SIMVASTATIN,PRAVASTATIN,PRAVACHOL,LIPITOR,ZARATOR,ZOCOR,MEVACOR,LESCOL,CANEF,LIPOBAY,CRESTOR,VASTA,BEZALIP,"
     "LOPID,LIPANTHYL,CHOLESTAGEL,COLESTID,LESTID,QUESTRAN,WELCHOL,NIASPAN,NICANGIN,OLBETAM,EZETROL,OMACOR"},
};

struct TLabCheck {
  const char* Attribute;
  int VarId;
  double Tolerance;  // per cent; 0 asks for an exact match
};
// Checked and logged in this order; each VarId indexes LabStats, so it must be below kVarCount.
constexpr TLabCheck kLabChecks[] = {
    {"CHOL", kVarCholesterol, 0}, {"HDL", kVarHdl, 0},        {"LDL", kVarLdl, 0},
    {"TGL", kVarTriglycerides, 0}, {"SBP", kVarSystolic, 3},  {"DBP", kVarDiastolic, 3},
    {"HBA1C", kVarHbA1c, 0},      {"CREAT", kVarCreatinine, 0}, {"UALB", kVarUAlbumin, 0},
    {"ACR", kVarUAcr, 0},
};
// Body measures are checked after the drugs, with exact matching.
constexpr TLabCheck kBodyChecks[] = {{"WT", kVarWeight, 0}, {"HT", kVarHeight, 0}, {"WAIST", kVarWaist, 0}};

const std::string kRule(70, '-');
const std::string kDoubleRule(70, '=');

// The user's text for a Norwegian key. Without a translation table the
// lookup turns keys into words, which would break these format texts: the
// key itself is the text then.
std::string Tx(std::string_view key) {
  std::string text = LookupText(key, true);
  if (text == DefaultText(key, true)) return std::string(key);
  return text;
}

// The short date form with four-digit years, as the program shows dates.
std::string FourDigitYears(const std::string& format) {
  if (UpperCase(format).find("YYYY") != std::string::npos) return format;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Each pair of y letters becomes "yyyy" and a single y is copied as it is: "dd.MM.yy" becomes
    // "dd.MM.yyyy".
    if (i + 1 < format.size() && (format[i] == 'y' || format[i] == 'Y') && (format[i + 1] == 'y' || format[i + 1] == 'Y')) {
      out += "yyyy";
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Raises the log's MinLevel for a while.
class TLogLevelScope {
 public:
  // The level is only ever raised here; the destructor puts back the saved level even if other
  // code changed it in between.
  explicit TLogLevelScope(std::uint8_t minLevel) : saved_(LogObject().MinLevel) {
    if (LogObject().MinLevel < minLevel) LogObject().MinLevel = minLevel;
  }
  ~TLogLevelScope() { LogObject().MinLevel = saved_; }
  TLogLevelScope(const TLogLevelScope&) = delete;
  TLogLevelScope& operator=(const TLogLevelScope&) = delete;

 private:
  std::uint8_t saved_;
};

}  // namespace

// Cutoff starts at the present moment, so all data count until a "context" element sets a date.
THqVerify::THqVerify() : Cutoff(Now()), DateSettings(FormatSettings()) {
  // Sorted with duplicates ignored, so the closing count gives distinct patient keys even when a
  // patient element repeats.
  Verified.SetSorted(true);
  Verified.Duplicates = TDuplicates::dupIgnore;
}

// The order must follow the condition kinds, because LogResult prints name k beside DxStats[k].
const std::array<std::string, 15>& THqVerify::DxKindNames() {
  static const std::array<std::string, 15> names{
      "Coronary disease", "Diabetes Mellitus", "Diabetes type 1",  "Diabetes type 2",
      "Stroke or TIA",    "Hypertension",      "Hypertension with complications",
      "Peripheral vascular disease", "COPD", "Atrial fibrillation", "Heart failure", "Asthma",
      "Left Ventricular hypertrophy", "Parkinsons disease", "Pregnancy"};
  return names;
}

void THqVerify::Count(TTally& tally, bool right) {
  if (right) ++tally.Right;
  else ++tally.Wrong;
}

// HandleRow already catches per-element errors, so only loading and scanning errors reach the
// handler below; LogResult is then skipped and the result is false.
bool THqVerify::Verify(const std::string& fileName) {
  try {
    LoadFromFile(fileName);
    StartRun();
    Scan();
    LogResult();
    // Minor (rounding) differences do not make the result false.
    return MajorCount == 0;
  } catch (const std::exception& e) {
    LogObject().AddFmt("THqVerify.Verify: %s", {e.what()}, 4);
    return false;
  }
}

void THqVerify::StartRun() {
  Skipping = false;
  MajorCount = MinorCount = KnownCount = FailureCount = TagCount = 0;
  Verified.Clear();
  // Set to 5 for the run; LogResult sets it to 2 for the table.
  LogObject().DialogLevel = 5;
  LogObject().Add(kRule, 1);
  LogObject().Add("RESULTAT AV VALIDERING", 1);
  LogObject().Add(kRule, 1);
  LabStats.fill({});
  DxStats.fill({});
  DrugStats.fill({});
  MalbStats = {};
}

void THqVerify::HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty) {
  // Start tags are only balanced by Scan, so a "patient" element with children or content is never
  // checked.
  if (!empty) return;
  ElementName = name;
  try {
    VerifyPatient(attributes);
  } catch (const std::exception& e) {
    LogObject().AddFmt("THqVerify.VerifyPatient: %s", {e.what()}, 4);
  }
}

void THqVerify::VerifyPatient(const TXmlAttributes& attributes) {
  TLogObject& log = LogObject();
  // While skipping, only "restart" is looked at; patients and every other element are passed by.
  if (Skipping) {
    if (SameText(ElementName, "restart")) Skipping = false;
    return;
  }
  if (SameText(ElementName, "stop")) {
    Skipping = true;
  } else if (SameText(ElementName, "comment")) {
    log.AddFmt("THqVerify.VerifyPatient: [%6s] %s", {CurrentId, attributes.Value("text")}, 1);
  } else if (SameText(ElementName, "context")) {
    const std::string_view cutoff = attributes.Value("cutoff");
    try {
      // Read with DateSettings, so a "settings" element must come first when the document's date
      // form differs; on failure the error is logged and Cutoff keeps its value.
      Cutoff = StrToDate(cutoff, DateSettings);
      log.Add("THqVerify.VerifyPatient: " + Format(Tx("Data etter %s ignorert"), {DateToStr(Cutoff, DateSettings)}), 1);
    } catch (const std::exception& e) {
      log.AddFmt("THqVerify.VerifyPatient: \"%s\" %s ^r", {cutoff, e.what()}, 1);
    }
  } else if (SameText(ElementName, "settings")) {
    // Any non-empty value switches to the program's own form with four-digit years; the
    // attribute's text itself is not used.
    if (!attributes.Value("ShortDateFormat").empty())
      DateSettings.ShortDateFormat = FourDigitYears(FormatSettings().ShortDateFormat);
    const std::string_view separator = attributes.Value("DateSeparator");
    DateSettings.DateSeparator = separator.empty() ? '.' : separator[0];
    // Replaced by every "settings" element, not merged.
    IgnoreDx = attributes.Value("IgnoreDx");
  } else if (SameText(ElementName, "patient")) {
    ++TagCount;
    CurrentId = attributes.Value("id");
    // HandleRow catches this and logs it; TagCount has already counted the element.
    if (CurrentId.empty()) throw std::runtime_error("THqVerify.VerifyPatient: PasientId mangler.");
    CurrentName = attributes.Value("name");
    log.AddFmt("THqVerify.VerifyPatient: [%s] %s ^b", {CurrentId, CurrentName}, 1);
    TPatient* patient = nullptr;
    {
      // The host loads the patient with the log floor at 3 or more, so lower-level loading lines
      // are dropped; the old floor returns before the checks.
      TLogLevelScope quiet(3);
      if (OnGetPatient) patient = OnGetPatient(CurrentId);
    }
    if (patient != nullptr) CheckPatient(*patient, attributes);
    else log.AddFmt("THqVerify.VerifyPatient: Missing  [%6s]", {CurrentId}, 1);
  } else if (SameText(ElementName, "connect")) {
    EPRName = attributes.Value("EPRName");
    UserName = attributes.Value("UserName");
    if (OnConnect) OnConnect(EPRName, UserName);
  } else if (SameText(ElementName, "issues")) {
    // A missing attribute counts as 0, and the counts compared are the running totals at this
    // point in the document.
    if (StrToIntDef(attributes.Value("minor"), 0) != MinorCount)
      log.AddFmt("MinorIssueCount mismatch: %d", {MinorCount}, 3);
    if (StrToIntDef(attributes.Value("major"), 0) != MajorCount) log.AddFmt("ProblemCount mismatch: %d", {MajorCount}, 3);
  } else {
    log.AddFmt("Unhandled tag: %s", {ElementName}, 1);
  }
}

void THqVerify::CheckPatient(TPatient& patient, const TXmlAttributes& attributes) {
  TVMR& vmr = patient.VMR();
  // Sorted once before the latest-lab and drug lookups below.
  vmr.SortNow();

  // Cleared for each patient so expected failures never carry over to the next; entries that are
  // blank after trimming are skipped.
  ExpectedToFail.Clear();
  for (const std::string& name : SplitString(attributes.Value("ExpectedToFail"), ','))
    if (std::string n = Trim(name); !n.empty()) ExpectedToFail.Add(n);

  // Date of birth and sex are always compared; an absent attribute reads as empty text and is
  // compared as such.
  VerifyAttr(attributes, "dob", DateToStr(patient.StoredDOB(), DateSettings));
  VerifyAttr(attributes, "sex", IntToStr(patient.GenderId()));
  if (attributes.Has("sign")) VerifyAttr(attributes, "sign", patient.Doctor());
  if (attributes.Has("sel")) {
    const std::string sel = UpperCase(attributes.Value("sel"));
    // Every letter of kConditionLetters is checked, so a letter absent from the upper-cased "sel"
    // expects that condition to be absent.
    for (const auto& c : kConditionLetters) VerifyDx(patient, c.Letter, sel, c.Kind);
  }
  if (attributes.Has("MALB")) CheckMicroalbuminuria(patient, attributes);
  for (const auto& check : kLabChecks) CheckLab(patient, attributes, check.Attribute, check.VarId, check.Tolerance);

  // Exact match, no log text; 0 (attribute absent, or equal with no value) leaves the tally alone.
  const int smoking = CompareNumber(attributes, "SMKCLAS", "", 0, patient.SmokingStatus(Cutoff));
  if (smoking != 0) Count(LabStats[kVarSmokingStatus], smoking == 1);

  CheckDrug(patient, attributes, 1);
  CheckDrug(patient, attributes, 0);
  for (const auto& check : kBodyChecks) CheckLab(patient, attributes, check.Attribute, check.VarId, check.Tolerance);
  // Two per cent tolerance; the result is logged and counted but not tallied.
  CompareNumber(attributes, "BMI", "", 2, patient.BMI(Cutoff));
  // Only patients that reach this line are listed; an exception above leaves the patient out.
  Verified.Add(patient.ID());
}

bool THqVerify::VerifyAttr(const TXmlAttributes& attributes, const std::string& name, const std::string& found) {
  const std::string_view expected = attributes.Value(name);
  if (expected == found) return true;
  // Names listed in ExpectedToFail are logged at level 3 as known, others at level 4 as new
  // failures; both count as major.
  if (ExpectedToFail.IndexOf(name) < 0) {
    LogObject().AddFmt("THqVerify.VerifyAttr: [%6s] %s failed: Gold=\"%s\" <> Found=\"%s\"",
                       {CurrentId, name, expected, found}, 4);
    ++FailureCount;
  } else {
    LogObject().AddFmt("THqVerify.VerifyAttr: $ [%6s] %s failed: Gold=\"%s\" <> Found=\"%s\"",
                       {CurrentId, name, expected, found}, 3);
    ++KnownCount;
  }
  ++MajorCount;
  return false;
}

int THqVerify::CompareNumber(const TXmlAttributes& attributes, const std::string& name, const std::string& text,
                             double tolerance, double found) {
  try {
    const std::string_view expectedText = attributes.Value(name);
    // 0 means not checked: the attribute is absent or empty.
    if (expectedText.empty()) return 0;
    const std::size_t comma = expectedText.find(',');
    // Digits after a comma in the expected text set the decimals of the found text: "5,25" gives
    // 2, so 5.249 is formatted with "%.2f" before comparing.
    const int decimals = comma == std::string::npos ? 0 : static_cast<int>(expectedText.size() - comma - 1);
    const double expected = StrToFloatDef(expectedText, -1);
    const std::string foundText = Format("%." + std::to_string(decimals) + "f", {found});
    // Equal text with no value found (-1) returns 0, so nothing is tallied.
    if (expectedText == foundText) return found != -1 ? 1 : 0;

    // With tolerance 3 and expected 120, found 123 gives |1-123/120|*100 = 2.5, a minor rounding
    // difference; found 124 gives 3.33, a major one. Tolerance 0 or expected 0 always makes a
    // difference major.
    if (tolerance == 0 || expected == 0 || std::fabs(1 - found / expected) * 100 >= tolerance) {
      const bool known = ExpectedToFail.IndexOf(name) >= 0;
      LogObject().Add(Format("THqVerify.VerifyLab: %-12s ", {Tx(known ? "Kjent feil" : "Uventet feil")}) +
                          Format("[%6s] %s failed: Gold=\"%s\" <> Found=\"%g\" Text=\"%s\"",
                                 {CurrentId, name, expectedText, found, text}),
                      known ? 3 : 4);
      if (known) ++KnownCount;
      else ++FailureCount;
    } else {
      LogObject().AddFmt("THqVerify.VerifyLab: %-12s [%6s] %s differs: Gold=\"%s\" <> Found=\"%g\" Text=\"%s\"",
                         {Tx("Avrunding"), CurrentId, name, expectedText, found, text}, 3);
      ++MinorCount;
      // Minor differences also return 2, so the tally counts them wrong even though MajorCount
      // stays unchanged.
      return 2;
    }
    ++MajorCount;
    return 2;
  } catch (const std::exception& e) {
    LogObject().Add(e.what(), 5);
    // Any exception while comparing is logged at level 5 and counted wrong by the caller.
    return 2;
  }
}

void THqVerify::CheckLab(TPatient& patient, const TXmlAttributes& attributes, const std::string& name, int varId,
                         double tolerance) {
  const TLabEntry* lab = patient.VMR().LatestLab(varId, Cutoff);
  // Without a lab entry the value is -1 and the text "n/a"; tabs in the entry's text become "|" in
  // the log line.
  const std::string text = lab != nullptr ? StringReplace(lab->AsText(), "\t", "|") : "n/a";
  const double value = lab != nullptr ? lab->Value() : -1;
  const int result = CompareNumber(attributes, name, text, tolerance, value);
  if (result != 0) Count(LabStats[static_cast<std::size_t>(varId)], result == 1);
}

void THqVerify::VerifyDx(TPatient& patient, char letter, const std::string& sel, int kind) {
  TTally& tally = DxStats[static_cast<std::size_t>(kind)];
  // Letters listed in IgnoreDx count as right without asking the abstraction.
  if (IgnoreDx.find(letter) != std::string::npos) {
    Count(tally, true);
    return;
  }
  const bool has = PatientAbstraction().HasDx(&patient, kind, Cutoff);
  const bool expected = sel.find(letter) != std::string::npos;
  // Neither expected nor present: nothing is counted, so the tally covers only patients where the
  // condition shows on at least one side.
  if (!expected && !has) return;
  if (expected && has) {
    Count(tally, true);
    return;
  }
  Count(tally, false);
  LogObject().AddFmt("THqVerify.VerifyDx: Diagnose [%6s] problem with %s %s",
                     {CurrentId, letter, Tx(expected ? "Falsk negativ" : "Falsk positiv")}, 4);
  ++MajorCount;
  ++FailureCount;
}

void THqVerify::CheckDrug(TPatient& patient, const TXmlAttributes& attributes, int drugClass) {
  // drugClass indexes both kDrugClasses and DrugStats, so it must be 0 or 1.
  const TDrugClass& dc = kDrugClasses[drugClass];
  if (!attributes.Has(dc.Attribute)) return;
  const TDrugEntry* drug = patient.VMR().FindDrug(dc.Pattern, Cutoff);
  // The attribute must hold the drug's date in the document's date form, or "N" when no drug is
  // found.
  const std::string found = drug != nullptr ? DateToStr(drug->Date, DateSettings) : "N";
  Count(DrugStats[static_cast<std::size_t>(drugClass)], VerifyAttr(attributes, dc.Attribute, found));
}

void THqVerify::CheckMicroalbuminuria(TPatient& patient, const TXmlAttributes& attributes) {
  TDateTime lastMeasured = kNoDate;
  const bool result = PatientAbstraction().HasMicroalbuminuria(&patient, lastMeasured, Cutoff);
  // "-1" when never measured, otherwise "1" or "0" by the result.
  const std::string found = lastMeasured == kNoDate ? "-1" : result ? "1" : "0";
  Count(MalbStats, VerifyAttr(attributes, "MALB", found));
}

void THqVerify::LogResult() {
  TLogObject& log = LogObject();
  // Set for the table and not restored afterwards.
  log.MinLevel = 1;
  log.DialogLevel = 2;
  log.Add(kRule, 1);
  // Name, percentage right, wrong count and total: Right 47 and Wrong 3 print 94.00%, 3 of 50.
  const std::string row = Tx(" %-27s = %6.2f%% nøyaktig (%3d feil av %-4d)");
  auto line = [&](std::string_view prefix, const std::string& name, const TTally& t) {
    const int total = t.Right + t.Wrong;
    // Items never checked are left out of the table, which also avoids dividing by zero.
    if (total == 0) return;
    log.Add(std::string(prefix) + Format(row, {name, t.Right * 100.0 / total, t.Wrong, total}), 1);
  };
  const TLabClassificator& lc = LabClassificator();
  for (int v = 0; v < kVarCount; ++v) line("THqVerify.LogResult: LABS", lc.NiceName(v), LabStats[static_cast<std::size_t>(v)]);
  for (int k = 0; k < 15; ++k) line("THqVerify.LogResult: DIAG", DxKindNames()[static_cast<std::size_t>(k)], DxStats[static_cast<std::size_t>(k)]);
  for (int c = 0; c < kDrugClassCount; ++c) line("THqVerify.LogResult: DRUG", kDrugClasses[c].Attribute, DrugStats[static_cast<std::size_t>(c)]);
  line("THqVerify.LogResult: ABST", "MALB", MalbStats);
  log.Add(kRule, 1);
  // The headline total adds major and minor issues.
  if (MajorCount > 0)
    log.Add(Format(Tx("Fant %d feil hvorav %d store (ventet %d) %d nye og %d små."),
                   {MajorCount + MinorCount, MajorCount, KnownCount, FailureCount, MinorCount}),
            3);
  else
    log.Add(Format(Tx("Validering gjennomført uten feil for %d pasienter."), {Verified.Count()}), 2);
  log.Add(kDoubleRule, 1);
}

}  // namespace orvex
