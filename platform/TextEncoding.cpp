/*
 * Converts between UTF-8 and three single-byte pages using two tables for bytes from 0x80 plus the
 * Latin-1 identity, and validates and repairs UTF-8. SequenceLength is the one strict decoder:
 * IsValidUtf8, EnsureUtf8 and FromUtf8 use it to find malformed bytes, and NextCodePoint falls
 * back to the raw byte when it refuses one. FromUtf8 and EnsureUtf8 read malformed bytes as
 * Windows-1252, while NextCodePoint passes them on as their own byte value.
 */
#include "platform/TextEncoding.h"

#include <array>

namespace orvex {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes (kept as C1 controls).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 865 (DOS Nordic) 0x80..0xFF.
constexpr char32_t kCp865High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

char32_t ByteToCodePoint(unsigned char b, TCodePage page) {
  // Bytes below 0x80 are the same in every page.
  if (b < 0x80) return b;
  switch (page) {
    case TCodePage::Cp865: return kCp865High[b - 0x80];
    case TCodePage::Windows1252:
      if (b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
      // Unassigned bytes in 0x80..0x9F and all of 0xA0..0xFF stand for the code point of the same
      // value, as in Latin-1.
      return b;
    // Latin1, and Utf8 should it get here, take a byte as its own code point.
    default: return b;
  }
}

int CodePointToByte(char32_t cp, TCodePage page) {
  if (cp < 0x80) return static_cast<int>(cp);
  switch (page) {
    // Latin-1 holds exactly U+0000..U+00FF; anything above gives -1, which FromUtf8 writes as '?'.
    case TCodePage::Latin1: return cp <= 0xFF ? static_cast<int>(cp) : -1;
    case TCodePage::Windows1252:
      // The table is searched first so that the code points it lists get their 0x80..0x9F byte;
      // its zero entries never match, since cp is at least 0x80 here.
      for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return 0x80 + i;
      if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
      // An unassigned byte decodes to itself, so this gives it back and the two maps round-trip.
      if (cp >= 0x80 && cp < 0xA0 && kCp1252High[cp - 0x80] == 0) return static_cast<int>(cp);
      return -1;
    case TCodePage::Cp865:
      // A linear search of 128 entries for each non-ASCII character.
      for (int i = 0; i < 128; ++i)
        if (kCp865High[i] == cp) return 0x80 + i;
      return -1;
    default: return -1;
  }
}

// Length of a well-formed UTF-8 sequence starting at pos, 0 when malformed.
std::size_t SequenceLength(std::string_view s, std::size_t pos, char32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  std::size_t len;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // C0, C1 and F5..FF never lead a well-formed sequence, which also rules out overlong two-byte
  // forms; the lead byte's low bits start the code point.
  if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is malformed.
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits; e.g. E2 82 AC gives 0x2, then 0x82, then 0x20AC, with
    // length 3.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong three- and four-byte forms, surrogates and values beyond 0x10FFFF are refused.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // E.g. 0xE6 gives 0xC0|0x3 = 0xC3, then 0x80|0x26 = 0xA6.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  char32_t cp;
  // pos must lie inside s, because s[pos] is read without a check.
  std::size_t len = SequenceLength(s, pos, cp);
  if (len == 0) {
    // The raw byte becomes the code point, so a stray 0xE9 decodes as U+00E9.
    cp = static_cast<unsigned char>(s[pos]);
    len = 1;
  }
  pos += len;
  return cp;
}

std::string ToUtf8(std::string_view bytes, TCodePage from) {
  if (from == TCodePage::Utf8) return std::string(bytes);
  std::string out;
  // Each byte from 0x80 up grows to two or three bytes; the extra eighth is only a guess at that
  // growth.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) AppendUtf8(out, ByteToCodePoint(b, from));
  return out;
}

std::string FromUtf8(std::string_view utf8, TCodePage to) {
  if (to == TCodePage::Utf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    unsigned char b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    char32_t cp;
    std::size_t len = SequenceLength(utf8, pos, cp);
    if (len == 0) {
      // A stray byte is a Windows-1252 character, written as the page has it.
      len = 1;
      if (to == TCodePage::Windows1252) {
        out.push_back(static_cast<char>(b));
        ++pos;
        continue;
      }
      // For other pages the stray byte is taken as its Windows-1252 character and then mapped into
      // the target page.
      cp = ByteToCodePoint(b, TCodePage::Windows1252);
    }
    int mapped = CodePointToByte(cp, to);
    // Characters the target page lacks are written as '?'.
    out.push_back(mapped < 0 ? '?' : static_cast<char>(mapped));
    pos += len;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < bytes.size()) {
    std::size_t len = SequenceLength(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string EnsureUtf8(std::string_view bytes) {
  // Valid input is copied after this one check; empty input counts as valid.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  char32_t cp;
  while (pos < bytes.size()) {
    std::size_t len = SequenceLength(bytes, pos, cp);
    if (len == 0) {
      AppendUtf8(out, ByteToCodePoint(static_cast<unsigned char>(bytes[pos]), TCodePage::Windows1252));
      ++pos;
    } else {
      // Well-formed sequences are copied byte for byte; only stray bytes are re-encoded.
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

}  // namespace orvex
