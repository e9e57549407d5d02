/*
 * Supports clinical rules that inspect one patient's record. A file-name template maps a patient
 * key to a per-patient INI file that holds marks of cancelled diagnoses and stopped drugs;
 * TPatientData opens, reuses or closes that file as the key changes. TPatDx searches the record's
 * diagnoses by code, filters out tentative and cancelled ones, and keeps a text of the entry that
 * decided as evidence. TPatientAbstraction maps disease kinds to code and note patterns and
 * answers questions such as diagnosis presence, diabetes type, microalbuminuria and pregnancy,
 * falling back to lab values where allowed. TDrugData applies and writes stopped-drug marks.
 * Single instances of both are handed out by accessor functions.
 */
#include "vmr/HqPatientAbstractions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

constexpr double kDaysPerYear = 365.25;

std::string& TemplateText() {
  static std::string text;
  return text;
}

// Exclusive upper bound at the start of the next day, e.g. 45000.7 becomes 45001, so every time on
// the given day is included.
TDateTime EndOfDay(TDateTime date) { return std::floor(date) + 1; }

// A key as it may appear in the log: control characters shown as '?'.
std::string Printable(std::string_view text) {
  // Bytes below 0x20 and DEL are replaced so a refused key cannot break the log line.
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

double AgeAt(TDateTime date, TDateTime dob) { return (date - dob) / kDaysPerYear; }

}  // namespace

// ------------------------------------------------------------ file names

void SetPatientFileTemplate(std::string_view programFile, std::string_view prefix) {
  // Template: the program file's folder, "data/", the prefix, then "_%s.TXT", where %s takes the
  // key.
  TemplateText() = ExtractFilePath(programFile) + "data/" + std::string(prefix) + "_%s.TXT";
}

const std::string& PatientFileTemplate() { return TemplateText(); }

void ClearPatientFileTemplate() { TemplateText().clear(); }

std::string PatientFileName(std::string_view patientKey) {
  const std::string& pattern = TemplateText();
  // Keys that IsSafeFileName refuses, or an unset template, give an empty name, which callers
  // treat as refusal.
  if (pattern.empty() || !IsSafeFileName(patientKey)) return {};
  // The last "%s" is the key's place; the folder before it may hold any text.
  const std::size_t at = pattern.rfind("%s");
  if (at == std::string::npos) return {};
  std::string name = pattern;
  // Only the last "%s" is replaced, so a "%s" in the folder part is kept as text; key "123" gives
  // ".../data/<prefix>_123.TXT".
  name.replace(at, 2, patientKey);
  return name;
}

// ------------------------------------------------------------ TPatientData

TPatientData::TPatientData() = default;
TPatientData::~TPatientData() = default;

void TPatientData::ClosePatientFile() {
  dataFile_.reset();
  fileName_.clear();
}

bool TPatientData::OpenPatientFile(std::string_view patientKey, bool create) {
  if (PatientFileTemplate().empty()) {
    ClosePatientFile();
    return false;
  }
  const std::string name = PatientFileName(patientKey);
  if (name.empty()) {
    // Never fall back to another patient's file that happens to be open.
    ClosePatientFile();
    // The refusal is logged once for each new refused key; repeating the same key stays silent.
    if (lastRefusedKey_ != patientKey) {
      lastRefusedKey_ = std::string(patientKey);
      LogObject().Add("TPatientData.OpenPatientFile: Refused patient key \"" + Printable(patientKey) +
                          "\", not usable in a file name ^r",
                      1);
    }
    return false;
  }
  // An open file for a different patient is closed first, so the open file always matches
  // fileName_.
  if (dataFile_ && name != fileName_) ClosePatientFile();
  // Without create, a file is opened only if it already exists; a file already open for this key
  // is reused as it is.
  if (!dataFile_ && (create || FileExists(name))) {
    dataFile_ = std::make_unique<TIniFile>(name);
    fileName_ = name;
  }
  return dataFile_ != nullptr;
}

double TPatientData::ReadNumber(std::string_view section, std::string_view name, double def) const {
  // With no file open, every read gives the caller's default.
  if (!dataFile_) return def;
  return dataFile_->ReadFloat(section, name, def);
}

// ------------------------------------------------------------ TPatDx

