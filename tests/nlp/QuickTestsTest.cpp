// The chain's quick tests (needle scans before regular expressions, the
// digit scan, the abbreviation lists) must never change a result: a chain
// whose patterns are all given in a form the quick tests do not know finds
// exactly the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nlp/HqNLPBP.h"
#include "nlp/HqNLPNumeric.h"
#include "nlp/HqNLPSmoking.h"
#include "tests/nlp/NLPTestSupport.h"
#include "vmr/HqRegEx.h"

namespace orvex {
namespace {

using testing::NLPTest;
using testing::TMinedRecord;
using testing::Values;

TEST(NeedleScan, FindsNeedlesInAnyCase) {
  const TNeedleScan scan({"rø", "tob", "nikotin"});
  for (const char* yes : {"røyker", "RØYKER", "Rø", "xxTOBxx", "NiKoTiN", "snus og tobakk"})
    EXPECT_TRUE(scan.Holds(yes)) << yes;
  for (const char* no : {"", "ro", "r ø", "to b", "nikoti", "Pasienten er frisk", "røntgen"})
    EXPECT_EQ(scan.Holds(no), std::string(no) == "røntgen") << no;
  // Beyond Latin-1 a character may fold to a needle's letter.
  EXPECT_TRUE(scan.Holds("\xE2\x84\xAA"));  // Kelvin sign
  EXPECT_TRUE(scan.Holds("\xFF"));
  EXPECT_FALSE(scan.Holds("æøå ÆØÅ é"));
}

// Notes made of the analysers' vocabulary, punctuation, digits and the
// characters that fold or break UTF-8.
std::vector<std::string> GeneratedNotes(int count) {
  static const std::vector<std::string> pieces = {
      "røyker", "Røyker", "RØYKER", "røykt", "rökt", "ikke", "ikkje", "nei", "Nei", "tob:", "tob", "Tobakk",
      "sigaretter", "slutte", "sluttet", "kuttet", "aldri", "Aldrig", "samboer", "mat", "røkt", "krøkket",
      "festrøyker", "hasj", "motivert", "vil", "ønsker", "ingen", "u.a", "+", "ja", "BT", "150/90", "14+/8",
      "160/95-100", "135/85", "hjemme", "Mål", "mål", "Vekt", "Veier", "ca", "rundt", "84,5", "84.5", "kg", "i",
      "dag", "KMI:", "31", "Høyde", "er", "180", "S-Ferritin", "12", "Dr.", "pr.", "Ca.", "Pas.", "Han", "Ø",
      ".", ",", ";", "?", ":", "=", "-", "/", "\\", " ", "  ", "\r\n", "$", "¶", "\xE2\x84\xAA", "\xC5\xBF",
      "\xD9\xA3", "\xFF", "\xC3", "é", "–", "ﬁ", "sympt", "rinpr", "bilat", "nikotinplaster", "tobakksrøyk",
      "24t", "ABT", "EKG", "kveld", "sykkel", "døgn", "Arbeid", "120/80", "stående",
      // the smoking rules' words, and white space that is not a blank
      "tidligere", "eks-røyker", "ex", "seponert", "lenger", "før", "røykfri", "nylig", "røykesug", "år siden",
      "lenge siden", "fest", "hasj", "usikker", "jobber med", "vurderer", "kan", "bør", "umotivert", "ikke",
      "f d", "f\xC2\xA0" "d", "\xC2\x85", "tobakksrøyk", "røykeksponert", "reagerer", "mor", "blodprøver",
      "storrøyker", "røyk", "Smoker", "ex-smoker", "quit", "stopped smoking", "former", "never", "smoked",
      "non-smoker", "no hx", "history", "party", "pot", "plans", "wants", "unsure", "unmotivated", "not want",
      "years ago", "in the past", "recently", "weeks ago", "smoke-free", "not stop", "deny", "none",
      "cigarettes", "packs per", "tobacco", "wife", "goal", "target", "BP", "140/90", "Vekt:", "80"};
  std::mt19937 rng(4711);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 24);
  std::vector<std::string> notes;
  for (int i = 0; i < count; ++i) {
    std::string note;
    for (int k = length(rng); k > 0; --k) {
      note += pieces[pick(rng)];
      if (rng() % 3 != 0) note += ' ';
    }
    notes.push_back(note);
  }
  return notes;
}

// The automaton's own rule: a needle's letters in either case (Latin-1
// letters after 0xC3 too), or any character beyond Latin-1.
bool HoldsNeedle(std::string_view text, const std::vector<std::string>& needles) {
  auto same = [](unsigned char t, unsigned char b, bool afterC3) {
    return t == b || (b >= 'a' && b <= 'z' && t == b - 32) || (afterC3 && b >= 0xA0 && b <= 0xBE && b != 0xB7 && t == b - 0x20);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC0 || c == 0xC1 || c >= 0xC4) return true;
    for (const std::string& n : needles) {
      std::size_t k = 0;
      while (k < n.size() && i + k < text.size() &&
             same(static_cast<unsigned char>(text[i + k]), static_cast<unsigned char>(n[k]),
                  k > 0 && static_cast<unsigned char>(n[k - 1]) == 0xC3))
        ++k;
      if (k == n.size()) return true;
    }
  }
  return false;
}

