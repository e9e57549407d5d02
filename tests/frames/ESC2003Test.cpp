/*
 * Checks the ESC 2003 classifier through the shared frame fixture. Each test builds a
 * TTestPatient, passes it as a TRecordView to Classify, and then reads the classifier's public
 * fields, columns, row text and explanation. Classify has to run first, because those fields
 * describe the last patient classified. The group table pins which finding wins when several
 * apply. The risk tests pin the SCORE and Framingham values at age 60 and at the current age. The
 * last test shows rows kept per patient id for the run and brought back by Load.
 */
#include "frames/HqESC2003.h"

#include <gtest/gtest.h>

#include <functional>

#include "frames/HqRecordView.h"
#include "frames/HqRiskModels.h"
#include "general/HqStrUtils.h"
#include "tests/frames/FrameTestSupport.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

// A new fixture is made for each test, so the classifier reached through f.services.ESC keeps its
// cached rows across the Classify calls of one test only.
class ESC2003Test : public ::testing::Test {
 protected:
  testing::TFrameFixture f;
  // A reference into the fixture's services, so it must be declared after f; every Classify call
  // in a test works on this one classifier object.
  TESC2003& esc = f.services.ESC;
  // Wraps the patient with the fixture's private abstraction; the returned group can also be read
  // afterwards as esc.Group.
  int Classify(const TTestPatient& p) { return esc.Classify(TRecordView(p, f.abstraction)); }
};

// Lipids, pressure and a known non-smoker.
void Values(TTestPatient& p, double chol, double hdl, int systolic, int diastolic, bool smoker = false) {
  // These readings default to ten days back, so entries a case adds with a larger daysAgo are
  // older than them.
  p.Lab(kVarCholesterol, chol).Lab(kVarHdl, hdl).BP(systolic, diastolic);
  // Smoking status is always recorded here; the standard-values test shows that an absent status
  // is counted as missing and substituted.
  p.Lab(kVarSmokingStatus, smoker ? ssCurrent : ssNever);
}

// One row of the group table: a label for failure output, a builder that adds entries, the sex and
// age handed to TTestPatient, and the expected group.
struct TGroupCase {
  const char* what;
  std::function<void(TTestPatient&)> build;
  int sex;
  // Years; 0 leaves the date of birth unknown, as in the last case.
  double age;
  int group;
};

TEST_F(ESC2003Test, PriorityGroups) {
  // Cases that share a builder show precedence: at age 75 the high-risk group 1 becomes 16, a
  // pressure of 185/112 gives 6 even over a high risk, group 9 holds despite a high risk, and
  // established disease gives 0 over group 9.
  const TGroupCase cases[] = {
      {"normal risk by age 45", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); }, 1, 45, 14},
      {"normal risk 65-74", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); }, 2, 70, 12},
      {"too young for a group", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); }, 1, 25, 16},
      {"coronary disease", [](TTestPatient& p) { p.Dx("K76", dsICPC); }, 1, 45, 0},
      {"stroke (ICD-10)", [](TTestPatient& p) { p.Dx("I63", dsICD10); }, 2, 60, 0},
      {"Framingham 45% at 60", [](TTestPatient& p) { Values(p, 7.5, 0.8, 175, 90, true); }, 1, 45, 1},
      {"Framingham 45% but 75 years old", [](TTestPatient& p) { Values(p, 7.5, 0.8, 175, 90, true); }, 1, 75, 16},
      {"pressure 185/100 ever", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.BP(185, 100, 400); }, 1, 55, 6},
      {"extreme pressure outranks a high risk",
       [](TTestPatient& p) { Values(p, 7.5, 0.8, 175, 90, true); p.BP(185, 112, 400); }, 1, 45, 6},
      {"LDL 6.5 ever", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Lab(kVarLdl, 6.5, 300); }, 1, 55, 7},
      {"cholesterol 8.2 ever", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Lab(kVarCholesterol, 8.2, 900); },
       2, 55, 8},
      {"type 2 diabetes", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Dx("E11", dsICD10); }, 2, 55, 10},
      {"type 1 with microalbuminuria",
       [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Dx("T89", dsICPC).Lab(kVarUAcr, 3.0); }, 1, 40, 9},
      {"type 1 with microalbuminuria keeps 9 despite a high risk",
       [](TTestPatient& p) { Values(p, 7.5, 0.8, 175, 90, true); p.Dx("T89", dsICPC).Lab(kVarUAcr, 3.0); }, 1, 45, 9},
      {"established disease replaces group 9",
       [](TTestPatient& p) { p.Dx("T89", dsICPC).Lab(kVarUAcr, 3.0).Dx("K75", dsICPC); }, 1, 45, 0},
      {"type 1 without microalbuminuria: by age", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Dx("T89", dsICPC); },
       1, 45, 14},
      {"familial coronary disease", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); p.Lab(kVarFamilialChd, 1); }, 2,
       45, 11},
      {"empty record, unknown sex", [](TTestPatient&) {}, 0, 45, 14},
      {"unknown date of birth", [](TTestPatient& p) { Values(p, 5.0, 1.3, 130, 80); }, 1, 0, 16},
  };
  for (const TGroupCase& c : cases) {
    // A fresh patient for each case, so entries never carry over between cases; only the
    // classifier object is reused.
    TTestPatient p(c.sex, c.age);
    c.build(p);
    // The explanation is printed on failure to show which values the classification was based on.
    EXPECT_EQ(Classify(p), c.group) << c.what << ": " << esc.Explanation();
    // The class column must hold the code that GroupCode gives for the same number, so the
    // returned group and the row agree.
    EXPECT_EQ(esc.Column(ecClass), TESC2003::GroupCode(c.group)) << c.what;
  }
}

