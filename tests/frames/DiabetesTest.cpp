/*
 * Tests the TfrmNSAM2005 diabetes frame by building patients, evaluating them and checking the
 * messages it sends. Each test builds a TTestPatient by chaining notes, diagnoses, labs, drugs and
 * blood pressures, each placed a number of days in the past. It then calls the fixture's Evaluate,
 * which clears the collected messages before delegating to the frame. The sent messages are looked
 * up by id and checked for level, kind, header, body fragments and evidence. Most tests are case
 * tables covering the entry gate and each sub-rule, then quotations, error handling, user settings
 * and the module status the CHD frame TfrmSLV2003 reads.
 */
#include "frames/FrameNSAM2005.h"

#include <gtest/gtest.h>

#include <functional>

#include "frames/FrameSLV2003.h"
#include "general/HqShared.h"
#include "general/IniFiles.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Scratch.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

// One frame instance is shared by every evaluation within a test, so each test may evaluate
// several patients in turn.
class DiabetesTest : public ::testing::Test {
 protected:
  // Supplies the services, the text table and the collected messages that every test reads.
  testing::TFrameFixture f;
  // Declared after f on purpose: members are built in declaration order, so f.services already
  // exists when the frame is constructed from it.
  TfrmNSAM2005 dm{f.services};
  void SetUp() override {
    // Wiring happens once per test before any evaluation; the tests then read the frame's output
    // only through f.Messages.
    f.Wire(dm);
    // The %.0f placeholder rounds a reduction to a whole percent, which is why the cholesterol,
    // triglyceride and weight cases match fragments such as "reduksjon på ca. 13 %".
    f.texts["MSG.GOAL.REDUCE"] = "En reduksjon på ca. %.0f %% trengs.";
  }

  // Clearing first matters because dm is reused: without it, Find would return a message left over
  // from an earlier patient in the same test.
  void Evaluate(const TTestPatient& p) {
    f.Messages.clear();
    dm.Evaluate(p);
  }
  std::vector<std::string> Ids() const { return f.Ids(); }
  const TOrvexMessage* Find(const std::string& id) const { return f.Find(id); }
};

// A type 2 diabetic known to the practice for years, a non-smoker.
TTestPatient& Diabetic(TTestPatient& p) {
  // Third arguments are days before now: first note 2000 days ago gives long follow-up, the ICPC
  // T90 diagnosis 1500 days ago makes the patient diabetic, and the smoking status is 300 days
  // old; returning p lets calls chain, as in Evaluate(Diabetic(d1)).
  p.Note("Første konsultasjon.", 2000).Dx("T90", dsICPC, 1500).Lab(kVarSmokingStatus, ssNever, 300);
  return p;
}

// A null message yields false, so EXPECT_TRUE(Has(...)) reports a missing message as a failure
// instead of dereferencing null.
bool Has(const TOrvexMessage* m, const std::string& text) {
  return m && m->Body.find(text) != std::string::npos;
}

// Expected level, kind and header of one message; the case tables embed it as a brace-initialised
// field.
struct TExpect {
  int Level;
  TMessageKind Kind;
  const char* Header;
};

// ASSERT_NE only returns from this helper, not from the calling test, so a missing message fails
// the case and the loop goes on to the next one.
void Check(const TOrvexMessage* m, const TExpect& e, const std::string& what) {
  ASSERT_NE(m, nullptr) << what;
  EXPECT_EQ(m->Level, e.Level) << what << ": " << m->Header;
  EXPECT_EQ(m->Kind, e.Kind) << what << ": " << m->Header;
  EXPECT_EQ(m->Header, e.Header) << what;
  // Every checked message must carry at least one comparison in its evidence, not only a header
  // and body.
  EXPECT_FALSE(m->Evidence.Comparisons.empty()) << what << ": no comparison behind the message";
}

// ------------------------------------------------------------------ who is judged

