#pragma once
// Clinical conditions of the current patient as the guideline modules ask
// for them ("has coronary heart disease?", "which diabetes type?"), answered
// from the record's diagnosis codes, a few laboratory rules and, for one EPR,
// the notes. Also the per-patient data files beside the program that hold
// what the practice corrected by hand: cancelled diagnoses and stopped drugs.
//
// Per-patient data file: "<program folder>data/<prefix>_<patient key>.TXT",
// an ini-style text file. Sections read here:
//   [TPatDx.DxCanceled.<system>]  <code>=<day the diagnosis was cancelled>
//   [StoppedDrugs]                <drug name without blanks>=<day marked stopped>
// Days are whole day numbers of TDateTime.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"

namespace orvex {

class IPatient;
class TIniFile;
class TVMREntry;
class TDxEntry;

// The file-name pattern of the per-patient data files; empty until set.
// Prefix is the active EPR's name (or "Orvex" for the file exchange).
void SetPatientFileTemplate(std::string_view programFile, std::string_view prefix);
const std::string& PatientFileTemplate();
// Back to no template (no per-patient files are read or written).
void ClearPatientFileTemplate();
// The data file of the patient key under the template; empty when there is
// no template or the key cannot be part of a file name (path separators,
// "..", control characters, empty).
std::string PatientFileName(std::string_view patientKey);

class TPatientData {
 public:
  TPatientData();
  virtual ~TPatientData();
  TPatientData(const TPatientData&) = delete;
  TPatientData& operator=(const TPatientData&) = delete;

  // The file that is open, empty when none.
  const std::string& FileName() const { return fileName_; }
  // The open file, or nullptr.
  TIniFile* DataFile() const { return dataFile_.get(); }

  // Opens the patient's file (closing another patient's first). Without
  // create, only a file that exists is opened; opening never creates the
  // file, writing does. Returns whether a file is open. An unsafe key is
  // refused with a log line and leaves no file open.
  bool OpenPatientFile(std::string_view patientKey, bool create);
  void ClosePatientFile();
  // A number from the open file; def when no file is open or the value is
  // missing or not a number.
  double ReadNumber(std::string_view section, std::string_view name, double def) const;

 private:
  std::string fileName_;
  std::unique_ptr<TIniFile> dataFile_;
  std::string lastRefusedKey_;  // logged once, not for every question
};

// Diagnosis search that honours the practice's cancellations.
class TPatDx : public TPatientData {
 public:
  IPatient* Patient = nullptr;  // prepared last; not owned
  bool IgnoreCancellations = false;
  std::string Evidence;               // AsText of the entry that satisfied the last search
  std::uint8_t EvidenceSource = 0;    // its source code

  // Clears the evidence and keeps the patient; false without a patient.
  virtual bool Prepare(IPatient* patient);
  // The code (recorded on date, in system) was cancelled on or after the
  // day it was recorded.
  bool DxCanceled(std::string_view patientKey, std::string_view code, TDateTime date, std::uint8_t system);
  // The newest confirmed, not cancelled diagnosis of the system (or of no
  // system) matching pattern, dated from fromDate to the end of toDate's day.
  // Remembers it as evidence. A bad pattern raises ERegExError.
  TDxEntry* FindActiveDx(IPatient* patient, std::string_view pattern, std::uint8_t system, TDateTime toDate,
                         TDateTime fromDate);
  // First and last date of the confirmed, not cancelled diagnoses whose code
  // begins with codePrefix. False (outputs untouched) when the record has no
  // such code at all; otherwise firstDate <= lastDate.
  bool DxPeriod(IPatient* patient, std::string_view codePrefix, TDateTime& lastDate, TDateTime& firstDate,
                std::uint8_t system);
  TVMREntry* RememberEvidence(TVMREntry* entry);
};

// Condition kinds, asked for by number.
enum TDxKind : int {
  dkCHD = 0,
  dkDiabetes = 1,
  dkDiabetesType1 = 2,
  dkDiabetesType2 = 3,
  dkStroke = 4,
  dkHypertension = 5,
  dkHypertensionOrganDamage = 6,
  dkPeripheralArterial = 7,
  dkCOPD = 8,
  dkAtrialFibrillation = 9,
  dkHeartFailure = 10,
  dkAsthma = 11,
  dkHypertensiveHeart = 12,
  dkParkinson = 13,
  dkPregnancy = 14,
};
inline constexpr int kDxKindCount = 15;
inline constexpr int kDxSystemCount = 5;

// A set of condition kinds (a 16-bit set); numbers outside 0..14 are ignored.
class TDxKinds {
 public:
  constexpr TDxKinds() = default;
  constexpr TDxKinds(std::initializer_list<int> kinds) {
    for (int k : kinds) Include(k);
  }
  constexpr void Include(int kind) {
    if (kind >= 0 && kind < kDxKindCount) bits_ = static_cast<std::uint16_t>(bits_ | 1u << kind);
  }
  constexpr bool Contains(int kind) const { return kind >= 0 && kind < kDxKindCount && (bits_ >> kind & 1u) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }

