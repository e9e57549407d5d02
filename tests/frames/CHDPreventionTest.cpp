/*
 * Tests TfrmSLV2003, a frame that evaluates a patient for heart-disease prevention and sends
 * messages identified by ids such as "CHD", "RISK" and "BP". A TFrameFixture supplies services and
 * collects the sent messages. Most tests build a TTestPatient, whose last entry argument is days
 * before testing::kNow, then call Evaluate and inspect messages by id. Some set fields on the
 * frame and call ComputeRisk or the settings methods directly. Table-driven cases attach their
 * `what` text to each failure.
 */
#include "frames/FrameSLV2003.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "general/HqShared.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Scratch.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

class CHDPreventionTest : public ::testing::Test {
 protected:
  // f is declared before chd, so its services exist when chd is constructed from them.
  testing::TFrameFixture f;
  TfrmSLV2003 chd{f.services};
  void SetUp() override { f.Wire(chd); }

  void Evaluate(const TTestPatient& p) {
    // Clearing first means each check sees only this evaluation's messages; tests that evaluate
    // several patients rely on it.
    f.Messages.clear();
    chd.Evaluate(p);
  }
  std::vector<std::string> Ids() const { return f.Ids(); }
  const TOrvexMessage* Find(const std::string& id) const { return f.Find(id); }
};

// Known to the practice for a year, with a known smoking status.
TTestPatient& Known(TTestPatient& p) {
  // The note is 365 days old, which passes the follow-up check, and the never-smoker entry is 300
  // days old.
  p.Note("Første konsultasjon.", 365).Lab(kVarSmokingStatus, ssNever, 300);
  return p;
}

// The age band runs from 30 inclusive to 80 exclusive: 29.9 and 80.0 stop after "CHD". A first
// note 10 days old adds "CHD.SHORTFOLLOWUP" instead of the guideline messages.
TEST_F(CHDPreventionTest, AgeBandAndFollowUpDecideWhetherTheGuidelineRuns) {
  const struct {
    const char* what;
    double age;
    bool known;  // first contact a year ago
    std::vector<std::string> ids;
  } cases[] = {
      {"below the band", 29.9, true, {"CHD"}},
      {"exactly the lowest age", 30.0, true, {"CHD", "RISK", "PRIORITY", "CHOLLDL", "BP"}},
      {"exactly the highest age (exclusive)", 80.0, true, {"CHD"}},
      {"first contact 10 days ago", 50, false, {"CHD", "CHD.SHORTFOLLOWUP"}},
  };
  for (const auto& c : cases) {
    TTestPatient p(1, c.age);
    if (c.known) Known(p);
    else p.Note("Ny pasient.", 10);
    Evaluate(p);
    EXPECT_EQ(Ids(), c.ids) << c.what;
    // Kind follows the count: a lone "CHD" is Exclude, and anything more, even the short follow-up
    // pair, makes it Include.
    EXPECT_EQ(f.Messages.front()->Kind, c.ids.size() == 1 ? TMessageKind::Exclude : TMessageKind::Include) << c.what;
  }
  // A record without entries has no follow-up at all.
  TTestPatient empty(2, 50);
  Evaluate(empty);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"CHD", "CHD.SHORTFOLLOWUP"}));
}

TEST_F(CHDPreventionTest, RiskLevelAndCategoryByThresholds) {
  const struct {
    const char* what;
    double age, framNow, scoreNow, fram60, score60;
    int level, category;
  } cases[] = {
      {"Framingham now 26% at 50: level 2, category 2 from the checks at 60", 50, 26, 1, 12, 2, 2, 2},
      {"Framingham now 40%: level 3, category 3 at once", 50, 40, 1, 45, 20, 3, 3},
      {"SCORE now 9% at 50: the checks at 60 still set category 2", 50, 5, 9, 10, 3, 2, 2},
      {"only Framingham at 60 above 25", 45, 5, 1, 30, 3, 2, 2},
      {"SCORE at 60 13% at 65: 13 >= 12", 65, 0, 0, 15, 13, 3, 3},
      {"nothing above: moderate when SCORE at 60 >= 4", 50, 5, 1, 8, 4, 1, 1},
      {"nothing above: low", 50, 5, 1, 8, 3, 1, 0},
      {"older than 74: not computed", 76, 50, 50, 50, 50, 0, 0},
  };
  for (const auto& c : cases) {
    // ESCGroup is set to 13 on each pass so that ComputeRisk runs. The two "nothing above" rows
    // differ only in a Score60 of 4 versus 3, which gives category 1 versus 0. Age 76 yields zeros
    // even with every value at 50.
    chd.ESCGroup = 13;
    chd.FraminghamNow = c.framNow;
    chd.ScoreNow = c.scoreNow;
    chd.Framingham60 = c.fram60;
    chd.Score60 = c.score60;
    chd.ComputeRisk(c.age);
    EXPECT_EQ(chd.RiskLevel, c.level) << c.what;
    EXPECT_EQ(chd.RiskCategory, c.category) << c.what;
  }
  // With ESCGroup 0 no risk level is given.
  chd.ESCGroup = 0;
  chd.ComputeRisk(50);
  EXPECT_EQ(chd.RiskLevel, 0);
}

