/*
 * Tests the shared behaviour of frame modules through a TfrmBaseCHD wired to a TFrameFixture. The
 * areas covered are the free helpers for alert levels and interval rounding, module status, user
 * settings and message creation. They also include the checks for sex, documentation notes, goals
 * and goal pairs, drug classes, ASA and microalbumin, plus bad records and the synthetic test
 * series. Each fixture test first calls Evaluate with a patient, because the checks read the
 * patient set there. It then calls one check and reads what reached f.Messages through OnMessage.
 * Texts come from the fixture's map, and a key with no entry comes back as itself plus a space,
 * which explains the header keys and doubled spaces in the expected bodies.
 */
#include "frames/FrameBase.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frames/FrameBaseCHD.h"
#include "general/HqShared.h"
#include "general/IniFiles.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Scratch.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

// Levels stay within 0 to 3: raising 3 or 4 gives 3, lowering 0 gives 0, and lowering 4 gives 0
// rather than 3.
TEST(LevelTest, RaiseAndLowerMoveOneStep) {
  const int raised[] = {1, 2, 3, 3, 3};
  const int lowered[] = {0, 0, 1, 2, 0};
  for (int level = 0; level <= 4; ++level) {
    EXPECT_EQ(RaiseLevel(level), raised[level]) << level;
    EXPECT_EQ(LowerLevel(level), lowered[level]) << level;
  }
}

TEST(IntervalTest, RoundsByLength) {
  const struct {
    double days, expected;
  } cases[] = {{30, 30.4375},     {121.75, 121.75},   {100, 91.3125},     {273.9375, 273.9375},
               {365.25, 365.25},  {400, 365.25},      {547.875, 547.875}, {730.5, 730.5},
               {800, 730.5},      {1826.25, 1826.25}, {0, 0}};
  // Lengths snap to year fractions: 100 falls to 91.3125 (365.25 / 4), 400 to 365.25 and 800 to
  // 730.5, while 30 rises to 30.4375 (365.25 / 12). Lengths already on a step, and 0, come back as
  // given.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundInterval(c.days), c.expected) << c.days;
}

class FrameBaseTest : public ::testing::Test {
 protected:
  testing::TFrameFixture f;
  // The name "CHD" becomes both the ModuleName of each message and the settings section that check
  // boxes are written to.
  TfrmBaseCHD module{f.services, "CHD"};
  // Wire sets OnMessage to collect into f.Messages and clears Pause before each test.
  void SetUp() override { f.Wire(module); }
  void Evaluate(const TTestPatient& p) { module.Evaluate(p); }
  // Expects exactly one message with that id and returns the first. When there is none it returns
  // a static empty message, so the caller's checks fail instead of dereferencing a missing
  // pointer.
  const TOrvexMessage& Only(const std::string& id) {
    auto found = f.With(id);
    EXPECT_EQ(found.size(), 1u) << id;
    static TOrvexMessage none;
    return found.empty() ? none : *found.front();
  }
};

// ------------------------------------------------------------- status and settings

TEST_F(FrameBaseTest, InstalledWhenTheModuleFolderExists) {
  // Gives a scratch program folder; a module counts as installed only when a folder of its name
  // exists there.
  testing::TScratchProgram program("frames-status");
  TfrmBase absent(f.services, "NSAM2005_DIABETES");
  absent.SetStatus(msActive);
  EXPECT_EQ(absent.GetStatus(), msNotInstalled);
  absent.SetStatus(msActive);  // a module that is not installed stays off
  EXPECT_EQ(absent.GetStatus(), msNotInstalled);

  // Writing the file creates the VACCINE folder, so the module constructed afterwards starts
  // active.
  program.Write("VACCINE/readme.txt", "x");
  TfrmBase present(f.services, "VACCINE");
  EXPECT_EQ(present.GetStatus(), msActive);
  present.SetStatus(msSwitchedOff);
  EXPECT_EQ(present.GetStatus(), msSwitchedOff);
  present.SetStatus(msActive);
  EXPECT_EQ(present.GetStatus(), msActive);
}

