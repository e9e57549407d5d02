/*
 * Tests the THqRegEx matcher and its helper functions. The matcher tests cover caseless folding of
 * Norwegian and other Latin letters, agreement between the literal-branch skip and a full match,
 * one-based byte positions, groups, match iteration, invalid UTF-8 subjects, pattern errors, the
 * shared compile cache and replacement. The helper tests cover comma alternatives, wildcard
 * conversion, comma lists, RTF stripping, XML escaping and ISO dates. It also tests THtmlTagger
 * highlighting and the shared matcher instances. Each matcher test sets a pattern, then a subject,
 * and calls Match, MatchFrom or MatchAgain before reading any result.
 */
#include "vmr/HqRegEx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "general/HqStrings.h"

namespace orvex {
namespace {

// Collects each match in order: Match searches from the start and MatchAgain continues behind the
// previous match. The cap of 1000 makes a matcher that fails to move past an empty match end the
// test with a long list instead of hanging.
std::vector<std::string> AllMatches(THqRegEx& m) {
  std::vector<std::string> found;
  for (bool ok = m.Match(); ok; ok = m.MatchAgain()) {
    found.push_back(m.MatchedText());
    if (found.size() > 1000) break;  // a loop that never ends is the fault under test
  }
  return found;
}

// ---------------------------------------------------------------------------
// THqRegEx

TEST(HqRegEx, FoldsNorwegianAndOtherLatinLetters) {
  struct Case {
    const char* pattern;
    const char* subject;
  };
  // Each subject differs from its pattern only in letter case, or in a letter a class or an
  // optional part allows, so a hit depends on caseless folding beyond ASCII.
  const Case cases[] = {
      {"røyk", "RØYKER ikke"}, {"RØYK", "røyker"},     {"ærlig", "ÆRLIG"},      {"blåbær", "BLÅBÆR"},
      {"r[øö]y?k", "RÖK"},     {"\\bmål\\b", "MÅL BT"}, {"aldri røykt", "Aldri RØYKT"},
      {"é", "É"},               {"ü", "Ü"},             {"åpen", "\xC3\x85PEN"},
  };
  for (const Case& c : cases) {
    // A fresh matcher for each case keeps one case's search state out of the next.
    THqRegEx m(c.pattern);
    m.SetSubject(c.subject);
    EXPECT_TRUE(m.Match()) << c.pattern << " in " << c.subject;
  }
}

// Patterns whose branches begin with literal text skip subjects without any
// of those texts; the skip must never refuse a subject PCRE2 would match.
TEST(HqRegEx, LiteralBranchesFindWhatTheMatcherFinds) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* expected;  // nullptr: no match
  };
  // A nullptr in expected means Match must return false. Any other value is the exact text found,
  // so the literal skip may neither refuse a subject nor shift the reported match.
  const Case cases[] = {
      // The note searches: every branch, either case, at the end of the subject.
      {"fot(unders\\w*|us|sår|puls)|peri\\w*.{0,3}(sir\\w*|puls)|monofi\\w*", "\tJOURNAL\t9 tegn\tFOTPULS ok",
       "FOTPULS"},
      {"fot(unders\\w*|us|sår|puls)|peri\\w*.{0,3}(sir\\w*|puls)|monofi\\w*", "Perifer puls", "Perifer puls"},
      {"fot(unders\\w*|us|sår|puls)|peri\\w*.{0,3}(sir\\w*|puls)", "Kontroll. Går bra.", nullptr},
      {"øyebun\\w*|øyen?leg\\w*|fundus|retin[ao]\\w*|o(f|ph)th?alm\\w*", "ØYELEGE", "ØYELEGE"},
      {"øyebun\\w*|øyen?leg\\w*|fundus|retin[ao]\\w*|o(f|ph)th?alm\\w*", "Oftalmolog", "Oftalmolog"},
      {"øyebun\\w*|øyen?leg\\w*|fundus|retin[ao]\\w*|o(f|ph)th?alm\\w*", "OPHTALMOSKOPI", "OPHTALMOSKOPI"},
      {"øyebun\\w*|øyen?leg\\w*|fundus|retin[ao]\\w*|o(f|ph)th?alm\\w*", "Ofte gått bra, øre", nullptr},
      // Letters with caseless forms outside ASCII and Latin-1: s/ſ, k/K (Kelvin), å/Å (Angstrom).
      {"fundus", "FUNDU\xC5\xBF", "FUNDU\xC5\xBF"},
      {"kne|ben", "\xE2\x84\xAANE", "\xE2\x84\xAANE"},
      {"åre|vene", "\xE2\x84\xABRE", "\xE2\x84\xABRE"},
      {"(?:ab|cd)ef|xy", "CDEF", "CDEF"},
      // Patterns that change what text means are matched as written.
      {"(?x) a b c|zz", "ABC", "ABC"},
      {"\\Qa|b\\E|zz", "A|B", "A|B"},
      {"ab\\Ec|zz", "abc", "abc"},
      {"[[:digit:]]x|zz", "7X", "7X"},
      {"a[|]b|zz", "A|B", "A|B"},
      {"ab|c", "xcx", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
    THqRegEx m(c.pattern);
    m.SetSubject(c.subject);
    // ASSERT leaves the test at the first wrong case, so MatchedText is never read after a failed
    // match.
    ASSERT_EQ(m.Match(), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(m.MatchedText(), c.expected);
    }
  }
  // From a start position: only text from there on counts.
  THqRegEx m("fot(us|puls)|retin");
  m.SetSubject("fotus, retina");
  ASSERT_TRUE(m.MatchFrom(3));
  EXPECT_EQ(m.MatchedText(), "retin");
  EXPECT_FALSE(m.MatchFrom(9));
}

TEST(HqRegEx, WordClassesKnowNorwegianLetters) {
  // "søingen" must not hold the word "ingen": ø is a letter, not a boundary.
  THqRegEx m("\\bingen\\b");
  m.SetSubject("søingen gikk bra");
  EXPECT_FALSE(m.Match());
  m.SetSubject("har ingen plager");
  EXPECT_TRUE(m.Match());

  THqRegEx word("r[øö]y?k\\w+");
  word.SetSubject("Han røykær");
  ASSERT_TRUE(word.Match());
  // \w+ must run on through æ, or the match would stop at "røyk".
  EXPECT_EQ(word.MatchedText(), "røykær");
}

TEST(HqRegEx, PositionsAreOneBasedBytePositions) {
  THqRegEx m("mål");
  m.SetSubject("BT-mål 130/80");
  ASSERT_TRUE(m.Match());
  // Positions count bytes from 1: "B", "T" and "-" take bytes 1 to 3, so "m" is at 4.
  EXPECT_EQ(m.MatchedPos(), 4u);
  EXPECT_EQ(m.MatchedLength(), 4u);  // "å" is two bytes
  EXPECT_EQ(m.MatchedText(), "mål");
  // Subtracting one from MatchedPos gives the zero-based offset std::string::substr needs.
  EXPECT_EQ(m.Subject().substr(m.MatchedPos() - 1, m.MatchedLength()), "mål");
}

TEST(HqRegEx, GroupsAndUnsetGroups) {
  THqRegEx m("(\\d+)/(\\d+)(mmHg)?");
  m.SetSubject("BT 140/90 i dag");
  ASSERT_TRUE(m.Match());
  // GroupCount counts the groups in the pattern, not the groups set: the optional (mmHg) still
  // counts as 3.
  EXPECT_EQ(m.GroupCount(), 3);
  EXPECT_EQ(m.Group(0), "140/90");
  EXPECT_EQ(m.Group(1), "140");
  // "BT 140/" takes bytes 1 to 7, so group 2 starts at byte 8.
  EXPECT_EQ(m.GroupPos(2), 8u);
  EXPECT_EQ(m.Group(2), "90");
  EXPECT_EQ(m.Group(3), "");
  // An unset group reads as empty text at position 0. Indexes beyond the count, or below zero,
  // also give "" instead of failing.
  EXPECT_EQ(m.GroupPos(3), 0u);
  EXPECT_EQ(m.Group(4), "");
  EXPECT_EQ(m.Group(-1), "");
}

TEST(HqRegEx, MatchAgainVisitsEveryMatchAndEnds) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"\\d+", "BT 140/90, puls 72", {"140", "90", "72"}},
      {"x*", "abc", {"", "", "", ""}},
      {"a*", "baa", {"", "aa", ""}},
      {"\\b", "to ord", {"", "", "", ""}},
      {"ø", "ØøØ", {"Ø", "ø", "Ø"}},
      {"$", "", {""}},
      {"nei", "ja", {}},
  };
  for (const Case& c : cases) {
    THqRegEx m(c.pattern);
    m.SetSubject(c.subject);
    EXPECT_EQ(AllMatches(m), c.expected) << c.pattern << " in \"" << c.subject << "\"";
  }
}

