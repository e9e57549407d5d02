#pragma once
// The default treatment targets: lipid and blood-pressure goals by the
// scheme chosen on the CHD page, HbA1c by age, and the goals handed out per
// variable since the scheme last changed (for display).
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "vmr/HqPatientAbstractions.h"
#include "vmr/HqVariables.h"

namespace orvex {

class TRecordView;

class TClassPatGoals : public TPatientData {
 public:
  // 0 "5 / 3 mmol/l (SLV2003)", 2 ESC2003/DSAM2003, 3 ESH 2005, 4 JBS2 2005;
  // 1, 5 and 6 only through the ini file.
  std::uint8_t Scheme() const { return scheme_; }
  // Does nothing when unchanged; otherwise forgets the goals used and fires OnChange.
  void SetScheme(std::uint8_t value);

  bool AgeAdjustedBP = false;  // "HigherBPGoals": systolic goal rises with age from 60
  bool ElderlyHbA1c = true;    // always on

  // The default goal of the variable for the patient, -1 when it has none.
  // HDL's goal is a lower bound.
  double GetGoal(const TRecordView& patient, int varId);

  // Each goal handed out for the variable since the scheme changed, "%g/" each.
  const std::string& GoalsUsed(int varId) const;

  std::function<void()> OnChange;

 private:
  std::uint8_t scheme_ = 2;
  std::array<std::string, kVarCount> goalsUsed_;
};

}  // namespace orvex