TEST_F(FrameBaseTest, CheckBoxesLiveInTheModulesSectionOfTheUserFile) {
  testing::TScratchProgram program("frames-settings");
  THqSettings settings;
  f.services.Settings = &settings;
  // With no user selected there is no user file: Load returns the default it was given, and Save
  // writes nothing.
  EXPECT_TRUE(module.LoadCheckBox("cbSkipPrimary", true));  // no user file yet: the box stays
  module.SaveCheckBox("cbSkipPrimary", false);              // nothing to write to

  settings.SelectUser("Per");
  ASSERT_NE(settings.UserIni, nullptr);
  module.SaveCheckBox("cbSkipPrimary", true);
  // The cb prefix is dropped from the key, so cbSkipPrimary is stored as SkipPrimary = 1 in the
  // module's section.
  EXPECT_EQ(TIniFile(settings.UserIni->FileName()).ReadString("CHD", "SkipPrimary", ""), "1");
  EXPECT_TRUE(module.LoadCheckBox("cbSkipPrimary", false));
  // A box that was never saved returns its default.
  EXPECT_FALSE(module.LoadCheckBox("cbHighBpGoal", false));
  // A name without the cb prefix fails an assertion on both save and load.
  EXPECT_THROW(module.SaveCheckBox("SkipPrimary", true), EAssertionFailed);
  EXPECT_THROW(module.LoadCheckBox("chkX", true), EAssertionFailed);
}

// ------------------------------------------------------------- messages

TEST_F(FrameBaseTest, AddMessageFillsTheMessageFromModuleAndPatient) {
  TTestPatient p(2, 54, "4711");
  // The counter becomes the zero-padded first part of the message key.
  f.services.EvaluationCounter = 42;
  Evaluate(p);
  // {MSGID} in the body is replaced by the key, while BodyKey combines the person id with the CRC
  // of the unreplaced body text.
  auto m = module.AddMessage(2, "ASA", "Svar: {MSGID}", "Tittel", TMessageKind::DrugGive);
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_EQ(f.Messages[0], m);
  // Key layout: the six-digit counter, a colon and the level, then module, id and person id, each
  // separated by '!'.
  EXPECT_EQ(m->Key, "000042:2!CHD!ASA!4711");
  EXPECT_EQ(m->Body, "Svar: 000042:2!CHD!ASA!4711");
  EXPECT_EQ(m->BodyKey, "4711_" + std::to_string(MessageCrc32("Svar: {MSGID}")));
  EXPECT_EQ(m->PersonId, "4711");
  EXPECT_EQ(m->FullName, "Nordmann, Kari");
  // The birth date comes from TTestPatient as the pinned now minus 54 * 365.25 days.
  EXPECT_DOUBLE_EQ(m->DOB, testing::kNow - 54 * 365.25);
  EXPECT_EQ(m->Counter, 42);
  EXPECT_EQ(m->ModuleName, "CHD");
  EXPECT_EQ(m->Kind, TMessageKind::DrugGive);
  // Without an explicit response list, the message gets {1, 5, 6}.
  EXPECT_EQ(m->Responses, (TResponses{1, 5, 6}));
  EXPECT_EQ(module.AddMessage(1, "X", "", "", TMessageKind::Include, TResponses{2, 3})->Responses,
            (TResponses{2, 3}));
  module.OnMessage = nullptr;  // no list: the message is still made
  EXPECT_EQ(module.AddMessage(0, "Y", "", "", TMessageKind::Include)->Id, "Y");
}

TEST(MessageTest, KindNamesAndCrc) {
  EXPECT_EQ(MessageKindName(TMessageKind::GoalNotReached), "GoalNotReached");
  EXPECT_EQ(MessageKindName(TMessageKind::RiskHigh), "RiskHigh");
  // Any value outside the named kinds maps to "Undefined".
  EXPECT_EQ(MessageKindName(static_cast<TMessageKind>(40)), "Undefined");
  // The reflected polynomial started at 0 without final inversion.
  EXPECT_EQ(MessageCrc32(""), 0u);
  EXPECT_EQ(MessageCrc32("123456789"), 0x2DFD2D88u);
}

TEST_F(FrameBaseTest, SexCheckStopsOnceForAnUnknownSex) {
  TTestPatient unknown(0, 50), man(1, 50);
  Evaluate(man);
  // A known sex passes and adds no message.
  EXPECT_TRUE(module.CheckSex(2));
  EXPECT_TRUE(f.Messages.empty());
  Evaluate(unknown);
  // An unknown sex returns false and adds one SEX.MISSING message at the requested level, with the
  // sex value 0 as evidence.
  EXPECT_FALSE(module.CheckSex(2));
  const TOrvexMessage& m = Only("SEX.MISSING");
  EXPECT_EQ(m.Level, 2);
  EXPECT_EQ(m.Kind, TMessageKind::DataMissing);
  EXPECT_EQ(m.Header, "Kjønn mangler");
  EXPECT_EQ(m.Body, "Kjønn er ikke registrert på pasienten.  Mange vurderinger er avhengig av at dette er registrert. ");
  ASSERT_EQ(m.Evidence.Values.size(), 1u);
  EXPECT_EQ(m.Evidence.Values[0].Name, "SEX");
  EXPECT_EQ(m.Evidence.Values[0].Value, 0);
}

// ------------------------------------------------------------- documentation