// Without a treatment reason the systolic limits grow with age. At 45, 150 reaches 45 + 105 for
// level 2 and 165 reaches 45 + 115 for level 3, while at 70, 150 stays below 175 and gives level
// 1. With K86 the goal is 140/90: 145 gives level 1, 150 level 2, and 160 or a diastolic of 100
// give level 3.
TEST_F(CHDPreventionTest, BloodPressureWithAndWithoutATreatmentReason) {
  const struct {
    const char* what;
    double age;
    bool hypertension;  // gives a treatment reason
    int systolic, diastolic;  // 0: none recorded
    int level;
    TMessageKind kind;
    const char* header;
  } cases[] = {
      {"150/85 at 45, no reason: 150 >= 45 + 105", 45, false, 150, 85, 2, TMessageKind::RiskMedium,
       "Forhøyet blodtrykk"},
      {"165/85 at 45, no reason: 165 >= 45 + 115", 45, false, 165, 85, 3, TMessageKind::RiskHigh, "Forhøyet blodtrykk"},
      {"130/106, no reason", 45, false, 130, 106, 3, TMessageKind::RiskHigh, "Forhøyet blodtrykk"},
      {"130/100, no reason", 45, false, 130, 100, 2, TMessageKind::RiskMedium, "Forhøyet blodtrykk"},
      {"150/85 at 70, no reason: below 175", 70, false, 150, 85, 1, TMessageKind::RiskLow, "Forhøyet blodtrykk"},
      {"138/88, no reason", 45, false, 138, 88, 0, TMessageKind::DataFound, "Blodtrykket er sjekket"},
      {"none, no reason, over 40", 45, false, 0, 0, 2, TMessageKind::DataMissing, "Blodtrykk mangler?"},
      {"none, no reason, 35", 35, false, 0, 0, 1, TMessageKind::DataMissing, "Blodtrykk mangler?"},
      {"145/85 with a reason: under 140 + 10", 50, true, 145, 85, 1, TMessageKind::GoalNotReached,
       "Blodtrykksmål ikke nådd"},
      {"150/85 with a reason", 50, true, 150, 85, 2, TMessageKind::GoalNotReached, "Blodtrykksmål ikke nådd"},
      {"160/85 with a reason: 140 + 20", 50, true, 160, 85, 3, TMessageKind::GoalNotReached,
       "Blodtrykksmål ikke nådd"},
      {"135/100 with a reason: 90 + 10", 50, true, 135, 100, 3, TMessageKind::GoalNotReached,
       "Blodtrykksmål ikke nådd"},
      {"130/80 with a reason", 50, true, 130, 80, 1, TMessageKind::GoalReached, "God blodtrykkskontroll"},
      {"none with a reason", 50, true, 0, 0, 3, TMessageKind::DataMissing, "Blodtrykk mangler?"},
  };
  for (const auto& c : cases) {
    TTestPatient p(1, c.age);
    Known(p);
    p.Lab(kVarCholesterol, 4.5).Lab(kVarHdl, 1.6);
    if (c.hypertension) p.Dx("K86", dsICPC);
    // The pressure is 20 days old, matching the kNow - 20 date expected in the body.
    if (c.systolic > 0) p.BP(c.systolic, c.diastolic, 20);
    Evaluate(p);
    const TOrvexMessage* m = Find("BP");
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->Level, c.level) << c.what;
    EXPECT_EQ(m->Kind, c.kind) << c.what;
    EXPECT_EQ(m->Header, c.header) << c.what;
    if (c.systolic > 0) {
      EXPECT_NE(m->Body.find(Format("Siste blodtrykk var <b>%d/%d</b> mmHg, målt den <b>%s</b>. ",
                                    {c.systolic, c.diastolic, DateToStr(testing::kNow - 20)})),
                std::string::npos)
          << m->Body;
      // A recorded pressure must leave exactly two evidence values.
      EXPECT_EQ(m->Evidence.Values.size(), 2u) << c.what;
    }
    if (c.hypertension && c.systolic > 0) {
      EXPECT_NE(m->Body.find("(Hypertensjonsdiagnose)"), std::string::npos) << c.what;
    }
  }
}

