/*
 * Checks the cardiovascular risk models against reference values: SCORE for each region, the
 * Framingham equation, and the UKPDS coronary and stroke equations. It then checks
 * TUKPDSModel::Compute on TTestPatient records read through TRecordView. The patient tests compare
 * Compute's result table cell by cell with direct calls to UKPDSCoronary and UKPDSStroke on the
 * inputs the record should yield, so they test the choice of inputs rather than the formulas.
 */
#include "frames/HqRiskModels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frames/HqRecordView.h"
#include "tests/frames/FrameTestSupport.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

// Expected values computed once from the published equations with an
// independent calculation (double precision), inputs beside them.
struct TScoreCase {
  int region, sex;
  double age;
  int smoker;
  double sbp, chol, expected;
};

TEST(ScoreTest, MatchesTheEquationsOverAGrid) {
  const TScoreCase cases[] = {
      {1, 1, 40, 1, 120, 6, 1.0058331307224777},    {1, 2, 60, 0, 140, 5, 1.983027198238485},
      {1, 1, 20, 0, 120, 6, 0.0033644187116710356}, {1, 2, 84, 1, 180, 8, 92.27728710577932},
      {0, 1, 55, 1, 150, 7, 6.134492256968482},     {0, 2, 50, 0, 130, 5.5, 0.3030250590034922},
      {0, 1, 84, 0, 160, 7.5, 32.463572980885715},
      // outside 20..84 both endpoints are -1
      {1, 1, 85, 1, 120, 6, -200}, {1, 2, 19, 0, 120, 6, -200}};
  // A fresh model per case, with only Region set.
  for (const TScoreCase& c : cases) {
    TScoreModel model;
    model.Region = static_cast<std::uint8_t>(c.region);
    const double score = model.Score(c.sex, c.age, c.smoker, c.sbp, c.chol);
    // The tolerance is relative 1e-9 plus 1e-12 absolute, so tiny scores such as 0.0034 still get
    // a bound.
    EXPECT_NEAR(score, c.expected, std::abs(c.expected) * 1e-9 + 1e-12)
        << "region " << c.region << " sex " << c.sex << " age " << c.age;
  }
}

TEST(ScoreTest, WorkingRecordsHoldEachEndpoint) {
  TScoreModel model;
  // Score is the sum of both endpoint risks times 100: 0.0086724 + 0.0013859 = 0.0100583, giving
  // the first grid value 1.00583.
  const auto& coronary = model.ScoreRisk(1, reFatalCoronary, 1, 1, 120, 6, 40);
  EXPECT_DOUBLE_EQ(coronary.W, 0.71);
  EXPECT_NEAR(coronary.Risk, 0.008672385970461494, 1e-15);
  const auto& other = model.ScoreRisk(1, reFatalNonCoronary, 1, 1, 120, 6, 40);
  EXPECT_DOUBLE_EQ(other.W, 0.63);
  EXPECT_NEAR(other.Risk, 0.0013859453367632835, 1e-15);
  // Age 85 is outside the range and gives -1, so Score for that age is (-1 + -1) × 100 = -200.
  EXPECT_EQ(model.ScoreRisk(1, reFatalCoronary, 1, 1, 120, 6, 85).Risk, -1);
}

struct TFraminghamCase {
  int sex;
  double age, tc, hdl, sbp;
  int smoker, diabetes, lvh;
  double expected;
};