TEST_F(DiabetesTest, AgeFollowUpPregnancyAndDiabetesDecideWhetherTheGuidelineRuns) {
  using TBuild = std::function<void(TTestPatient&)>;
  // Diabetic returns a reference, so it is wrapped to fit the void-returning TBuild used by the
  // other builders in the table.
  const TBuild diabetic = [](TTestPatient& p) { Diabetic(p); };
  // A sex of 0 means unknown and an age of 0 an unknown date of birth; stops tells whether the
  // gate message is the only one sent.
  const struct {
    const char* what;
    int sex;
    double age;
    TBuild build;
    int level;
    TMessageKind kind;
    const char* id;
    const char* header;
    bool stops;
  } cases[] = {
      {"17.9 years", 1, 17.9, diabetic, 0, TMessageKind::Exclude, "NSAM2005_DIABETES", "For ung pasient", true},
      {"exactly 90", 1, 90.0, diabetic, 0, TMessageKind::Exclude, "NSAM2005_DIABETES", "For gammel pasient", true},
      {"unknown date of birth counts as too old", 1, 0, diabetic, 0, TMessageKind::Exclude, "NSAM2005_DIABETES",
       "For gammel pasient", true},
      {"exactly 18", 1, 18.0, diabetic, 0, TMessageKind::Include, "NSAM2005_DIABETES", "Diabetes", false},
      {"89.9", 2, 89.9, diabetic, 0, TMessageKind::Include, "NSAM2005_DIABETES", "Diabetes", false},
      {"first contact 20 days ago", 1, 50, [](TTestPatient& p) { p.Note("Ny.", 20).Dx("T90", dsICPC, 20); }, 0,
       TMessageKind::Exclude, "NSAM2005_DIABETES.SHORTFOLLOWUP", "Kort oppfølgningstid", true},
      {"empty record", 1, 50, [](TTestPatient&) {}, 0, TMessageKind::Exclude, "NSAM2005_DIABETES.SHORTFOLLOWUP",
       "Kort oppfølgningstid", true},
      {"pregnant within 12 months", 2, 30, [](TTestPatient& p) { Diabetic(p).Dx("W78", dsICPC, 100); }, 1,
       TMessageKind::Exclude, "NSAM2005_DIABETES", "Regelsettet er ikke anvendt", true},
      {"pregnancy 400 days ago", 2, 30, [](TTestPatient& p) { Diabetic(p).Dx("W78", dsICPC, 400); }, 0,
       TMessageKind::Include, "NSAM2005_DIABETES", "Diabetes", false},
      {"not diabetic", 1, 50, [](TTestPatient& p) { p.Note("Kontroll.", 900); }, 0, TMessageKind::Exclude,
       "NSAM2005_DIABETES", "Regelsettet er ikke anvendt", true},
      {"diabetic, sex unknown", 0, 50, diabetic, 0, TMessageKind::Include, "NSAM2005_DIABETES", "Diabetes", false},
  };
  // The boundaries are pinned in pairs: 17.9 is excluded and 18.0 included, 89.9 included and 90.0
  // excluded; a pregnancy 100 days ago blocks the guideline while one 400 days ago does not.
  for (const auto& c : cases) {
    TTestPatient patient(c.sex, c.age);
    c.build(patient);
    EXPECT_NO_THROW(Evaluate(patient)) << c.what;
    // Asserted before dereferencing front(), since an empty list would otherwise make the next
    // line undefined.
    ASSERT_FALSE(f.Messages.empty()) << c.what;
    // The gate message is expected first, whatever the outcome, so its id, level, kind and header
    // are read from front().
    const TOrvexMessage& m = *f.Messages.front();
    EXPECT_EQ(m.Id, c.id) << c.what;
    EXPECT_EQ(m.Level, c.level) << c.what;
    EXPECT_EQ(m.Kind, c.kind) << c.what;
    EXPECT_EQ(m.Header, c.header) << c.what;
    EXPECT_FALSE(m.Evidence.Empty()) << c.what;
    // Excluded patients get exactly one message; included ones get the gate message plus the
    // sub-rule messages.
    EXPECT_EQ(f.Messages.size() == 1, c.stops) << c.what;
    // No case may turn into an Exception message, even the empty record or an unknown birth date.
    for (const auto& each : f.Messages) EXPECT_NE(each->Kind, TMessageKind::Exception) << c.what << ": " << each->Body;
  }
}

TEST_F(DiabetesTest, OnlyTheRulesSwitchedOnAndTheAgeAllowsRun) {
  TTestPatient p(1, 50);
  Diabetic(p);
  Evaluate(p);
  // The expected order after the gate message is the order the sub-rules send their messages for a
  // 50-year-old with every switch on.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"NSAM2005_DIABETES", "MICROALB", "ACE", "ASA", "FOOTEXAM", "EYEEXAM",
                                             "BMI", "CHOLRATIO", "TRIG", "BP", "HBA1C"}));
  // From 65 no weight, from 80 no lipids.
  TTestPatient d1(1, 70);
  Evaluate(Diabetic(d1));
  EXPECT_EQ(Find("BMI"), nullptr);
  EXPECT_NE(Find("CHOLRATIO"), nullptr);
  TTestPatient d2(1, 82);
  Evaluate(Diabetic(d2));
  EXPECT_EQ(Find("CHOLRATIO"), nullptr);
  EXPECT_EQ(Find("TRIG"), nullptr);
  EXPECT_NE(Find("HBA1C"), nullptr);

  // Every sub-rule switch is turned off; EvalWaist is left on, and the gate message is still sent
  // on its own.
  dm.EvalMicral = dm.EvalACE = dm.EvalASA = dm.EvalFootEye = dm.EvalWeight = dm.EvalChol = dm.EvalTG = dm.EvalBP =
      dm.EvalHbA1c = false;
  Evaluate(p);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"NSAM2005_DIABETES"}));
}

// ------------------------------------------------------------------ HbA1c

TEST_F(DiabetesTest, HbA1cAgainstItsGoalByAge) {
  // Goals by age per the cases: 7.0 up to and including 70, 7.5 at 71 and 9.0 at 80. The reduction
  // p is (value - goal) / value * 100, e.g. (8.3 - 7.0) / 8.3 = 15.7.
  const struct {
    const char* what;
    double age, value, daysAgo;
    TExpect expect;
    const char* text;  // a key part of the body
  } cases[] = {
      {"8.0 at 60: p = 12.5, a 12% reduction (ties to even)", 60, 8.0, 10,
       {2, TMessageKind::GoalNotReached, "Revurder antidiabetisk behandling"}, "vil kreve en 12% reduksjon"},
      {"8.3 at 60: p = 15.7", 60, 8.3, 10, {3, TMessageKind::GoalNotReached, "Revurder antidiabetisk behandling"},
       "HbA1c mål på 7,0% er <b>ikke nådd</b>"},
      {"7.35 at 60: p = 4.8", 60, 7.35, 10, {1, TMessageKind::GoalNotReached, "Revurder antidiabetisk behandling"},
       "vil kreve en 5% reduksjon"},
      {"7.0 at 60: the goal itself", 60, 7.0, 10, {1, TMessageKind::GoalReached, "God glykemisk kontroll"},
       "Målet på <b>7,0</b>% er nådd"},
      {"7.0 at 71: goal 7.5", 71, 7.0, 10, {1, TMessageKind::GoalReached, "God glykemisk kontroll"},
       "Målet på <b>7,5</b>% er nådd"},
      {"7.0 at 71, 200 days old", 71, 7.0, 200, {2, TMessageKind::DataOld, "Vurder å ta ny HbA1c"},
       "Siste måling er over 7 måneder gammel. "},
      {"7.0 at 71, 250 days old", 71, 7.0, 250, {3, TMessageKind::DataOld, "Vurder å ta ny HbA1c"},
       "tilfredsstillende (<b>7,0%</b>"},
      {"7.0 at 71, 121 days old", 71, 7.0, 121, {1, TMessageKind::GoalReached, "God glykemisk kontroll"}, "nådd"},
      {"exactly 70: goal 7.0", 70, 7.3, 10, {1, TMessageKind::GoalNotReached, "Revurder antidiabetisk behandling"},
       "HbA1c mål på 7,0%"},
      {"8.9 at 80: goal 9.0", 80, 8.9, 10, {1, TMessageKind::GoalReached, "God glykemisk kontroll"},
       "Målet på <b>9,0</b>% er nådd"},
      {"none", 60, -1, 0, {2, TMessageKind::DataMissing, "Mangler HbA1c-verdi (?)"},
       "Orvex fant ingen informasjon om HbA1c"},
      {"implausible 75", 60, 75, 10, {2, TMessageKind::DataMissing, "Mangler HbA1c-verdi (?)"}, "ingen informasjon"},
  };
  // Levels follow p: 4.8 gives level 1, 12.5 level 2 and 15.7 level 3; a reached goal turns
  // DataOld at 200 days (level 2) and 250 days (level 3) but not at 121.
  for (const auto& c : cases) {
    TTestPatient p(1, c.age);
  Diabetic(p);
    // A value of -1 adds no lab at all, which must give the same DataMissing message as the
    // implausible 75.
    if (c.value > 0) p.Lab(kVarHbA1c, c.value, c.daysAgo);
    Evaluate(p);
    const TOrvexMessage* m = Find("HBA1C");
    Check(m, c.expect, c.what);
    EXPECT_TRUE(Has(m, c.text)) << c.what << ": " << (m ? m->Body : "");
    // The graph link appears only for plausible measured values, that is above 0 and below 20, so
    // neither the missing case nor 75 shows it.
    EXPECT_EQ(Has(m, "<a href=\"REPORT|1001|NSAM2005_DIABETES\\PatientHbA1c.xhtml\">Vis blodsukker og HbA1c "
                     "grafisk</a>"),
              c.value > 0 && c.value < 20)
        << c.what;
  }
}