// The patient has diabetes (T90) and K76. With the diabetes module active, three
// "CHD.SKIPDIABETES" Delegate messages replace lipids, pressure and ASA advice. Otherwise those
// messages appear, and the lipid text names secondary prevention group 1.
TEST_F(CHDPreventionTest, DiabeticsAreLeftToAnActiveDiabetesModule) {
  for (bool active : {true, false}) {
    f.services.DiabetesModuleActive = active;
    TTestPatient p(2, 60);
    Known(p);
    p.Dx("T90", dsICPC, 2000).Dx("K76", dsICPC, 500).BP(150, 85, 20).Lab(kVarCholesterol, 6.0).Lab(kVarLdl, 4.0);
    Evaluate(p);
    const auto delegated = f.With("CHD.SKIPDIABETES");
    if (active) {
      EXPECT_EQ(delegated.size(), 3u);  // lipids, pressure, secondary prevention
      EXPECT_EQ(Find("CHOLLDL"), nullptr);
      EXPECT_EQ(Find("BP"), nullptr);
      EXPECT_EQ(Find("ASA"), nullptr);
      EXPECT_EQ(delegated[0]->Kind, TMessageKind::Delegate);
    } else {
      EXPECT_TRUE(delegated.empty());
      ASSERT_NE(Find("CHOLLDL"), nullptr);
      EXPECT_NE(Find("CHOLLDL")->Body.find("(Gruppe 1: Sekundærprofylakse)"), std::string::npos);
      EXPECT_NE(Find("BP"), nullptr);
      EXPECT_NE(Find("ASA"), nullptr);
    }
  }
}

// K76 skips the risk calculation and places the patient in group 1. The beta-blocker already
// prescribed 30 days ago is reported as found, while ASA and a statin are advised.
TEST_F(CHDPreventionTest, EstablishedDiseaseGetsSecondaryPreventionInsteadOfARisk) {
  TTestPatient p(1, 62);
  Known(p);
  p.Dx("K76", dsICPC, 500).Drug("C07AB02", "Selo-Zok", 30).BP(128, 78, 20);
  Evaluate(p);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"CHD", "RISK", "PRIORITY", "CHOL", "BP", "ASA", "BETABLOCKER", "STATIN"}));
  EXPECT_EQ(Find("RISK")->Header, "Risikoberegning utelatt");
  EXPECT_EQ(Find("PRIORITY")->Header, "Prioriteringsgruppe 1");
  EXPECT_EQ(Find("ASA")->Kind, TMessageKind::DrugGive);
  EXPECT_EQ(Find("BETABLOCKER")->Kind, TMessageKind::DrugFound);
  EXPECT_EQ(Find("STATIN")->Kind, TMessageKind::DrugGive);
  // Stroke alone: no ASA or beta-blocker advice, the statin still.
  TTestPatient stroke(1, 62, "1002");
  Known(stroke);
  stroke.Dx("K90", dsICPC, 500);
  // The second patient has only stroke (K90): the ASA advice is absent but the statin advice
  // remains.
  Evaluate(stroke);
  EXPECT_EQ(Find("ASA"), nullptr);
  EXPECT_NE(Find("STATIN"), nullptr);
}