bool TPatDx::Prepare(IPatient* patient) {
  // Evidence from an earlier patient is dropped before any search.
  EvidenceSource = 0;
  Evidence.clear();
  Patient = patient;
  return patient != nullptr;
}

bool TPatDx::DxCanceled(std::string_view patientKey, std::string_view code, TDateTime date, std::uint8_t system) {
  if (!OpenPatientFile(patientKey, false)) return false;
  // Section "TPatDx.DxCanceled.<system>", with the code as key and a day number as value. The
  // default of -1 counts as not cancelled for any date from 0 on.
  const double canceled = ReadNumber(Format("TPatDx.DxCanceled.%d", {static_cast<int>(system)}), code, -1);
  // Cancelled on the day it was recorded or later; the day, not the time of day, counts.
  return canceled >= std::floor(date);
}

TVMREntry* TPatDx::RememberEvidence(TVMREntry* entry) {
  Evidence = entry->AsText();
  EvidenceSource = entry->Source;
  return entry;
}

TDxEntry* TPatDx::FindActiveDx(IPatient* patient, std::string_view pattern, std::uint8_t system, TDateTime toDate,
                               TDateTime fromDate) {
  if (patient == nullptr) return nullptr;
  TVMR& vmr = patient->VMR();
  // The record is sorted before the walk, and the first diagnosis passing every filter in that
  // order is returned.
  vmr.SortNow();
  const TDateTime toExclusive = EndOfDay(toDate);
  const std::string key = patient->GetID();
  for (TDxEntry* dx : vmr.Diagnoses()) {
    // The window is fromDate up to the end of toDate's day; tentative entries never count.
    if (dx->Date < fromDate || dx->Date >= toExclusive || dx->Tentative) continue;
    // Entries of system dsName pass the system check for any requested system.
    if (dx->System != system && dx->System != dsName) continue;
    if (!dx->Matches(pattern)) continue;
    if (!IgnoreCancellations && DxCanceled(key, dx->Code, dx->Date, dx->System)) continue;
    RememberEvidence(dx);
    return dx;
  }
  return nullptr;
}

bool TPatDx::DxPeriod(IPatient* patient, std::string_view codePrefix, TDateTime& lastDate, TDateTime& firstDate,
                      std::uint8_t system) {
  if (patient == nullptr) return false;
  TVMR& vmr = patient->VMR();
  // A quick check through the record's own lookup; only when it finds something is the full walk
  // done.
  if (vmr.FindDx(codePrefix, system) == nullptr) return false;
  firstDate = kAnyDate;
  lastDate = kNoDate;
  const std::string key = patient->GetID();
  for (TDxEntry* dx : vmr.Diagnoses()) {
    if (dx->System != dsName && dx->System != system) continue;
    // Codes starting with '?' are skipped, and the prefix test is case-sensitive.
    if (dx->Code.starts_with('?') || dx->Tentative || !dx->Code.starts_with(codePrefix)) continue;
    if (!IgnoreCancellations && DxCanceled(key, dx->Code, dx->Date, dx->System)) continue;
    firstDate = std::min(firstDate, dx->Date);
    lastDate = std::max(lastDate, dx->Date);
    // Evidence is overwritten for each match, so it ends as the last qualifying entry in list
    // order.
    RememberEvidence(dx);
  }
  // When every candidate was skipped, firstDate stays above lastDate and the result is false.
  return firstDate <= lastDate;
}

// ------------------------------------------------------------ TPatientAbstraction