TEST_F(ESC2003Test, RowOfAPatientWithAllValues) {
  // A 45-year-old man with every risk input recorded, so nothing is substituted and Missing stays
  // empty.
  TTestPatient p(1, 45);
  Values(p, 5.0, 1.3, 130, 80);
  Classify(p);
  // SCORE 4.3545, Framingham 10.5348 at 60; 0.9609 and 4.5484 now (45).
  EXPECT_NEAR(esc.Score60, 4.3545217438927475, 1e-9);
  EXPECT_NEAR(esc.Framingham60, 10.53476436891625, 1e-9);
  EXPECT_NEAR(esc.ScoreNow, 0.960858589726532, 1e-9);
  EXPECT_NEAR(esc.FraminghamNow, 4.548357188477059, 1e-9);
  const std::string row = esc.Row();
  // Drops everything up to the first tab, so the comparison skips the leading field of the row.
  const std::string tail = row.substr(row.find('\t') + 1);
  // The decimals come out with commas because the fixture pins the Norwegian format settings, and
  // the row ends with a tab.
  EXPECT_EQ(tail, "4c\t45\t1\t-1\t-1\t-1\t0\t5\t1,3\t130\t0\t4,4\t0\t10,5\t0\t-1\t");
  EXPECT_TRUE(esc.Missing().empty());
  EXPECT_EQ(esc.Explanation(), "BasisLast CHOL=5,00 HDL=1,30 SBP=130 Smoker=0");
}

TEST_F(ESC2003Test, MissingValuesAreReplacedByStandardValues) {
  TTestPatient p(1, 50);
  // A man of 50 with no entries at all, so every risk input falls back to a standard value.
  Classify(p);
  EXPECT_DOUBLE_EQ(esc.CholesterolForRisk, 6.0);   // (50 - 30) / 40 + 5.5
  EXPECT_DOUBLE_EQ(esc.SystolicForRisk, 142.5);    // 20 * 25 / 40 + 130
  EXPECT_DOUBLE_EQ(esc.HDLForRisk, 1.0);           // a man's default
  EXPECT_EQ(esc.Missing(), "CHOL HDL SYSBP SMKCLAS ");
  // The two models count substitutions separately: three for SCORE and four for Framingham.
  EXPECT_EQ(esc.ScoreSubstitutions, 3);
  EXPECT_EQ(esc.FraminghamSubstitutions, 4);
  // The standard systolic of 142.5 is shown rounded as 143.
  EXPECT_EQ(esc.Explanation(), "BasisLast STD-CHOL=6,00 STD-HDL=1,00 STD-SBP=143 STD-Smoker=0");
  EXPECT_NEAR(esc.Score60, 6.592326259442737, 1e-9);
  EXPECT_NEAR(esc.Framingham60, 19.74508446978391, 1e-9);
  // The measured-value columns stay at -1 even though standard values were used for the risk,
  // while ecSimS and ecSimF carry the two substitution counts.
  EXPECT_EQ(esc.Column(ecChol), "-1");
  EXPECT_EQ(esc.Column(ecSmk), "-1");
  EXPECT_EQ(esc.Column(ecSimS), "3");
  EXPECT_EQ(esc.Column(ecSimF), "4");

  // A woman's standard values, and no lower bound below 30 years for cholesterol.
  EXPECT_DOUBLE_EQ(TESC2003::StandardCholesterol(2, 70), 6.8);
  // At age 22: (22 - 30) / 40 + 5.5 = 5.3, so the man's formula goes below 5.5 for the young.
  EXPECT_DOUBLE_EQ(TESC2003::StandardCholesterol(1, 22), 5.3);
  EXPECT_DOUBLE_EQ(TESC2003::StandardSystolic(2, 70), 160);
  // Systolic, unlike cholesterol, stays at 130 at age 22, where the man's formula would give 22 -
  // 30 = -8, -8 * 25 / 40 = -5, so 125.
  EXPECT_DOUBLE_EQ(TESC2003::StandardSystolic(1, 22), 130);
}