TEST(HqRegEx, MatchAgainWithoutMatchAndMatchFrom) {
  THqRegEx m("\\d+");
  m.SetSubject("1 22 333");
  // MatchAgain with no earlier match returns false instead of searching from the start.
  EXPECT_FALSE(m.MatchAgain());  // nothing matched yet
  ASSERT_TRUE(m.MatchFrom(3));
  EXPECT_EQ(m.MatchedText(), "22");
  ASSERT_TRUE(m.MatchFrom(4));
  // A start of 4 falls on the second digit of "22", so only "2" is found.
  EXPECT_EQ(m.MatchedText(), "2");
  EXPECT_FALSE(m.MatchFrom(9));
  EXPECT_FALSE(m.MatchFrom(100));
  // A start of 0 acts like the start of the subject.
  ASSERT_TRUE(m.MatchFrom(0));
  EXPECT_EQ(m.MatchedText(), "1");

  // A start inside a two-byte letter moves on to the next letter.
  THqRegEx any(".");
  any.SetSubject("øx");
  // Byte 2 is the second byte of ø, and the search moves forward to "x" at byte 3.
  ASSERT_TRUE(any.MatchFrom(2));
  EXPECT_EQ(any.MatchedText(), "x");
}

TEST(HqRegEx, InvalidUtf8SubjectsNeverFailTheSearch) {
  const std::string latin1 = "R\xF8yker ikke, \xE6rlig. BT 140/90 \xC3";  // Windows-1252 bytes, a cut-off UTF-8 lead
  THqRegEx m("\\d+/\\d+");
  m.SetSubject(latin1);
  ASSERT_TRUE(m.Match());
  EXPECT_EQ(m.MatchedText(), "140/90");
  // Each of the two non-ASCII bytes before the numbers counts as one byte, so "140/90" begins at
  // byte 24.
  EXPECT_EQ(m.MatchedPos(), 24u);

  THqRegEx dot(".");
  dot.SetSubject(latin1);
  std::vector<std::string> chars = AllMatches(dot);
  // "." matches each valid byte once; the three bytes that are not valid UTF-8 produce no match
  // but do not stop the search.
  EXPECT_EQ(chars.size(), latin1.size() - 3);  // the three invalid bytes match nothing

  // An invalid byte is a barrier: the search resumes behind it.
  THqRegEx everything(".*");
  everything.SetSubject("ab\xFF" "cd");
  // ".*" takes "ab", gives an empty match at the invalid byte, resumes with "cd", and ends with
  // the empty match at the end.
  EXPECT_EQ(AllMatches(everything), (std::vector<std::string>{"ab", "", "cd", ""}));
  everything.SetSubject(std::string("\xFF\xFE\x80\x80", 4));
  // A subject made only of invalid bytes must still end the iteration after a few empty matches.
  EXPECT_LE(AllMatches(everything).size(), 5u);
}

