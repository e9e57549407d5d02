/*
 * Exercises THqTokenizer, which splits a string at one separator character, keeping every token
 * including empty ones, and walks them by index. SetInput fills a table of separator positions and
 * moves to the first token. Token, First, Next and Prior move the index and copy the token into a
 * buffer sized at construction, and State, Eof and Bof report where the walk stands. Further tests
 * cover clipping, the table limit, leftovers of earlier inputs, the shared tokenizer behind
 * GetToken, the self test, the state dump and the handler called after repeated exceptions.
 */
#include "general/HqTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using testing::TLogCapture;

// Eight tokens and seven separators: the double blank adds one empty token (4) and the triple
// blank two (6 and 7).
constexpr const char* kItems = "Item1 Item2 Item3  Item5   Item8";

TEST(Tokenizer, SplitsAtEverySeparatorWithEmptyTokensBetween) {
  THqTokenizer t(1024);
  t.SetInput(kItems, ' ');
  EXPECT_EQ(t.TokenCount, 8);
  EXPECT_EQ(t.SplitCount, 7);
  EXPECT_EQ(t.InputLength, 32);
  // Positions is one-based: entry 0 is a separator before the text, entry i the one after token i,
  // the last at InputLength + 1 = 33, and a 0 follows.
  EXPECT_EQ(t.Positions[0], 0);
  EXPECT_EQ(t.Positions[8], 33);
  EXPECT_EQ(t.Positions[9], 0);
  // SetInput goes to the first token.
  EXPECT_EQ(t.ItemIndex(), 1);
  EXPECT_EQ(t.Current(), "Item1");

  struct Case {
    int index;
    int state;
    const char* token;
  } cases[] = {{0, 0, ""},      {1, 1, "Item1"}, {2, 1, "Item2"}, {3, 1, "Item3"}, {4, 2, ""},
               {5, 1, "Item5"}, {6, 2, ""},      {7, 2, ""},      {8, 1, "Item8"}, {9, 3, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.Token(c.index), c.token) << c.index;
    EXPECT_EQ(t.State, c.state) << c.index;
    EXPECT_STREQ(t.CurrentZ(), c.token) << c.index;
    EXPECT_EQ(t.ItemIndex(), c.index);
  }
}

TEST(Tokenizer, SeparatorsAtTheEdges) {
  THqTokenizer t(64);
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {",", {"", ""}},
      {",,,", {"", "", "", ""}},
      {",a,", {"", "a", ""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
  };
  // In each case n separators give n + 1 tokens, with an empty token at an end that holds a
  // separator.
  for (const Case& c : cases) {
    t.SetInput(c.text, ',');
    ASSERT_EQ(t.TokenCount, static_cast<int>(c.tokens.size())) << c.text;
    std::vector<std::string> got;
    for (t.First(); !t.Eof(); t.Next()) got.emplace_back(t.Current());
    EXPECT_EQ(got, c.tokens) << c.text;
  }
}

TEST(Tokenizer, WalksForwardsAndBack) {
  THqTokenizer t(64);
  t.SetInput("a b c", ' ');
  EXPECT_TRUE(t.Bof());
  std::string forward;
  while (!t.Eof()) {
    forward += t.Current();
    t.Next();
  }
  EXPECT_EQ(forward, "abc");
  // After the last Next the index is one past the end: 3 tokens, index 4.
  EXPECT_EQ(t.ItemIndex(), 4);
  std::string back;
  do {
    t.Prior();
    back += t.Current();
  } while (!t.Bof());
  EXPECT_EQ(back, "cba");
  EXPECT_EQ(t.ItemIndex(), 1);
  t.Prior();  // before the first
  // Before the first token the state is 0 and the current text is empty.
  EXPECT_EQ(t.State, 0);
  EXPECT_EQ(t.Current(), "");
}

TEST(Tokenizer, ClipsLongTokensButKeepsTheirLength) {
  // An 8-byte buffer holds 7 characters and the terminator.
  THqTokenizer t(8);
  t.SetInput("short abcdefghijklmnop x", ' ');
  EXPECT_EQ(t.Token(2), "abcdefg");
  // The full length stays known while only 7 bytes are copied, and the clip leaves State at 1.
  EXPECT_EQ(t.FTokenLength, 16);
  EXPECT_EQ(t.FBytesCopied, 7);
  EXPECT_EQ(t.State, 1);
  // Exactly the buffer size minus one is not cut.
  t.SetInput("1234567", ' ');
  EXPECT_EQ(t.Current(), "1234567");
  EXPECT_EQ(t.FTokenLength, 7);
  // The next token after a clipped one is read from the right place.
  t.SetInput("abcdefghijklmnop q", ' ');
  // Token 2 is found from the separator table, not from where the clipped copy stopped.
  EXPECT_EQ(t.Token(2), "q");
}

TEST(Tokenizer, CouldBeNumericOnlyForTheCurrentToken) {
  THqTokenizer t(64);
  struct Case {
    const char* token;
    bool numeric;
  } cases[] = {{"12", true}, {"0,5", true}, {"<5", true}, {">7", true},  {"9kg", true},
               {"a1", false}, {"-3", false}, {"=4", false}, {"ø", false}, {"(1)", false}};
  // In these cases a leading digit, < or > makes a token possibly numeric, while a leading minus,
  // equals sign, letter or bracket does not.
  for (const Case& c : cases) {
    t.SetInput(c.token, ' ');
    EXPECT_EQ(t.FCouldBeNumeric, c.numeric) << c.token;
  }
  t.SetInput("12  x", ' ');
  EXPECT_TRUE(t.FCouldBeNumeric);
  t.Next();  // the empty token between the blanks
  EXPECT_EQ(t.State, 2);
  // The flag follows the current token, so the empty one clears it.
  EXPECT_FALSE(t.FCouldBeNumeric);
}

TEST(Tokenizer, IndexOutsideTheTableRaises) {
  THqTokenizer t(64);
  t.SetInput("a b", ' ');
  // Indexes run from 0 to 2048 whatever the input, and the message quotes the bad one.
  for (int bad : {-1, 2049, 100000}) {
    try {
      t.SetItemIndex(bad);
      ADD_FAILURE() << bad;
    } catch (const EHqTokenizer& e) {
      EXPECT_EQ(std::string(e.what()), "THqTokenizer.SetItemIndex: APos out of range [" + std::to_string(bad) + "]");
    }
  }
  t.SetItemIndex(2048);  // inside the table, far past this input
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.Current(), "");
}

