/*
 * Checks the blood pressure analyser on whole notes mined into a record. It decides which pairs
 * are measurements, which are goals and which are refused. A measurement shows as a bp summary
 * followed by entries keyed 14 and 15 for the first and second number, and a goal gives goal
 * entries with the same keys. Some tests reach the analyser at index 1 of the master's list to
 * change options, and they also check its static goal rule and its pair list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "general/HqFormat.h"
#include "general/HqShared.h"
#include "general/IniFiles.h"
#include "nlp/HqNLPBP.h"
#include "tests/nlp/NLPTestSupport.h"
#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::NLPTest;
using testing::TLogCapture;
using testing::TMinedRecord;
using testing::Values;

// On a range, each side keeps its lower value. A + is a tens shorthand: 14+ is 140, but 14+/8
// gives nothing, since 8 alone is no diastolic value. The sides must be at least 20 apart, and a
// backslash works as a slash. Dates and home, day-long or 24-hour readings are not taken as
// measurements.
TEST_F(NLPTest, BloodPressuresInNotes) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"BT 150/89 mmHg.", {"bp 150/89", "14=150", "15=89"}},
      {"BT=150/89mmHg", {"bp 150/89", "14=150", "15=89"}},
      {"BT 160/95-100", {"bp 160/95", "14=160", "15=95"}},           // the smallest of each side
      {"BT 150/90-85, 145-140/88", {"bp 150/85", "14=150", "15=85", "bp 140/88", "14=140", "15=88"}},
      {"BT 150/90 i dag, i går 15+/85.", {"bp 150/90", "14=150", "15=90", "bp 150/85", "14=150", "15=85"}},
      {"BT 150/90, tidligere 14+/8.", {"bp 150/90", "14=150", "15=90"}},  // 140/8 is no pressure
      {"BT 14+/8.", {}},
      // Shorthand in tens, on either side or both, also alone in its sentence.
      {"BT 150/90, i går 14+/9+ og 150/8+.",
       {"bp 150/90", "14=150", "15=90", "bp 140/90", "14=140", "15=90", "bp 150/80", "14=150", "15=80"}},
      {"BT 14+/9+.", {"bp 140/90", "14=140", "15=90"}},
      {"BT 15+/85.", {"bp 150/85", "14=150", "15=85"}},
      {"BT 160/9+.", {"bp 160/90", "14=160", "15=90"}},
      {"BT 120/105.", {}},                                                 // too close together
      {"BT 119/100.", {}},
      {"BT 120/100.", {"bp 120/100", "14=120", "15=100"}},                 // 20 apart is enough
      // A date is no 24-hour measurement.
      {"Time 24.10.2025, BT 150/95.", {"bp 150/95", "14=150", "15=95"}},
      {"Kontroll 3.5.2024, BT 150/95.", {"bp 150/95", "14=150", "15=95"}},
      {"24 t BT 128/79.", {}},
      {"24t-BT 128/79.", {}},
      {"24-timers BT 128/79.", {}},
      {"Døgn-BT 128/79.", {}},
      {"BT 130\\80.", {"bp 130/80", "14=130", "15=80"}},
      {"Hjemme 135/85.", {}},
      {"Døgnregistrering 128/79.", {}},
      {"Stående 130/80.", {"bp 130/80", "14=130", "15=80"}},
      {"Mål BT 135/85.", {"goal 14=135", "goal 15=85"}},
      {"Blodtrykksmål på 130/80 synes rimelig.", {"goal 14=130", "goal 15=80"}},
      {"Mål BT 137/85.", {}},   // not a goal a doctor sets
      {"Mål BT 140/90-85.", {}},  // several pairs
      // A target after a measurement: each pair is what its own words say.
      {"BT 150/90 i dag, mål 135/85.", {"bp 150/90", "14=150", "15=90", "goal 14=135", "goal 15=85"}},
      {"Mål BT 135/85, i dag 150/90.", {"goal 14=135", "goal 15=85", "bp 150/90", "14=150", "15=90"}},
      {"BT 150/90 i dag (mål 135/85).", {"bp 150/90", "14=150", "15=90", "goal 14=135", "goal 15=85"}},
      {"BT 130/80 er målet, i dag 150/90.", {"goal 14=130", "goal 15=80", "bp 150/90", "14=150", "15=90"}},
      {"BT 150/90, mål for HbA1c under 7.", {"bp 150/90", "14=150", "15=90"}},
  };
  TMinedRecord mined;
  // One record serves every case. Each Note call must return only the findings of its own text.
  for (const TCase& c : cases) EXPECT_EQ(Values(mined.Note(c.Text)), c.Expected) << c.Text;
}

TEST_F(NLPTest, BloodPressuresInEnglishNotes) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"Seen 24.10.2024, BP 150/95.", {"bp 150/95", "14=150", "15=95"}},
      {"24h BP 128/79.", {}},
      {"24-hour BP 128/79.", {}},
      {"BP 150/90 today, goal 135/85.", {"bp 150/90", "14=150", "15=90", "goal 14=135", "goal 15=85"}},
  };
  TMinedRecord mined;
  // With the language switched, BP, 24h and goal act as their Norwegian words do.
  mined.Master().SetLanguage(nlEnglish);
  for (const TCase& c : cases) EXPECT_EQ(Values(mined.Note(c.Text)), c.Expected) << c.Text;
}

// A goal that fails the round-goal rule is dropped but logged with the pair, its zero-padded form,
// the token and the whole sentence.
TEST_F(NLPTest, GoalsThatAreNoGoalsAreLogged) {
  TLogCapture log{{.MinLevel = 1}};
  TMinedRecord mined;
  EXPECT_THAT(mined.Note("Mål BT 137/85."), IsEmpty());
  EXPECT_THAT(log.Text(), HasSubstr("TNLPBloodPressure.Analyze: Invalid or multiple goal 137/85: 137/085, "
                                   "Token=\"137/85.\", Context=\"Mål BT 137/85.\" ^r"));
}

TEST_F(NLPTest, StandingPressuresCanBeLeftOut) {
  TMinedRecord mined;
  // The cast relies on the blood pressure analyser sitting at index 1 of the master's list.
  auto& bp = static_cast<TNLPBloodPressure&>(*mined.Master().Analysers()[1]);
  bp.ExcludeStandingBP = true;
  bp.SetLanguage(nlNorwegian);
  EXPECT_THAT(mined.Note("Stående 130/80."), IsEmpty());
  EXPECT_THAT(Values(mined.Note("Sittende 130/80.")), ElementsAre("bp 130/80", "14=130", "15=80"));
}

// The EPR user's settings say whether standing pressures count.
TEST_F(NLPTest, StandingPressuresFollowTheSetting) {
  THqSettings& settings = Settings();
  // The shared user ini is moved out and put back at the end. The EXPECT checks do not abort, so
  // the put-back runs even when a case fails.
  std::unique_ptr<TIniFile> saved = std::move(settings.UserIni);
  settings.UserIni = std::make_unique<TIniFile>(::testing::TempDir() + "nlp_standing_bp.ini");
  for (const bool exclude : {true, false}) {
    settings.UserIni->WriteBool("NLP", "ExcludeStandingBP", exclude);
    // A new record is mined after each write. Standing pressures are dropped exactly when the flag
    // is true, while sitting ones always count.
    TMinedRecord mined;
    EXPECT_EQ(mined.Note("Stående 130/80.").empty(), exclude);
    EXPECT_THAT(Values(mined.Note("Sittende 130/80.")), ElementsAre("bp 130/80", "14=130", "15=80"));
  }
  settings.UserIni = std::move(saved);
}

TEST_F(NLPTest, AllPairsOfAWordOnRequest) {
  TMinedRecord mined;
  // With RecordAllPairs, every pair of the range word follows the summary of smallest values:
  // 160/95-100 gives 160/95 twice, then 160/100.
  static_cast<TNLPBloodPressure&>(*mined.Master().Analysers()[1]).RecordAllPairs = true;
  EXPECT_THAT(Values(mined.Note("BT 160/95-100")),
              ElementsAre("bp 160/95", "14=160", "15=95", "bp 160/95", "14=160", "15=95", "bp 160/100", "14=160",
                          "15=100"));
}

TEST(BloodPressure, RoundGoalsAndPairList) {
  // Passing goals are at least 30 apart, but not every such pair of multiples of 5 passes: 165/90
  // and 160/105 fail.
  EXPECT_TRUE(TNLPBloodPressure::IsRoundGoal(135, 85));
  EXPECT_TRUE(TNLPBloodPressure::IsRoundGoal(160, 100));
  EXPECT_FALSE(TNLPBloodPressure::IsRoundGoal(137, 85));
  EXPECT_FALSE(TNLPBloodPressure::IsRoundGoal(110, 85));   // less than 30 apart
  EXPECT_FALSE(TNLPBloodPressure::IsRoundGoal(165, 90));
  EXPECT_FALSE(TNLPBloodPressure::IsRoundGoal(160, 105));

  // Adding a pair already listed adds nothing. The list is ordered by its zero-padded key, so
  // 090=060 comes first even though it was added second.
  TBPList pairs;
  pairs.AddPair(160, 95);
  pairs.AddPair(90, 60);
  pairs.AddPair(160, 95);
  ASSERT_EQ(pairs.Count(), 2);
  EXPECT_EQ(pairs[0], "090=060");
  EXPECT_EQ(pairs.Systolic(1), 160);
  EXPECT_EQ(pairs.Diastolic(1), 95);

  // The keys are "%.3d=%.3d" for every pair, the short way or not.
  for (int systolic : {-12, -1, 0, 7, 45, 99, 100, 250, 999, 1000, 12345}) {
    // For negative values and values past three digits, the key must match Format's %.3d exactly,
    // whatever width that gives.
    for (int diastolic : {-3, 0, 8, 60, 140, 999, 1001}) {
      TBPList list;
      list.AddPair(systolic, diastolic);
      EXPECT_EQ(list[0], Format("%.3d=%.3d", {systolic, diastolic})) << systolic << "/" << diastolic;
    }
  }
}

}  // namespace
}  // namespace orvex
