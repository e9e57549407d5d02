/*
 * Works out the default goal of one variable for one patient under the current scheme. Blood
 * pressure depends on scheme, diabetes and optionally age, lipids on scheme and sometimes the
 * highest lab value ever, and HbA1c only has a goal for diabetics. Each goal handed out is added
 * to goalsUsed_ as "%g/". SetScheme empties that record and fires OnChange, so it only covers
 * goals given since the scheme last changed.
 */
#include "frames/ClassPatGoals.h"

#include <cmath>

#include "frames/HqRecordView.h"
#include "general/HqFormat.h"

namespace orvex {

void TClassPatGoals::SetScheme(std::uint8_t value) {
  // Setting the same scheme again keeps the record of goals used and does not fire OnChange.
  if (value == scheme_) return;
  scheme_ = value;
  for (std::string& used : goalsUsed_) used.clear();
  if (OnChange) OnChange();
}

const std::string& TClassPatGoals::GoalsUsed(int varId) const {
  static const std::string none;
  // A varId outside 0..kVarCount-1 gets a shared empty string instead of indexing the array.
  return varId >= 0 && varId < kVarCount ? goalsUsed_[static_cast<std::size_t>(varId)] : none;
}

double TClassPatGoals::GetGoal(const TRecordView& patient, int varId) {
  const int s = scheme_;
  double goal = -1;
  double factor = 0;  // reduction from the highest value ever, schemes 1-4
  auto diabetic = [&] { return patient.HasDx(dkDiabetes); };
  switch (varId) {
    case kVarBmi:
      goal = 25;
      break;
    case kVarSystolic:
      if (s == 0) {
        if (diabetic()) {
          goal = 135;
        } else if (!AgeAdjustedBP) {
          goal = 140;
        } else {
          // Whole years decide the step, so 64.9 years counts as 64 and gets 145, while 65.0 gets
          // 150.
          const double years = std::floor(patient.Age());
          goal = years < 60 ? 140 : years < 65 ? 145 : years < 70 ? 150 : years < 75 ? 155 : 160;
        }
      } else if (s == 5) {
        goal = diabetic() ? 140 : 150;
      } else {
        goal = diabetic() ? 130 : 140;
      }
      break;
    case kVarDiastolic:
      goal = s == 0 || s == 5 ? (diabetic() ? 85 : 90) : (diabetic() ? 80 : 90);
      break;
    case kVarCholesterol:
      if (s == 0 || s == 5) goal = 5.0;
      else if (s == 3) goal = 4.0, factor = 0.7;
      else if (s == 4) goal = 4.0, factor = 0.75;
      else goal = 4.5, factor = 0.75;
      break;
    case kVarLdl:
      if (s == 0 || s == 5) goal = 3.0;
      else if (s == 3) goal = 2.0, factor = 0.6;
      else if (s == 4) goal = 2.0, factor = 0.7;
      else goal = 2.5, factor = 0.7;
      break;
    case kVarTriglycerides:
      goal = s == 6 ? 1.7 : 2.0;
      break;
    case kVarHdl:
      // The raised HDL goal applies only to scheme 6 with gender 2; every other case gets 1.0.
      goal = s == 6 && patient.GenderId() == 2 ? 1.3 : 1.0;
      break;
    case kVarCholRatio:
      goal = 4.0;
      break;
    case kVarHbA1c:
      if (!diabetic()) {
        goal = -1;
      } else if (s == 1) {
        goal = 6.5;
      } else if (s == 4 || s == 5) {
        goal = 7.5;
      } else if (s == 6) {
        goal = 6.0;
      } else {
        const double age = patient.Age();
        // The age is not floored here, so 69.9 years still gets 7.0.
        goal = age < 70 ? 7.0 : age < 80 ? 7.5 : 9.0;
      }
      break;
    default:
      // An unknown variable returns at once, so nothing is added to goalsUsed_.
      return -1;
  }
  // Scheme 6 names a factor but never applies it.
  if (factor > 0 && s >= 1 && s <= 4) {
    const double highest = patient.MaxLabValue(varId);
    // The factor goal is rounded to one decimal and can only lower the goal. For scheme 3
    // cholesterol with a highest value of 5.0, 5.0*0.7*10 = 35, which gives 3.5, below 4.0. With
    // 6.4 it gives 4.5, so 4.0 stays.
    if (LabClassificator().IsValid(varId, highest))
      goal = std::min(goal, std::nearbyint(highest * factor * 10) / 10);
  }
  // A -1 result (no goal) is never recorded.
  if (goal >= 0) {
    std::string& used = goalsUsed_[static_cast<std::size_t>(varId)];
    const std::string text = Format("%g/", {goal});
    if (used.find(text) == std::string::npos) used += text;
  }
  return goal;
}

}  // namespace orvex
