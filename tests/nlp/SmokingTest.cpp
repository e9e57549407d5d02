#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nlp/HqNLPSmoking.h"
#include "tests/nlp/NLPTestSupport.h"
#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::NLPTest;
using testing::TFinding;
using testing::TLogCapture;
using testing::TMinedRecord;
using testing::Values;

// Findings of the smoking variables only.
std::vector<std::string> Smoking(const std::vector<TFinding>& findings) {
  std::vector<TFinding> smoking;
  for (const TFinding& f : findings)
    if (f.Var >= kVarTobaccoGrams && f.Var <= kVarQuitWish) smoking.push_back(f);
  return Values(smoking);
}

TEST_F(NLPTest, SmokingInNotes) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"Spiser mye røykt mat.", {}},
      {"Samboer røyker.", {}},
      // The first smoking word is the partner's: the sentence is about passive smoking.
      {"Samboer røyker, pasienten selv røyker ikke.", {}},
      {"Pasienten røyker ikke, men samboer røyker.", {"139=0"}},
      // Passive when fewer than four blanks lie between the other person and the smoking word.
      {"Samboer sier hun røyker.", {}},
      {"Samboer sier at hun røyker.", {"139=1"}},
      {"Tob:20", {"137=20"}},  // the amount decides; no status from the rules
      {"Tob:20. Røyker ikke.", {"137=20", "139=0"}},  // for its own sentence only
      {"Røyker 10 sig/dag, puls 70.", {"137=10"}},  // a later number in the sentence changes nothing
      // The rules see 24 characters either side of the smoking word: "Ingen" starts
      // exactly 24 before it, then 25.
      {"Ingen hjerteplage eller røyking.", {"139=0"}},
      {"Ingen hjerteplager eller røyking.", {"139=1"}},
      {"Røyker rundt 15 om dagen.", {"137=15"}},
      {"Røyker.", {"139=1"}},
      {"Ingen røyking.", {"139=0"}},
      {"Nei, ingen røyking.", {"139=1"}},  // denied twice
      {"Røyker, ingen endring siden sist.", {"139=1"}},
      {"Røyker daglig og har i mange år hatt astma uten endring, ingen bedring.", {"139=1"}},
      // Far into a long sentence the rule still sees what stands next to the smoking word.
      {"Pasienten kom til kontroll i dag og forteller at hun aldri har røykt.", {"138=1"}},
      {"Pasienten kom til kontroll i dag og forteller at hun er tidl. røyker.", {"138=3"}},
      // Just quit: the former smoker's status, and the leading "quit" tells no daily smoking.
      {"Nylig sluttet å røyke.", {"138=3", "139=0"}},
      {"Har fått resept på nikotinplaster og vil slutte å røyke.", {"140=1", "138=2"}},
      {"Røyker hasj av og til.", {}},
      {"Festrøyker.", {"138=3"}},
      {"Er ambivalent til røykeslutt.", {"140=3", "138=2"}},
      {"Ønsker ikke å slutte å røyke.", {"140=2", "138=2"}},
  };
  TMinedRecord mined;
  for (const TCase& c : cases) EXPECT_EQ(Smoking(mined.Note(c.Text)), c.Expected) << c.Text;
}

// What an earlier sentence found does not silence the analyser driven on its own.
TEST_F(NLPTest, TobaccoAmountOfAnEarlierSentenceSilencesNothing) {
  auto master = CreateTextMining();
  master->Ctx().FoundVars.Include(kVarTobaccoGrams);
  EXPECT_TRUE(master->Analysers()[0]->CheckAnalysis("røyker ikke", kVarDailySmoker, false, 0));
}

TEST_F(NLPTest, NegationCountIsTheRawData) {
  TMinedRecord mined;
  const auto once = mined.Note("Ingen røyking.");
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once[0].RawData, "røyk (DENIED 1 TIME(s))");
  EXPECT_EQ(once[0].LabName, "SMOKER");
  const auto twice = mined.Note("Nei, ingen røyking.");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].RawData, "røyk (DENIED 2 TIME(s))");
  const auto none = mined.Note("Røyker.");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].RawData, "");
}

TEST_F(NLPTest, SmokingInEnglish) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"Never smoked.", {"138=1"}},
      // The English pattern for former smokers also matches nothing at all;
      // only a match of some text makes an ex-smoker.
      {"Smoker: yes", {"139=1"}},
      {"Quit smoking in 2010.", {"138=3"}},
      {"Heavy smoker, quit in 2010.", {"138=3"}},
      {"Wife smokes.", {}},
      {"Wants to stop smoking.", {"140=1", "138=2"}},
      // "or" joins two things denied; it is no second negation.
      {"Does not smoke or drink.", {"139=0"}},
      {"No smoking or drinking.", {"139=0"}},
  };
  TMinedRecord mined;
  mined.Master().SetLanguage(nlEnglish);
  for (const TCase& c : cases) EXPECT_EQ(Smoking(mined.Note(c.Text)), c.Expected) << c.Text;
}

TEST_F(NLPTest, RecentQuitIsNamedInTheRawData) {
  TMinedRecord mined;
  const auto findings = mined.Note("Nylig sluttet å røyke.");
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].RawData, "TNLPSmoking.HasRecentlyQuit: Nylig sluttet ");
  EXPECT_EQ(findings[1].LabName, "SMOKER");
  EXPECT_EQ(findings[1].RawData, "sluttet");
}

// A rule that fails ends the sentence's analysis with a log line naming the
// rule; the next sentence is analysed as usual.
TEST_F(NLPTest, FailingSmokingRuleIsLoggedWithItsId) {
  TLogCapture log{{.MinLevel = 1}};
  TMinedRecord mined;
  auto& smoking = static_cast<TNLPSmoking&>(*mined.Master().Analysers()[0]);
  smoking.DefiniteExPattern = "(broken";
  EXPECT_THAT(Smoking(mined.Note("Har sluttet å røyke.")), IsEmpty());
  EXPECT_THAT(log.Text(), HasSubstr("TNLPSmoking.Analyze: "));
  EXPECT_THAT(log.Text(), HasSubstr(" ProcId=8 ^r"));
  EXPECT_THAT(Smoking(mined.Note("Aldri røykt.")), ElementsAre("138=1"));
}

}  // namespace
}  // namespace orvex