TPatientAbstraction::TPatientAbstraction() {
  struct TRow {
    int Kind;
    const char* Icpc;
    const char* Icd10;
    const char* Note;
    const char* IcpcList;
    const char* Icd10List;
  };
  // An empty pattern never matches.
  static constexpr TRow kRows[] = {
      {dkCHD, "K7[456]", "I2[012345]", "PTCA|CABG|\\bI\\s?2[012345]\\.\\d", "K74,K75,K76", "I20,I21,I22,I23,I24,I25"},
      {dkDiabetes, "T89|T90", "E1[014]", "", "T89,T90", "E10,E11,E14"},
      {dkDiabetesType1, "T89", "E10", "", "", ""},
      {dkDiabetesType2, "T90", "E11", "", "", ""},
      // The stroke note pattern was written "\b\I\s?6[345679]"; the older
      // engine read the unknown escape "\I" as a plain I, PCRE2 refuses it.
      {dkStroke, "K89|K90", "I6[345679]|G45", "\\bI\\s?6[345679]", "K89,K90", "I63,I64,I65,I66,I67,I69,G45"},
      {dkHypertension, "K8[67]", "I1[0123]", "\\bI\\s?10.*hyper\\w*", "K86,K87", "I10,I11,I12,I13"},
      {dkHypertensionOrganDamage, "K87", "I1[123]", "", "", "I11,I12,I13"},
      {dkPeripheralArterial, "K9[12]", "I70|I73.*claud", "", "K91,K92", "I71,I73"},
      {dkCOPD, "R95", "J4[34]", "", "", "J43,J44"},
      {dkAtrialFibrillation, "K78", "I48", "", "", ""},
      {dkHeartFailure, "K77", "I50", "", "", ""},
      {dkAsthma, "R96", "J45", "", "", ""},
      {dkHypertensiveHeart, "K87", "I119", "", "", ""},
      {dkParkinson, "N87", "G20", "", "", ""},
      {dkPregnancy, "W[23]", "Z3[123456789] ", "", "", ""},
  };
  // Each row fills both code patterns, the note pattern and both code lists for its kind.
  for (const TRow& row : kRows) {
    CodePattern[row.Kind][dsICPC] = row.Icpc;
    CodePattern[row.Kind][dsICD10] = row.Icd10;
    NotePattern[row.Kind] = row.Note;
    CodeList[row.Kind][dsICPC] = row.IcpcList;
    CodeList[row.Kind][dsICD10] = row.Icd10List;
  }
}

bool TPatientAbstraction::Prepare(IPatient* patient) {
  if (!TPatDx::Prepare(patient)) return false;
  // Clears the lab flag and last hit as well as TPatDx's evidence, since HasDx and the other
  // queries start with this call.
  LabFlag = false;
  LastFound = nullptr;
  return true;
}

bool TPatientAbstraction::HasDx(IPatient* patient, int kind, TDateTime aDate) {
  return HasDx(patient, TDxKinds{kind}, aDate);
}

bool TPatientAbstraction::HasDx(IPatient* patient, const TDxKinds& kinds, TDateTime aDate) {
  if (!Prepare(patient)) return false;
  // Kinds are tried in index order; the first one found ends the search, and LastFound and
  // Evidence describe only that kind.
  for (int k = 0; k < kDxKindCount; ++k) {
    if (!kinds.Contains(k)) continue;
    // ICPC is searched first, over the whole history up to aDate, with ICD-10 tried only when ICPC
    // gives nothing.
    LastFound = FindActiveDx(patient, CodePattern[k][dsICPC], dsICPC, aDate, 0);
    // K87 is hypertensive heart disease only when its name speaks of the heart.
    if (k == dkHypertensiveHeart && LastFound != nullptr &&
        AnsiUpperCase(LastFound->Name).find("HJERTE") == std::string::npos)
      LastFound = nullptr;
    // For hypertensive heart disease this ICD-10 search also runs when a K87 entry was found but
    // dropped by the name check.
    if (LastFound == nullptr) LastFound = FindActiveDx(patient, CodePattern[k][dsICD10], dsICD10, aDate, 0);
    if (LastFound != nullptr) {
      Evidence = LastFound->AsText();
      // Logged at EvidenceLevel.
      LogObject().Add("TPatientAbstraction.HasDx: " + Evidence, EvidenceLevel);
      return true;
    }
    bool found = false;
    switch (k) {
      case dkCHD:
      case dkStroke:
      case dkHypertension:
        // Only these three kinds fall back to the notes. Diabetes falls back to DiabetesType,
        // which calls Prepare again and so replaces Evidence.
        found = NoteMentions(patient, k, aDate);
        break;
      case dkDiabetes:
        found = DiabetesType(patient, aDate) > 0;
        break;
      default:
        break;
    }
    if (found) return true;
  }
  return false;
}

bool TPatientAbstraction::NoteMentions(IPatient* patient, int kind, TDateTime aDate) {
  // Off unless SearchNotes is set; kinds with an empty note pattern never search.
  if (!SearchNotes || patient == nullptr || kind < 0 || kind >= kDxKindCount || NotePattern[kind].empty())
    return false;
  // Only text entries are searched, with the pattern matched against them up to aDate.
  return patient->VMR().FindEntry(NotePattern[kind], TEntryTypes{etText}, 1, aDate, 0) != nullptr;
}

