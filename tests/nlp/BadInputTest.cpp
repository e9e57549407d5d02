// Whatever a record holds, mining it never crashes, never writes past a
// buffer and never invents a finding from garbage.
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

TEST_F(NLPTest, BytesThatAreNoUtf8) {
  TMinedRecord mined;
  // Latin-1 bytes where UTF-8 was expected: no smoking word, so nothing.
  EXPECT_THAT(mined.Note("R\xF8yker ikke. Aldri r\xF8ykt."), IsEmpty());
  // Broken sequences beside findings leave the findings alone.
  EXPECT_THAT(Values(mined.Note("Vekt 84 kg \xFF\xFE\xC3. BT 150/90 \xC3")),
              ElementsAre("9=84", "bp 150/90", "14=150", "15=90"));
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (int i = 0; i < 4; ++i) all += all;
  EXPECT_THAT(mined.Note(all), IsEmpty());
}

// A word of broken UTF-8 before a number cannot be put into a pattern.
TEST_F(NLPTest, BrokenNamesNeverReachAPattern) {
  TMinedRecord mined;
  const std::string text("S-Ferr\xD1\xFF\xFF\x04Vek6666%. v-LDL-kol\x9B\x8CS k,k5 ikke[ \xFC M\xC3\xA5l ");
  mined.Note(text, esLabdata);
  mined.Note("Mål S-LDL-kol\xFF 3,5", esLabdata);
  EXPECT_EQ(mined.Master().ExceptionCount, 0);
  for (const auto& a : mined.Master().Analysers()) EXPECT_EQ(a->ExceptionCount, 0) << a->ClassName();
}

TEST_F(NLPTest, NumbersWithManyDigits) {
  TMinedRecord mined;
  const std::string digits(400, '9');
  for (const std::string& text :
       std::vector<std::string>{"Vekt 123456789012345678901234567890 kg.", "BT 99999999999999999999/80.", "BT 150/9999999999999999999.",
        "Vekt " + digits + "," + digits, "Vekt 0," + std::string(400, '0') + "1 kg",
        "KMI " + std::string(2000, '1')})
    EXPECT_THAT(mined.Note(text), IsEmpty()) << text.substr(0, 40);
}

TEST_F(NLPTest, TextsWithThousandsOfTokens) {
  TMinedRecord mined;
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "a ";
  EXPECT_THAT(Values(mined.Note(words + "Vekt 80 kg")), ElementsAre("9=80"));

  std::string numbers;
  for (int i = 0; i < 20000; ++i) numbers += std::to_string(i % 10) + (i % 7 == 0 ? "/" : " ");
  EXPECT_THAT(mined.Note(numbers), IsEmpty());

  std::string separators(30000, ':');
  separators += "Vekt=80";
  EXPECT_THAT(Values(mined.Note(separators)), ElementsAre("9=80"));
}

TEST_F(NLPTest, NotesOfOnlySeparators) {
  TMinedRecord mined;
  for (const char* text : {"", "$$$$", "¶¶¶", "....", ": : :", "/ / /", "- - -", "\t\r\n", "= = =", ", , ,"})
    EXPECT_THAT(mined.Note(text), IsEmpty()) << "\"" << text << "\"";
}

}  // namespace
}  // namespace orvex