TEST_F(FrameBaseTest, DocumentationByTheAgeOfTheNewestMatchingNote) {
  // The found text takes the note's date through %s.
  f.texts["GL.DOC.FOOTEXAM.DataFound"] = "Føttene ble undersøkt %s.";
  const char* pattern = "fot(unders\\w*|us|sår|puls)";
  const struct {
    double daysAgo;  // -1: no note
    int level;
    TMessageKind kind;
  } cases[] = {{-1, 2, TMessageKind::DataMissing},
               {100, 1, TMessageKind::DataFound},
               {547.875, 2, TMessageKind::DataOld},
               {1700, 3, TMessageKind::DataOld}};
  for (const auto& c : cases) {
    f.Messages.clear();
    TTestPatient p(1, 60);
    p.Note("Kontroll. Fotundersøkelse u.a.", 2000);  // an older one never wins
    if (c.daysAgo >= 0) p.Note("Diabeteskontroll. FOTUNDERSØKELSE: normal <puls> og fotundersøkelse ellers.", c.daysAgo);
    else p.patient.VMR().Clear();
    Evaluate(p);
    module.CheckDocumentation("FOOTEXAM", pattern, 547.875);
    const TOrvexMessage& m = Only("FOOTEXAM");
    EXPECT_EQ(m.Level, c.level) << c.daysAgo;
    EXPECT_EQ(m.Kind, c.kind) << c.daysAgo;
    EXPECT_EQ(m.Header, "HEADER.FOOTEXAM." + MessageKindName(c.kind));
    ASSERT_EQ(m.Evidence.Comparisons.size(), 1u);
    EXPECT_EQ(m.Evidence.Comparisons[0].Goal, 547.875);
    if (c.daysAgo < 0) {
      // The untranslated key with the lookup's trailing space.
      EXPECT_EQ(m.Body, "GL.DOC.FOOTEXAM.DataMissing ");
      continue;
    }
    EXPECT_EQ(m.Evidence.Values[0].Date, testing::kNow - c.daysAgo);
    // The comparison value is the age of the note in days.
    EXPECT_EQ(m.Evidence.Comparisons[0].Value, c.daysAgo);
  }
  // The found note: its date in the body, the note escaped, every match marked.
  const std::string mark = "<span style=\"font-weight: bold; color: black; background-color: yellow\">";
  f.Messages.clear();
  TTestPatient p(1, 60);
  p.Note("Diabeteskontroll. FOTUNDERSØKELSE: normal <puls> og fotundersøkelse ellers.", 100);
  Evaluate(p);
  module.CheckDocumentation("FOOTEXAM", pattern, 547.875);
  // After the formatted text, the note follows under a heading inside an information span. Here <
  // and > are escaped, and each match, in any letter case, is wrapped in a highlighting span.
  EXPECT_EQ(Only("FOOTEXAM").Body,
            "Føttene ble undersøkt " + DateToStr(testing::kNow - 100) +
                ". <span class=\"information\"> <h2>Journalutdrag</h2>Diabeteskontroll. " + mark +
                "FOTUNDERSØKELSE</span>: normal &lt;puls&gt; og " + mark + "fotundersøkelse</span> ellers.</span>");
}

TEST_F(FrameBaseTest, ABadPatternBecomesAnExceptionMessage) {
  TTestPatient p(1, 60);
  p.Note("tekst");
  Evaluate(p);
  // The unbalanced parenthesis makes the pattern invalid. The check turns this into a level 0
  // Exception message and one log line prefixed with class, method and pattern.
  module.CheckDocumentation("EYEEXAM", "øye(", 547.875);
  const TOrvexMessage& m = Only("EYEEXAM");
  EXPECT_EQ(m.Level, 0);
  EXPECT_EQ(m.Kind, TMessageKind::Exception);
  EXPECT_FALSE(m.Body.empty());
  EXPECT_EQ(f.log.Count("TfrmBaseCHD.CheckDocumentation [øye(]: "), 1);
}

// ------------------------------------------------------------- goals

class GoalTest : public FrameBaseTest {
 protected:
  void SetUp() override {
    FrameBaseTest::SetUp();
    f.texts["GL.QUANTITY.HBA1C.GoalNotReached"] = "HbA1c er %g, målet er %g.";
    f.texts["GL.QUANTITY.HBA1C.GoalReached"] = "HbA1c %g er under %g.";
    f.texts["GL.QUANTITY.HDL.GoalNotReached"] = "HDL %g under %g.";
    // %% gives a literal percent sign after the one-decimal distance.
    f.texts["MSG.GOAL.REDUCE"] = "Reduser %.1f%%.";
    f.texts["MSG.GOAL.INCREASE"] = "Øk %.1f%%.";
    f.texts["GL.QUANTITY.BP.GoalNotReached"] = "BT %g/%g, mål %g/%g.";
    f.texts["GL.QUANTITY.BP.GoalReached"] = "BT %g/%g innenfor %g/%g.";
  }
};