TEST(HqRegEx, InvalidPatternsRaiseWithPcreMessageAndOffset) {
  THqRegEx m;
  try {
    m.SetPattern("BT(\\d+");
    FAIL() << "no exception";
  } catch (const ERegExError& e) {
    // The offset 6 is the length of the pattern, where the missing parenthesis is found; what()
    // carries it as text as well.
    EXPECT_EQ(e.ErrorOffset(), 6);
    EXPECT_NE(e.ErrorMessage().find("missing closing parenthesis"), std::string::npos) << e.ErrorMessage();
    EXPECT_NE(std::string(e.what()).find("offset 6"), std::string::npos) << e.what();
    EXPECT_EQ(e.Pattern(), "BT(\\d+");
  }
  // The bad pattern is not left in force.
  EXPECT_EQ(m.Pattern(), "");
  m.SetSubject("BT(140");
  EXPECT_FALSE(m.Match());

  EXPECT_THROW(THqRegEx("[a-"), ERegExError);
  EXPECT_THROW(THqRegEx("a{2,1}"), ERegExError);
  EXPECT_THROW(THqRegEx(std::string("r\xF8yk")), ERegExError);  // a pattern must be UTF-8
}

TEST(HqRegEx, EmptyPatternMatchesNothing) {
  // With no pattern, or an empty one, Match and MatchAgain both return false for any subject.
  THqRegEx m;
  m.SetSubject("tekst");
  EXPECT_FALSE(m.Match());
  m.SetPattern("");
  EXPECT_FALSE(m.Match());
  EXPECT_FALSE(m.MatchAgain());
}