// Missing cholesterol, HDL and smoking are replaced by 6,00, 1,00 and 0, printed with decimal
// commas; the measured systolic 135 is used. The body must contain no "{", and the message level
// must match the frame's RiskLevel.
TEST_F(CHDPreventionTest, RiskMessageStatesItsBasis) {
  // A 50-year-old man with only his pressure recorded: everything else substituted.
  TTestPatient p(1, 50);
  p.Note("Første konsultasjon.", 365).BP(135, 85, 20);
  Evaluate(p);
  const TOrvexMessage* risk = Find("RISK");
  ASSERT_NE(risk, nullptr);
  EXPECT_NE(risk->Body.find(" <b>CHOL, HDL og SMKCLAS</b> manglet, og standardverdi(er) ble brukt. "),
            std::string::npos)
      << risk->Body;
  EXPECT_NE(risk->Body.find("BasisLast STD-CHOL=6,00 STD-HDL=1,00 SBP=135 STD-Smoker=0&nbsp;Framingham (Nå="),
            std::string::npos)
      << risk->Body;
  EXPECT_EQ(risk->Body.find("{"), std::string::npos);
  EXPECT_FALSE(risk->Evidence.Comparisons.empty());
  EXPECT_EQ(risk->Level, chd.RiskLevel);

  // Unknown sex: the sex message instead of the risk, the rest goes on.
  TTestPatient unknown(0, 50, "1003");
  Known(unknown);
  Evaluate(unknown);
  EXPECT_NE(Find("SEX.MISSING"), nullptr);
  EXPECT_EQ(Find("RISK"), nullptr);
  EXPECT_NE(Find("PRIORITY"), nullptr);
}

TEST_F(CHDPreventionTest, PriorityTextNamesTheValueThatPlacedThePatient) {
  TTestPatient p(2, 55);
  Known(p);
  // The older 190/100 exceeds 180/110 and places the patient in group 2b.1 even though the latest
  // reading is 140/85. The body names that highest reading and its date, 400 days back.
  p.BP(190, 100, 400).BP(140, 85, 20);
  Evaluate(p);
  const TOrvexMessage* m = Find("PRIORITY");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Header, "Prioriteringsgruppe 2b.1");
  EXPECT_EQ(m->Body, "Pasienten er vurdert basert på tilhørighet til denne gruppen: <b>Blodtrykk over 180/110</b>. "
                     "Det er tilstrekkelig at én verdi overstiger grenseverdiene for å havne i gruppen. "
                     "Høyeste måling <b>190/100</b> mmHg den <b>" +
                         DateToStr(testing::kNow - 400) + "</b>. ");
}

TEST_F(CHDPreventionTest, SkipPrimaryJudgesOnlyDiseaseAndDiabetes) {
  // With SkipPrimary a patient without disease gets only "CHD" and "CHD.SKIPPRIMARY", while K76
  // still leads to full secondary advice.
  chd.SkipPrimary = true;
  TTestPatient healthy(1, 50);
  Known(healthy);
  Evaluate(healthy);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"CHD", "CHD.SKIPPRIMARY"}));
  TTestPatient sick(1, 50, "1002");
  Known(sick);
  sick.Dx("K76", dsICPC);
  Evaluate(sick);
  EXPECT_EQ(Find("CHD.SKIPPRIMARY"), nullptr);
  EXPECT_NE(Find("STATIN"), nullptr);
}

TEST_F(CHDPreventionTest, KidneyFunctionFromWeightAndCreatinine) {
  // GFR messages appear only with GFR on. A weight 800 days old gives DataOld, and no weight gives
  // DataMissing. Creatinine 150 and 300 lower the estimates to levels 2 and 3, as the trailing
  // comments' numbers show.
  chd.GFR = true;
  const struct {
    double weight, weightDaysAgo, creatinine;
    int level;
    TMessageKind kind;
    const char* header;
  } cases[] = {
      {80, 100, 80, 1, TMessageKind::DataFound, "GFR er normal"},        // 98 and 62 ml/min
      {80, 800, 80, 1, TMessageKind::DataOld, "Normal GFR, men gamle data"},
      {80, 100, 150, 2, TMessageKind::RiskMedium, "Redusert nyrefunksjon"},  // 52 and 44
      {80, 100, 300, 3, TMessageKind::RiskHigh, "Mulig nyresvikt"},          // 26 and 20
      {-1, 0, 80, 0, TMessageKind::DataMissing, "Beregning av GFR ikke mulig"},
  };
  for (const auto& c : cases) {
    TTestPatient p(1, 60);
    Known(p);
    if (c.weight > 0) p.Lab(kVarWeight, c.weight, c.weightDaysAgo);
    p.Lab(kVarCreatinine, c.creatinine, 100);
    Evaluate(p);
    const TOrvexMessage* m = Find("GFR");
    ASSERT_NE(m, nullptr) << c.creatinine;
    EXPECT_EQ(m->Level, c.level) << c.creatinine << "/" << c.weightDaysAgo;
    EXPECT_EQ(m->Kind, c.kind) << c.creatinine << "/" << c.weightDaysAgo;
    EXPECT_EQ(m->Header, c.header);
  }
  // After the loop Messages hold the last, weightless case, so the body explains the missing
  // weight.
  EXPECT_EQ(f.Messages[1]->Body, "Ingen opplysninger om vekt. ");
}