TEST(Tokenizer, LongTextIsCutAtTheTableSize) {
  THqTokenizer t(16);
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "w" + std::to_string(i) + " ";
  t.SetInput(text, ' ');
  // The count stops at kMaxTokens, 2048 as the next lines show, and the entry after the last is 0.
  EXPECT_EQ(t.TokenCount, THqTokenizer::kMaxTokens);
  EXPECT_EQ(t.Positions[THqTokenizer::kMaxTokens + 1], 0);
  EXPECT_EQ(t.Token(2047), "w2047");
  // The last token in the table ends at its separator, not at the end of the text.
  EXPECT_EQ(t.Token(2048), "w2048");
  EXPECT_THROW(t.Next(), EHqTokenizer);  // the table has no room for a 2049th
  EXPECT_EQ(t.Token(1), "w1");

  // Exactly a full table: the last token runs to the end of the text.
  std::string full;
  for (int i = 1; i <= 2048; ++i) full += (i > 1 ? "," : "") + std::to_string(i);
  t.SetInput(full, ',');
  EXPECT_EQ(t.TokenCount, 2048);
  // 2048 numbers and 2047 commas just fill the table, so the last entry is the text length plus
  // one.
  EXPECT_EQ(t.Positions[2048], static_cast<int>(full.size()) + 1);
  EXPECT_EQ(t.Token(2048), "2048");
}

TEST(Tokenizer, NothingOfAnEarlierInputShows) {
  THqTokenizer t(64);
  t.SetInput("alpha beta gamma delta epsilon", ' ');
  t.Token(3);
  t.SetInput("x y", ' ');
  // Token 3 is past the end although the longer input's positions for 4 and 5 still lie behind the
  // end marker.
  EXPECT_EQ(t.Token(3), "");
  EXPECT_TRUE(t.Eof());
  // Past the end marker, where the longer input's positions remain.
  EXPECT_EQ(t.Token(4), "");
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.Token(5), "");
  EXPECT_TRUE(t.Eof());

  t.SetInput("alpha beta", ' ');
  t.SetInput("", ' ');
  // An empty input has no tokens at all, unlike a lone separator, which gives two.
  EXPECT_EQ(t.TokenCount, 0);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.Current(), "");
  EXPECT_EQ(t.Token(2), "");
  EXPECT_TRUE(t.Eof());
}