TEST(HqRegEx, SamePatternIsNotCompiledAgain) {
  THqRegEx m;
  // CompileCount is a process-wide counter, so the test measures a difference, not an absolute
  // value.
  const std::uint64_t before = THqRegEx::CompileCount();
  m.SetPattern("unik-mønster-1");
  m.SetPattern("unik-mønster-2");
  for (int i = 0; i < 50; ++i) {
    m.SetPattern("unik-mønster-1");
    m.SetPattern("unik-mønster-2");
  }
  THqRegEx other("unik-mønster-1");  // another matcher shares the compiled code
  // 102 SetPattern calls and one constructor give 2 compilations: compiled code is kept per
  // pattern text and shared between matchers.
  EXPECT_EQ(THqRegEx::CompileCount() - before, 2u);

  // Setting the pattern again still starts a fresh search.
  other.SetSubject("x unik-mønster-1 unik-mønster-1");
  ASSERT_TRUE(other.Match());
  ASSERT_TRUE(other.MatchAgain());
  // Setting the same pattern again skips compiling but still clears the found state, so the next
  // Match restarts at byte 3.
  other.SetPattern("unik-mønster-1");
  EXPECT_FALSE(other.FoundMatch());
  ASSERT_TRUE(other.Match());
  EXPECT_EQ(other.MatchedPos(), 3u);
}

TEST(HqRegEx, ReplaceAllAndReplacementGroups) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* subject;
    const char* expected;
    bool any;
  };
  // Replacement text reads $n and ${n} as groups and $$ as one dollar. An unset or missing group
  // such as $2 or $9 inserts nothing; a "$" followed by neither a digit nor a brace stays as
  // written. ReplaceAll returns whether anything was replaced.
  const Case cases[] = {
      {"røyk", "tobakk", "Røyk og RØYK", "tobakk og tobakk", true},
      {"(\\d+)/(\\d+)", "$2 over $1", "BT 140/90 og 130/80", "BT 90 over 140 og 80 over 130", true},
      {"(\\d+)", "${1}0 $$", "3 og 4", "30 $ og 40 $", true},
      {"x*", "-", "abc", "-a-b-c-", true},
      {"\\s+", " ", "a  \t b", "a b", true},
      {"nei", "ja", "kanskje", "kanskje", false},
      {"(a)|(b)", "[$2]", "ab", "[][b]", true},
      {"a", "$9$x$", "a", "$x$", true},
  };
  for (const Case& c : cases) {
    THqRegEx m(c.pattern);
    m.Replacement = c.replacement;
    m.SetSubject(c.subject);
    EXPECT_EQ(m.ReplaceAll(), c.any) << c.pattern;
    EXPECT_EQ(m.Subject(), c.expected) << c.pattern;
  }
}