struct TGoalCase {
  const char* what;
  int var;
  // Negative values and goals are never added to the record in the loop below.
  double value;       // -1: none recorded
  double goal;        // individual goal, -1: none
  bool diabetic;
  int level;          // expected
  TMessageKind kind;  // expected
  const char* id;
};

TEST_F(GoalTest, ValueAgainstGoalWithLevelByDistance) {
  // The distance is taken relative to the value: 8.0 against 7.0 is 1 / 8 = 12.5% and keeps level
  // 2, 9.0 is 2 / 9 = 22% and raises, 7.2 is 0.2 / 7.2 = 2.8% and lowers, and 7.0 against the
  // individual 6.0 is 1 / 7 = 14.3%. Systolic 160 against 140 is also 12.5% yet raises, so the
  // thresholds differ by variable.
  const TGoalCase cases[] = {
      {"HbA1c 12.5% above 7.0: level kept", kVarHbA1c, 8.0, -1, true, 2, TMessageKind::GoalNotReached, "HBA1C"},
      {"HbA1c 22% above: raised", kVarHbA1c, 9.0, -1, true, 3, TMessageKind::GoalNotReached, "HBA1C"},
      {"HbA1c 2.8% above: lowered", kVarHbA1c, 7.2, -1, true, 1, TMessageKind::GoalNotReached, "HBA1C"},
      {"HbA1c reached", kVarHbA1c, 6.5, -1, true, 1, TMessageKind::GoalReached, "HBA1C"},
      {"HbA1c against the individual goal", kVarHbA1c, 7.0, 6.0, true, 2, TMessageKind::GoalNotReached, "HBA1C"},
      {"HbA1c without a goal (not diabetic)", kVarHbA1c, 7.0, -1, false, 1, TMessageKind::DataMissing, "HBA1C"},
      {"HbA1c missing", kVarHbA1c, -1, -1, true, 2, TMessageKind::DataMissing, "HBA1C"},
      {"systolic 12.5% above 140: raised", kVarSystolic, 160, -1, false, 3, TMessageKind::GoalNotReached, "SYSBP"},
      {"systolic 0.7% above: lowered", kVarSystolic, 141, -1, false, 1, TMessageKind::GoalNotReached, "SYSBP"},
      {"systolic missing: the BP identifier", kVarSystolic, -1, -1, false, 2, TMessageKind::DataMissing, "BP"},
      {"HDL 25% below 1.0: raised", kVarHdl, 0.8, -1, false, 3, TMessageKind::GoalNotReached, "HDL"},
      {"HDL above its lower bound", kVarHdl, 1.4, -1, false, 1, TMessageKind::GoalReached, "HDL"},
  };
  for (const TGoalCase& c : cases) {
    f.Messages.clear();
    TTestPatient p(1, 60);
    if (c.diabetic) p.Dx("T90", dsICPC);
    if (c.value > 0) p.Lab(c.var, c.value);
    if (c.goal > 0) p.Goal(c.var, c.goal);
    Evaluate(p);
    module.EvaluateGoal(c.var, 2, "(grunn)");
    ASSERT_EQ(f.Messages.size(), 1u) << c.what;
    const TOrvexMessage& m = *f.Messages[0];
    EXPECT_EQ(m.Id, c.id) << c.what;
    EXPECT_EQ(m.Level, c.level) << c.what;
    EXPECT_EQ(m.Kind, c.kind) << c.what;
    // Every body ends with the reason text after a space, whichever kind the message is.
    EXPECT_TRUE(m.Body.ends_with(" (grunn)")) << c.what << ": " << m.Body;
    ASSERT_FALSE(m.Evidence.Values.empty()) << c.what;
    EXPECT_EQ(m.Evidence.Values[0].Variable, c.var) << c.what;
    // When nothing is recorded, the evidence still names the variable, with the value -1.
    EXPECT_EQ(m.Evidence.Values[0].Value, c.value) << c.what;
    if (c.value > 0) {
      // The default lab date of TTestPatient, ten days back.
      EXPECT_EQ(m.Evidence.Values[0].Date, testing::kNow - 10) << c.what;
    }
    ASSERT_EQ(m.Evidence.Comparisons.size(), 1u) << c.what;
  }
}