std::string TPatientAbstraction::LabEvidenceLine(const TVMREntry* entry) {
  // Callers pass lab entries only.
  const auto* lab = static_cast<const TNumericEntry*>(entry);
  // Reads as "date: LABNAME => variable=value [source]".
  return Format("%s: %s => %s=%g [%s]",
                {DateToStr(lab->Date), AnsiUpperCase(lab->LabName), LabClassificator().VarName(lab->VarId),
                 lab->Value(), Trim(SourceShortName(lab->Source))});
}

int TPatientAbstraction::DiabetesType(IPatient* patient, TDateTime aDate) {
  if (!Prepare(patient)) return 0;
  TDateTime first = 0, last = 0;
  auto period = [&](const char* code, std::uint8_t system) { return DxPeriod(patient, code, last, first, system); };
  auto appendLine = [&](std::string line) { Evidence += line + "\r\n"; };
  const TDateTime dob = patient->GetDOB();

  // Codes are tried in this order, and the first one with a usable period decides: E10, then E11,
  // then T89.
  if (period("E10", dsICD10)) {
    appendLine(Format("%s-%s: ICD10 E10", {DateToStr(first), DateToStr(last)}));
    return 1;
  }
  if (period("E11", dsICD10)) {
    appendLine(Format("%s-%s: ICD10 E11", {DateToStr(first), DateToStr(last)}));
    return 2;
  }
  if (period("T89", dsICPC)) {
    appendLine(Format("%s-%s: ICPC T89", {DateToStr(first), DateToStr(last)}));
    return 1;
  }
  // T90 and E14 do not tell the type: onset after 25 years of age counts as type 2.
  if (period("T90", dsICPC)) {
    const double age = AgeAt(first, dob);
    appendLine(Format("%s-%s: ICPC T90 @ AGE %.1f", {DateToStr(first), DateToStr(last), age}));
    return age > 25 ? 2 : 1;
  }
  if (period("E14", dsICD10)) {
    const double age = AgeAt(first, dob);
    appendLine(Format("%s-%s: ICD10 E14 @ AGE %.1f", {DateToStr(first), DateToStr(last), age}));
    return age > 25 ? 2 : 1;
  }
  // With no diagnosis found, lab values are used only when DxByLab is set.
  if (!DxByLab) return 0;

  TVMR& vmr = patient->VMR();
  const TLabEntry* evidence = nullptr;
  const std::pair<int, double> rules[] = {{kVarGlucoseRandom, RandomGlucoseLimit},
                                          {kVarGlucoseFasting, FastingGlucoseLimit},
                                          {kVarHbA1c, HbA1cLimit}};
  // Random glucose, then fasting glucose, then HbA1c: the first variable whose highest value up to
  // aDate reaches its limit is the evidence.
  for (const auto& [varId, limit] : rules) {
    const TLabEntry* e = vmr.MaxLabEntry(varId, aDate);
    if (e != nullptr && e->Value() >= limit) {
      evidence = e;
      break;
    }
  }
  if (evidence == nullptr) return 0;
  LabFlag = true;
  EvidenceSource = evidence->Source;
  const double age = AgeAt(evidence->Date, dob);
  // Evidence is replaced, not appended; LabFlag marks that a lab value decided.
  Evidence = TrimRight(LabEvidenceLine(evidence) + Format(" @ AGE=%.0f ", {age}) + "\r\n");
  return age > 25 ? 2 : 1;
}