TEST(FraminghamTest, MatchesTheEquationsAndRefusesUnknowns) {
  const TFraminghamCase cases[] = {
      {1, 60, 6, 1.2, 140, 1, 0, 0, 23.409755574039625},
      {2, 50, 5, 1.5, 130, 0, 1, 0, 7.08615724710151},
      {1, 30, 5, 1, 120, 0, 0, 0, 1.3665921411060156},
      {2, 74, 7, 1, 160, 1, 2, 1, 60.088914851470676},  // diabetes 2 counts as 1
      {1, 74, 8, 0.9, 170, 1, 1, 1, 73.73334244037424},
      {1, 60, 6, 1.2, 140, -1, 0, 0, -1},  // smoking unknown
      {1, 60, 6, 1.2, 140, 0, -2, 0, -1},  // diabetes unknown
      {1, 60, 6, 1.2, 140, 0, 0, -2, -1},  // hypertrophy unknown
      {1, 29, 6, 1.2, 140, 0, 0, 0, -1},   {2, 75, 6, 1.2, 140, 0, 0, 0, -1},
      {0, 60, 6, 1.2, 140, 0, 0, 0, -1},   {1, 60, 6, 0, 140, 0, 0, 0, -1}};
  // A relative tolerance only; for -1 that is 1e-9.
  for (const TFraminghamCase& c : cases)
    EXPECT_NEAR(TScoreModel::Framingham(c.sex, c.age, c.tc, c.hdl, c.sbp, c.smoker, c.diabetes, c.lvh), c.expected,
                std::abs(c.expected) * 1e-9)
        << "sex " << c.sex << " age " << c.age << " smoker " << c.smoker;
}

TEST(UKPDSTest, CoronaryAndStrokeMatchTheEquations) {
  // Arguments run age, sex (0 man, 1 woman), two more risk inputs, years ahead, years of diabetes,
  // total/HDL ratio, HbA1c and systolic pressure.
  EXPECT_NEAR(UKPDSCoronary(60, 0, 2, 1, 10, 5, 4.5, 8, 150), 32.53622322196941, 1e-9);
  // A diabetes duration of -1 is accepted.
  EXPECT_NEAR(UKPDSCoronary(70, 0, 0, 1, 1, -1, 5, 7.5, 140), 3.105629172891522, 1e-9);
  // 25 years of diabetes count as 20
  EXPECT_NEAR(UKPDSCoronary(55, 1, 0, 2, 5, 25, 3.5, 7, 130), 1.205673223513437, 1e-9);
  // Zero years ahead, or a negative ratio, gives 0 rather than a risk.
  EXPECT_EQ(UKPDSCoronary(60, 0, 2, 1, 0, 5, 4.5, 8, 150), 0);
  EXPECT_EQ(UKPDSCoronary(60, 0, 0, 1, 10, 5, -0.5, 8, 150), 0);

  EXPECT_NEAR(UKPDSStroke(65, 0, 2, 10, 8, 5, 160, 1), 89.41434872359983, 1e-9);
  EXPECT_NEAR(UKPDSStroke(50, 1, 0, 3, 25, 4, 120, 0), 0.5404413747184145, 1e-9);
  // Zero years ahead gives 0 for stroke too.
  EXPECT_EQ(UKPDSStroke(65, 0, 2, 0, 8, 5, 160, 1), 0);
}

class RiskModelPatientTest : public ::testing::Test {
 protected:
  testing::TFrameFixture f;
};

TEST_F(RiskModelPatientTest, HDLFollowsTheModelsRule) {
  struct TCase {
    int rule, sex;
    double hdl;  // -1: none recorded
    double expected;
  };
  // Rule 0 always uses the default, 1.0 for a man and 1.1 for a woman. Rule 1 uses the default
  // when nothing is recorded and brings a man's 1.8 down to 1.5. Rule 2 uses the recorded value as
  // it is and gives -1 when none exists.
  const TCase cases[] = {{0, 1, 1.3, 1.0}, {0, 2, 1.3, 1.1}, {1, 1, 1.8, 1.5}, {1, 2, 1.2, 1.2},
                         {1, 1, -1, 1.0},  {1, 2, -1, 1.1},  {2, 1, 1.8, 1.8}, {2, 2, -1, -1}};
  for (const TCase& c : cases) {
    TTestPatient p(c.sex, 50);
    // A lab value is added only when the case gives one.
    if (c.hdl > 0) p.Lab(kVarHdl, c.hdl);
    TScoreModel model;
    model.HDLRule = static_cast<std::uint8_t>(c.rule);
    EXPECT_DOUBLE_EQ(model.GetHDL(TRecordView(p, f.abstraction)), c.expected) << "rule " << c.rule;
  }
}