TEST_F(DiabetesTest, TheTreatmentTextComesFromTheModulesFolder) {
  {
    // The scratch program lives only inside these braces, so the later one starts without the
    // treatment file.
    testing::TScratchProgram program("dm-treatment");
    program.Write("NSAM2005_DIABETES/Treatment.htm", "<p>Metformin først.</p>");
    TTestPatient p(1, 60);
  Diabetic(p);
    // 9.0 at age 60 is well above the 7.0 goal, so the HbA1c message includes the treatment text
    // read from the module folder.
    p.Lab(kVarHbA1c, 9.0);
    Evaluate(p);
    EXPECT_TRUE(Has(Find("HBA1C"), "<p>Metformin først.</p>"));
  }
  // Missing: the error text stands in the message instead.
  testing::TScratchProgram empty("dm-treatment-missing");
  // TreatmentText is static and reads by name; with no file it returns the error text rather than
  // throwing.
  EXPECT_NE(TfrmNSAM2005::TreatmentText("Treatment").find("Kan ikke lese behandlingsteksten"), std::string::npos);
}

// ------------------------------------------------------------------ blood pressure

TEST_F(DiabetesTest, BloodPressureByDrugsAgeAndTheAgeOfTheMeasurement) {
  // Systolic 0 means no measurement; on antihypertensive drugs the goal is 135/85, and a diastolic
  // over 85 alone misses it.
  const struct {
    const char* what;
    double age;
    bool onDrugs;
    int systolic, diastolic;  // 0: none
    double daysAgo;
    TExpect expect;
    const char* text;
  } cases[] = {
      {"150/80 on drugs: grade 2", 60, true, 150, 80, 10,
       {2, TMessageKind::GoalNotReached, "Blodtrykksmål ikke nådd"}, "Blodtrykksmålet på 135/85mmHg er <b>ikke nådd</b>"},
      {"151/80 on drugs: grade 3", 60, true, 151, 80, 10, {3, TMessageKind::GoalNotReached, "Blodtrykksmål ikke nådd"},
       "får eller har fått blodtrykksmedisin"},
      {"135/86 on drugs: grade 2", 60, true, 135, 86, 10, {2, TMessageKind::GoalNotReached, "Blodtrykksmål ikke nådd"},
       "ikke nådd"},
      {"135/85 on drugs: reached, re-measure every quarter", 60, true, 135, 85, 10,
       {1, TMessageKind::GoalReached, "God blodtrykkskontroll"}, "ny måling hver <b>3. måned</b>"},
      {"135/85 on drugs, 100 days old", 60, true, 135, 85, 100, {2, TMessageKind::DataOld, "Sjekk blodtrykk på nytt"},
       "Blodtrykket er ikke målt på <b>3 måneder</b>"},
      {"151/80 on drugs, 100 days old: the level stays", 60, true, 151, 80, 100,
       {3, TMessageKind::DataOld, "Blodtrykksmål ikke nådd"}, "bør måles på nytt"},
      {"no drugs, 141/80", 60, false, 141, 80, 10, {2, TMessageKind::RiskLow, "Mulig ubehandlet hypertensjon"},
       "Vurder om pasienten skal ha blodtrykksbehandling."},
      {"no drugs, 140/96", 60, false, 140, 96, 10, {3, TMessageKind::RiskMedium, "Mulig ubehandlet hypertensjon"},
       "ikke bruker blodtrykksmedisin"},
      {"no drugs, 140/90", 60, false, 140, 90, 10, {1, TMessageKind::DataFound, "Ingen hypertensjon"},
       "Siste blodtrykk var <b>140/90</b> mmHg"},
      {"no drugs at 35, 120/70 seven months ago: 182.6 + 70 days, three quarters", 35, false, 120, 70, 213,
       {1, TMessageKind::DataFound, "Ingen hypertensjon"}, "ny måling hver <b>9. måned</b>"},
      {"no drugs at 35, 130/70 seven months ago", 35, false, 130, 70, 213,
       {2, TMessageKind::DataOld, "Sjekk blodtrykk på nytt"}, "ikke målt på <b>7 måneder</b>"},
      {"82 years, 170/90", 82, false, 170, 90, 10, {2, TMessageKind::DataFound, "Blodtrykk overstiger 170/100"},
       "vurder antiypertensiv behandling basert på slagrisiko"},
      {"82 years, 160/110", 82, false, 160, 110, 10, {3, TMessageKind::DataFound, "Blodtrykk overstiger 170/100"},
       "over 170/100"},
      {"82 years, 169/99", 82, false, 169, 99, 10,
       {1, TMessageKind::DataFound, "Person over 80 med BT under 170/100"}, "ikke vurdert i detalj"},
      {"none at 30", 30, false, 0, 0, 0, {3, TMessageKind::DataMissing, "Sjekk blodtrykk"}, "\"BT 120/80\""},
      {"none at 20", 20, false, 0, 0, 0, {2, TMessageKind::DataMissing, "Sjekk blodtrykk"}, "blodtrykksmålinger"},
  };
  // Without drugs 141/80 is a low risk (level 2), a diastolic of 96 a medium risk (level 3), and
  // 140/90 counts as no hypertension; from 82 the limit is 170/100.
  for (const auto& c : cases) {
    // Sex is 2 here, so these cases run the sub-rule for a woman.
    TTestPatient p(2, c.age);
  Diabetic(p);
    // An ATC C08CA02 prescription 60 days ago is what marks the patient as on blood pressure
    // drugs.
    if (c.onDrugs) p.Drug("C08CA02", "Plendil", 60);
    // The re-measurement interval depends on age and value: quarterly on drugs, so 100 days is
    // old, while at 35 a normal 120/70 is still fine after 213 days.
    if (c.systolic > 0) p.BP(c.systolic, c.diastolic, c.daysAgo);
    Evaluate(p);
    const TOrvexMessage* m = Find("BP");
    Check(m, c.expect, c.what);
    EXPECT_TRUE(Has(m, c.text)) << c.what << ": " << (m ? m->Body : "");
  }
}