// Texts of every length up to a few blocks, a needle (in some letter case)
// or a character beyond Latin-1 at every place, among bytes that fold to
// needle bytes without being them.
TEST(NeedleScan, SixteenPlacesAtATimeMissNothing) {
  const std::vector<std::vector<std::string>> sets = {
      {"røk", "røyk", "rök", "ryg", "tob", "nikotin", "igar"}, {"ca", "rundt"}, {"24", "hjemme", "hem-b", "stå"}};
  const std::vector<std::string> plants = {"RØK", "røYk", "Rök", "RYG", "tOb", "NIKOTIN", "Igar", "CA", "rUNDT",
                                           "24", "HJEMME", "hem-B", "STÅ", "\xE2\x84\xAA", "\xFF", "\xC0"};
  std::mt19937 rng(7);
  const std::string filler = "a Rr\xC3\x98\xC3\xB8t\xC3O Bi\rn\x0DM";  // "\r" folds to "-", Ø to ø
  for (const auto& needles : sets) {
    const TNeedleScan scan(needles);
    for (std::size_t length = 0; length <= 50; ++length) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(filler[rng() % filler.size()]);
      ASSERT_EQ(scan.Holds(text), HoldsNeedle(text, needles)) << text;
      for (const std::string& plant : plants)
        for (std::size_t at = 0; at + plant.size() <= length; ++at) {
          std::string t = text;
          t.replace(at, plant.size(), plant);
          ASSERT_EQ(scan.Holds(t), HoldsNeedle(t, needles)) << t;
        }
    }
  }
}

// One pass finds which sets hold a needle, folded as the block test folds
// (| 0x20): at least what each set's own scan finds.
TEST(NeedleSets, FindEverySetThatHoldsANeedle) {
  const std::vector<std::vector<std::string>> sets = {
      {"nsker ", "vil ", "motiver"}, {"aldri"}, {"f d", "f\xC2\xA0" "d", "ex", "før"}, {":", "="}, {"ikke", "ej"}};
  const TNeedleSets found(sets);
  auto fold = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c | 0x20);
    return s;
  };
  for (const std::string& note : GeneratedNotes(3000)) {
    std::uint32_t expected = 0;
    const bool wide = HoldsNeedle(note, {});
    for (std::size_t k = 0; k < sets.size(); ++k) {
      bool holds = wide;
      for (const std::string& n : sets[k]) holds = holds || fold(note).find(fold(n)) != std::string::npos;
      if (holds) expected |= 1u << k;
      if (TNeedleScan(sets[k]).Holds(note)) {
        ASSERT_TRUE(found.Find(note) & (1u << k)) << note;
      }
    }
    ASSERT_EQ(found.Find(note), expected) << note;
  }
}

// Adds an alternative that never matches: the same pattern, unknown to the quick tests.
void Disguise(std::string& pattern) { pattern = "(?:" + pattern + "|(?!x)x)"; }

void DisguiseAll(TNLPMaster& master) {
  Disguise(master.AbbreviationPattern);
  for (const auto& a : master.Analysers()) {
    Disguise(a->Screen);
    Disguise(a->ApproxPattern);
    Disguise(a->AbbreviationPattern);
    Disguise(a->GoalPattern);
    if (auto* s = dynamic_cast<TNLPSmoking*>(a.get())) {
      for (std::string* p : {&s->FoodPattern, &s->OthersPattern, &s->PassivePattern, &s->NonIntentPattern,
                             &s->IntentPattern, &s->AmbivalentPattern, &s->NeverPattern, &s->PartyPattern,
                             &s->CannabisPattern, &s->NotStopPattern, &s->DefiniteExPattern, &s->PossibleExPattern,
                             &s->RecentQuitPattern, &s->QuitPattern, &s->DenialPattern, &s->NegationPattern,
                             &s->CurrentPattern})
        Disguise(*p);
    }
    if (auto* b = dynamic_cast<TNLPBloodPressure*>(a.get())) Disguise(b->SpecialPattern);
    if (auto* n = dynamic_cast<TNLPNumeric*>(a.get())) {
      std::string number = n->NumberMatcher.Pattern();
      Disguise(number);
      n->NumberMatcher.SetPattern(number);
    }
  }
}