TEST_F(RiskModelPatientTest, ComputeFillsTheTableFromTheRecordAndTheGoals) {
  // A type 2 diabetic man, 8 years since T90 (2922 days + half a year rounds to 8).
  TTestPatient p(1, 63);
  // The recorded ratio is 6.0 / 1.2 = 5.0; the HbA1c of 8.0 and systolic 150 pass through
  // unchanged.
  p.Dx("T90", dsICPC, 2922).Lab(kVarSystolic, 150).Lab(kVarCholesterol, 6.0).Lab(kVarHdl, 1.2).Lab(kVarHbA1c, 8.0);
  // The goal columns take the stored goals: systolic 135, ratio 3.5 and HbA1c 7.0.
  p.Goal(kVarSystolic, 135).Goal(kVarCholRatio, 3.5).Goal(kVarHbA1c, 7.0);
  TUKPDSModel model;
  model.HDLRule = 1;
  model.Compute(TRecordView(p, f.abstraction), 0);
  EXPECT_EQ(model.DiabetesType, 2);
  EXPECT_EQ(model.Duration, 8);
  EXPECT_FALSE(model.Established);
  for (int year = 1; year <= 10; ++year) {
    // Year runs from 1 to 10 in every column, and sex 1 appears as 0 in the equation.
    EXPECT_DOUBLE_EQ(model.Result(reCoronary, rvRecorded, year), UKPDSCoronary(63, 0, 0, 1, year, 8, 5.0, 8.0, 150));
    EXPECT_DOUBLE_EQ(model.Result(reCoronary, rvGoals, year), UKPDSCoronary(63, 0, 0, 1, year, 8, 3.5, 7.0, 135));
    EXPECT_DOUBLE_EQ(model.Result(reStroke, rvRecordedAgain, year), UKPDSStroke(63, 0, 0, year, 8, 5.0, 150, 0));
  }
  // Year 0 and variant index 3 fall outside the table and read as 0.
  EXPECT_EQ(model.Result(reCoronary, rvRecorded, 0), 0);
  EXPECT_EQ(model.Result(reCoronary, 3, 1), 0);  // outside the table
}

TEST_F(RiskModelPatientTest, ComputeFallsBackForMissingValues) {
  // No HbA1c (7.5 is used), goal ratio from total and HDL goals, no diabetes code.
  TTestPatient p(2, 50);
  p.Lab(kVarSystolic, 130).Lab(kVarCholesterol, 5.5).Goal(kVarCholesterol, 4.4).Goal(kVarHdl, 1.1);
  TUKPDSModel model;
  // The equation gets 60, the age passed to Compute, not the patient's 50.
  model.Compute(TRecordView(p, f.abstraction), 60);
  EXPECT_EQ(model.DiabetesType, 0);
  EXPECT_EQ(model.Duration, -1);
  // HDL rule 0: a woman's default 1.1
  EXPECT_DOUBLE_EQ(model.Result(reCoronary, rvRecorded, 10),
                   UKPDSCoronary(60, 1, 0, 1, 10, -1, 5.5 / 1.1, 7.5, 130));
  // The goal ratio is 4.4 / 1.1 = 4.0; without goals for HbA1c or systolic pressure both go in as
  // -1.
  EXPECT_DOUBLE_EQ(model.Result(reCoronary, rvGoals, 10), UKPDSCoronary(60, 1, 0, 1, 10, -1, 4.0, -1, -1));
}

TEST_F(RiskModelPatientTest, HighestCholesterolWhenTheSourceSaysSo) {
  TTestPatient p(1, 60);
  // The highest value, 8.0, lies 900 days back and the latest, 5.0, 10 days back.
  p.Lab(kVarCholesterol, 8.0, 900).Lab(kVarCholesterol, 5.0, 10).Lab(kVarSystolic, 140);
  TUKPDSModel model;
  model.CholesterolSource = 1;
  model.Compute(TRecordView(p, f.abstraction), 0);
  // With no HDL recorded, rule 0 gives a man 1.0, so the ratio is 8.0 / 1.0 = 8.0 from the highest
  // cholesterol.
  EXPECT_DOUBLE_EQ(model.Result(reCoronary, rvRecorded, 10), UKPDSCoronary(60, 0, 0, 1, 10, -1, 8.0, 7.5, 140));
}

}  // namespace
}  // namespace orvex