TEST_F(DiabetesTest, QuotationsComeLastAndNotesGoBeforeThem) {
  // With quotations on, guideline excerpts are appended to the message bodies.
  dm.IncludeQuotes = true;
  TTestPatient p(1, 60);
  Diabetic(p);
  p.Drug("C08CA02", "Plendil", 60).BP(150, 80, 100);
  Evaluate(p);
  const TOrvexMessage* m = Find("BP");
  ASSERT_NE(m, nullptr);
  // kQuotationStart marks where the quotation begins; the note about a new measurement and the
  // reminder must come before it and the quoted target after it.
  const std::size_t quote = m->Body.find(kQuotationStart);
  ASSERT_NE(quote, std::string::npos);
  EXPECT_LT(m->Body.find("bør måles på nytt"), quote);
  EXPECT_LT(m->Body.find("Orvex minner om ny måling"), quote);
  EXPECT_NE(m->Body.find("Behandlingsmål for blodtrykk 135/85 mmHg", quote), std::string::npos);
  // The statin indication does not hang on its quotation.
  TTestPatient established(1, 60, "2002");
  // ICPC K76 marks established heart disease; with total 5.0 and HDL 1.0 the ratio is 5.0, high
  // enough for a statin message whose body must still carry its main recommendation.
  Diabetic(established).Dx("K76", dsICPC, 500).Lab(kVarCholesterol, 5.0).Lab(kVarHdl, 1.0);
  Evaluate(established);
  EXPECT_TRUE(Has(Find("STATIN"), "Hovedanbefaling sekundærprevensjon"));
  dm.IncludeQuotes = false;
  Evaluate(p);
  // With quotations off, no table appears in the body, as the quotation is rendered as one.
  EXPECT_EQ(Find("BP")->Body.find("<table"), std::string::npos);
}

// ------------------------------------------------------------------ lipids

