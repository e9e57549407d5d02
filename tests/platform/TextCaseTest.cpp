#include "platform/TextCase.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

struct TCaseRow {
  const char* Label;
  std::string Upper;
  std::string Lower;
};

// Each row folds both ways: Lower of Upper and Upper of Lower.
TEST(TextCase, FoldsNorwegianLatin1AndWindows1252LettersBothWays) {
  const TCaseRow rows[] = {
      {"Norwegian letters", "ÆØÅ", "æøå"},
      {"within words", "RØYKER PÅ SÆTER", "røyker på sæter"},
      {"plain ASCII", "BT 140/90, HBA1C 7,2 %", "bt 140/90, hba1c 7,2 %"},
      {"other Latin-1 letters", "ÉÜÖÄÇÑ", "éüöäçñ"},
      {"Windows-1252 letters of 0x80-0x9F", "ŠŒŽŸ", "šœžÿ"},
      {"Latin Extended-A pairs", "ŁŃĆ", "łńć"},
  };
  for (const TCaseRow& r : rows) {
    SCOPED_TRACE(r.Label);
    EXPECT_EQ(LowerUtf8(r.Upper), r.Lower);
    EXPECT_EQ(UpperUtf8(r.Lower), r.Upper);
    EXPECT_TRUE(SameTextUtf8(r.Upper, r.Lower));
  }
}

TEST(TextCase, LeavesWhatHasNoOtherCaseAlone) {
  const std::string rows[] = {
      "ß",                     // no single upper-case letter
      "×÷",                    // the two non-letters among Latin-1's letters
      "µ°ª€ ‰ – “”",           // signs and punctuation
      "0123456789 .,;:-+/()",  // digits and ASCII punctuation
      "\xC6",                  // a stray Latin-1 byte stays as it was
      "",
  };
  for (const std::string& s : rows) {
    SCOPED_TRACE(s);
    EXPECT_EQ(LowerUtf8(s), s);
    EXPECT_EQ(UpperUtf8(s), s);
  }
}

TEST(TextCase, ComparesLowerCasedCodePoints) {
  struct TRow {
    std::string A, B;
    int Sign;
  };
  const TRow rows[] = {
      {"Ærlig", "æRLIG", 0},  {"ÅS", "ås", 0},      {"", "", 0},
      {"Øst", "Ost", 1},      {"å", "a", 1},         {"Ål", "ålesund", -1},
      {"Bø", "BØE", -1},      {"abc", "ABD", -1},    {"æ", "Ø", -1},  // code points: æ E6 < ø F8
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.A + " / " + r.B);
    const int c = CompareTextUtf8(r.A, r.B);
    EXPECT_EQ((c > 0) - (c < 0), r.Sign);
    EXPECT_EQ(SameTextUtf8(r.A, r.B), r.Sign == 0);
  }
}

}  // namespace
}  // namespace orvex