bool TPatientAbstraction::HasMicroalbuminuria(IPatient* patient, TDateTime& lastMeasured, TDateTime aDate) {
  // Set to kNoDate before any check, so callers see it even when the patient is null.
  lastMeasured = kNoDate;
  if (!Prepare(patient)) return false;
  // Set before anything is found, so it stays true even when the result is false.
  LabFlag = true;
  TVMR& vmr = patient->VMR();
  // The newest of the three urine measures up to aDate sets lastMeasured; with none of them the
  // answer is false.
  const TLabEntry* latest =
      vmr.LatestLabOf(TVarSet{kVarUAlbumin, kVarUMicroalbumin, kVarUAcr}, aDate);
  if (latest == nullptr) return false;
  lastMeasured = latest->Date;

  const TLabEntry* evidence = nullptr;
  // The ratio's limit is higher for women: 2.5 for men, 3.5 for women.
  if (const TLabEntry* e = vmr.MaxLabEntry(kVarUAcr)) {
    const std::uint8_t sex = patient->GetGenderId();
    if ((sex == 1 && e->Value() >= 2.5) || (sex == 2 && e->Value() >= 3.5)) evidence = e;
  }
  // Microalbumin, then albumin, each at 20 or more, are tried only when the ratio gave no
  // evidence.
  for (int varId : {kVarUMicroalbumin, kVarUAlbumin}) {
    if (evidence != nullptr) break;
    const TLabEntry* e = vmr.MaxLabEntry(varId, aDate);
    if (e != nullptr && e->Value() >= 20) evidence = e;
  }
  if (evidence == nullptr) return false;
  Evidence = LabEvidenceLine(evidence);
  EvidenceSource = evidence->Source;
  return true;
}

bool TPatientAbstraction::IsPregnant(IPatient* patient) {
  // Only patients with sex code 2 are checked.
  if (patient == nullptr || patient->GetGenderId() != 2) return false;
  const TDateTime now = Now();
  // Looks back 365 days from now, ICPC first, then ICD-10.
  return FindActiveDx(patient, "W[023789]", dsICPC, now, now - 365) != nullptr ||
         FindActiveDx(patient, "Z3(21|[345678])", dsICD10, now, now - 365) != nullptr;
}

// ------------------------------------------------------------ TDrugData

std::string TDrugData::NormalizedDrugName(std::string_view drugName) {
  std::string name = Trim(drugName);
  // Every space is removed, not only the outer ones: " Abc 10 mg" gives "Abc10mg", the same form
  // MarkDrugStopped writes.
  std::erase(name, ' ');
  return name;
}

void TDrugData::FilterDrugs(IPatient* patient) {
  if (patient == nullptr || !OpenPatientFile(patient->GetID(), false)) return;
  TStringList pairs;
  // Each line of the section is a name=day pair.
  for (std::string& line : DataFile()->ReadSectionValues("StoppedDrugs")) pairs.Add(std::move(line));
  LogObject().Add("THqPatDrugs.FilterDrugs: " + pairs.CommaText(), 1);
  const std::vector<TDrugEntry*>& drugs = patient->VMR().Drugs();
  for (int i = 0; i < pairs.Count(); ++i) {
    const std::string name = pairs.Names(i);
    // A mark without a name would otherwise match every drug by its prefix.
    if (name.empty()) continue;
    double day = 0;
    // An unreadable day becomes 0, so only drugs dated before day 1 are marked.
    if (!TryStrToFloat(pairs.ValueFromIndex(i), day)) day = 0;
    for (TDrugEntry* drug : drugs) {
      // Only drugs started before the end of the stop day are affected.
      if (drug->Date >= EndOfDay(day)) continue;
      const std::string drugName = NormalizedDrugName(drug->DrugName);
      // An exact match ignores case, but the prefix match is case-sensitive. A later mark that
      // matches the same drug overwrites the earlier day.
      if (AnsiSameText(drugName, name) || drugName.starts_with(name)) drug->StoppedBefore = day;
    }
  }
}

bool TDrugData::MarkDrugStopped(std::string_view patientKey, std::string_view drugName) {
  const std::string name = NormalizedDrugName(drugName);
  // The file is created if missing, and empty names are refused.
  if (name.empty() || !OpenPatientFile(patientKey, true)) return false;
  try {
    // The data folder may not exist yet, so it is created before the first write.
    ForceDirectories(ExtractFilePath(FileName()));
    // Today's whole day number is written, and a later mark for the same name replaces it.
    DataFile()->WriteInteger("StoppedDrugs", name, static_cast<int>(std::floor(Today())));
    return true;
  } catch (const std::exception& e) {
    // A failed write is logged and reported as false instead of propagating.
    LogObject().Add(Format("TDrugData.MarkDrugStopped: %s ^r", {e.what()}), 1);
    return false;
  }
}

// ------------------------------------------------------------ instances

TPatientAbstraction& PatientAbstraction() {
  // Built on first call; every caller shares this one instance and its open patient file.
  static TPatientAbstraction instance;
  return instance;
}

TDrugData& DrugData() {
  static TDrugData instance;
  return instance;
}

}  // namespace orvex
