#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nlp/NLPTestSupport.h"

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::NLPTest;
using testing::TMinedRecord;
using testing::Values;

TEST_F(NLPTest, NamedNumbersInNotes) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"Vekt ca 84,5 kg.", {"9=84.5"}},              // the approximation word is passed over
      {"Vekt 84.5 kg.", {"9=84.5"}},
      {"Veier 107,3kg", {"9=107.3"}},
      {"Høyde er 180 cm.", {"8=180"}},              // one short word may stand between
      {"Vekt i dag 84 kg.", {}},                      // but not two
      {"Vekt ukjentord 84 kg.", {}},                  // nor an unknown word
      {"Vekt 80 90 kg.", {"9=80"}},                   // a number is no name
      {"KMI: 31, midjemål 102 cm, puls 72.", {"10=31", "11=102", "16=72"}},
      {"BT 140 systolisk.", {}},                      // 13 is for the pressure analyser
      {"S-Ferritin 12.", {}},                         // not a note's business
      {"Vekt mål 80 kg.", {"goal 9=80"}},
      // The look-around finds " vektø" first: one character on each side of the name is no goal.
      {"Har hatt vektøkning, vekt 84 kg, ønsker å gå ned.", {"9=84"}},
      {"HbA1c 7,2.", {}},                             // laboratory values are not a note's business
      {"Vekt( 80", {}},                               // a name is text, not a pattern
      {"Vekt 9999 kg.", {}},                          // out of range for the record
  };
  TMinedRecord mined;
  for (const TCase& c : cases) EXPECT_EQ(Values(mined.Note(c.Text)), c.Expected) << c.Text;
}

TEST_F(NLPTest, NamedNumberCarriesItsWords) {
  TMinedRecord mined;
  const auto findings = mined.Note("Høyde er 180 cm.");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].LabName, "Høyde");
  EXPECT_EQ(findings[0].RawData, "Høyde er 180");
  const auto goal = mined.Note("Vekt mål 80 kg.");
  ASSERT_EQ(goal.size(), 1u);
  EXPECT_EQ(goal[0].RawData, "Vekt mål 80");
}

TEST_F(NLPTest, LaboratoryTextsAreReadWithEveryVariable) {
  TMinedRecord mined;
  EXPECT_THAT(Values(mined.Note("S-Ferritin 12. Hb 13,4", esLabdata)), ElementsAre("76=12", "22=13.4"));
  // Goals are for some variables only.
  EXPECT_THAT(Values(mined.Note("Mål HbA1c 7,0 og KMI 25.", esLabdata)), ElementsAre("goal 44=7", "10=25"));
  EXPECT_THAT(Values(mined.Note("Mål HbA1c( 7,2", esLabdata)), ElementsAre("goal 44=7.2"));
  EXPECT_THAT(mined.Note("Høyde er 180 cm.", esLabdata), IsEmpty());  // no short word between
}

}  // namespace
}  // namespace orvex