TEST(Tokenizer, GlobalGetToken) {
  EXPECT_EQ(GetToken("a;b;c", 2, ';'), "b");
  EXPECT_EQ(GetToken("a;b;c", 4, ';'), "");
  // GetToken works through one shared tokenizer and leaves it where the call put it.
  EXPECT_TRUE(GlobalTokenizer().Eof());
  EXPECT_EQ(GetToken("", 1, ';'), "");
  EXPECT_EQ(GlobalTokenizer().FMaxTokenSize, 1024);
  // The shared buffer is 1024 bytes, so a 2000-character token comes back as its first 1023.
  EXPECT_EQ(GetToken(std::string(2000, 'x'), 1, ' ').size(), 1023u);
}

TEST(Tokenizer, SelfTestPassesAndLogsTheWalk) {
  TLogCapture capture{{.Traces = true}};
  THqTokenizer t(64);
  EXPECT_EQ(t.SelfTest(), 0);
  EXPECT_TRUE(t.FSelfTestDone);
  EXPECT_EQ(t.FErrors, 0);
  // One log line per token of an eight-token sample, and no endless-loop report.
  EXPECT_EQ(capture.With("THqTokenizer.SelfTest: Token ").size(), 8u);
  EXPECT_EQ(capture.With("THqTokenizer.SelfTest: Token 5 = \"Item5\"").size(), 1u);
  EXPECT_EQ(capture.With("THqTokenizer.SelfTest: First token 1 = Item1 (i=8)").size(), 1u);
  EXPECT_TRUE(capture.With("Endless loop").empty());

  EXPECT_EQ(GlobalTokenizer().SelfTest(), 0);
}

TEST(Tokenizer, DumpStateLines) {
  TLogCapture capture{{.Traces = true}};
  THqTokenizer t(16);
  t.SetInput("ab,cd", ',');
  t.DumpState();
  EXPECT_EQ(capture
                .With("THqTokenizerDumpState: FMaxTokenSize: 16, FSelfTestDone: False, FBytesCopied: 2, FErrors: 0, "
                      "t=2, len=5")
                .size(),
            1u);
  EXPECT_EQ(capture.With("THqTokenizerDumpState: FTokenLength:2 FCouldBeNumeric: False, FZeroBasedPos: 0").size(), 1u);
  EXPECT_EQ(capture.With("THqTokenizerDumpState: Input: \"ab,cd\" ").size(), 1u);
  // SplitPos lists the table up to its end marker: 0, the comma at 3, the end 5 + 1 = 6, then 0.
  EXPECT_EQ(capture.With("THqTokenizerDumpState: SplitPos: (0,3,6,0) Result: \"ab\" ").size(), 1u);

  // The input is shown by its first 80 characters, never half a letter.
  std::string norwegian;
  // Each ø is two bytes in UTF-8; the dump keeps 80 letters, 160 bytes, and ends on a whole
  // letter.
  for (int i = 0; i < 100; ++i) norwegian += "ø";
  t.SetInput(norwegian, ' ');
  t.DumpState();
  std::string want;
  for (int i = 0; i < 80; ++i) want += "ø";
  EXPECT_EQ(capture.With("Input: \"" + want + "\" ").size(), 1u);
}

TEST(Tokenizer, SeventhExceptionIsFatal) {
  TLogCapture capture{{.Traces = true}};
  int fatalCalls = 0;
  // The counting handler replaces the current one, which is put back at the end for later tests.
  auto previous = THqTokenizer::SetFatalHandler([&](THqTokenizer&) { ++fatalCalls; });
  THqTokenizer t(16);
  t.Line = 7;
  // Six exceptions are counted and logged with the line number without calling the handler.
  for (int i = 0; i < 6; ++i) t.LogException(std::runtime_error("boom"));
  EXPECT_EQ(t.ExceptionCount, 6);
  EXPECT_EQ(fatalCalls, 0);
  const auto logged = capture.With("THqTokenizer.LogException: boom at line 7");
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.front().find("£error"), std::string::npos);
  // The seventh calls the handler, and a state dump appears in the log.
  t.LogException(std::runtime_error("boom"));
  EXPECT_EQ(fatalCalls, 1);
  EXPECT_FALSE(capture.With("THqTokenizerDumpState: FMaxTokenSize: 16").empty());
  THqTokenizer::SetFatalHandler(previous);
}

TEST(TokenizerDeathTest, DefaultFatalHandlerEndsTheProcess) {
  THqTokenizer::SetFatalHandler(nullptr);  // the default
  // The default handler ends the process with code 1 at the seventh exception.
  EXPECT_EXIT(
      {
        THqTokenizer t(16);
        for (int i = 0; i < 7; ++i) t.LogException(std::runtime_error("boom"));
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace orvex
