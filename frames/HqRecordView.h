#pragma once
// What a guideline module may see of a patient: the patient's identity and
// the record's queries, read-only. The record sorts itself lazily on its
// first query after an addition; that bookkeeping is the only change a
// query makes, so the view can stand on a const patient.
#include <string>
#include <string_view>

#include "general/HqDateTime.h"
#include "vmr/HqPatient.h"
#include "vmr/HqPatientAbstractions.h"
#include "vmr/HqVMR.h"

namespace orvex {

class TRecordView {
 public:
  TRecordView(const TPatient& patient, TPatientAbstraction& abstraction)
      : patient_(&patient), abstraction_(&abstraction) {}

  const TPatient& Patient() const { return *patient_; }
  std::string ID() const { return patient_->ID(); }
  int PersonId() const { return patient_->PersonId(); }
  std::string FullName() const { return patient_->FullName(); }
  TDateTime DOB() const { return patient_->StoredDOB(); }
  int GenderId() const { return patient_->GenderId(); }
  // Years since the date of birth; over a hundred when it is unknown.
  double Age() const { return patient_->Age(); }
  bool Empty() const { return patient_->VMR().Empty(); }
  TDateTime FirstDate() const { return patient_->VMR().FirstDate(); }

  // Newest value of the variable, any date, -1 when none.
  double LabValue(int varId) const { return patient_->LabValue(varId); }
  // The newest individually recorded goal, -1 when none.
  double GoalValue(int varId) const { return patient_->GoalValue(varId); }
  int SmokingStatus(TDateTime aDate = kAnyDate) const { return patient_->SmokingStatus(aDate); }
  double BMI(TDateTime aDate) const { return patient_->BMI(aDate); }

  const TLabEntry* LatestLab(int varId, TDateTime toDate = kAnyDate, TDateTime fromDate = 0) const {
    return Record().LatestLab(varId, toDate, fromDate);
  }
  const TLabEntry* MaxLabEntry(int varId, TDateTime toDate = kAnyDate) const {
    return Record().MaxLabEntry(varId, toDate);
  }
  double MaxLabValue(int varId, TDateTime toDate = kAnyDate) const { return Record().MaxLabValue(varId, toDate); }
  const TLabEntry* MinLabEntry(int varId, TDateTime toDate = kAnyDate) const {
    return Record().MinLabEntry(varId, toDate);
  }
  TDateTime LatestBP(int& systolic, int& diastolic, TDateTime aDate = kAnyDate) const {
    return Record().LatestBP(systolic, diastolic, aDate);
  }
  TDateTime HighestBP(int& systolic, int& diastolic, TDateTime toDate = kAnyDate) const {
    return Record().HighestBP(systolic, diastolic, toDate);
  }
  // The first hit; its LastMatch holds the matched text. A bad pattern raises ERegExError.
  const TVMREntry* FindEntry(std::string_view pattern, TEntryTypes types, int maxCount, TDateTime toDate = kAnyDate,
                             TDateTime fromDate = 0) const {
    return Record().FindEntry(pattern, types, maxCount, toDate, fromDate);
  }
  const TDrugEntry* FindDrug(std::string_view pattern, TDateTime toDate = kAnyDate, TDateTime fromDate = 0) const {
    return Record().FindDrug(pattern, toDate, fromDate);
  }

  // ---- conditions, through the diagnosis abstraction
  bool HasDx(const TDxKinds& kinds, TDateTime aDate = kAnyDate) const {
    return abstraction_->HasDx(Interface(), kinds, aDate);
  }
  bool HasDx(int kind, TDateTime aDate = kAnyDate) const { return abstraction_->HasDx(Interface(), kind, aDate); }
  int DiabetesType(TDateTime aDate = kAnyDate) const { return abstraction_->DiabetesType(Interface(), aDate); }
  bool HasMicroalbuminuria(TDateTime& lastMeasured, TDateTime aDate = kAnyDate) const {
    return abstraction_->HasMicroalbuminuria(Interface(), lastMeasured, aDate);
  }
  // A woman with a pregnancy diagnosis of the last 365 days.
  bool IsPregnant() const { return abstraction_->IsPregnant(Interface()); }
  bool DxPeriod(std::string_view codePrefix, TDateTime& lastDate, TDateTime& firstDate, std::uint8_t system) const {
    return abstraction_->DxPeriod(Interface(), codePrefix, lastDate, firstDate, system);
  }
  // The evidence text of the last question answered.
  const std::string& Evidence() const { return abstraction_->Evidence; }
  TPatientAbstraction& Abstraction() const { return *abstraction_; }

 private:
  TVMR& Record() const { return const_cast<TPatient*>(patient_)->VMR(); }
  IPatient* Interface() const { return const_cast<TPatient*>(patient_); }

  const TPatient* patient_;
  TPatientAbstraction* abstraction_;
};

}  // namespace orvex
