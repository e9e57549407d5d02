// The shipped Norwegian table against the list of keys the program looks up
// (tests/data/translation-keys.txt: key, a tab, the placeholders the caller
// formats the text with). A text that lacks a placeholder drops a value the
// doctor needs; one too many, or of the wrong kind, makes Format raise in the
// middle of a rule.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/HqTranslate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

const std::string kTable = std::string(ORVEX_SOURCE_DIR) + "/data/Orvex.1044";
const std::string kKeyList = std::string(ORVEX_TEST_DATA) + "/translation-keys.txt";

// The kind of argument a conversion takes: 's' text, 'd' whole number,
// 'f' real number (%e %f %g %n %m alike).
std::optional<char> ArgKind(char type) {
  switch (type | 0x20) {
    case 's': return 's';
    case 'd': case 'u': case 'x': return 'd';
    case 'e': case 'f': case 'g': case 'n': case 'm': return 'f';
    default: return std::nullopt;
  }
}

// The argument kinds a format text asks for, by argument index ("%1:s %0:d"
// gives d s); nullopt when a conversion is malformed, takes "*", leaves an
// argument out or asks for one argument as two kinds.
std::optional<std::string> Placeholders(std::string_view text) {
  std::map<int, char> kinds;
  int next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (++i < text.size() && text[i] == '%') continue;
    std::size_t j = i;
    int number = -1;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
      number = (number < 0 ? 0 : number * 10) + (text[j++] - '0');
    if (j < text.size() && text[j] == ':') {
      if (number < 0) return std::nullopt;
      next = number;
      ++j;
    } else {
      j = i;
    }
    if (j < text.size() && text[j] == '-') ++j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    if (j >= text.size()) return std::nullopt;
    const std::optional<char> kind = ArgKind(text[j]);
    if (!kind) return std::nullopt;
    auto [it, added] = kinds.emplace(next, *kind);
    if (!added && it->second != *kind) return std::nullopt;
    ++next;
    i = j;
  }
  std::string out;
  for (const auto& [index, kind] : kinds) {
    if (index != static_cast<int>(out.size())) return std::nullopt;
    out += kind;
  }
  return out;
}

struct TKey {
  std::string Key;
  std::string Kinds;  // argument kinds in argument order
};

std::vector<TKey> ReadKeyList() {
  TStringList lines;
  lines.LoadFromFile(kKeyList);
  std::vector<TKey> keys;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << "no tab: " << line;
    if (tab == std::string::npos) continue;
    const std::optional<std::string> kinds = Placeholders(line.substr(tab + 1));
    EXPECT_TRUE(kinds) << "bad placeholders: " << line;
    keys.push_back({line.substr(0, tab), kinds.value_or("")});
  }
  return keys;
}

// A value of each kind for a trial Format.
std::vector<TFmtArg> SampleArgs(const std::string& kinds) {
  std::vector<TFmtArg> args;
  for (char kind : kinds) {
    if (kind == 's') args.emplace_back("17.12.2026");
    else if (kind == 'd') args.emplace_back(12);
    else args.emplace_back(4.5);
  }
  return args;
}

TEST(TranslationPlaceholders, KindsByArgument) {
  struct Case {
    const char* text;
    std::optional<std::string> kinds;
  };
  const Case cases[] = {
      {"Ingen verdier", ""},
      {"Reduser med %.0f %%", "f"},
      {"%g/%g mmHg, mål %g/%g", "ffff"},
      {"Fant %d av %-4d, %6.2f%%", "ddf"},
      {"den %s", "s"},
      {"%1:s før %0:d", "ds"},
      {"%0:s og igjen %0:s", "s"},
      {"%1:s alene", std::nullopt},        // argument 0 left out
      {"%0:s og %0:d", std::nullopt},      // one argument, two kinds
      {"%*d", std::nullopt},
      {"slutter med %", std::nullopt},
      {"%q", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Placeholders(c.text), c.kinds) << c.text;
}

// Every listed key has a text of its own in the table as the program loads it,
// with the placeholders its caller formats it with.
TEST(TranslationTable, EveryKeyHasATextWithItsPlaceholders) {
  testing::TScratchProgram program("orvex-table");
  program.Write("Orvex.1044", testing::ReadFile(kTable));
  testing::TLogCapture log({.MinLevel = 0});
  TXL xl(1044);
  ASSERT_TRUE(xl.Active());
  ASSERT_EQ(xl.Current(), 1044);

  const std::vector<TKey> keys = ReadKeyList();
  ASSERT_GT(keys.size(), 50u);
  for (const TKey& k : keys) {
    SCOPED_TRACE(k.Key);
    if (xl.Translations().IndexOfName(k.Key) < 0) {
      ADD_FAILURE() << "missing";
      continue;
    }
    EXPECT_NE(Trim(xl.Translations().Values(k.Key)), "") << "empty";
    const std::string text = xl.Translate(k.Key, true);
    EXPECT_EQ(Placeholders(text), k.Kinds) << text;
    const std::vector<TFmtArg> args = SampleArgs(k.Kinds);
    EXPECT_NO_THROW(Format(text, std::span<const TFmtArg>(args)));
    // A text nobody formats shows "%%" as it stands.
    if (k.Kinds.empty()) {
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
  }
  EXPECT_EQ(log.Count("Missing"), 0) << log.Text();
}

// The table holds nothing but key=text lines of listed keys, each key once
// (keys are looked up without regard to case, so case does not make a new one).
TEST(TranslationTable, OnlyListedKeysEachOnce) {
  std::set<std::string> listed;
  for (const TKey& k : ReadKeyList()) listed.insert(AnsiUpperCase(k.Key));

  TStringList lines;
  lines.LoadFromFile(kTable);
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << "not key=text: " << line;
    const std::string key = AnsiUpperCase(line.substr(0, eq));
    EXPECT_TRUE(listed.contains(key)) << "not a key the program asks for: " << line;
    EXPECT_TRUE(seen.insert(key).second) << "twice: " << line;
  }
}

}  // namespace
}  // namespace orvex