class QuickTests : public NLPTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(QuickTests, NeverChangeWhatTheChainFinds) {
  TMinedRecord quick, plain;
  quick.Master().SetLanguage(GetParam());
  plain.Master().SetLanguage(GetParam());
  DisguiseAll(plain.Master());
  int found = 0;
  for (const std::string& note : GeneratedNotes(3000)) {
    for (std::uint8_t source : {esNotes, esLabdata}) {
      const auto a = Values(quick.Note(note, source));
      const auto b = Values(plain.Note(note, source));
      ASSERT_EQ(a, b) << note;
      found += static_cast<int>(a.size());
    }
  }
  EXPECT_EQ(quick.Master().SentenceCount, plain.Master().SentenceCount);
  EXPECT_GT(found, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, QuickTests, ::testing::Values(nlEnglish, nlNorwegian));

// Every screen match the quick tests allow for, they allow for.
TEST_F(NLPTest, ScreensNeverMissWhatTheirPatternFinds) {
  auto master = CreateTextMining();
  for (std::uint8_t language : {nlEnglish, nlNorwegian}) {
    master->SetLanguage(language);
    for (const std::string& note : GeneratedNotes(3000))
      for (const auto& a : master->Analysers())
        if (RegExMatches(a->Screen, note)) {
          ASSERT_TRUE(a->ScreenMayMatch(note)) << a->ClassName() << ": " << note;
        }
  }
}

// Screens found without the matcher are the matcher's first match.
TEST_F(NLPTest, ScreensFoundDirectlyAreTheMatchersFirstMatch) {
  auto quick = CreateTextMining();
  auto plain = CreateTextMining();
  DisguiseAll(*plain);
  std::vector<std::string> texts = GeneratedNotes(2000);
  for (const char* t : {"8/5", "80/50", "79/50", "80/49", "240/90", "239/139", "239/140", "1/95", "12/56", "a99-99b",
                        "150\\99", "120/80/70", "1120/1300", "98-999", "2301/60", "200/139", "210/130x", "119/1",
                        "BT 14+/9+ og 140/90", "x8-55", "89/119 199/59", "120 /80, puls 7", "Tob: 12", "189/60",
                        "2189/55", "9189/1399", "80/50-1/60", "\xC3" "120/80", "\xC2" "99/60", "\x80" "150/90",
                        "\xC3\xA5" "140/90", "x\xC3" "1" "20/80"})
    texts.emplace_back(t);
  for (const std::string& text : texts) {
    quick->Ctx().SetSentence(text);
    plain->Ctx().SetSentence(text);
    for (std::size_t i = 0; i < quick->Analysers().size(); ++i) {
      TNLPBase& q = *quick->Analysers()[i];
      TNLPBase& p = *plain->Analysers()[i];
      const bool found = q.ScreenMatch();
      ASSERT_EQ(found, p.ScreenMatch()) << q.ClassName() << ": " << text;
      if (!found) continue;
      EXPECT_EQ(q.ScreenPos, p.ScreenPos) << text;
      EXPECT_EQ(q.ScreenLen, p.ScreenLen) << text;
      EXPECT_EQ(q.ScreenText, p.ScreenText) << text;
    }
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// The abbreviation lists agree with the patterns they stand for.
TEST(Abbreviations, ListsAgreeWithThePattern) {
  const std::vector<std::string> words = {
      "Dr", "dr", "DR", "xdr", "ø-dr", "Pr", "pr", "øpr", "pr.år", "ærinpr", "RINPR", "Sympt", "xsymp", "sympto",
      "bilat", "Bilat", "bilatx", "ca", "Ca", "ønske", "nå", "p", "(p", "h", "5h", "_h", "h_", "ktr", "Ktr)", "ab",
      "\xE2\x84\xAA" "tr", "\xC3", "×dr", "ªdr", "dr×", "", "a.b", "l", "r", "L", "kl", "symp\xC3\xB8", "øsymp",
      "µpr", "\xC2\xA0pr", "v", "V", "æv", "rekv", "forh", "prev", "prov", "div", "rp", "bt", "ul", "inj", "neg",
      // sentences so far, decided by their last word
      "Dette er Dr", "Han har 4 forkjølelser pr", "Pas", "hypertensjon", "Sympt", "xxsymp", "abcdef",
      "\xE2\x80\x93" "dr", "\xE2\x80\x93" "abcdef", "\xE2\x80\x93" "øpr", "\xC5\xBF" "ymp", "\xC5\xBF" "ympt", "x\xC5\xBF" "ymp",
      "\xE2\x84\xAA" "øtr", "\xE2\x84\xAA" "abcdebt", "÷ca", "\xC2\xAA" "ca", "ca)", "ca ", "følger", "nå", "bilat\xC3"};
  for (std::uint8_t language : {nlEnglish, nlNorwegian}) {
    TNLPBase quick, plain;
    quick.SetLanguage(language);
    plain.SetLanguage(language);
    plain.AbbreviationPattern += "|(?!x)x";
    for (const std::string& w : words) EXPECT_EQ(quick.EndsInAbbreviation(w), plain.EndsInAbbreviation(w)) << w;
  }
}

}  // namespace
}  // namespace orvex