TEST_F(DiabetesTest, CholesterolByDyslipidaemiaEstablishedDiseaseAndTreatment) {
  // -1 adds no lab; a Level of -1 means no CHOLRATIO message is expected and STATIN must give the
  // drug instead; trigJudged says whether a TRIG message is sent.
  const struct {
    const char* what;
    double age;
    bool established, statin, smoker;
    double chol, hdl, ldl, trig;  // -1: none
    double cholDaysAgo;
    TExpect expect;  // Level -1: no cholesterol message
    const char* text;
    bool trigJudged;
  } cases[] = {
      {"normal lipids and triglycerides", 50, false, false, false, 5.0, 1.5, 3.0, 1.2, 30,
       {1, TMessageKind::RiskLow, "Ingen dyslipdemi"}, "Orvex har utelatt å vurdere triglyserider i detalj. ", false},
      {"normal lipids, no triglycerides", 50, false, false, false, 5.0, 1.5, 3.0, -1, 30,
       {1, TMessageKind::RiskLow, "Kolesterol/HDL-ratio er fin"}, "i verste fall vært rundt <b>3,3</b>", true},
      {"no lipids", 50, false, false, false, -1, -1, -1, -1, 30,
       {2, TMessageKind::DataMissing, "Ta en lipidstatus (helst fastende)"}, "mangler i journalen", true},
      {"no lipids, low triglycerides", 50, false, false, false, -1, -1, -1, 1.5, 30,
       {2, TMessageKind::DataMissing, "Ta en lipidstatus (helst fastende)"}, "utelatt å vurdere triglyserider", false},
      {"established, ratio 5, no statin: statin advice only", 60, true, false, false, 5.0, 1.0, 3.0, 1.5, 30,
       {-1, TMessageKind::Undefined, ""}, "", false},
      {"established, ratio 5 on a statin: 30% from 3.5", 60, true, true, false, 5.0, 1.0, 3.0, 1.5, 30,
       {3, TMessageKind::GoalNotReached, "Kolesterol/HDL-ratio er for høy"}, "Siste TC/HDL ratio er 5,0", true},
      {"established, ratio 3.6 on a statin: 2.8%", 60, true, true, false, 3.6, 1.0, 2.0, 1.5, 30,
       {1, TMessageKind::GoalNotReached, "Kolesterol/HDL-ratio er for høy"}, "reduksjon på ca. 3 %", true},
      {"established, ratio 4 on a statin: 12.5%", 60, true, true, false, 4.0, 1.0, 2.0, 1.5, 30,
       {2, TMessageKind::GoalNotReached, "Kolesterol/HDL-ratio er for høy"}, "reduksjon på ca. 13 %", true},
      {"established, ratio 3 on a statin: reached", 60, true, true, false, 3.0, 1.0, 2.0, 1.5, 30,
       {1, TMessageKind::GoalReached, "Kolesterol/HDL-ratio er fin"},
       "Pasienten har fått lipidsenkende behandling som anbefalt. Sist gitt i form av <b>Simvastatin", true},
      {"established, ratio 3 on a statin, cholesterol 800 days old", 60, true, true, false, 3.0, 1.0, 2.0, 1.5, 800,
       {2, TMessageKind::DataOld, "Gjenta lipidstatus (helst fastende)"}, "noe gammel", true},
      {"established, ratio 3 without a statin, cholesterol 2000 days old", 60, true, false, false, 3.0, 1.0, 2.0, 1.5,
       2000, {2, TMessageKind::DataOld, "Gjenta lipidstatus (helst fastende)"}, "Siste kolesterolverdi er noe gammel",
       true},
      {"established on a statin without HDL: no goal claimed", 60, true, true, false, 5.0, -1, 3.0, 1.5, 30,
       {2, TMessageKind::DataMissing, "Ta en lipidstatus (helst fastende)"}, "mangler i journalen", true},
      {"dyslipidaemia (LDL 6.2), ratio 3.9, no factors: not indicated", 40, false, false, false, 5.5, 1.4, 6.2, 1.5,
       30, {1, TMessageKind::DrugNotNeeded, "Lipidsenkende behandling trolig ikke indisert"},
       "Ved prematur familiær koronarsykdom", true},
  };
  // On a statin with established disease the ratio goal is 3.5: ratio 3.6 gives level 1, ratio 4.0
  // level 2 and ratio 5.0 level 3, while 3.0 is reached.
  for (const auto& c : cases) {
    TTestPatient p(1, c.age);
  Diabetic(p);
    if (c.established) p.Dx("K76", dsICPC, 500);
    if (c.statin) p.Drug("C10AA01", "Simvastatin", 60);
    // Cholesterol, HDL and LDL share one age; 800 or 2000 days makes the lipid status old, even
    // when the ratio goal is met.
    if (c.chol > 0) p.Lab(kVarCholesterol, c.chol, c.cholDaysAgo);
    if (c.hdl > 0) p.Lab(kVarHdl, c.hdl, c.cholDaysAgo);
    if (c.ldl > 0) p.Lab(kVarLdl, c.ldl, c.cholDaysAgo);
    // Triglycerides are always 30 days old, so only their presence and value decide whether the
    // TRIG rule is skipped.
    if (c.trig > 0) p.Lab(kVarTriglycerides, c.trig, 30);
    Evaluate(p);
    const TOrvexMessage* m = Find("CHOLRATIO");
    // A negative level selects the branch where the statin advice replaces the cholesterol message
    // entirely.
    if (c.expect.Level < 0) {
      EXPECT_EQ(m, nullptr) << c.what;
      ASSERT_NE(Find("STATIN"), nullptr) << c.what;
      EXPECT_EQ(Find("STATIN")->Kind, TMessageKind::DrugGive) << c.what;
    } else {
      Check(m, c.expect, c.what);
      EXPECT_TRUE(Has(m, c.text)) << c.what << ": " << (m ? m->Body : "");
    }
    // Normal lipids together with triglycerides make the cholesterol message cover them, so no
    // TRIG message is sent in those cases.
    EXPECT_EQ(Find("TRIG") != nullptr, c.trigJudged) << c.what;
  }
}

TEST_F(DiabetesTest, ExtraRiskFactorsGiveAStatinIndication) {
  // Highest total 8.5: dyslipidaemia; last ratio 8.5 / 1.7 = 5 > 4; a smoker with hypertension.
  TTestPatient p(1, 55);
  Diabetic(p);
  // Current smoking 20 days ago and ICPC K86 hypertension 300 days ago supply two of the three
  // extra factors listed in the message.
  p.Lab(kVarSmokingStatus, ssCurrent, 20).Dx("K86", dsICPC, 300).Lab(kVarCholesterol, 8.5).Lab(kVarHdl, 1.7);
  Evaluate(p);
  const TOrvexMessage* statin = Find("STATIN");
  ASSERT_NE(statin, nullptr);
  EXPECT_EQ(statin->Kind, TMessageKind::DrugGive);
  EXPECT_TRUE(Has(statin, "Siste TC/HDL ratio er 5,0"));
  EXPECT_TRUE(Has(statin, "Det foreligger ekstra risikofaktorer: <ul>"));
  // The factors are listed in this order: smoking, dyslipidaemia, hypertension.
  EXPECT_TRUE(Has(statin, "<li>røyking <li>betydelig&nbsp;dyslipidemi <li>hypertensjon "));
  // A statin indication replaces the cholesterol ratio message, as in the established case without
  // a statin.
  EXPECT_EQ(Find("CHOLRATIO"), nullptr);
  EXPECT_EQ(f.services.UKPDS.CholesterolSource, 1);  // the highest value stays the source
  // The same without any extra factor and a ratio of 4 or less: no indication.
  TTestPatient q(1, 55, "2002");
  Diabetic(q);
  q.Lab(kVarCholesterol, 8.0).Lab(kVarHdl, 2.0);
  Evaluate(q);
  EXPECT_EQ(Find("STATIN"), nullptr);
  // 8.0 / 2.0 gives a ratio of exactly 4, which is not above the threshold, so the patient gets
  // the not-indicated message.
  Check(Find("CHOLRATIO"), {1, TMessageKind::DrugNotNeeded, "Lipidsenkende behandling trolig ikke indisert"}, "q");
}