TEST_F(CHDPreventionTest, AnErrorInTheRulesBecomesOneExceptionMessage) {
  // "K7(" has an unclosed group, so matching the CHD pattern fails during evaluation.
  f.abstraction.CodePattern[dkCHD][dsICPC] = "K7(";
  TTestPatient p(1, 50);
  Known(p);
  p.Dx("K76", dsICPC);
  EXPECT_NO_THROW(Evaluate(p));
  ASSERT_GE(f.Messages.size(), 2u);
  // Messages sent before the failure stay in place, and the error is reported as one final "CHD"
  // Exception message instead of escaping Evaluate.
  EXPECT_EQ(f.Messages.front()->Kind, TMessageKind::Include);  // what was sent stays
  EXPECT_EQ(f.Messages.back()->Id, "CHD");
  EXPECT_EQ(f.Messages.back()->Kind, TMessageKind::Exception);
}

TEST_F(CHDPreventionTest, SettingsRoundTripThroughTheUserFile) {
  // Loading before any settings store is attached only logs and keeps defaults.
  chd.LoadUserSettings();  // no settings store file open: logged, defaults kept
  testing::TScratchProgram program("frames-chd");
  THqSettings settings;
  f.services.Settings = &settings;
  chd.SaveUserSettings();
  // Saving with a store but no selected user logs "Not possible" exactly once.
  EXPECT_EQ(f.log.Count("TfrmSLV2003.SaveUserSettings: Not possible ^r"), 1);
  settings.SelectUser("Per");
  chd.MinAge = 40;
  chd.ScoreHigh = 10;
  chd.SkipPrimary = true;
  chd.GFR = true;
  chd.SetScheme(3);
  chd.SetHigherBPGoals(true);
  chd.SaveUserSettings();

  // A second fixture and frame share the same THqSettings, so loading proves the values went
  // through the store. MaxAge and Kx4LastRun were never changed and keep their defaults, while the
  // scheme and age-adjusted goals land in the new services' Goals.
  testing::TFrameFixture other;
  other.services.Settings = &settings;
  TfrmSLV2003 loaded(other.services);
  loaded.LoadUserSettings();
  EXPECT_EQ(loaded.MinAge, 40);
  EXPECT_EQ(loaded.MaxAge, 80);
  EXPECT_EQ(loaded.ScoreHigh, 10);
  EXPECT_TRUE(loaded.SkipPrimary);
  EXPECT_TRUE(loaded.GFR);
  EXPECT_EQ(other.services.Goals.Scheme(), 3);
  EXPECT_TRUE(other.services.Goals.AgeAdjustedBP);
  EXPECT_DOUBLE_EQ(loaded.Kx4LastRun, EncodeDate(2000, 1, 1));
}

TEST_F(CHDPreventionTest, SelfTestEvaluatesItsSeries) {
  EXPECT_NO_THROW(chd.SelfTest());
  // 3 + 3 + 3 ages and 2 + 2, a man and a woman each; every evaluation opens with "CHD".
  EXPECT_EQ(f.With("CHD").size(), 26u);
  // No message from the whole series may be an Exception.
  for (const auto& m : f.Messages) EXPECT_NE(m->Kind, TMessageKind::Exception) << m->Id << ": " << m->Body;
}

}  // namespace
}  // namespace orvex
