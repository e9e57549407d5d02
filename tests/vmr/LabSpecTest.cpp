/*
 * Checks the lab-name classifier: a table of real laboratory names must reach the expected
 * variable ids, each dictionary row's include and exclude patterns must agree with their joined
 * regular expressions, and the dictionary's names, ranges, units and groups are spot-checked. The
 * classifier tries rows in id order and takes the first that accepts a name, so several tests
 * guard that earlier broad rows let specific names pass. Other tests cover the key and name
 * caches, the interest set that limits which variables a lookup may return, the lookup statistics,
 * saving and loading the per-EPR mapping file, and the TVarSet id set. Most tests build their own
 * classifier inside a log capture and check its messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "platform/SystemInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"
#include "vmr/HqLabSpec.h"
#include "vmr/HqVariables.h"
#include "vmr/HqVariablesTable.h"

using namespace orvex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

using orvex::testing::ReadFile;
using orvex::testing::TLogCapture;
using orvex::testing::TScratchProgram;

// ---------------------------------------------------------------------------
// Real laboratory names and the variable each must give. Names that belong to
// no variable give 0.

struct TNameCase {
  const char* Name;
  int Var;
};

// Expected variable id for each name, where 0 means the classifier must find none. Several entries
// check that a qualifier, such as a denied fasting state, conjugated bilirubin or free PSA,
// changes or removes the match.
const TNameCase kNames[] = {
    // lipids
    {"S-Kolesterol", 34}, {"Kolesterol", 34}, {"P-Kolesterol", 34}, {"Total kolesterol", 34},
    {"S-Kolesterol total", 34}, {"Sr-Kolesterol", 34}, {"fS-Kolesterol", 34}, {"TC", 34}, {"P-KOL", 34},
    {"S-LDL-kolesterol", 35}, {"LDL-kolesterol", 35}, {"LDL", 35}, {"P-LDL", 35}, {"LDL (beregnet)", 35},
    {"S-HDL-kolesterol", 37}, {"HDL-kolesterol", 37}, {"HDL", 37}, {"S-HDL", 37}, {"P-HDL-Kolesterol", 37},
    {"S-Triglyserider", 36}, {"Triglyserider", 36}, {"fS-Triglyserider", 36}, {"TG", 36}, {"S-TG", 36},
    {"Kolesterol/HDL ratio", 38}, {"TC/HDL", 38}, {"TC/LDL ratio", 38}, {"Non-HDL-kolesterol", 40}, {"S-Non-HDL-kolesterol", 40},
    {"S-Lp(a)", 39}, {"S-Lipoprotein(a)", 39}, {"S-Apolipoprotein B", 40}, {"Apo B", 40}, {"S-Apo A1", 40},
    // glucose metabolism
    {"P-Glukose", 43}, {"B-Glukose", 43}, {"S-Glukose", 43}, {"Glukose", 43}, {"Glucose", 43}, {"Blodsukker", 43},
    {"fP-Glukose", 42}, {"Glukose fastende", 42}, {"Fastende blodsukker", 42}, {"P-Glukose 2 timer", 45},
    // a name that denies fasting is a random glucose
    {"B-Glukose, ikke fastende", 43}, {"P-Glukose ikke-fastende", 43}, {"S-Glukose, ufastende", 43},
    {"P-Glukose ikkefastende", 43}, {"P-Glukose, ikkje fastande", 43}, {"Blodsukker ikke fastende", 43},
    {"Glucose, non-fasting", 43}, {"Glucose not fasting", 43},
    {"F.BLS", 42}, {"BLS", 43}, {"OGTT", 45}, {"HbA1c", 44}, {"B-HbA1c", 44}, {"Hb A1c", 44}, {"Hemoglobin A1c", 44}, {"Glykert hemoglobin", 44},
    {"HbA1c (IFCC)", 44}, {"S-Insulin", 41}, {"S-C-peptid", 47},
    // kidney
    {"S-Kreatinin", 48}, {"P-Kreatinin", 48}, {"Kreatinin", 48}, {"S-KREAT", 48}, {"Creatinine", 48}, {"eGFR", 49},
    {"GFR", 49}, {"Estimert GFR", 49}, {"S-Urinstoff", 52}, {"S-Karbamid", 52}, {"Urea", 52}, {"S-Urat", 51},
    {"Urinsyre", 51}, {"S-Albumin", 53}, {"Albumin", 53},
    // urine
    {"U-Albumin", 4}, {"U-Mikroalbumin", 5}, {"U-Albumin/kreatinin ratio", 6}, {"U-ACR", 6}, {"ACR", 6},
    {"U-Alb/Krea index", 6}, {"MALB", 5}, {"dU-Albumin", 3}, {"U-KREAT", 7}, {"U-Stix", 7}, {"Urinstix", 7},
    {"U-Leukocytter", 7}, {"U-Glukose", 7}, {"U-Protein", 7}, {"dU-Protein", 7}, {"U-HCG", 74},
    {"U-Chlamydia", 97}, {"U-Narkotika", 155},
    // liver, muscle, pancreas
    {"S-ALAT", 121}, {"ALAT", 121}, {"ALT", 121}, {"S-ASAT", 122}, {"ASAT", 122}, {"AST", 122}, {"S-GT", 125},
    {"GT", 125}, {"GGT", 125}, {"Gamma-GT", 125}, {"S-Gamma-GT", 125}, {"S-ALP", 120}, {"ALP", 120},
    {"Alkalisk fosfatase", 120}, {"S-Alkalisk fosfatase", 120}, {"S-Bilirubin", 126}, {"Bilirubin", 126},
    {"S-Bilirubin konjugert", 0}, {"S-LD", 127}, {"LDH", 127}, {"S-CK", 123}, {"CK", 123}, {"Kreatinkinase", 123},
    {"S-CK-MB", 124}, {"S-Amylase", 128}, {"S-Pankreasamylase", 129},
    // thyroid
    {"S-TSH", 80}, {"TSH", 80}, {"Thyreoideastimulerende hormon", 80}, {"Tyreoideastimulerende hormon", 80},
    {"S-Fritt T4", 81}, {"S-FT4", 81}, {"FT4", 81}, {"Fritt T4", 81}, {"S-T4", 82}, {"S-FT3", 83}, {"Fritt T3", 83},
    {"S-T3", 84}, {"S-Anti-TPO", 85}, {"Anti-TPO", 85}, {"S-TPO-antistoff", 85}, {"TRAS", 86}, {"S-TRAS", 86},
    {"TSH-reseptor antistoff", 86},
    // blood count
    {"B-Hb", 22}, {"Hb", 22}, {"HB", 22}, {"Hemoglobin", 22}, {"B-Hemoglobin", 22}, {"Hgb", 22},
    {"B-Leukocytter", 23}, {"Leukocytter", 23}, {"LPK", 23}, {"WBC", 23}, {"B-Leukocytter diff", 32},
    {"B-Nøytrofile granulocytter", 32}, {"B-Lymfocytter", 32}, {"B-Erytrocytter", 24}, {"Erytrocytter", 24},
    {"EPK", 24}, {"SR", 25}, {"B-SR", 25}, {"Senkning", 25}, {"CRP", 26}, {"S-CRP", 26}, {"P-CRP", 26},
    {"C-reaktivt protein", 26}, {"B-EVF", 27}, {"EVF", 27}, {"Hematokrit", 27}, {"B-Trombocytter", 28},
    {"Trombocytter", 28}, {"TPK", 28}, {"MCV", 29}, {"Ery-MCV", 29}, {"MCHC", 30}, {"Ery-MCHC", 30}, {"MCH", 31},
    {"Ery-MCH", 31},
    // electrolytes
    {"S-Natrium", 87}, {"Natrium", 87}, {"Na", 87}, {"P-Natrium", 87}, {"S-Kalium", 88}, {"Kalium", 88}, {"K", 88},
    {"S-Kalsium", 89}, {"Kalsium", 89}, {"S-Kalsium albuminkorrigert", 89}, {"Kalsium, ionisert", 0},
    {"S-Klorid", 90}, {"S-Magnesium", 91}, {"S-Fosfat", 92}, {"Na+", 87}, {"P-K+", 88}, {"S-Ca2+", 89},
    {"Mg++", 91}, {"S-Fe2+", 77},
    // iron, vitamins
    {"S-Ferritin", 76}, {"Ferritin", 76}, {"S-Jern", 77}, {"Jern", 77}, {"S-Transferrin", 78},
    {"S-Transferrinmetning", 79}, {"Jernmetning", 79}, {"S-TIBC", 75}, {"S-Kobalamin", 60}, {"S-Vitamin B12", 60},
    {"Vitamin B12", 60}, {"S-Folat", 61}, {"Ery-Folat", 62}, {"S-25-OH Vitamin D", 59}, {"S-Vitamin D", 59},
    // hormones and others
    {"S-PSA", 157}, {"PSA", 157}, {"S-PSA fri", 0}, {"S-HCG", 74}, {"S-CDT", 146},
    {"Karbohydratfattig transferrin", 146}, {"S-Litium", 93}, {"S-Kortisol", 72}, {"S-Prolaktin", 65},
    {"S-Testosteron", 68}, {"S-FSH", 69}, {"S-LH", 70}, {"S-Østradiol", 67}, {"S-SHBG", 71}, {"P-Homocystein", 63},
    {"S-Metylmalonsyre", 64}, {"S-Etanol", 145}, {"S-Digoksin", 150}, {"S-Karbamazepin", 153},
    {"S-Paracetamol", 154},
    // coagulation
    {"INR", 20}, {"P-INR", 20}, {"AK-INR", 20}, {"P-APTT", 17}, {"APTT", 17}, {"D-dimer", 21}, {"Fibrinogen", 21},
    {"TT", 18},
    // vital signs, spirometry
    {"Høyde", 8}, {"Vekt", 9}, {"BMI", 10}, {"KMI", 10}, {"Midjemål", 11}, {"BT", 13}, {"Puls", 16}, {"HR", 16},
    {"MCXHOJDE", 8}, {"MCXVAEGT", 9}, {"Hofteomkrets", 12}, {"Blodtrykk", 13}, {"Blodtrykk systolisk", 14},
    {"Blodtrykk diastolisk", 15}, {"SBP", 14}, {"DBP", 15}, {"MCXBTSYS", 14}, {"MCXBTDIA", 15}, {"LVEF", 136},
    {"SH-SMO", 139}, {"SH-FAM", 156}, {"ICPC-K74", 143}, {"ICD10-I21", 144},
    {"FEV1", 132}, {"X-FEV1", 132}, {"FEV1/FVC", 133}, {"PEF", 135},
    // faeces, immunology, microbiology
    {"F-Kalprotektin", 2}, {"F-Hemoglobin", 2}, {"S-IgE", 116}, {"S-IgG", 114}, {"S-IgA", 115},
    {"Anti-TTG IgA", 108}, {"Bjørk IgE", 110}, {"Katt IgE", 109}, {"Marsvin IgE", 109}, {"S-ANA", 113}, {"RF-IgM", 112},
    {"S-Anti-CCP", 112}, {"S-HBsAg", 95}, {"S-Anti-HCV", 95}, {"S-Borrelia IgG", 105}, {"EBV", 101},
    {"Mononukleose hurtigtest", 101}, {"Strep A hurtigtest", 106}, {"Blodtype", 118},
    // no variable
    {"Ukjent prøve", 0}, {"Kommentar", 0}, {"Røntgen thorax", 0}, {"EKG", 0}, {"Svar se journal", 0}, {"Notat", 0},
    {"Fritekst", 0}, {"NT-proBNP", 0}, {"S-Troponin T", 0}, {"Oksygenmetning", 0}, {"B-Retikulocytter", 0},
};

// Rows meant to gather whatever the specific rows before them left: a name
// they also accept is no double mapping.
const std::set<int> kGatheringRows = {1,  2,   7,   21,  32,  40,  43,  54,  58,  59,  67,  95,  97,  98,
                                      99, 100, 101, 104, 105, 106, 107, 108, 109, 110, 112, 119, 128, 130,
                                      145, 150, 152, 153, 154, 155};

// One classifier for the read-only table tests; building one takes a while.
class LabNames : public ::testing::Test {
 protected:
  // The classifier is built once before the first test of the suite and deleted after the last, so
  // each LabNames test sees whatever caches earlier ones filled.
  static void SetUpTestSuite() { shared_ = new TLabClassificator(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static TLabClassificator* shared_;
};
TLabClassificator* LabNames::shared_ = nullptr;

TEST_F(LabNames, EachRealNameMapsToItsVariable) {
  // At least 100 names must be checked, so a table cut down by mistake fails here.
  ASSERT_GE(std::size(kNames), 100u);
  for (const TNameCase& c : kNames)
    EXPECT_EQ(shared_->VarOf(c.Name), c.Var) << c.Name << " gave " << shared_->NiceName(shared_->VarOf(c.Name));
}

// The classifier takes the first row that accepts a name; a later specific
// row that accepts it too is a pattern that is broader than meant.
TEST_F(LabNames, NoNameIsAcceptedByASecondSpecificRow) {
  // The capture starts before the classifier is built, so messages from its construction count in
  // the final check as well.
  TLogCapture log;
  TLabClassificator c;
  for (const TNameCase& tc : kNames) {
    std::vector<int> takers;
    // Every row is asked directly through MapsTo, past the caches; takers holds the accepting ids
    // in rising order, the order in which the classifier tries them.
    for (int id = 1; id < kVarMax; ++id)
      if (c.Spec(id)->MapsTo(tc.Name)) takers.push_back(id);
    if (tc.Var == 0) {
      EXPECT_TRUE(takers.empty()) << tc.Name << " is taken by " << takers.front();
      continue;
    }
    ASSERT_FALSE(takers.empty()) << tc.Name;
    EXPECT_EQ(takers.front(), tc.Var) << tc.Name;
    // Any further taker must be a gathering row; a specific row here means its pattern accepts
    // more than the table allows.
    for (std::size_t i = 1; i < takers.size(); ++i)
      EXPECT_TRUE(kGatheringRows.count(takers[i])) << tc.Name << " is also accepted by " << takers[i] << " ("
                                                   << c.NiceName(takers[i]) << ")";
  }
  // The regular expression and the pattern lists agree on every name.
  EXPECT_EQ(log.Count("ALabName="), 0) << log.With("ALabName=").front();
}

// Names an earlier, broader row would take if its excludes did not let them pass.
TEST_F(LabNames, EarlierBroadRowsLetSpecificNamesThrough) {
  const TNameCase cases[] = {
      {"S-Transferrinmetning", 79},  // 78 S-Transferrin
      {"S-Vitamin B12", 60},         // 59 Vitamins
      {"Kreatinkinase", 123},        // 48 S-Kreatinin
      {"Non-HDL-kolesterol", 40},    // 37 S-HDL-Kolesterol
      {"B-Leukocytter diff", 32},    // 23 B-WBC
      {"Glykert hemoglobin", 44},    // 22 B-HGB
      {"Ery-Folat", 62},             // 61 S-Folate
      {"S-Fritt T4", 81},            // 82 S-T4 comes later, FT4 must not fall to it
      {"TSH-reseptor antistoff", 86},  // 80 S-TSH
      {"Karbohydratfattig transferrin", 146},  // 78 S-Transferrin
      {"U-Chlamydia", 97},           // 7 U-Unspec
      {"S-Pankreasamylase", 129},    // 128 Amylase IKA
      {"Bjørk IgE", 110},            // 116 S-IGE comes later, the allergen decides
  };
  // Each name must get past the earlier row named beside it through that row's excludes.
  for (const TNameCase& c : cases) EXPECT_EQ(shared_->VarOf(c.Name), c.Var) << c.Name;
}

// A variable's own names (the ones the mapping file and the documents carry)
// must find it, not an earlier row.
TEST_F(LabNames, EachVariableIsFoundByItsOwnNames) {
  // The fixed random-glucose row takes every name with "GL*OSE" in it.
  const std::set<int> takenByAnEarlierFixedRow = {45, 46};
  // Both spellings of each variable, NiceName and VarName, must classify back to its own id; 45
  // and 46 are the ids whose names fall to the random-glucose row.
  for (int id = 1; id < kVarMax; ++id) {
    if (takenByAnEarlierFixedRow.count(id)) {
      EXPECT_EQ(shared_->VarOf(shared_->NiceName(id)), kVarGlucoseRandom) << id;
      continue;
    }
    EXPECT_EQ(shared_->VarOf(shared_->NiceName(id)), id) << shared_->NiceName(id);
    EXPECT_EQ(shared_->VarOf(shared_->VarName(id)), id) << shared_->VarName(id);
  }
}

// Case folding covers Ø as well as ASCII letters.
TEST_F(LabNames, MatchingIgnoresCaseIncludingNorwegianLetters) {
  EXPECT_EQ(shared_->VarOf("s-kreatinin"), 48);
  EXPECT_EQ(shared_->VarOf("HØYDE"), 8);
  EXPECT_EQ(shared_->VarOf("høyde"), 8);
  EXPECT_EQ(shared_->VarOf("B-NØYTROFILE GRANULOCYTTER"), 32);
}

// ---------------------------------------------------------------------------
// TLabSpec

TEST(LabSpec, BuildsListsAndNames) {
  // Arguments are id, catalogue code, excludes, includes, VarName and NiceName. With VarName empty
  // it is made from NiceName, upper-cased and with - turned into _.
  TLabSpec s(77, 0, "*metn*, *SAT*", " s-jern ,Jern*,", "", "S-Fe++");
  EXPECT_EQ(s.VarName, "S_FE++");  // upper-cased, "-" to "_"
  EXPECT_EQ(s.NiceName, "S-Fe++");
  // Upper-cased, trimmed, sorted; VarName and NiceName added; empty items dropped.
  EXPECT_EQ(s.IncludeList.CommaText(), "JERN*,S-Fe++,S-JERN,S_FE++");
  EXPECT_EQ(s.ExcludeList.CommaText(), "*METN*,*SAT*");
  // Joined into one alternation: a trailing * leaves an item open at the end (^JERN), an item
  // without stars is anchored at both ends, and *METN* loses both anchors; - is escaped. NiceName
  // enters the list in its own case.
  EXPECT_EQ(s.IncludeRegEx, "^JERN|^S\\-Fe++$|^S\\-JERN$|^S_FE++$");
  EXPECT_EQ(s.ExcludeRegEx, "METN|SAT");

  TLabSpec plain(158, 0, "", "WALKDIST", "WALKDIST", "WALKDIST");
  EXPECT_EQ(plain.IncludeList.CommaText(), "WALKDIST");
  EXPECT_TRUE(plain.ExcludeRegEx.empty());
  // A comma in NiceName trips an assertion, since the lists are comma-separated.
  EXPECT_THROW(TLabSpec(5, 0, "", "", "", "Bad, name"), EAssertionFailed);
}

TEST(LabSpec, MapsToByNameThenListsAndLogsWhy) {
  TLogCapture log;
  TLabSpec s(48, 0, "*U-*", "*KREAT*", "CREAT", "S-Kreatinin");

  // Names come first and compare without case, so creat matches VarName CREAT before any list is
  // tried.
  EXPECT_TRUE(s.MapsTo("creat"));
  EXPECT_THAT(log.With("THqLabSpec.MapsTo:"),
              ElementsAre(HasSubstr("Matched \"creat\" to FriendlyName [CREAT] or VarName [S-Kreatinin]")));
  log.Clear();

  EXPECT_TRUE(s.MapsTo("S-KREAT"));
  EXPECT_EQ(log.Count("Matched \"S-KREAT\" to FInclude for CREAT: \"*KREAT*\""), 1);
  // Exclude wins over include: U-KREAT matches *KREAT* but is refused for *U-*.
  EXPECT_FALSE(s.MapsTo("U-KREAT"));
  EXPECT_EQ(log.Count("Matched \"U-KREAT\" to FExclude for CREAT: \"*U-*\""), 1);
  EXPECT_FALSE(s.MapsTo("Natrium"));
  EXPECT_EQ(log.Count(" ^r"), 0);

  // Matched keeps each accepted name as given, in order; refused names are not kept.
  EXPECT_THAT(std::vector<std::string>(s.Matched.begin(), s.Matched.end()), ElementsAre("creat", "S-KREAT"));
}

TEST(LabSpec, ListDecidesWhenTheJoinedExpressionDisagrees) {
  TLogCapture log;
  // Joined, "[B|^C]" becomes one character class: the expression takes "AC",
  // the list does not (its "A[B*" never compiles) and takes "C]x" instead.
  TLabSpec s(150, 0, "", "A[B*,C]*", "VN", "Nice");
  // The list's answer is returned both times, and each disagreement is logged once with the name
  // and the joined expression.
  EXPECT_FALSE(s.MapsTo("AC"));
  EXPECT_TRUE(s.MapsTo("C]x"));
  EXPECT_EQ(log.Count("THqLabSpec.MapsTo:  ALabName=\"AC\" RegEx: \"^A[B|^C]|^Nice$|^VN$\" List: "), 1);
  EXPECT_EQ(log.Count("ALabName=\"C]x\""), 1);
}

TEST(LabSpec, BrokenIncludeExpressionFailsButNamesStillMatch) {
  TLogCapture log;
  // The single include item becomes ^[ABC$, which fails to compile; the error is logged when the
  // spec is built.
  TLabSpec s(150, 0, "", "[ABC", "VN", "Nice");
  EXPECT_EQ(log.Count("Invalid RegEx: ^[ABC$"), 1);
  // A name that reaches the lists then fails with a logged message, while vn still matches VarName
  // because names are checked first.
  EXPECT_FALSE(s.MapsTo("A"));
  EXPECT_EQ(log.Count("THqLabSpec.MapsTo: Failure, Message: \"Invalid RegEx"), 1);
  EXPECT_TRUE(s.MapsTo("vn"));
}

TEST(LabSpec, CatalogueCodeUsedTwiceIsLogged) {
  TLogCapture log;
  // Used catalogue codes are kept across instances, so the record is cleared before and after to
  // keep other tests' codes out.
  TLabSpec::ClearUsedFurstIds();
  TLabSpec a(34, 47, "", "", "A", "First");
  TLabSpec b(35, 47, "", "", "B", "Second");
  TLabSpec c(36, 1000, "", "", "C", "Out of range");
  TLabSpec d(37, 1000, "", "", "D", "Out of range too");
  // Only the reuse of 47 is reported; 1000 given twice gives no message.
  EXPECT_THAT(log.With("FurstId"), ElementsAre(HasSubstr("THqLabSpec.Create: Second FurstId=47 used twice. ^y")));
  TLabSpec::ClearUsedFurstIds();
}

// ---------------------------------------------------------------------------
// The dictionary

TEST(LabClassificator, DictionaryShape) {
  TLogCapture log;
  // The dictionary holds ids 1 to 166; 0 and any id from 167 on have no Spec.
  TLabClassificator c;
  // Its own patterns compile, agree and use each catalogue code once.
  EXPECT_EQ(log.Count("Invalid RegEx"), 0);
  EXPECT_EQ(log.Count("used twice"), 0);

  EXPECT_EQ(c.Spec(0), nullptr);
  EXPECT_EQ(c.Spec(167), nullptr);
  EXPECT_EQ(c.Spec(168), nullptr);
  std::set<std::string> varNames;
  int specs = 0;
  for (int id = 1; id < 167; ++id) {
    const TLabSpec* s = c.Spec(id);
    ASSERT_NE(s, nullptr) << id;
    ++specs;
    EXPECT_EQ(s->VarId, id);
    EXPECT_EQ(s->NiceName.find(','), std::string::npos) << id;
    // LoadFromFile finds a variable by its VarName: they must be unique.
    EXPECT_TRUE(varNames.insert(AnsiUpperCase(s->VarName)).second) << s->VarName;
    // VarOfVarName finds each row again from its VarName and gives -1 for an empty or unknown
    // name.
    EXPECT_EQ(c.VarOfVarName(s->VarName), id);
  }
  EXPECT_EQ(specs, 166);

  // Spot checks of names and catalogue codes; VarNames may hold spaces, dots, % and Norwegian
  // letters.
  const struct {
    int Id;
    const char* VarName;
    const char* NiceName;
    int FurstId;
  } named[] = {
      {1, "X_UNSPEC", "X-Unspec", 0},       {2, "FÆ_UNSPEC", "FÆ-Unspec", 0},
      {3, "DU_PROTE", "dU-Total protein", 250}, {5, "U_MICROALBUMIN", "U-Microalbumin", 269},
      {6, "U_ACR", "U-ACR alb/kreat ratio", 360}, {20, "INRVERDI", "INR-Verdi", 166},
      {21, "COAG UNSPEC", "Coag Unspec", 0},  {34, "CHOL", "S-Kolesterol", 47},
      {35, "LDL", "S-LDL-Kolesterol", 300}, {37, "HDL", "S-HDL-Kolesterol", 100},
      {44, "HBA1C", "B-HbA1c", 37},         {48, "CREAT", "S-Kreatinin", 48},
      {67, "ØSTROGENER IKA", "Østrogener IKA", 0}, {129, "S_P.AMYLASE", "S-P.Amylase", 0},
      {133, "FEV1%", "FEV1%", 0},           {138, "SMKCLAS", "Røykestatus (0-3)", 0},
      {151, "BPDRUG", "BPDRUG", 0},         {157, "PSA", "S-PSA", 232},
      {166, "FOOTPULSERIGHT", "FOOTPULSERIGHT", 0},
  };
  for (const auto& n : named) {
    EXPECT_EQ(c.VarName(n.Id), n.VarName) << n.Id;
    EXPECT_EQ(c.NiceName(n.Id), n.NiceName) << n.Id;
    EXPECT_EQ(c.Spec(n.Id)->FurstId, n.FurstId) << n.Id;
  }
  // Ids outside the dictionary give empty names rather than failing.
  EXPECT_EQ(c.NiceName(0), "");
  EXPECT_EQ(c.VarName(167), "");
  EXPECT_EQ(c.VarOfVarName(""), -1);
  EXPECT_EQ(c.VarOfVarName("nosuch"), -1);
}

TEST(LabClassificator, RangesUnitsAndValidity) {
  // Range and Unit are static and answer for any id: 0 and 167, which have no dictionary row,
  // still get a range and an empty unit.
  const struct {
    int Id;
    double Min, Max;
    const char* Unit;
  } cases[] = {
      {0, 0, 999999668224.0, ""}, {1, 0, 9999, ""},   {8, 140, 210, "cm"},      {10, 10, 50, "kg/m2"},
      {16, 40, 250, "1/min"},     {20, 0.1, 15, ""},  {34, 1.5, 20, "mmol/l"},  {44, 4, 20, "%"},
      {89, 2.01, 2.99, ""},       {141, 15, 45, "points"}, {156, 0, 1, ""},     {167, 0, 9999, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TLabClassificator::Range(c.Id).Min, c.Min) << c.Id;
    EXPECT_EQ(TLabClassificator::Range(c.Id).Max, c.Max) << c.Id;
    EXPECT_EQ(TLabClassificator::Unit(c.Id), c.Unit) << c.Id;
  }
  const TLabClassificator& lc = LabClassificator();
  // IsValid takes an id and a value and tests the range inclusively, 40 to 140 for id 15; the ids
  // 168 and -1 are never valid.
  EXPECT_FALSE(lc.IsValid(15, 141));
  EXPECT_TRUE(lc.IsValid(15, 140));
  EXPECT_TRUE(lc.IsValid(15, 40));
  EXPECT_FALSE(lc.IsValid(15, 39.99));
  EXPECT_TRUE(lc.IsValid(0, 1e11));
  EXPECT_FALSE(lc.IsValid(168, 1));
  EXPECT_FALSE(lc.IsValid(-1, 1));
}

TEST(LabClassificator, PlausibleBloodPressure) {
  const struct {
    double Sys, Dia;
    bool Plausible;
  } cases[] = {
      {120, 80, true},   {120, 100, true},  {119, 100, false}, {120, 101, false}, {250, 90, true},
      {251, 90, false},  {70, 40, true},    {69, 40, false},   {200, 40, true},   {201, 40, false},
      {180, 141, false}, {170, 140, true},  {110, 39, false},
  };
  // Boundary pairs one unit apart: 120/100 passes and 119/100 fails at a gap of 20, 200/40 passes
  // and 201/40 fails at a gap of 160, 70/40 passes and 69/40 fails, 170/140 passes and 180/141
  // fails.
  for (const auto& c : cases)
    EXPECT_EQ(TLabClassificator::IsPlausibleBP(c.Sys, c.Dia), c.Plausible) << c.Sys << "/" << c.Dia;
}

TEST(LabClassificator, GroupsInTheirOrder) {
  // GroupOf maps id ranges to group numbers; ids in no range, and ids past the dictionary such as
  // 200, give 0, named *. Group 10 has no name.
  const struct {
    int Id, Group;
  } cases[] = {{0, 0},   {2, 0},   {3, 1},   {7, 1},   {8, 3},   {12, 3},  {13, 2},  {15, 2},  {16, 3},
               {21, 0},  {22, 4},  {33, 4},  {34, 5},  {40, 5},  {41, 8},  {47, 8},  {48, 0},  {131, 6},
               {135, 6}, {136, 0}, {137, 7}, {140, 7}, {141, 9}, {142, 9}, {143, 0}, {167, 0}, {200, 0}};
  for (const auto& c : cases) EXPECT_EQ(TLabClassificator::GroupOf(c.Id), c.Group) << c.Id;
  EXPECT_EQ(TLabClassificator::GroupName(0), "*");
  EXPECT_EQ(TLabClassificator::GroupName(4), "HEMATOLOGY");
  EXPECT_EQ(TLabClassificator::GroupName(9), "INTERVIEW");
  EXPECT_EQ(TLabClassificator::GroupName(10), "");
}

// ---------------------------------------------------------------------------
// Caches, interest and statistics

TEST(LabClassificator, StartsWithEmptyCachesAndFullInterest) {
  // A new classifier restarts once while being built, so Restarts is 1, and the names classified
  // by its start-up check are dropped from the cache.
  TLabClassificator c;
  EXPECT_TRUE(c.Interest().IsFull());
  EXPECT_EQ(c.CachedKeyCount(), 0);
  EXPECT_TRUE(c.UnknownNames().empty());
  // The start-up check's names were classified, then forgotten.
  EXPECT_EQ(c.CachedVarOfName("P-KOL"), -1);
  EXPECT_EQ(c.Lookups(), 0);
  EXPECT_EQ(c.Hits(), 0);
  EXPECT_EQ(c.Restarts(), 1);
}

TEST(LabClassificator, FreshAndCachedLookupsCount) {
  TLogCapture log;
  TLabClassificator c;
  // MapsToLabTest stores the key with its variable and name and caches the name upper-cased; keys
  // are found without case as well.
  EXPECT_EQ(c.MapsToLabTest("K1", std::string_view("S-Kreatinin")), 48);
  EXPECT_EQ(c.VarOfKey("K1"), 48);
  EXPECT_EQ(c.VarOfKey("k1"), 48);
  EXPECT_EQ(c.NameOfKey("K1"), "S-Kreatinin");
  EXPECT_EQ(c.CachedVarOfName("S-KREATININ"), 48);
  EXPECT_EQ(c.Lookups(), 1);
  EXPECT_EQ(c.Hits(), 1);

  log.Clear();
  // Cached by name, whatever its case: no dictionary entry is asked again.
  EXPECT_EQ(c.VarOf("s-kreatinin"), 48);
  // No spec was asked, yet the lookup counts as both a lookup and a hit.
  EXPECT_EQ(log.Count("THqLabSpec.MapsTo"), 0);
  EXPECT_EQ(c.Lookups(), 2);
  EXPECT_EQ(c.Hits(), 2);
  EXPECT_EQ(c.VarOfKey("unknown key"), 0);
  EXPECT_EQ(c.NameOfKey("unknown key"), "");
}

TEST(LabClassificator, UnknownNameIsNotTriedAgainUntilTheInterestChanges) {
  TLogCapture log;
  TLabClassificator c;
  // Only ids 34 to 37 are of interest, so S-Kreatinin (48) gets 0 and is recorded as an unknown
  // name under its key.
  c.SetInterest(TVarSet{34, 35, 36, 37});
  EXPECT_EQ(c.MapsToLabTest("K7", std::string_view("S-Kreatinin")), 0);
  EXPECT_TRUE(c.IsUnknownName("S-Kreatinin"));
  EXPECT_THAT(c.UnknownNames(), ElementsAre("S-Kreatinin"));
  EXPECT_EQ(c.VarOfKey("K7"), 0);

  log.Clear();
  // The unknown list answers at once: a log line, no spec tried, and no hit.
  EXPECT_EQ(c.VarOf("S-Kreatinin"), 0);
  EXPECT_EQ(log.Count("TLabClassificator.MapsToLabTest: \"S-Kreatinin\" found on FUnknownNames"), 1);
  EXPECT_EQ(log.Count("THqLabSpec.MapsTo"), 0);
  EXPECT_EQ(c.Hits(), 0);

  // Changing the interest empties the unknown list, so the name is classified again and finds 48.
  c.SetInterest(TVarSet::All());
  EXPECT_FALSE(c.IsUnknownName("S-Kreatinin"));
  EXPECT_EQ(c.VarOf("S-Kreatinin"), 48);
}

TEST(LabClassificator, CachedNameKeepsItsVariableUnderANarrowerInterest) {
  TLabClassificator c;
  EXPECT_EQ(c.VarOf("S-Kreatinin"), 48);
  c.SetInterest(TVarSet{34});
  // The caller checks the interest; the cache answers what it knows.
  EXPECT_EQ(c.VarOf("S-Kreatinin"), 48);
  // A name not yet cached is classified under the new interest, so S-Natrium gets 0.
  EXPECT_EQ(c.VarOf("S-Natrium"), 0);
}

TEST(LabClassificator, NarrowInterestWarnsOnceAboutVariablesWithoutRange) {
  TLogCapture log;
  TLabClassificator c;
  EXPECT_EQ(log.Count("range not set"), 0);  // the full interest of the start
  // Warnings go to ids in the new interest that have no range of their own, 3 and 38 here.
  c.SetInterest(TVarSet{3, 8, 34, 38, 167});
  // 8 and 34 have ranges, 167 has no dictionary entry.
  EXPECT_THAT(log.With("range not set"),
              ElementsAre(HasSubstr("TLabClassificator.SetInterest: Interest, but range not set DU_PROTE ^r"),
                          HasSubstr("TLabClassificator.SetInterest: Interest, but range not set CHOLRATIO ^r")));
  EXPECT_EQ(c.RangeWarned(), (TVarSet{3, 38}));
  // Each id warns once over the classifier's life: only the new 39 adds a line, three in all.
  c.SetInterest(TVarSet{3, 38, 39});
  EXPECT_EQ(log.Count("range not set"), 3);
  EXPECT_EQ(log.Count("range not set S_LIP_SMALL_A ^r"), 1);
}

TEST(LabClassificator, SetMappingAndMapLabTest) {
  TLogCapture log;
  TLabClassificator c;
  // Variable 0 marks the name unknown and caches no key.
  c.SetMapping(0, "K0", "Kommentar");
  EXPECT_TRUE(c.IsUnknownName("Kommentar"));
  EXPECT_EQ(c.CachedKeyCount(), 0);
  EXPECT_EQ(c.Hits(), 0);

  // An id outside the dictionary is logged and ignored.
  c.SetMapping(200, "K200", "Out of range");
  EXPECT_EQ(log.Count("TLabClassificator.SetMapping:  failed on Out of range=200, "), 1);
  EXPECT_EQ(c.CachedKeyCount(), 0);

  // A name cached under one key gets its second key through MapLabTest.
  EXPECT_EQ(c.MapsToLabTest("K1", std::string_view("S-ALAT")), 121);
  // MapLabTest finds S-ALAT already cached by name and adds K2 to it; MatchedPerVar lists a
  // variable's keys in the order they came.
  EXPECT_EQ(c.MapLabTest("K2", "S-ALAT"), 121);
  EXPECT_EQ(c.VarOfKey("K2"), 121);
  EXPECT_THAT(c.MatchedPerVar(121), ElementsAre("K1", "K2"));
  // Every lookup was a success, none counted twice.
  EXPECT_EQ(c.Lookups(), 2);
  EXPECT_EQ(c.Hits(), 2);

  // Remapping a key moves it to the new variable's list.
  c.SetMapping(122, "K2", "S-ASAT");
  EXPECT_THAT(c.MatchedPerVar(121), ElementsAre("K1"));
  EXPECT_THAT(c.MatchedPerVar(122), ElementsAre("K2"));
  EXPECT_EQ(c.NameOfKey("K2"), "S-ASAT");
}

TEST(LabClassificator, MatchedNamesJoinsTheKeysOfTheSet) {
  TLabClassificator c;
  c.SetMapping(34, "KOL2", "Kolesterol");
  c.SetMapping(34, "KOL1", "S-Kolesterol");
  c.SetMapping(37, "HDL 1", "HDL");
  c.SetMapping(48, "KREA", "S-Kreatinin");
  // Keys are joined in variable order and sorted within a variable, KOL1 before KOL2 though set
  // later; a key holding a space is quoted.
  EXPECT_EQ(c.MatchedNames(TVarSet{34, 35, 36, 37}), "KOL1,KOL2,\"HDL 1\"");
  EXPECT_EQ(c.MatchedNames(TVarSet{35, 36}), "");
  EXPECT_EQ(c.MatchedNames(TVarSet::All()), "KOL1,KOL2,\"HDL 1\",KREA");
}

TEST(LabClassificator, RestartLogsTheSuccessRateFromTheSecondOn) {
  TLogCapture log;
  TLabClassificator c;
  // One hit and one miss give a rate of 1 of 2.
  c.VarOf("S-Kreatinin");
  c.VarOf("Kommentar");
  c.Restart();
  EXPECT_THAT(log.With("Successrate"), ElementsAre(HasSubstr("TLabClassificator.Restart: Successrate: 50,0% (1 of 2)")));
  EXPECT_EQ(c.Lookups(), 0);
  EXPECT_EQ(c.Hits(), 0);
  c.Restart();  // nothing looked up: nothing to tell
  EXPECT_EQ(log.Count("Successrate"), 1);
  // The constructor's restart plus the two made here.
  EXPECT_EQ(c.Restarts(), 3);
}

TEST(LabClassificator, NormalizeTrimsAndUpperCasesTheName) {
  TLabClassificator c;
  // With Normalize set, MapsToLabTest trims and upper-cases the caller's string in place and
  // stores that form as the key's name.
  c.Normalize = true;
  std::string name = "  s-kreatinin ";
  EXPECT_EQ(c.MapsToLabTest("K1", name), 48);
  EXPECT_EQ(name, "S-KREATININ");
  EXPECT_EQ(c.NameOfKey("K1"), "S-KREATININ");
  EXPECT_EQ(c.VarOf(" høyde"), 8);
  EXPECT_EQ(c.CachedVarOfName("HØYDE"), 8);

  c.Normalize = false;
  std::string kept = " S-Natrium";
  // Without it the caller's string is left as it was.
  c.MapsToLabTest("K2", kept);
  EXPECT_EQ(kept, " S-Natrium");
}

// The loaders replace the process-wide classifier when another EPR connects.
TEST(LabClassificator, ProcessWideInstanceCanBeRenewed) {
  TLabClassificator& first = LabClassificator();
  // Repeated calls give the same instance until it is renewed.
  EXPECT_EQ(&first, &LabClassificator());
  first.SetMapping(48, "K1", "S-Kreatinin");
  TLabClassificator& second = RenewLabClassificator();
  EXPECT_EQ(&second, &LabClassificator());
  // The renewed instance has no key mappings and full interest.
  EXPECT_EQ(second.VarOfKey("K1"), 0);
  EXPECT_TRUE(second.Interest().IsFull());
}

// ---------------------------------------------------------------------------
// Mapping file

TEST(LabMapFile, NameCarriesTheEprAndTheMappingVersion) {
  TScratchProgram folder;
  // The file sits in the Lookup folder under the program folder, named LABMAP- plus the EPR name,
  // with extension .037, matching the VerId column of the report.
  EXPECT_EQ(TLabClassificator::MapFileName("Tindra"), folder.Path() + "Lookup/LABMAP-Tindra.037");
  // Names that are empty, hold a path separator or a newline, or are .. give an empty file name.
  for (const char* bad : {"", "../Tindra", "a/b", "..", "x\ny"}) EXPECT_EQ(TLabClassificator::MapFileName(bad), "") << bad;
}

TEST(LabMapFile, SaveWritesMappingsAndReportAndLoadRestoresThem) {
  TScratchProgram folder;
  TLogCapture log;
  TLabClassificator c;
  c.SetInterest(TVarSet{34, 37, 48});
  EXPECT_EQ(c.MapLabTest("K1", "S-Kreatinin"), 48);
  EXPECT_EQ(c.MapLabTest("K2", "HDL-kolesterol"), 37);
  EXPECT_EQ(c.MapLabTest("K3", "Kommentar"), 0);
  EXPECT_EQ(c.MapLabTest("k4", "Kolesterol"), 34);
  c.SetMapping(167, "K5", "Reserved");  // never written

  // Only keys with a variable in the dictionary are written: K3 with 0 and K5 with 167 stay out.
  // Each line is key=name;VarName ending in CRLF; the report adds a header and is ordered by
  // rising variable id, 34, 37, 48.
  ASSERT_TRUE(c.SaveToFile("Tindra"));
  EXPECT_EQ(log.Count("TLabClassificator.SaveToFile: Start"), 1);
  EXPECT_EQ(ReadFile(folder.Path() + "Lookup/LABMAP-Tindra.037"),
            "K1=S-Kreatinin;CREAT\r\nK2=HDL-kolesterol;HDL\r\nk4=Kolesterol;CHOL\r\n");
  EXPECT_EQ(ReadFile(folder.Path() + "Lookup/LABMAP-Tindra.TXT"),
            "VerId\tEPRName\tLabName\tVarName\tNiceName\r\n"
            "37\tTindra\tk4\tCHOL\tS-Kolesterol\r\n"
            "37\tTindra\tK2\tHDL\tS-HDL-Kolesterol\r\n"
            "37\tTindra\tK1\tCREAT\tS-Kreatinin\r\n");

  TLabClassificator loaded;
  log.Clear();
  // Loading rebuilds the key and name caches: K4 finds k4 because keys ignore case, and the name
  // S-Kreatinin is cached.
  ASSERT_TRUE(loaded.LoadFromFile("Tindra"));
  EXPECT_EQ(log.Count("TLabClassificator.LoadFromFile: Start"), 1);
  EXPECT_EQ(log.Count("TLabClassificator.LoadFromFile: Loaded 3 labtests "), 1);
  EXPECT_EQ(loaded.VarOfKey("K1"), 48);
  EXPECT_EQ(loaded.NameOfKey("K2"), "HDL-kolesterol");
  EXPECT_EQ(loaded.VarOfKey("K4"), 34);
  EXPECT_EQ(loaded.VarOfKey("K5"), 0);
  EXPECT_EQ(loaded.CachedVarOfName("S-Kreatinin"), 48);
  // Loading is no lookup: the success rate starts from nothing.
  EXPECT_EQ(loaded.Hits(), 0);
}

TEST(LabMapFile, LoadSkipsBadLinesWithTheirRowNumbers) {
  TScratchProgram folder;
  folder.Write("Lookup/LABMAP-SystemX.037",
               "K1=S-Kreatinin;CREAT\r\n"
               "no separators\r\n"
               "K2=Something;NOSUCHVAR\r\n"
               "K3;S-Natrium=S_NA_ION\r\n"
               "\r\n"
               "K4=Name;with;semicolons;hdl\r\n"
               " K5 = S-Natrium ; s_na_ion \r\n"
               "K6=H\xF8yde;HT\r\n");  // Windows-1252 from an older installation
  TLogCapture log;
  TLabClassificator c;
  ASSERT_TRUE(c.LoadFromFile("SystemX"));
  // Rows 2 to 5 are refused: no separators, an unknown VarName, ; before =, and the empty line.
  EXPECT_THAT(log.With("Unmapped"),
              ElementsAre(HasSubstr("TLabClassificator.LoadFromFile: Unmapped at row 2: no separators ^y"),
                          HasSubstr("Unmapped at row 3: K2=Something;NOSUCHVAR ^y"),
                          HasSubstr("Unmapped at row 4: K3;S-Natrium=S_NA_ION ^y"),
                          HasSubstr("Unmapped at row 5:  ^y")));
  EXPECT_EQ(log.Count("Loaded 4 labtests "), 1);
  EXPECT_EQ(c.VarOfKey("K1"), 48);
  EXPECT_EQ(c.VarOfKey("K2"), 0);
  EXPECT_EQ(c.VarOfKey("K4"), 37);
  EXPECT_EQ(c.NameOfKey("K4"), "Name;with;semicolons");
  EXPECT_EQ(c.VarOfKey("K5"), 87);
  EXPECT_EQ(c.NameOfKey("K5"), "S-Natrium");
  // The single-byte line is read so that its name becomes Høyde.
  EXPECT_EQ(c.NameOfKey("K6"), "Høyde");
  EXPECT_EQ(c.VarOfKey("K6"), 8);
}

TEST(LabMapFile, MissingFileAndBadEprName) {
  TScratchProgram folder;
  TLogCapture log;
  TLabClassificator c;
  // A missing file gives false and logs its full path.
  EXPECT_FALSE(c.LoadFromFile("WinMed"));
  EXPECT_EQ(log.Count("TLabClassificator.LoadFromFile: File " + folder.Path() + "Lookup/LABMAP-WinMed.037" +
                      " not found"),
            1);

  c.SetMapping(48, "K1", "S-Kreatinin");
  // The EPR name is checked before any file access: both calls log the refusal, and no Lookup
  // folder is created.
  EXPECT_FALSE(c.SaveToFile("../../escape"));
  EXPECT_FALSE(c.LoadFromFile("../../escape"));
  EXPECT_EQ(log.Count("EPR name \"../../escape\" cannot be part of a file name"), 2);
  EXPECT_FALSE(fs::exists(folder.Path() + "Lookup"));
}

TEST(LabMapFile, SaveFailureIsLoggedAndReported) {
  TScratchProgram folder;
  // A plain file named Lookup blocks the folder, so saving fails inside SaveToFile; the exception
  // is caught, logged with its message and reported as false.
  folder.Write("Lookup", "a file where the folder should be");
  TLogCapture log;
  TLabClassificator c;
  c.SetMapping(48, "K1", "S-Kreatinin");
  EXPECT_FALSE(c.SaveToFile("Tindra"));
  EXPECT_EQ(log.Count("TLabClassificator.SaveToFile: failed with exception \""), 1);
  EXPECT_EQ(log.Count("\" ^y"), 1);
}

// ---------------------------------------------------------------------------
// TVarSet

TEST(VarSet, SetOperationsAndText) {
  // Ids run from 0 to 167. ToString collapses runs of three or more into a..b and lists shorter
  // runs singly, as 3,4 and 5,6 show; + joins, * intersects and - subtracts.
  const TVarSet a = TVarSet::Range(3, 6) + TVarSet{8, 10, 11, 12, 167};
  EXPECT_EQ(a.ToString(), "[3..6,8,10..12,167]");
  EXPECT_EQ(a.Count(), 9);
  EXPECT_TRUE(a.Contains(167));
  EXPECT_FALSE(a.Contains(168));
  EXPECT_FALSE(a.Contains(-1));

  const TVarSet b{5, 6, 7, 64, 128};
  EXPECT_EQ((a * b).ToString(), "[5,6]");
  EXPECT_EQ((a - b).ToString(), "[3,4,8,10..12,167]");
  EXPECT_EQ((b - a).ToString(), "[7,64,128]");
  EXPECT_TRUE(a.Intersects(b));
  EXPECT_FALSE((a - b).Intersects(b));

  TVarSet c;
  EXPECT_TRUE(c.Empty());
  c.Include(63);
  c.Include(64);
  c.Include(300);  // out of range: ignored
  c.Exclude(63);
  EXPECT_EQ(std::vector<int>(c.begin(), c.end()), std::vector<int>{64});
  // All holds all 168 ids; removing any one of them makes it no longer full.
  EXPECT_EQ(TVarSet::All().Count(), 168);
  EXPECT_TRUE(TVarSet::All().IsFull());
  EXPECT_FALSE((TVarSet::All() - TVarSet{0}).IsFull());
  EXPECT_EQ(TVarSet().ToString(), "[]");
}

}  // namespace
