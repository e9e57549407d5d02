#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "general/HqDateTime.h"
#include "nlp/HqNLPMaster.h"
#include "tests/nlp/NLPTestSupport.h"
#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using testing::NLPTest;

// Counts the sentences a text splits into and keeps the last one.
class SplitterTest : public NLPTest {
 protected:
  void SetUp() override {
    NLPTest::SetUp();
    master_ = CreateTextMining();
  }
  int Sentences(const std::string& text, std::uint8_t source = esNotes) {
    const int before = master_->SentenceCount;
    master_->AnalyzeData(nullptr, text, source, 45000);
    return master_->SentenceCount - before;
  }
  std::unique_ptr<TNLPMaster> master_;
};

TEST_F(SplitterTest, SentenceEnds) {
  struct TCase {
    const char* Text;
    int Count;
  };
  const TCase cases[] = {
      {"Tob:20", 1},
      {"Har hatt probl. med å dele ord rett.", 1},        // lower case after the full stop
      {"Dette er Dr. WHO som skal analyseres.", 1},      // an abbreviation before the capital
      {"Han har 4 forkjølelser pr.år.", 1},              // no blank after the full stop
      {"Flere har vært bort.  Han også.", 2},
      {"Kontroll; Ny time om to uker", 2},
      {"Røyker du? Nei.", 2},
      {"BT 140/90$Vekt 80 kg", 2},
      {"BT 140/90¶Vekt 80 kg¶", 2},
      {"Første linje.\r\nAndre linje.", 2},
      {"Ønsker røykeslutt. Øvrig: ingen endring.", 2},   // Norwegian capitals end sentences too
      {"Pas har vondt. Han er sliten.", 2},              // "Pas" earlier in the sentence is no abbreviation
      {"Mor og far. Ca. 3 uker siden.", 2},
      {"Skal ta kontakt ved behov. 5 mg daglig.", 1},    // a digit after the full stop goes on
      {"Slutt.", 1},
      {"A. B", 2},
      {"Ferdig.X", 1},                                    // too short after the point to end there
      {"Ferdig.Ø", 1},                                    // one character, if two bytes
      {"Ferdig.Øy", 2},
  };
  for (const TCase& c : cases) EXPECT_EQ(Sentences(c.Text), c.Count) << c.Text;
}

TEST_F(SplitterTest, WhiteSpaceAndEmptySentencesAreNotAnalysed) {
  for (const char* text : {"", " ", "\r\n\t ", "$$$", "¶ ¶", "$ \r\n $", "\x01\x02\x7F"})
    EXPECT_EQ(Sentences(text), 0) << "\"" << text << "\"";
}

// White space of any kind and length becomes one blank; a full stop that
// goes on keeps the words apart.
TEST_F(SplitterTest, SentenceTextAsTheAnalysersSeeIt) {
  Sentences("Har  hatt\r\n\tprobl.   med å dele");
  EXPECT_EQ(master_->Ctx().Sentence(), "Har hatt probl med å dele");
  Sentences("Dette er Dr. WHO");
  EXPECT_EQ(master_->Ctx().Sentence(), "Dette er Dr. WHO");
  Sentences("Flere har vært bort.  Han også.");
  EXPECT_EQ(master_->Ctx().Sentence(), "Han også.");
}

// A long sentence is logged by its length in characters, for notes only.
TEST_F(SplitterTest, LongSentencesAreLogged) {
  testing::TLogCapture log;
  std::string letters;
  for (int i = 0; i < 240; ++i) letters += "ø";
  Sentences(letters);  // 480 bytes, 240 characters
  EXPECT_FALSE(log.Has("Long sentence")) << log.Text();
  log.Clear();
  Sentences(letters + "x", esLabdata);
  EXPECT_FALSE(log.Has("Long sentence"));
  Sentences(letters + "x");
  EXPECT_EQ(log.With("TNLPMaster.AnalyzeData: Long sentence (n=241): " + letters + "x").size(), 1u) << log.Text();
}

// A sentence longer than the buffer is analysed in parts, at blanks, and
// what is in both parts is still found.
TEST_F(SplitterTest, LongSentencesAreSplitNeverOverrun) {
  std::string text = "Vekt 80 kg";
  while (text.size() < 3 * TNLPContext::kSentenceSize) text += " og ellers intet nytt";
  text += " BT 150/90";
  testing::TMinedRecord mined;
  const auto findings = mined.Note(text);
  EXPECT_EQ(testing::Values(findings), (std::vector<std::string>{"9=80", "bp 150/90", "14=150", "15=90"}));

  // No blank at all: cut between characters, never inside one.
  const std::string block(3 * TNLPContext::kSentenceSize + 7, 'a');
  std::string letters;
  for (int i = 0; i < 5000; ++i) letters += "ø";
  EXPECT_EQ(Sentences(block), 4);
  EXPECT_EQ(Sentences(letters), 3);
  EXPECT_LE(master_->Ctx().Sentence().size(), TNLPContext::kSentenceSize);
  for (std::size_t i = 0; i + 1 < master_->Ctx().Sentence().size(); i += 2)
    ASSERT_EQ(master_->Ctx().Sentence().substr(i, 2), "ø");
}

// Looks at each sentence the splitter hands over and takes none.
class TClassProbe : public TNLPBase {
 public:
  int Sentences = 0;
  std::vector<std::string> Wrong;  // sentences whose classes were not recorded exactly
  bool ScreenMatch() override {
    ++Sentences;
    const std::string& s = Context->Sentence();
    // Single blanks between words, and every class recorded that the bytes show.
    if (ByteClassesOf(s) != Context->ByteClasses()) Wrong.push_back(s);
    return false;
  }
};

// The classes recorded while splitting are exactly those of the sentence's
// bytes, and white space is single blanks (which the word split relies on).
TEST_F(SplitterTest, ByteClassesAreRecordedWhileSplitting) {
  TNLPMaster master;
  auto& probe = static_cast<TClassProbe&>(master.AddAnalyzer(std::make_unique<TClassProbe>()));
  const std::string pieces[] = {"Vekt", "84,5", "BT", "150/90", "14\\8", "a-b", "tob:", "x=1", "\t", "\r\n", "  ",
                                " ", ".", ". ", "Dr. Hansen", "?", ";", "$", "¶", "\xC2\xA0", "æøå", "\xD9\xA3",
                                "\xE2\x84\xAA", "\xC0", "\xFF", "\x7F", "\x01", "abcdefghijklmnopqrstuvwxyz0123456789"};
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    std::string note;
    for (int k = static_cast<int>(rng() % 40); k > 0; --k) note += pieces[rng() % std::size(pieces)];
    master.AnalyzeData(nullptr, note, esNotes, 45000);
  }
  EXPECT_GT(probe.Sentences, 3000);
  EXPECT_TRUE(probe.Wrong.empty()) << probe.Wrong.size() << " wrong, first: \"" << probe.Wrong.front() << "\"";
}

}  // namespace
}  // namespace orvex