 private:
  std::uint16_t bits_ = 0;
};

class TPatientAbstraction : public TPatDx {
 public:
  TPatientAbstraction();

  bool DxByLab = false;      // diabetes may follow from lab values when no code exists
  bool SearchNotes = false;  // note patterns are searched (set per patient)
  // [kind][coding system]: 0 free text, 1 ICPC, 2 ICD-9, 3 ICD9-CM, 4 ICD-10.
  std::array<std::array<std::string, kDxSystemCount>, kDxKindCount> CodePattern;
  std::array<std::string, kDxKindCount> NotePattern;
  std::array<std::array<std::string, kDxSystemCount>, kDxKindCount> CodeList;  // for display
  TDxEntry* LastFound = nullptr;  // the diagnosis behind the last true HasDx
  std::uint8_t EvidenceLevel = 0;  // log level of the evidence line
  bool LabFlag = false;  // the last DiabetesType or HasMicroalbuminuria used lab values
  double HbA1cLimit = 7.0;            // % (variable 44)
  double RandomGlucoseLimit = 11.0;   // mmol/l (variable 43)
  double FastingGlucoseLimit = 8.0;   // mmol/l (variable 42)

  bool Prepare(IPatient* patient) override;
  // True for the first kind of the set (ascending) the patient has; aDate
  // limits the diagnoses to those recorded up to its day.
  bool HasDx(IPatient* patient, const TDxKinds& kinds, TDateTime aDate = kAnyDate);
  bool HasDx(IPatient* patient, int kind, TDateTime aDate = kAnyDate);
  // 0 none, 1 type 1, 2 type 2.
  int DiabetesType(IPatient* patient, TDateTime aDate = kAnyDate);
  // lastMeasured: date of the newest urine albumin measurement, -1 when none.
  bool HasMicroalbuminuria(IPatient* patient, TDateTime& lastMeasured, TDateTime aDate = kAnyDate);
  // A woman with a pregnancy diagnosis of the last 365 days.
  bool IsPregnant(IPatient* patient);
  // A note up to aDate mentions the condition (only while SearchNotes).
  bool NoteMentions(IPatient* patient, int kind, TDateTime aDate = kAnyDate);

 private:
  // "date: LABNAME => VarName=value [source]".
  static std::string LabEvidenceLine(const TVMREntry* entry);
};

// The stopped-drug marks of the per-patient data file.
class TDrugData : public TPatientData {
 public:
  // Marks the record's prescriptions that were marked stopped (up to the
  // day of marking) as stopped before that day.
  void FilterDrugs(IPatient* patient);
  // Writes the mark for today; false when it could not be written.
  bool MarkDrugStopped(std::string_view patientKey, std::string_view drugName);
  // Trimmed, every blank removed: the name a mark is kept under.
  static std::string NormalizedDrugName(std::string_view drugName);
};

// The process-wide instances.
TPatientAbstraction& PatientAbstraction();
TDrugData& DrugData();

}  // namespace orvex