TEST_F(GoalTest, BodiesNameValueGoalAndDistance) {
  TTestPatient p(1, 60);
  p.Dx("T90", dsICPC).Lab(kVarHbA1c, 8.0);
  Evaluate(p);
  module.EvaluateGoal(kVarHbA1c, 2, "(grunn)");
  const TOrvexMessage& m = Only("HBA1C");
  // Both %g and %.1f use the pinned decimal comma. The doubled spaces come from the lookup's
  // trailing space plus the separator the module adds.
  EXPECT_EQ(m.Body, "HbA1c er 8, målet er 7.  <span class=\"information\">Reduser 12,5%. </span> (grunn)");
  EXPECT_EQ(m.Header, "HEADER.HBA1C.GoalNotReached");
  EXPECT_EQ(m.Evidence.Comparisons[0].Goal, 7.0);
  EXPECT_EQ(m.Evidence.Comparisons[0].Basis, "default goal, scheme 2");
  // The evidence text gives value, goal, basis, outcome and the raise and lower thresholds of the
  // scheme.
  EXPECT_NE(m.Evidence.AsText().find("compared HBA1C 8 with 7 (default goal, scheme 2): GoalNotReached, 12,5% from "
                                     "the goal (raise at 15%, lower below 5%)\n"),
            std::string::npos)
      << m.Evidence.AsText();

  f.Messages.clear();
  TTestPatient low(2, 60);
  low.Lab(kVarHdl, 0.8);
  Evaluate(low);
  module.EvaluateGoal(kVarHdl, 2, "");
  // For a lower bound the advice is to increase, by (1.0 - 0.8) / 0.8 = 25%.
  EXPECT_EQ(Only("HDL").Body, "HDL 0,8 under 1.  <span class=\"information\">Øk 25,0%. </span> ");
}

TEST_F(GoalTest, ABrokenTranslationIsShownAsItStands) {
  f.texts["GL.QUANTITY.HBA1C.GoalReached"] = "HbA1c %q er fin";
  TTestPatient p(1, 60);
  p.Dx("T90", dsICPC).Lab(kVarHbA1c, 6.0);
  Evaluate(p);
  module.EvaluateGoal(kVarHbA1c, 2, "");
  // An unknown conversion leaves the translation unformatted rather than failing. The two trailing
  // spaces come from the lookup and the empty reason.
  EXPECT_EQ(Only("HBA1C").Body, "HbA1c %q er fin  ");
}

TEST_F(GoalTest, PressurePairsAreJudgedTogether) {
  const struct {
    const char* what;
    int systolic, diastolic;
    int level;
    TMessageKind kind;
    const char* note;
  } cases[] = {
      {"6.7% above: level kept", 150, 80, 2, TMessageKind::GoalNotReached, nullptr},
      {"12.5% above: raised with a note", 160, 80, 3, TMessageKind::GoalNotReached,
       "Fordi avstanden til målet er over 10% er varslingsnivået satt høyere. "},
      {"diastolic 10% above: raised", 130, 100, 3, TMessageKind::GoalNotReached, "over 10%"},
      {"0.7% above: lowered with a note", 141, 85, 1, TMessageKind::GoalNotReached,
       "Fordi avstanden til målet er under 2% er varslingsnivået satt lavere. "},
      {"within both goals: lowered", 130, 80, 1, TMessageKind::GoalReached, nullptr},
  };
  for (const auto& c : cases) {
    f.Messages.clear();
    TTestPatient p(1, 60);
    p.BP(c.systolic, c.diastolic);
    Evaluate(p);
    // true asks for systolic and diastolic from the same day.
    module.EvaluateGoalPair(kVarSystolic, kVarDiastolic, true, "(grunn)", 2, "BP");
    const TOrvexMessage& m = Only("BP");
    EXPECT_EQ(m.Level, c.level) << c.what;
    EXPECT_EQ(m.Kind, c.kind) << c.what;
    if (c.note) {
      EXPECT_NE(m.Body.find(c.note), std::string::npos) << c.what << ": " << m.Body;
    }
    // Both readings of the pair go into the evidence.
    EXPECT_EQ(m.Evidence.Values.size(), 2u) << c.what;
  }
  f.Messages.clear();
  TTestPatient p(1, 60);
  p.BP(150, 80);
  Evaluate(p);
  module.EvaluateGoalPair(kVarSystolic, kVarDiastolic, true, "(grunn)", 2, "BP");
  EXPECT_EQ(Only("BP").Body,
            "BT 150/80, mål 140/90.  <span class=\"information\">Reduser 6,7%. </span>  (grunn)");
}