TEST_F(DiabetesTest, TriglyceridesAgainstTwoWithAnIntervalByTheValue) {
  // The goal is 2.0: 3.0 is (3.0 - 2.0) / 3.0 = 33% too high; the interval grows as the value
  // falls, from 9 months at 3.0 to 12 at 2.0 and 18 at 1.0.
  const struct {
    const char* what;
    double value, daysAgo;
    TExpect expect;
    const char* text;
  } cases[] = {
      {"3.0: 33% too high, every 9 months", 3.0, 30, {2, TMessageKind::GoalNotReached, "Triglyseridnivå for høyt"},
       "reduksjon på ca. 33 %"},
      {"3.0 measured 300 days ago", 3.0, 300, {2, TMessageKind::DataOld, "Sjekk triglyseridene på nytt"},
       "ny måling hver <b>9. måned</b>"},
      {"1.8: reached, ideally under 1.7", 1.8, 30, {1, TMessageKind::GoalReached, "Triglyseridnivået er bra"},
       "Ideelt bør fastende verdier være under 1,7 mmol/l. "},
      {"2.0: reached, every year", 2.0, 30, {1, TMessageKind::GoalReached, "Triglyseridnivået er bra"},
       "hver <b>12. måned</b>"},
      {"1.0: every 18 months", 1.0, 400, {1, TMessageKind::GoalReached, "Triglyseridnivået er bra"},
       "hver <b>18. måned</b>"},
  };
  for (const auto& c : cases) {
    // No lipids otherwise: the cholesterol rule does not skip them (values at or above 1.7).
    TTestPatient p(1, 50);
  Diabetic(p);
    p.Lab(kVarTriglycerides, c.value, c.daysAgo);
    // Only the 1.0 case adds a total of 6.0 with HDL 0.8, a ratio of 7.5, plus a statin, so the
    // cholesterol rule leaves TRIG to be judged.
    if (c.value < 1.7) p.Lab(kVarCholesterol, 6.0).Lab(kVarHdl, 0.8);  // dyslipidaemia: treated by its rule
    if (c.value < 1.7) p.Drug("C10AA01", "Simvastatin", 60);
    Evaluate(p);
    const TOrvexMessage* m = Find("TRIG");
    Check(m, c.expect, c.what);
    EXPECT_TRUE(Has(m, c.text)) << c.what << ": " << (m ? m->Body : "");
  }
  // A diabetic with no triglyceride lab at all gets the fasting-triglyceride request.
  TTestPatient d3(1, 50);
  Evaluate(Diabetic(d3));
  Check(Find("TRIG"), {2, TMessageKind::DataMissing, "Sjekk fastende triglyserider"}, "none");
}

// ------------------------------------------------------------------ weight

TEST_F(DiabetesTest, WeightAndWaist) {
  // -1 adds nothing; height and weight are given together and are newer (50 days) than the BMI
  // (100 days).
  const struct {
    const char* what;
    double bmi, height, weight, waist;  // -1: none
    TExpect expect;
    const char* text;
  } cases[] = {
      {"BMI 32 and a waist", 32, -1, -1, 104, {2, TMessageKind::GoalNotReached,
                                              "Gjenta råd om fysisk aktivitet og kosthold"},
       "Midjemålet er <b>104 cm</b>"},
      {"BMI 27 and a waist", 27, -1, -1, 94, {1, TMessageKind::GoalNotReached,
                                             "Gjenta råd om fysisk aktivitet og kosthold"},
       "reduksjon på ca. 8 %"},
      {"BMI 27 without a waist", 27, -1, -1, -1,
       {2, TMessageKind::DataMissing, "Gjenta råd om fysisk aktivitet og kosthold.  Registrer midjemål!"},
       "skriv f.eks. <b>midje = 102</b>"},
      {"BMI 22 and a waist", 22, -1, -1, 80, {1, TMessageKind::GoalReached, "BMI kontrollert"},
       "Siste BMI = <b>22,0 kg/<sup>2</sup></b>"},
      {"BMI 22 without a waist", 22, -1, -1, -1, {1, TMessageKind::GoalReached, "BMI kontrollert"},
       "Det ble ikke funnet informasjon om midjemål"},
      {"newer weight and height: 90 kg / 1.80 m = 27.8", 22, 180, 90, 100,
       {1, TMessageKind::GoalNotReached, "Gjenta råd om fysisk aktivitet og kosthold"}, "<b>27,8</b>"},
      {"nothing", -1, -1, -1, -1,
       {2, TMessageKind::DataMissing, "Registrer høyde og vekt (pluss midjemål ved overvekt)"}, "\"BMI=28\""},
  };
  // In the newer-measurement case, 90 / 1.80² = 27.8 replaces the older BMI of 22 and moves the
  // message from reached to not reached.
  for (const auto& c : cases) {
    TTestPatient p(1, 50);
  Diabetic(p);
    if (c.bmi > 0) p.Lab(kVarBmi, c.bmi, 100);
    if (c.height > 0) p.Lab(kVarHeight, c.height, 50).Lab(kVarWeight, c.weight, 50);
    if (c.waist > 0) p.Lab(kVarWaist, c.waist, 100);
    Evaluate(p);
    const TOrvexMessage* m = Find("BMI");
    Check(m, c.expect, c.what);
    EXPECT_TRUE(Has(m, c.text)) << c.what << ": " << (m ? m->Body : "");
    // Each case, including the one with nothing recorded, must list evidence values.
    EXPECT_FALSE(m && m->Evidence.Values.empty()) << c.what;
  }
}

// ------------------------------------------------------------------ drugs