TEST(HqRegEx, ReplaceOneThenContinueAfterIt) {
  THqRegEx m("a");
  m.Replacement = "aa";
  m.SetSubject("aXa");
  ASSERT_TRUE(m.Match());
  // Replace changes Subject in place and returns the text it inserted.
  EXPECT_EQ(m.Replace(), "aa");
  EXPECT_EQ(m.Subject(), "aaXa");
  // The search resumes behind the inserted "aa", so the next match is the "a" at byte 4, not the
  // copy just written at byte 2.
  ASSERT_TRUE(m.MatchAgain());  // not the inserted text again
  EXPECT_EQ(m.MatchedPos(), 4u);
  m.Replace();
  EXPECT_EQ(m.Subject(), "aaXaa");
  EXPECT_FALSE(m.MatchAgain());
}

// ---------------------------------------------------------------------------
// Shared helpers

TEST(HqRegExHelpers, RegExFindWithCommasAsAlternatives) {
  std::string matched;
  // Commas split the expression into alternatives. The last argument turns on caseless matching,
  // so "k75" matches K75 only when it is true.
  EXPECT_TRUE(RegExFind("K74,K75", "k75 angina", matched, true));
  EXPECT_EQ(matched, "k75");
  EXPECT_FALSE(RegExFind("K74,K75", "k75 angina", matched, false));
  EXPECT_TRUE(RegExMatches("C10A,LIPITOR", "Lipitor tab 20 mg", true));
  EXPECT_FALSE(RegExMatches("C10A,LIPITOR", "Albyl-E", true));
}

TEST(HqRegExHelpers, RegExFindErrors) {
  std::string matched;
  try {
    RegExFind("", "tekst", matched);
    FAIL() << "no exception";
  } catch (const ERegExError& e) {
    // An empty expression raises ERegExError instead of returning false.
    EXPECT_STREQ(e.what(), "PrepareRegEx failed (no expression)");
  }
  EXPECT_THROW(RegExMatches("(K74", "K74"), ERegExError);
  // RegExValid and IsValidRegEx report a bad pattern as false instead of raising.
  EXPECT_TRUE(RegExValid("K7[45]|T9\\d"));
  EXPECT_FALSE(RegExValid("(K74"));
  EXPECT_FALSE(IsValidRegEx("*abc"));
  EXPECT_TRUE(IsValidRegEx("øyebun\\w*"));
}

TEST(HqRegExHelpers, WildcardToRegexConversions) {
  struct Case {
    const char* wildcard;
    const char* regex;
  };
  // A wildcard without a leading * is anchored with ^ and one without a trailing * with $. An
  // inner * becomes .*, ? becomes ., a blank becomes \s, punctuation is escaped and a bracketed
  // class passes through. A wildcard of only stars gives "$", which matches any subject.
  const Case cases[] = {
      {"*MI[CK]*", "MI[CK]"},
      {"DU-ALBUM*", "^DU\\-ALBUM"},
      {"HT", "^HT$"},
      {"* VEKT", "\\sVEKT$"},
      {"", ""},
      {"*", "$"},
      {"**", "$"},
      {"S-KREA?", "^S\\-KREA.$"},
      {"*U-*", "U\\-"},
      {"B(1).2/3\\4", "^B\\(1\\)\\.2\\/3\\\\4$"},
      {"A*B", "^A.*B$"},
      {"Ø?KT*", "^Ø.KT"},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardToRegex(c.wildcard), c.regex) << c.wildcard;
}

TEST(HqRegExHelpers, WildcardMatchAnchorsAndFails) {
  struct Case {
    const char* subject;
    const char* wildcard;
    bool expected;
  };
  // Matching is caseless and anchored as the conversion above implies. A wildcard that does not
  // compile, and an empty wildcard, give false.
  const Case cases[] = {
      {"U-ALBUMIN", "U-ALBUM*", true},
      {"DU-ALBUMIN", "U-ALBUM*", false},
      {"u-albumin", "U-ALBUM*", true},
      {"S-KREATININ", "*KREA*", true},
      {"HT", "HT", true},
      {"HTX", "HT", false},
      {"KROPPS VEKT", "* VEKT", true},
      {"KROPPSVEKT", "* VEKT", false},
      {"S-Kol", "S-KO?", true},
      {"HbA1c", "HBA1[CX]", true},
      {"Øyetrykk", "øye*", true},
      {"anything", "*", true},
      {"", "*", true},
      {"anything", "", false},
      {"abc", "[abc", false},  // does not compile: false, not an exception
      {"abc", "(", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.subject, c.wildcard), c.expected) << c.subject << " ~ " << c.wildcard;
}

