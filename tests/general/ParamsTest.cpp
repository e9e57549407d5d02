/*
 * Tests TParamList, which splits a parameter string into tokens and answers name and value queries
 * on them. The first test shows how blanks and quotes split the text, the second shows lookups
 * that ignore case, and the third loads a line-per-token list through SetText.
 */
#include "general/HqParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

// Copies the tokens out through the list's begin and end iterators.
std::vector<std::string> Tokens(const TParamList& list) { return {list.begin(), list.end()}; }

TEST(ParamList, SplitsOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {"   \t\r\n ", {}},
      {"a b", {"a", "b"}},
      {"a\tb\r\nc\nd\re", {"a", "b", "c", "d", "e"}},
      {"  a   b  ", {"a", "b"}},
      {"Header=\"Test 2\" x", {"Header=Test 2", "x"}},
      {"\"a b\"\"c d\"", {"a bc d"}},
      {"\"\" x \"\"", {"x"}},
      {"\"  padded  \"", {"padded"}},
      {"\"open quote runs to the end", {"open quote runs to the end"}},
      {"FileName=/tmp/a b.xml", {"FileName=/tmp/a", "b.xml"}},  // an unquoted blank splits
  };
  // Quotes are removed and quoted parts joined into one token, empty quotes give no token, blanks
  // inside quotes are trimmed, and a quote never closed runs to the end.
  for (const Case& c : cases) EXPECT_EQ(Tokens(TParamList(c.text)), c.tokens) << c.text;
}

TEST(ParamList, Queries) {
  TParamList p("SelfTest Id=123 EPRName=Tindra Empty= -v /Q Count=x Id=456 Path=\"C:/Program Files\"");
  EXPECT_TRUE(p.HasName("selftest"));
  EXPECT_TRUE(p.HasName("SELFTEST"));
  EXPECT_FALSE(p.HasName("Self"));
  // HasName matches whole tokens only, so "Id=123" does not count as the name Id.
  EXPECT_FALSE(p.HasName("Id"));  // only "Id=123" is there
  EXPECT_TRUE(p.HasDashOption("V"));
  EXPECT_FALSE(p.HasSlashOption("v"));
  EXPECT_TRUE(p.HasSlashOption("q"));
  EXPECT_FALSE(p.HasDashOption("q"));

  EXPECT_EQ(p.IntValue("id", -1), 123);  // the first of two
  // A value that is not a number gives the default.
  EXPECT_EQ(p.IntValue("Count", -1), -1);
  EXPECT_EQ(p.IntValue("Missing", 7), 7);
  EXPECT_EQ(p.StrValue("EPRNAME", "none"), "Tindra");
  // An empty value counts as missing.
  EXPECT_EQ(p.StrValue("Empty", "none"), "none");
  EXPECT_EQ(p.StrValue("Missing", "none"), "none");
  EXPECT_EQ(p.StrValue("Path", ""), "C:/Program Files");
}

TEST(ParamList, FromTheCommandLineList) {
  TParamList p;
  EXPECT_EQ(p.Count(), 0);  // the construction check leaves nothing behind
  EXPECT_FALSE(p.CaseSensitive());
  // SetText replaces the contents with one token per line.
  p.SetText("/usr/bin/orvex\r\nSelfTest\r\nId=17\r\nTerminate\r\n");
  EXPECT_EQ(p.Count(), 4);
  EXPECT_TRUE(p.HasName("terminate"));
  EXPECT_EQ(p.IntValue("ID", 0), 17);
  p.SetText("x");
  EXPECT_EQ(Tokens(p), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace orvex