TEST_F(DiabetesTest, AceInhibitorByEstablishedDiseaseHypertensionAndMicroalbuminuria) {
  // A null drug prescribes nothing; ATC C09CA01 is an angiotensin II antagonist and C09AA05 an ACE
  // inhibitor.
  const struct {
    const char* what;
    bool established, hypertension, microalbuminuria;
    const char* drug;  // ATC code or nullptr
    TExpect expect;
  } cases[] = {
      {"nothing", false, false, false, nullptr, {0, TMessageKind::DrugNotNeeded, "ACE-hemmer ikke indisert"}},
      {"hypertension alone", false, true, false, nullptr,
       {0, TMessageKind::DrugNotNeeded, "ACE-hemmer ikke indisert"}},
      {"hypertension and microalbuminuria", false, true, true, nullptr,
       {2, TMessageKind::DrugGive, "Vurder ACE-hemmer/AII-antagonist"}},
      {"both, on an antagonist", false, true, true, "C09CA01",
       {1, TMessageKind::DrugFound, "Har fått ACE-hemmer/AII-antagonist"}},
      {"established, on an antagonist only", true, false, false, "C09CA01",
       {2, TMessageKind::DrugGive, "Vurder ACE-hemmer"}},
      {"established, on an ACE inhibitor", true, false, false, "C09AA05",
       {1, TMessageKind::DrugFound, "Har fått ACE-hemmer"}},
  };
  // Hypertension needs microalbuminuria to indicate the drug; established disease asks for an ACE
  // inhibitor proper, so an antagonist alone still gives DrugGive.
  for (const auto& c : cases) {
    TTestPatient p(1, 60);
  Diabetic(p);
    if (c.established) p.Dx("K76", dsICPC, 500);
    if (c.hypertension) p.Dx("K86", dsICPC, 500);
    // Every case has a urine albumin/creatinine lab 100 days ago; 6.0 counts as microalbuminuria
    // and 1.0 does not.
    p.Lab(kVarUAcr, c.microalbuminuria ? 6.0 : 1.0, 100);
    if (c.drug) p.Drug(c.drug, "Legemiddel", 60);
    Evaluate(p);
    Check(Find("ACE"), c.expect, c.what);
  }
}

TEST_F(DiabetesTest, AsaByEstablishedDiseaseOrExtraRiskFactors) {
  TTestPatient plain(1, 45);
  Diabetic(plain);
  // A 45-year-old with total 4.5 and HDL 1.5 has no extra factor, and no beta blocker message
  // appears without established disease.
  plain.Lab(kVarCholesterol, 4.5).Lab(kVarHdl, 1.5);
  Evaluate(plain);
  Check(Find("ASA"), {0, TMessageKind::DrugNotNeeded, "Acetylsalicylsyre ikke indisert"}, "no factor");
  EXPECT_EQ(Find("BETABLOCKER"), nullptr);

  TTestPatient factors(1, 45, "2002");
  Diabetic(factors);
  // Hypertension plus current smoking gives level 3, and both factors are named in the reason
  // text.
  factors.Dx("K86", dsICPC, 300).Lab(kVarSmokingStatus, ssCurrent, 10);
  Evaluate(factors);
  const TOrvexMessage* m = Find("ASA");
  Check(m, {3, TMessageKind::DrugGive, "Vurder å gi acetylsalicylsyre"}, "hypertension and smoking");
  EXPECT_TRUE(Has(m, "(på grunn av diabetes og hypertensjon og røyking)  hvis det ikke er kontraindikasjoner"))
      << m->Body;

  // Over 50 with no lipids and an unknown smoking status: both asked about.
  TTestPatient unknown(1, 55, "2003");
  // Built like Diabetic but without a smoking status, so smoking is unknown; with no lipids
  // either, both factors appear with a question mark.
  unknown.Note("Første konsultasjon.", 2000).Dx("T90", dsICPC, 1500);
  Evaluate(unknown);
  EXPECT_TRUE(Has(Find("ASA"), "på grunn av diabetes og dyslipidemi? og røyking?"));

  TTestPatient established(1, 60, "2004");
  Diabetic(established);
  // ATC B01AC06 counts as antithrombotic treatment; established disease also triggers the beta
  // blocker advice at level 3.
  established.Dx("K76", dsICPC, 500).Drug("B01AC06", "Albyl-E", 30);
  Evaluate(established);
  Check(Find("ASA"), {1, TMessageKind::DrugFound, "Antitrombotisk behandling gitt"}, "established, on ASA");
  Check(Find("BETABLOCKER"), {3, TMessageKind::DrugGive, "Vurder å gi betablokker"}, "established");
}

TEST_F(DiabetesTest, FootAndEyeExaminationsFromNotes) {
  TTestPatient p(1, 60);
  Diabetic(p);
  // The foot note is 100 days old and counts as found; the eye note is 600 days old and counts as
  // old, with the matched keyword highlighted in the body.
  p.Note("Fotundersøkelse: monofilament 10/10, fotpulser palpable.", 100).Note("Øyebunn: ingen retinopati.", 600);
  Evaluate(p);
  Check(Find("FOOTEXAM"), {1, TMessageKind::DataFound, "HEADER.FOOTEXAM.DataFound"}, "foot");
  Check(Find("EYEEXAM"), {2, TMessageKind::DataOld, "HEADER.EYEEXAM.DataOld"}, "eye");
  EXPECT_TRUE(Has(Find("EYEEXAM"), "background-color: yellow\">Øyebunn</span>")) << Find("EYEEXAM")->Body;
  TTestPatient d4(1, 60, "2002");
  Evaluate(Diabetic(d4));
  // Without any note the foot examination is reported missing.
  Check(Find("FOOTEXAM"), {2, TMessageKind::DataMissing, "HEADER.FOOTEXAM.DataMissing"}, "no note");
}

// ------------------------------------------------------------------ evidence, errors, settings

