#pragma once
// One patient: identity, date of birth, sex, responsible doctor, a few
// named values, and the patient's record, which it owns. Also the display
// rules for identity, including the anonymous display mode, and a few
// values derived from the record (body-mass index, smoking status).
//
// The key (ID) of a patient read from an EPR is the EPR's numeric key in
// decimal; a cleared patient has the placeholder "#" + a random number,
// which never equals a real key and is never Valid.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"
#include "vmr/HqVMR.h"

namespace orvex {

class EPatientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names, dates of birth and name parts are anonymised for display while this
// is on, except for patients with RevealIdentity. Stored data never changes.
bool AnonymousDisplay();
void SetAnonymousDisplay(bool on);

// The sex texts "Person", "Mann", "Kvinne" by sex code.
const std::string& SexText(int genderId);

class TPatient : public IPatient {
 public:
  // owner: the object that made the patient (not owned).
  explicit TPatient(void* owner = nullptr);
  ~TPatient() override;
  TPatient(const TPatient&) = delete;
  TPatient& operator=(const TPatient&) = delete;

  // Copying a patient is not supported: raises "PleaseVerify TPatient.Assign".
  void AssignTo(TPatient& dest) const;

  // ---- identity
  const std::string& ID() const { return id_; }
  // A new key clears the patient (and its record) first.
  void SetID(std::string_view id);
  // The key as an integer: decimal, else "$" + key as hexadecimal negated, else 0.
  int PersonId() const;
  // Sets the key to the number in decimal without clearing the patient.
  void SetPersonId(int id);
  // The key is a decimal integer above 0.
  bool Valid() const override;

  std::uint8_t GenderId() const { return genderId_; }
  // 1 and 2 are kept, anything else is stored as 0.
  void SetGenderId(int genderId);
  std::string SexStr() const { return SexText(genderId_); }

  // The stored code; when empty, the author seen most in the record over the
  // last ten years.
  std::string Doctor() const;
  void SetDoctor(std::string_view doctor);  // stored upper-case and trimmed

  // Years since the stored date of birth.
  double Age() const;
  // "54 år".
  std::string AgeText() const;

  // The name for display: the stored name trimmed, or sex and age when there
  // is none or the patient is anonymised.
  std::string FullName() const;
  void SetFullName(std::string_view name) { fullName_ = std::string(name); }
  const std::string& StoredFullName() const { return fullName_; }
  std::string FirstName() const;
  // Trims the stored name when it has no comma.
  std::string LastName();
  // "010170 12345 - Nordmann, Ola".
  std::string VisualId() const;

  // The date of birth for display: anonymised, a random day of the same
  // month on every read.
  TDateTime DOB() const;
  void SetDOB(TDateTime dob) { dob_ = dob; }
  // The date of birth as stored; what every calculation uses.
  TDateTime StoredDOB() const { return dob_; }

  std::string NationalId;
  // The status number a patient document may carry ("patstatus").
  int Status = 0;

  // Date of birth, separator, full name.
  std::string DisplayLine(bool isoDate, char separator) const;
  bool Anonymised() const { return AnonymousDisplay() && !RevealIdentity; }

  // ---- stored values
  std::string GetStoredValue(std::string_view name) const override;
  void SetStoredValue(std::string_view name, std::string_view value);
  TStringList StoredValues;

  // The patient row, CR LF, then by mode: 0 the stored values, 1 the record
  // without notes, 2 the whole record.
  std::string AsXML(int mode, TXmlEncoding encoding = TXmlEncoding::Utf8) const;

  // ---- values from the record
  // Newest value of the variable, any date, -1 when none.
  double LabValue(int varId) const;
  double GoalValue(int varId) const;
  int SmokingStatus(TDateTime aDate) const;
  // Body-mass index at aDate, -1 when it cannot be given.
  double BMI(TDateTime aDate) const;

  // ---- population review
  std::uint8_t ExclusionReason() const { return exclusionReason_; }
  // Only the first reason given sticks.
  void SetExclusionReason(std::uint8_t reason) {
    if (exclusionReason_ == 0) exclusionReason_ = reason;
  }
  void ResetExclusionReason() { exclusionReason_ = 0; }
  std::string SelectionNote;

  // ---- events
  bool EventsEnabled = false;
  bool RevealIdentity = false;
  std::function<void(TPatient& sender)> OnChange;
  void TriggerChangeEvent();
  void* Owner = nullptr;

  // Placeholder key, no sex, name, doctor, date of birth, national id,
  // stored values or record entries.
  virtual void Clear();

  // ---- IPatient
  TVMR& VMR() override { return *vmr_; }
  const TVMR& VMR() const { return *vmr_; }
  std::string GetID() const override { return id_; }
  std::string GetVisualId() const override { return VisualId(); }
  std::uint8_t GetGenderId() const override { return genderId_; }
  std::string GetNationalId() const override { return NationalId; }
  std::string GetFullName() const override { return FullName(); }
  TDateTime GetDOB() const override { return dob_; }
  int GetPersonId() const override { return PersonId(); }

 private:
  std::string id_;
  std::uint8_t genderId_ = 0;
  std::string doctor_;
  std::string fullName_;
  TDateTime dob_ = 0;
  std::uint8_t exclusionReason_ = 0;
  std::unique_ptr<TVMR> vmr_;
};

}  // namespace orvex
