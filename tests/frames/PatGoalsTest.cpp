/*
 * Tests TClassPatGoals, which picks a treatment goal for one measurement variable from a numbered
 * scheme, the patient's age and sex, a T90 diagnosis and, for some variables, the highest value
 * ever recorded. Each case builds a TTestPatient, adds the diagnosis and lab values, sets the
 * scheme and the age-adjusted blood-pressure flag, and reads the goal through a TRecordView over
 * the fixture's abstraction. A second test checks the running list of goals handed out per
 * variable and how SetScheme resets it.
 */
#include "frames/ClassPatGoals.h"

#include <gtest/gtest.h>

#include "frames/HqRecordView.h"
#include "tests/frames/FrameTestSupport.h"

namespace orvex {
namespace {

using testing::TTestPatient;

// One goal case; an expected value of -1 means no goal applies.
struct TGoalCase {
  const char* what;
  int scheme;
  bool ageAdjusted;
  int sex;
  double age;
  bool diabetic;       // a T90 diagnosis
  int var;
  double highest;      // highest value ever of var, -1: none
  double expected;
};

class PatGoalsTest : public ::testing::Test {
 protected:
  testing::TFrameFixture f;
};

TEST_F(PatGoalsTest, DefaultGoalsByScheme) {
  // Age-adjusted bands use whole years: 64.9 counts as 64 and gets 145, while 65.1 gets 150. LDL
  // 3.25 × 0.7 = 2.275 is expected as 2.3, rounded to one decimal.
  const TGoalCase cases[] = {
      {"BMI", 2, false, 1, 50, false, kVarBmi, -1, 25},
      {"systolic, scheme 0, diabetic", 0, false, 1, 50, true, kVarSystolic, -1, 135},
      {"systolic, scheme 0", 0, false, 1, 70, false, kVarSystolic, -1, 140},
      {"systolic, age-adjusted, 59.9", 0, true, 1, 59.9, false, kVarSystolic, -1, 140},
      {"systolic, age-adjusted, 64.9 (whole years)", 0, true, 1, 64.9, false, kVarSystolic, -1, 145},
      {"systolic, age-adjusted, 65", 0, true, 1, 65.1, false, kVarSystolic, -1, 150},
      {"systolic, age-adjusted, 72", 0, true, 2, 72, false, kVarSystolic, -1, 155},
      {"systolic, age-adjusted, 80", 0, true, 2, 80, false, kVarSystolic, -1, 160},
      {"systolic, age adjustment only under scheme 0", 2, true, 2, 80, false, kVarSystolic, -1, 140},
      {"systolic, scheme 5", 5, false, 1, 50, false, kVarSystolic, -1, 150},
      {"systolic, scheme 5, diabetic", 5, false, 1, 50, true, kVarSystolic, -1, 140},
      {"systolic, scheme 3, diabetic", 3, false, 1, 50, true, kVarSystolic, -1, 130},
      {"diastolic, scheme 0, diabetic", 0, false, 1, 50, true, kVarDiastolic, -1, 85},
      {"diastolic, scheme 2, diabetic", 2, false, 1, 50, true, kVarDiastolic, -1, 80},
      {"diastolic, scheme 2", 2, false, 1, 50, false, kVarDiastolic, -1, 90},
      {"cholesterol, scheme 0", 0, false, 1, 50, false, kVarCholesterol, 9.0, 5.0},
      {"cholesterol, scheme 2, no history", 2, false, 1, 50, false, kVarCholesterol, -1, 4.5},
      {"cholesterol, scheme 2, highest 5.5", 2, false, 1, 50, false, kVarCholesterol, 5.5, 4.1},
      {"cholesterol, scheme 3, highest 7.0", 3, false, 1, 50, false, kVarCholesterol, 7.0, 4.0},
      {"cholesterol, scheme 3, highest 5.0", 3, false, 1, 50, false, kVarCholesterol, 5.0, 3.5},
      {"cholesterol, scheme 6 never reduces", 6, false, 1, 50, false, kVarCholesterol, 4.0, 4.5},
      {"LDL, scheme 4, highest 2.5", 4, false, 1, 50, false, kVarLdl, 2.5, 1.8},
      {"LDL, scheme 1, highest 3.25 (3.25 x 0.7 = 2.275)", 1, false, 1, 50, false, kVarLdl, 3.25, 2.3},
      {"LDL, scheme 5", 5, false, 1, 50, false, kVarLdl, 2.0, 3.0},
      {"triglycerides, scheme 6", 6, false, 1, 50, false, kVarTriglycerides, -1, 1.7},
      {"triglycerides", 2, false, 1, 50, false, kVarTriglycerides, -1, 2.0},
      {"HDL, scheme 6, woman", 6, false, 2, 50, false, kVarHdl, -1, 1.3},
      {"HDL, scheme 6, man", 6, false, 1, 50, false, kVarHdl, -1, 1.0},
      {"ratio", 2, false, 1, 50, false, kVarCholRatio, -1, 4.0},
      {"HbA1c, not diabetic", 2, false, 1, 50, false, kVarHbA1c, -1, -1},
      {"HbA1c, scheme 2, 69", 2, false, 1, 69.9, true, kVarHbA1c, -1, 7.0},
      {"HbA1c, scheme 2, exactly 70", 2, false, 1, 70, true, kVarHbA1c, -1, 7.5},
      {"HbA1c, scheme 2, 80", 2, false, 1, 80, true, kVarHbA1c, -1, 9.0},
      {"HbA1c, scheme 6, any age", 6, false, 1, 85, true, kVarHbA1c, -1, 6.0},
      {"HbA1c, scheme 1", 1, false, 1, 50, true, kVarHbA1c, -1, 6.5},
      {"HbA1c, scheme 4", 4, false, 1, 50, true, kVarHbA1c, -1, 7.5},
      {"no goal for weight", 2, false, 1, 50, false, kVarWeight, -1, -1},
  };
  for (const TGoalCase& c : cases) {
    TTestPatient p(c.sex, c.age);
    // The diagnosis is dated 400 days back, the same unit as the 2922 days that make 8 years in
    // the risk tests.
    if (c.diabetic) p.Dx("T90", dsICPC, 400);
    // Adds the highest value 800 days back and a lower one 5 days back, for example 5.5 then 3.75,
    // so a goal taken from the latest value would fail.
    if (c.highest > 0) p.Lab(c.var, c.highest, 800).Lab(c.var, c.highest / 2 + 1, 5);
    TClassPatGoals goals;
    // Each case uses a fresh TClassPatGoals so no goal list carries over.
    goals.SetScheme(static_cast<std::uint8_t>(c.scheme));
    goals.AgeAdjustedBP = c.ageAdjusted;
    EXPECT_NEAR(goals.GetGoal(TRecordView(p, f.abstraction), c.var), c.expected, 1e-12) << c.what;
  }
}

TEST_F(PatGoalsTest, GoalsUsedAreListedOnceAndForgottenWithTheScheme) {
  TClassPatGoals goals;
  int changes = 0;
  goals.OnChange = [&] { ++changes; };
  TTestPatient young(1, 50), diabetic(1, 50);
  diabetic.Dx("T90", dsICPC);
  goals.GetGoal(TRecordView(young, f.abstraction), kVarSystolic);
  goals.GetGoal(TRecordView(diabetic, f.abstraction), kVarSystolic);
  goals.GetGoal(TRecordView(young, f.abstraction), kVarSystolic);
  // Each distinct goal is listed once, in first-use order, each followed by '/'; the third call
  // adds nothing.
  EXPECT_EQ(goals.GoalsUsed(kVarSystolic), "140/130/");
  goals.GetGoal(TRecordView(young, f.abstraction), kVarCholesterol);
  // The number follows the locale, written here with a decimal comma.
  EXPECT_EQ(goals.GoalsUsed(kVarCholesterol), "4,5/");  // the locale's decimal comma

  // The default scheme is 2, so setting it again neither fires OnChange nor clears the list.
  goals.SetScheme(2);  // unchanged: nothing happens
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(goals.GoalsUsed(kVarSystolic), "140/130/");
  goals.SetScheme(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(goals.GoalsUsed(kVarSystolic), "");
  // An unknown variable number gives an empty list.
  EXPECT_EQ(goals.GoalsUsed(500), "");
}

}  // namespace
}  // namespace orvex