TEST(HqRegExHelpers, SplitCommaListAndListToRegex) {
  // The list is trimmed, sorted without regard to case and cleared of duplicates: six items become
  // five, and the two blank items become a single "".
  TStringList list = SplitCommaList("S-KOL, *HDL* ,HT,  ,hdl-kolesterol, S-KOL");
  EXPECT_TRUE(list.Sorted());
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list[0], "");
  EXPECT_EQ(list[1], "*HDL*");
  EXPECT_EQ(list[2], "hdl-kolesterol");
  EXPECT_EQ(list[3], "HT");
  EXPECT_EQ(list[4], "S-KOL");
  EXPECT_EQ(SplitCommaList("A B,C")[0], "A B");  // blanks are part of items
  EXPECT_EQ(SplitCommaList("").Count(), 0);

  // Blank items are dropped before joining, and each item is trimmed before conversion, as the
  // vector case shows.
  EXPECT_EQ(WildcardListToRegex(list), "HDL|^hdl\\-kolesterol$|^HT$|^S\\-KOL$");
  EXPECT_EQ(WildcardListToRegex(TStringList()), "");
  EXPECT_EQ(WildcardListToRegex(std::vector<std::string>{"  ", " U-ALB* "}), "^U\\-ALB");

  // The joined expression agrees with matching the items one by one.
  const std::string joined = WildcardListToRegex(SplitCommaList("*U-*,DU-*,U-ALB*"));
  EXPECT_TRUE(RegExMatches(joined, "U-Alb/Krea index"));
  EXPECT_FALSE(RegExMatches(joined, "S-KREATININ"));
}

