#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

const char* PageName(TCodePage page) {
  switch (page) {
    case TCodePage::Utf8: return "UTF-8";
    case TCodePage::Latin1: return "ISO-8859-1";
    case TCodePage::Windows1252: return "Windows-1252";
    case TCodePage::Cp865: return "CP865";
  }
  return "?";
}

struct TPairRow {
  TCodePage Page;
  std::string Utf8;
  std::string Bytes;
};

// Characters the page has go there and back unchanged.
TEST(TextEncoding, RoundTripsWhatEachPageHas) {
  const TPairRow rows[] = {
      {TCodePage::Latin1, "ÆØÅæøå", "\xC6\xD8\xC5\xE6\xF8\xE5"},
      {TCodePage::Latin1, "Blodtrykk 140/90", "Blodtrykk 140/90"},
      {TCodePage::Latin1, "é ü ß ½ °", "\xE9 \xFC \xDF \xBD \xB0"},
      // Latin-1's 0x80-0x9F are the C1 controls.
      {TCodePage::Latin1, "\u0080\u009F", "\x80\x9F"},
      {TCodePage::Windows1252, "ÆØÅæøå", "\xC6\xD8\xC5\xE6\xF8\xE5"},
      {TCodePage::Windows1252, "€ ‚ ƒ „ … † ‡ ˆ ‰ Š ‹ Œ Ž", "\x80 \x82 \x83 \x84 \x85 \x86 \x87 \x88 \x89 \x8A \x8B \x8C \x8E"},
      {TCodePage::Windows1252, "‘ ’ “ ” • – — ˜ ™ š › œ ž Ÿ",
       "\x91 \x92 \x93 \x94 \x95 \x96 \x97 \x98 \x99 \x9A \x9B \x9C \x9E \x9F"},
      // The five bytes Windows-1252 leaves unassigned stay as C1 controls.
      {TCodePage::Windows1252, "\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
      {TCodePage::Cp865, "ÆØÅæøå", "\x92\x9D\x8F\x91\x9B\x86"},
      {TCodePage::Cp865, "Ä Ö Ü é ¤ ½ ° ß", "\x8E \x99 \x9A \x82 \xAF \xAB \xF8 \xE1"},
      {TCodePage::Cp865, "plain", "plain"},
  };
  for (const TPairRow& r : rows) {
    SCOPED_TRACE(std::string(PageName(r.Page)) + ": " + r.Utf8);
    EXPECT_EQ(FromUtf8(r.Utf8, r.Page), r.Bytes);
    EXPECT_EQ(ToUtf8(r.Bytes, r.Page), r.Utf8);
  }
}

// What a page lacks becomes one '?' per character; malformed UTF-8 bytes are
// read as Windows-1252 characters and written as the target page has them.
TEST(TextEncoding, WritesUnmappableCharactersAndStrayBytesAsThePageCan) {
  const TPairRow rows[] = {
      {TCodePage::Latin1, "5 €", "5 ?"},
      {TCodePage::Latin1, "Š–", "??"},
      {TCodePage::Cp865, "€ Š", "? ?"},
      {TCodePage::Windows1252, "ő 中 😀", "? ? ?"},
      {TCodePage::Cp865, "ő 中 😀", "? ? ?"},
      // Latin-1 bytes in what should have been UTF-8.
      {TCodePage::Windows1252, "R\xF8yker", "R\xF8yker"},
      {TCodePage::Latin1, "R\xF8yker", "R\xF8yker"},
      {TCodePage::Cp865, "R\xF8yker \xC6\xC5", "R\x9Byker \x92\x8F"},
      {TCodePage::Windows1252, "\x80 \x81", "\x80 \x81"},
      {TCodePage::Latin1, "\x80", "?"},
      // A sequence cut short, an overlong form and a surrogate are stray bytes too.
      {TCodePage::Windows1252, "\xC3", "\xC3"},
      {TCodePage::Windows1252, "\xC0\xAF", "\xC0\xAF"},
      {TCodePage::Windows1252, "\xED\xA0\x80", "\xED\xA0\x80"},
  };
  for (const TPairRow& r : rows) {
    SCOPED_TRACE(std::string(PageName(r.Page)) + ": " + r.Utf8);
    EXPECT_EQ(FromUtf8(r.Utf8, r.Page), r.Bytes);
  }
}

TEST(TextEncoding, ValidUtf8StaysAndAnythingElseIsReadAsWindows1252) {
  struct TRow {
    std::string Bytes;
    bool Valid;
    std::string Utf8;
  };
  const TRow rows[] = {
      {"", true, ""},
      {"Røyker 10 sig/dag", true, "Røyker 10 sig/dag"},
      {"€ 中 😀 \U0010FFFF", true, "€ 中 😀 \U0010FFFF"},
      {"R\xF8yker", false, "Røyker"},
      {"\x80 100", false, "€ 100"},
      {"\x81", false, "\u0081"},
      {"ø \xE6", false, "ø æ"},                         // valid parts kept, the stray byte read
      {"\xC3", false, "Ã"},                            // cut short at the end
      {"\xC0\xAF", false, "À¯"},                       // overlong
      {"\xED\xA0\x80", false, "í\u00A0€"},            // a surrogate
      {"\xF4\x90\x80\x80", false, "ô\u0090€€"},       // beyond U+10FFFF
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Utf8);
    EXPECT_EQ(IsValidUtf8(r.Bytes), r.Valid);
    EXPECT_EQ(EnsureUtf8(r.Bytes), r.Utf8);
    EXPECT_TRUE(IsValidUtf8(EnsureUtf8(r.Bytes)));
  }
}

TEST(TextEncoding, Utf8LengthCountsCharactersAcrossEightByteBlocks) {
  const struct {
    std::string text;
    std::size_t chars;
  } cases[] = {
      {"", 0},
      {"abcdefg", 7},
      {"abcdefgø", 8},               // ø split over the first block's end
      {"øøøøøøøøø", 9},              // 18 bytes
      {"Går bra. Fortsetter € 😀", 23},
      {"\x80\x80" "ab\xC3" "cdefgh\xBF", 9},  // stray continuation bytes are not counted
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Length(c.text), c.chars) << c.text;
}

TEST(TextEncoding, EveryByteOfEveryPageDecodesToOneCharacter) {
  for (const TCodePage page : {TCodePage::Latin1, TCodePage::Windows1252, TCodePage::Cp865}) {
    SCOPED_TRACE(PageName(page));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = ToUtf8(all, page);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8Length(utf8), 256u);
    EXPECT_EQ(FromUtf8(utf8, page), all);
  }
}

}  // namespace
}  // namespace orvex