TEST_F(DiabetesTest, EveryMessageSaysWhyItFired) {
  // A patient built to make nearly every sub-rule fire, with established disease, hypertension,
  // drugs and all labs.
  TTestPatient p(2, 62);
  Diabetic(p);
  p.Dx("K76", dsICPC, 500).Dx("K86", dsICPC, 500).Drug("C08CA02", "Plendil", 60).BP(150, 90, 30);
  p.Lab(kVarHbA1c, 8.1).Lab(kVarCholesterol, 6.0).Lab(kVarHdl, 1.0).Lab(kVarTriglycerides, 2.5).Lab(kVarBmi, 31);
  p.Lab(kVarUAcr, 5.0).Note("Fotundersøkelse u.a.", 50);
  Evaluate(p);
  // At least ten messages must come out, and every one of them must list both values and
  // comparisons.
  EXPECT_GE(f.Messages.size(), 10u);
  for (const auto& m : f.Messages) {
    EXPECT_FALSE(m->Evidence.Values.empty()) << m->Id << " " << m->Header;
    EXPECT_FALSE(m->Evidence.Comparisons.empty()) << m->Id << " " << m->Header;
    EXPECT_NE(m->Kind, TMessageKind::Exception) << m->Body;
  }
  const auto& hba1c = Find("HBA1C")->Evidence;
  ASSERT_FALSE(hba1c.Values.empty());
  EXPECT_EQ(hba1c.Values.front().Variable, kVarHbA1c);
  EXPECT_DOUBLE_EQ(hba1c.Values.front().Value, 8.1);
  // At 62 the HbA1c goal is 7.0, and the first evidence value is the 8.1 lab itself.
  EXPECT_DOUBLE_EQ(hba1c.Comparisons.front().Goal, 7.0);
}

TEST_F(DiabetesTest, AnErrorInTheRulesBecomesOneExceptionMessage) {
  TTestPatient p(1, 60);
  Diabetic(p);
  p.Dx("K76", dsICPC, 500);
  // The CHD code pattern gets an unclosed group, so evaluation fails partway once it tries to
  // match the K76 diagnosis.
  f.abstraction.CodePattern[dkCHD][dsICPC] = "K7(";
  EXPECT_NO_THROW(Evaluate(p));
  ASSERT_GE(f.Messages.size(), 2u);
  // Messages sent before the failure remain; the error is added as one final Exception message
  // under the gate id.
  EXPECT_EQ(f.Messages.front()->Kind, TMessageKind::Include);  // what was sent stays
  EXPECT_EQ(f.Messages.back()->Id, "NSAM2005_DIABETES");
  EXPECT_EQ(f.Messages.back()->Level, 1);
  EXPECT_EQ(f.Messages.back()->Header, "Diabetes");
  EXPECT_EQ(f.Messages.back()->Kind, TMessageKind::Exception);
}

TEST_F(DiabetesTest, SwitchesRoundTripThroughTheUserFile) {
  // With no user settings available, loading logs exactly one failure instead of throwing.
  dm.LoadUserSettings();
  EXPECT_EQ(f.log.Count("TfrmNSAM2005.LoadUserSettingsFailed  ^r"), 1);
  testing::TScratchProgram program("frames-dm");
  THqSettings settings;
  f.services.Settings = &settings;
  // Saving before any user is selected logs one failure as well.
  dm.SaveUserSettings();
  EXPECT_EQ(f.log.Count("TfrmNSAM2005.SaveUserSettingsFailed  ^r"), 1);
  settings.SelectUser("Per");
  dm.EvalWaist = false;
  dm.EvalTG = false;
  dm.IncludeQuotes = true;
  dm.SaveUserSettings();
  // The switches are stored in the NSAM2005_DIABETES section under keys such as TG and QuoteNSAM;
  // the defaults passed to ReadBool are the opposite of the expected values.
  EXPECT_FALSE(settings.UserIni->ReadBool("NSAM2005_DIABETES", "TG", true));
  EXPECT_TRUE(settings.UserIni->ReadBool("NSAM2005_DIABETES", "QuoteNSAM", false));

  testing::TFrameFixture other;
  other.services.Settings = &settings;
  // A second frame on fresh services but the same settings reads back the saved switches;
  // EvalHbA1c was not changed, so it stays on.
  TfrmNSAM2005 loaded(other.services);
  loaded.LoadUserSettings();
  EXPECT_FALSE(loaded.EvalWaist);
  EXPECT_FALSE(loaded.EvalTG);
  EXPECT_TRUE(loaded.IncludeQuotes);
  EXPECT_TRUE(loaded.EvalHbA1c);
}

TEST_F(DiabetesTest, ItsStatusIsTheDiabetesModuleActiveFlag) {
  {
    testing::TScratchProgram program("dm-absent");
    TfrmNSAM2005 absent(f.services);
    f.services.DiabetesModuleActive = true;
    // Without the module's Treatment.htm the frame reports not installed, even though the flag was
    // set beforehand.
    EXPECT_EQ(absent.GetStatus(), msNotInstalled);
    // Asking an uninstalled module to become active clears the shared flag instead of setting it.
    absent.SetStatus(msActive);
    EXPECT_FALSE(f.services.DiabetesModuleActive);
  }
  testing::TScratchProgram program("dm-present");
  program.Write("NSAM2005_DIABETES/Treatment.htm", "x");
  TfrmNSAM2005 present(f.services);
  // Constructing the frame with the file present already sets the shared flag, before any
  // SetStatus call.
  EXPECT_EQ(present.GetStatus(), msActive);
  EXPECT_TRUE(f.services.DiabetesModuleActive);
  present.SetStatus(msSwitchedOff);
  EXPECT_FALSE(f.services.DiabetesModuleActive);
  present.SetStatus(msActive);
  EXPECT_TRUE(f.services.DiabetesModuleActive);

  // The CHD module then leaves the diabetic's lipids and pressure to it.
  TfrmSLV2003 chd(f.services);
  // The CHD frame reads the same services, so the diabetes module flag set above applies to it.
  f.Wire(chd);
  TTestPatient p(1, 60);
  Diabetic(p);
  f.Messages.clear();
  chd.Evaluate(p);
  // With the diabetes module active, the CHD frame sends two skip messages for a diabetic, handing
  // over lipids and blood pressure.
  EXPECT_EQ(f.With("CHD.SKIPDIABETES").size(), 2u);
}

}  // namespace
}  // namespace orvex