TEST_F(GoalTest, PairsFallBackToTheFirstValueAlone) {
  // Values of different days with same-day-only: the older diastolic is dropped.
  TTestPatient p(1, 60);
  p.Lab(kVarSystolic, 150, 5).Lab(kVarDiastolic, 95, 40);
  Evaluate(p);
  module.EvaluateGoalPair(kVarSystolic, kVarDiastolic, true, "", 2, "BP");
  // No BP message: the check fell back to the systolic alone, which reports under SYSBP.
  EXPECT_EQ(f.With("BP").size(), 0u);
  EXPECT_EQ(Only("SYSBP").Kind, TMessageKind::GoalNotReached);

  // Individual goals win over the defaults when both are recorded.
  f.Messages.clear();
  TTestPatient q(1, 60);
  // Recorded individual goals of 130/80; the pair is judged without the same-day rule.
  q.BP(135, 85).Goal(kVarSystolic, 130).Goal(kVarDiastolic, 80);
  Evaluate(q);
  module.EvaluateGoalPair(kVarSystolic, kVarDiastolic, false, "", 2, "BP");
  EXPECT_EQ(Only("BP").Kind, TMessageKind::GoalNotReached);
  EXPECT_EQ(f.Messages[0]->Evidence.Comparisons[0].Basis, "individual goals");

  // Variables without any goal.
  f.Messages.clear();
  TTestPatient r(1, 60);
  r.Lab(kVarWeight, 80).Lab(kVarWaist, 90);
  Evaluate(r);
  module.EvaluateGoalPair(kVarWeight, kVarWaist, true, "", 2, "BODY");
  EXPECT_EQ(Only("BODY").Kind, TMessageKind::GoalMissing);
  EXPECT_EQ(f.Messages[0]->Header, "Target for BODY undefined");
  // With no goal for either variable, the message gets a fixed header naming the given id and
  // keeps the requested level.
  EXPECT_EQ(f.Messages[0]->Level, 2);
}

TEST_F(GoalTest, CurrentValueLeavesItsReadingForTheRule) {
  TTestPatient p(1, 60);
  p.Lab(kVarHbA1c, 7.1, 3);
  Evaluate(p);
  // Returns the newest value without adding a message; its reading waits in PendingEvidence.
  EXPECT_DOUBLE_EQ(module.CurrentValue(kVarHbA1c, 2, ""), 7.1);
  EXPECT_TRUE(f.Messages.empty());
  ASSERT_EQ(module.PendingEvidence().Values.size(), 1u);
  EXPECT_EQ(module.PendingEvidence().Values[0].Name, "HBA1C");
  EXPECT_EQ(module.PendingEvidence().AsText(), "value HBA1C (variable 44) = 7,1 [2026-02-27, source 1]\n");
  // The next message of the rule carries it, and takes it.
  auto m = module.AddMessage(1, "RULE", "", "", TMessageKind::DataFound);
  EXPECT_EQ(m->Evidence.Values.size(), 1u);
  EXPECT_TRUE(module.PendingEvidence().Empty());
  // A check of the base keeps its reading to its own message.
  module.CurrentValue(kVarHbA1c, 2, "");
  module.CheckSex(2);
  module.EvaluateGoal(kVarSystolic, 2, "");
  // The one pending reading is the one from the CurrentValue call above; the two base checks
  // neither take it nor add to it.
  EXPECT_EQ(module.PendingEvidence().Values.size(), 1u);
}

// ------------------------------------------------------------- drug classes

TEST_F(FrameBaseTest, DrugClassesByAtcCodeAndBrandName) {
  // Drugs match by ATC code or, when the code is empty, by brand name. 600 days is past the
  // 547.875-day limit and gives DrugOld at level 2. Another class, or a date in the future, gives
  // DrugGive at level 3 with the given body.
  const struct {
    const char* atc;
    const char* name;
    double daysAgo;
    int level;
    TMessageKind kind;
    const char* header;
  } cases[] = {
      {"C07AB02", "Metoprolol", 30, 1, TMessageKind::DrugFound, "Betablokker gitt"},
      {"", "Selo-Zok depottabl", 30, 1, TMessageKind::DrugFound, "Betablokker gitt"},
      {"C07AB07", "Emconcor", 600, 2, TMessageKind::DrugOld, "Betablokker gitt (men lenge siden)"},
      {"C10AA01", "Simvastatin", 30, 3, TMessageKind::DrugGive, "Vurder å gi betablokker"},
      {"C07AB02", "Metoprolol", -5, 3, TMessageKind::DrugGive, "Vurder å gi betablokker"},  // not yet given
  };
  for (const auto& c : cases) {
    f.Messages.clear();
    TTestPatient p(1, 60);
    p.Drug(c.atc, c.name, c.daysAgo);
    Evaluate(p);
    // Returns the date of the newest matching drug, or -1, and keeps that entry in
    // BetablockerEntry.
    const TDateTime date = module.CheckBetablocker("Gi betablokker.", 547.875);
    const TOrvexMessage& m = Only("BETABLOCKER");
    EXPECT_EQ(m.Level, c.level) << c.name;
    EXPECT_EQ(m.Kind, c.kind) << c.name;
    EXPECT_EQ(m.Header, c.header) << c.name;
    if (c.kind == TMessageKind::DrugGive) {
      EXPECT_EQ(date, -1);
      EXPECT_EQ(m.Body, "Gi betablokker.");
      EXPECT_EQ(module.BetablockerEntry, nullptr);
    } else {
      EXPECT_EQ(date, testing::kNow - c.daysAgo);
      ASSERT_NE(module.BetablockerEntry, nullptr);
      EXPECT_TRUE(m.Body.starts_with("Denne personen har fått betablokker som anbefalt. Sist gitt i form av <b>"))
          << m.Body;
      EXPECT_EQ(m.Evidence.Values[0].Date, date);
    }
  }
  f.Messages.clear();
  TTestPatient p(1, 60);
  p.Drug("", "Lipitor tabl 20 mg", 100);
  Evaluate(p);
  EXPECT_GT(module.CheckStatin("", 547.875), 0);
  EXPECT_EQ(Only("STATIN").Header, "Lipidsenkende behandling gitt");
  // Clear drops the entries that the drug checks kept.
  module.Clear();
  EXPECT_EQ(module.StatinEntry, nullptr);
}