TEST(HqRegExHelpers, StripRtf) {
  struct Case {
    std::string rtf;
    std::string text;
  };
  // \par becomes CRLF, and \'hh hex escapes become UTF-8 text. A group that holds only control
  // words vanishes, but a group with text keeps its text. An escape with bad hex is dropped. A
  // cut-off escape at the end is dropped together with the blank before it, while a lone escape
  // gives one blank.
  const std::vector<Case> cases = {
      {"{\\rtf1 Blodtrykk\\par 140/90}", "Blodtrykk\r\n140/90"},
      {"", ""},
      {"x", "x"},
      {"}", "}"},
      {"{}", ""},
      {"Ren tekst uten kontrollord", "Ren tekst uten kontrollord"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\f0\\fs20 R\\'f8yker ikke\\par }",
       "R\xC3\xB8yker ikke"},
      {"{\\rtf1 \\'c6rlig \\'e5pen\\'zz}", "\xC3\x86rlig \xC3\xA5pen"},
      {"Kuttet \\'", "Kuttet"},
      {"Kuttet \\'f", "Kuttet"},
      {"\\'", " "},
      {"{\\b R\\'f8yk}", "R\xC3\xB8yk"},  // a group with Norwegian text is text, not a control group
      {"{{\\i}}", ""},
      {"a\\par b\\par c", "a\r\nb\r\nc"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripRtf(c.rtf), c.text) << c.rtf;
}

TEST(HqRegExHelpers, XmlEscapeAndIsoDate) {
  EXPECT_EQ(XmlEscape("Blodtrykk 140/90, puls 72 'ok'"), "Blodtrykk 140/90, puls 72 'ok'");
  // Only <, >, & and the double quote are escaped; single quotes stay.
  EXPECT_EQ(XmlEscape("a<b & \"c\">d"), "a&lt;b &amp; &quot;c&quot;&gt;d");
  // An existing entity is escaped again, because every & is escaped.
  EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(IsoDate(EncodeDate(2024, 2, 9)), "2024-02-09");
  // IsoDate drops the time of day and pads the year to four digits.
  EXPECT_EQ(IsoDate(EncodeDate(2024, 12, 31) + 0.99), "2024-12-31");
  EXPECT_EQ(IsoDate(EncodeDate(987, 1, 1)), "0987-01-01");
}

// ---------------------------------------------------------------------------
// Highlight

const char* const kMark = "<span style=\"border-bottom: 2px solid red; background-color: pink;\">";

TEST(HqRegExHighlight, UnchangedWhenDisabledOrWithoutPattern) {
  THtmlTagger tagger;
  const std::string html = "<td class=\"r\">røyker</td>";
  // Highlight returns the page unchanged unless the tagger is Enabled and has a non-empty pattern.
  EXPECT_EQ(tagger.Highlight(html), html);  // no pattern, not enabled
  tagger.SetPattern("røyk");
  EXPECT_EQ(tagger.Highlight(html), html);  // not enabled
  tagger.Enabled = true;
  tagger.SetPattern("");
  EXPECT_EQ(tagger.Highlight(html), html);  // no pattern
}

TEST(HqRegExHighlight, MarksTextButNeverMarkupOrEntities) {
  // The pattern's branches all occur inside tags, attribute values or the entity &amp;; the
  // expected text marks only the ones in plain text.
  THtmlTagger tagger("td|amp|røyk|span");
  tagger.Enabled = true;
  const std::string html = "<td class=\"røyk\">Røyk &amp; td</td><span title='røyk'>tdx</span>";
  const std::string expected = std::string("<td class=\"røyk\">") + kMark + "Røyk</span> &amp; " + kMark +
                               "td</span></td><span title='røyk'>" + kMark + "td</span>x</span>";
  EXPECT_EQ(tagger.Highlight(html), expected);
}

TEST(HqRegExHighlight, EveryMatchAndEdgesOfThePage) {
  THtmlTagger tagger("\\d+");
  tagger.Enabled = true;
  EXPECT_EQ(tagger.Highlight("140/90"), std::string(kMark) + "140</span>/" + kMark + "90</span>");
  EXPECT_EQ(tagger.Highlight(""), "");
  // A "<" with no closing ">" makes the rest of the page markup, so the "1" after it is never
  // marked; an unclosed "&" has the same effect.
  EXPECT_EQ(tagger.Highlight("<b 1"), "<b 1");          // unterminated tag stays markup
  EXPECT_EQ(tagger.Highlight("a &x 12"), "a &x 12");    // unterminated entity too
  EXPECT_EQ(tagger.Highlight("5<br>"), std::string(kMark) + "5</span><br>");

  THtmlTagger empties("x*");
  empties.Enabled = true;
  // Empty matches insert no mark, so a pattern that only matches empty leaves the page as it is.
  EXPECT_EQ(empties.Highlight("abc"), "abc");  // empty matches mark nothing
}

TEST(HqRegExInstances, SharedMatchersAreDistinct) {
  // Each accessor returns its own long-lived instance, and the page tagger starts disabled.
  EXPECT_NE(&EntryMatcher(), &FindMatcher());
  EXPECT_NE(static_cast<THqRegEx*>(&WildcardMatcher()), &EntryMatcher());
  EXPECT_FALSE(HtmlTagger().Enabled);

  // A wildcard check does not disturb a result held in the entry matcher.
  THqRegEx& entry = EntryMatcher();
  entry.SetPattern("K7[45]");
  entry.SetSubject("\tDx\tK75 angina");
  ASSERT_TRUE(entry.Match());
  // WildcardMatch works in WildcardMatcher, so the result held in EntryMatcher survives the call.
  EXPECT_TRUE(WildcardMatch("S-KOL", "S-KOL"));
  EXPECT_EQ(entry.MatchedText(), "K75");
}

// EXPECT_EXIT runs the block in a child process and checks its stderr. Touching EntryMatcher makes
// sure the shared matchers exist, so their teardown at normal exit writes the log line.
TEST(HqRegExInstancesDeathTest, ShutDownIsLogged) {
  EXPECT_EXIT(
      {
        LogObject().ConsoleOutput = stderr;
        EntryMatcher();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Finalizing HqRegEx");
}

}  // namespace
}  // namespace orvex