TEST_F(ESC2003Test, DiabetesMultipliesScoreUnlessDiseaseIsEstablished) {
  TTestPatient woman(2, 55);
  Values(woman, 6.0, 1.2, 140, 85);
  woman.Dx("E11", dsICD10);
  Classify(woman);
  // A type 2 diagnosis gives a factor of 4, shown as 4 in its column.
  EXPECT_DOUBLE_EQ(esc.DiabetesFactor, 4);
  EXPECT_EQ(esc.Column(ecDMFact), "4");
  EXPECT_NEAR(esc.Score60, 9.198983310199926, 1e-9);
  EXPECT_NEAR(esc.Framingham60, 18.30822619855318, 1e-9);

  // A separate id keeps this patient's cached row apart from the woman's.
  TTestPatient sick(2, 55, "1002");
  Values(sick, 6.0, 1.2, 140, 85);
  sick.Dx("E11", dsICD10).Dx("K76", dsICPC);
  Classify(sick);
  EXPECT_EQ(esc.Group, 0);
  // With coronary disease the SCORE at 60 is the diabetic value divided by 4, so the factor is
  // left out. Both Framingham values are set to 100, and the factor column drops to -1.
  EXPECT_DOUBLE_EQ(esc.Score60, 9.198983310199926 / 4);
  EXPECT_EQ(esc.Framingham60, 100);
  EXPECT_EQ(esc.FraminghamNow, 100);
  EXPECT_EQ(esc.Column(ecDMFact), "-1");
  EXPECT_TRUE(esc.Explanation().starts_with("CHD | DM2 | ")) << esc.Explanation();
}

TEST_F(ESC2003Test, RowsAreKeptPerPatientForTheRun) {
  TTestPatient first(1, 45, "11"), second(2, 60, "12");
  Values(first, 5.0, 1.3, 130, 80);
  // The diagnosis is dated 4000 days back and still gives group 10, the same group as the ICD-10
  // type 2 case.
  second.Dx("T90", dsICPC, 4000);
  Classify(first);
  const std::string firstRow = esc.Row();
  Classify(second);
  EXPECT_EQ(esc.CacheSize(), 2);
  EXPECT_EQ(esc.Group, 10);

  // Load brings back the cached row, group, scores and diabetes type for the id.
  esc.Load("11");
  EXPECT_EQ(esc.Row(), firstRow);
  EXPECT_EQ(esc.Group, 14);
  EXPECT_NEAR(esc.Score60, 4.3545217438927475, 1e-9);
  EXPECT_EQ(esc.DiabetesType, 0);
  // CholesterolForRisk is not restored: it reads -1 after Load, although the first patient had a
  // measured cholesterol.
  EXPECT_EQ(esc.CholesterolForRisk, -1);

  esc.Load("99");  // never classified: only the id is taken
  EXPECT_EQ(esc.Id(), "99");
  // Group still holds the value of the row loaded just before.
  EXPECT_EQ(esc.Group, 14);
  Classify(first);  // classifying again replaces the row
  EXPECT_EQ(esc.CacheSize(), 2);
}

}  // namespace
}  // namespace orvex