TEST_F(FrameBaseTest, ASAAdviceLeavesOutPatientsOnWarfarin) {
  const std::string quotation = std::string(kQuotationStart) + "Sitat</td></tr></table>";
  const std::string advice = "Vurder ASA. <span class=\"information\">Info</span>" + quotation;
  const struct {
    double inr, inrDaysAgo;
    int systolic;
    int level;
    TMessageKind kind;
  } cases[] = {{1.6, 100, 0, 1, TMessageKind::DrugNotNeeded},
               {1.6, 200, 0, 3, TMessageKind::DrugGive},
               {1.4, 100, 0, 3, TMessageKind::DrugGive},
               {-1, 0, 165, 3, TMessageKind::DrugGive}};
  for (const auto& c : cases) {
    f.Messages.clear();
    TTestPatient p(1, 60);
    if (c.inr > 0) p.Lab(kVarInr, c.inr, c.inrDaysAgo);
    if (c.systolic > 0) p.BP(c.systolic, 90);
    Evaluate(p);
    module.CheckASA(advice, 547.875);
    const TOrvexMessage& m = Only("ASA");
    EXPECT_EQ(m.Level, c.level) << c.inr << "/" << c.inrDaysAgo;
    EXPECT_EQ(m.Kind, c.kind) << c.inr << "/" << c.inrDaysAgo;
  }
  // Not found: the drug note before the quotation, the pressure note before the first information span.
  const std::string body = f.Messages.back()->Body;
  const std::string pressure =
      "Det anbefales at blodtrykket er <b>godt kontrollert før man gir ASA</b>.  Siste systoliske blodtrykk var "
      "<b>165</b> mmHg. ";
  // DrugText(nullptr) is the text for no drug found, placed before the quotation.
  EXPECT_EQ(body, "Vurder ASA. " + pressure + "<span class=\"information\">Info</span>" +
                      TfrmBaseCHD::DrugText(nullptr) + quotation);

  f.Messages.clear();
  TTestPatient p(1, 60);
  p.Drug("B01AC06", "Albyl-E", 20);
  Evaluate(p);
  module.CheckASA(advice, 547.875);
  EXPECT_EQ(Only("ASA").Header, "Antitrombotisk behandling gitt");
}

TEST_F(FrameBaseTest, MicroalbuminByTheLastMeasurement) {
  const struct {
    int sex;
    double acr, daysAgo;  // acr -1: never measured
    int state, level;
    TMessageKind kind;
    const char* header;
    const char* part;
  } cases[] = {
      {1, 1.0, 100, 0, 1, TMessageKind::DataFound, "Mikroalbumin er kontrollert",
       "Mikroalbuminuri ser ikke ut til å være påvist tidligere, og ble sist kontrollert <b>"},
      {1, 3.0, 100, 1, 1, TMessageKind::DataFound, "Mikroalbumin er kontrollert",
       "Pasienten har fått påvist mikroalbuminuri tidligere, "},
      {2, 3.0, 100, 0, 1, TMessageKind::DataFound, "Mikroalbumin er kontrollert", "ser ikke ut til"},
      {1, 1.0, 500, 0, 2, TMessageKind::DataOld, "Sjekk mikroalbumin på nytt",
       "Mikroalbuminuri/AC-ratio bør kontrolleres. Orvex minner om ny måling hver <b>12. måned</b>. "},
      {1, 1.0, 1200, 0, 3, TMessageKind::DataOld, "Sjekk mikroalbumin på nytt", "bør kontrolleres"},
      {1, -1, 0, -1, 1, TMessageKind::DataMissing, "Mikroalbuminuri er ikke kontrollert",
       "Det ser ikke ut som om det er målt hverken albumin/kreatinin-ratio"},
  };
  for (const auto& c : cases) {
    f.Messages.clear();
    TTestPatient p(c.sex, 60);
    if (c.acr > 0) p.Lab(kVarUAcr, c.acr, c.daysAgo);
    Evaluate(p);
    // The first argument is the level given when nothing was measured, as the level 3 call below
    // shows.
    module.CheckMicroalbumin(1, 365.25);
    const TOrvexMessage& m = Only("MICROALB");
    EXPECT_EQ(module.MicroalbuminState, c.state) << c.acr << "/" << c.daysAgo;
    EXPECT_EQ(m.Level, c.level) << c.acr << "/" << c.daysAgo;
    EXPECT_EQ(m.Kind, c.kind) << c.acr << "/" << c.daysAgo;
    EXPECT_EQ(m.Header, c.header) << c.acr << "/" << c.daysAgo;
    EXPECT_NE(m.Body.find(c.part), std::string::npos) << m.Body;
  }
  // Never measured at a higher level asks for the measurement.
  f.Messages.clear();
  TTestPatient p(1, 60);
  Evaluate(p);
  module.CheckMicroalbumin(3, 365.25);
  EXPECT_EQ(Only("MICROALB").Header, "Mål albumin/kreatinin-ratio eller mikroalbumin i urinen");
  EXPECT_EQ(f.Messages[0]->Level, 3);
}

// ------------------------------------------------------------- bad input and the test series

TEST_F(FrameBaseTest, EmptyRecordsAndUnknownBirthDatesGiveMessagesNotErrors) {
  TTestPatient unknownDob(1, 0);
  TTestPatient empty(0, 40);
  for (const TTestPatient* p : {&unknownDob, &empty}) {
    f.Messages.clear();
    Evaluate(*p);
    EXPECT_NO_THROW({
      module.EvaluateGoal(kVarHbA1c, 2, "");
      module.EvaluateGoalPair(kVarCholesterol, kVarLdl, true, "", 2, "CHOLLDL");
      module.CheckBetablocker("", 547.875);
      module.CheckASA("", 547.875);
      module.CheckMicroalbumin(2, 365.25);
      module.CheckDocumentation("EYEEXAM", "fundus", 547.875);
    });
    // Each of the six checks adds exactly one message, and none of them is an exception.
    EXPECT_EQ(f.Messages.size(), 6u);
    for (const auto& m : f.Messages) EXPECT_NE(m->Kind, TMessageKind::Exception) << m->Id;
  }
  EXPECT_EQ(f.Messages[0]->Kind, TMessageKind::DataMissing);
  EXPECT_EQ(f.Messages[1]->Id, "CHOL");  // the pair falls back to the total cholesterol alone
}

// Records each evaluated person as name, sex, rounded age, record count and id.
class TRecordingModule : public TfrmBase {
 public:
  using TfrmBase::TfrmBase;
  void Evaluate(const TPatient& patient) override {
    TfrmBase::Evaluate(patient);
    Seen.push_back(patient.FullName() + "|" + std::to_string(patient.GenderId()) + "|" +
                   std::to_string(static_cast<int>(std::lround(patient.Age()))) + "|" +
                   std::to_string(patient.VMR().Count()) + "|" + patient.ID());
  }
  std::vector<std::string> Seen;
};

TEST_F(FrameBaseTest, TestSeriesEvaluatesAManAndAWomanOfEachAge) {
  TRecordingModule series(f.services);
  int pauses = 0;
  // Collects the pause lengths instead of waiting.
  series.Pause = [&](int ms) { pauses += ms; };
  // Every synthetic person is evaluated with the record the caller built.
  TPatient testPatient;
  testPatient.VMR().AddLab(kVarCholesterol, "S-Kolesterol", -1, esLabdata, "", 5, testing::kNow - 10);
  // Ages 40 to 60 in steps of 10 give three ages, a man then a woman at each, so six evaluations.
  series.TestSeries(testPatient, 40, 60, 10, "serie");
  ASSERT_EQ(series.Seen.size(), 6u);
  // Names are MALE or FEMALE, the age and the suffix. The count of 1 shows the caller's single lab
  // entry was used, and the id begins with '-'.
  EXPECT_TRUE(series.Seen[0].starts_with("MALE 40, serie|1|40|1|-")) << series.Seen[0];
  EXPECT_TRUE(series.Seen[1].starts_with("FEMALE 40, serie|2|40|1|")) << series.Seen[1];
  EXPECT_TRUE(series.Seen[5].starts_with("FEMALE 60, serie|2|60|1|")) << series.Seen[5];
  // The pauses across the six evaluations add up to 60.
  EXPECT_EQ(pauses, 60);
}

}  // namespace
}  // namespace orvex
