/*
 * Maps letters between upper and lower case with fixed code-point ranges covering ASCII, Latin-1
 * and Latin Extended-A, applies those maps to UTF-8 strings, and compares strings by their
 * lower-cased code points. Code points outside the ranges are left unchanged.
 */
#include "platform/TextCase.h"

#include "platform/TextEncoding.h"

namespace orvex {

char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Latin-1 capitals sit 32 below their small letters; 0xD7 is a sign, not a letter, and is
  // skipped.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  // In these Latin Extended-A runs each capital sits next to its small letter, e.g. 0x100 becomes
  // 0x101; the run's parity tells which member is the capital.
  if (cp >= 0x100 && cp <= 0x137 && (cp % 2) == 0) return cp + 1;
  if (cp >= 0x139 && cp <= 0x148 && (cp % 2) == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && (cp % 2) == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E && (cp % 2) == 1) return cp + 1;
  return cp;
}

char32_t UpperCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  if (cp == 0xFF) return 0x178;
  // 0x131 and 0x138 are odd but get no capital here, so they stay as they are.
  if (cp >= 0x101 && cp <= 0x138 && (cp % 2) == 1 && cp != 0x131 && cp != 0x138) return cp - 1;
  if (cp >= 0x13A && cp <= 0x148 && (cp % 2) == 0) return cp - 1;
  if (cp >= 0x14B && cp <= 0x177 && (cp % 2) == 1) return cp - 1;
  if (cp >= 0x17A && cp <= 0x17E && (cp % 2) == 0) return cp - 1;
  return cp;
}

namespace {

template <char32_t (*Map)(char32_t)>
std::string MapUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(Map(b)));
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = NextCodePoint(s, pos);
    // A non-ASCII byte that decodes as one byte was malformed; it is copied unchanged, since
    // mapping and re-encoding it would grow it to two bytes.
    if (pos - start == 1) {
      out.push_back(static_cast<char>(b));  // malformed byte: keep it
    } else {
      AppendUtf8(out, Map(cp));
    }
  }
  return out;
}

}  // namespace

std::string LowerUtf8(std::string_view s) { return MapUtf8<LowerCodePoint>(s); }
std::string UpperUtf8(std::string_view s) { return MapUtf8<UpperCodePoint>(s); }

int CompareTextUtf8(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = LowerCodePoint(NextCodePoint(a, i));
    char32_t y = LowerCodePoint(NextCodePoint(b, j));
    // Order is by code point, not by any locale; e.g. "abc" against "ABD" gives -1 because c < d.
    if (x != y) return x < y ? -1 : 1;
  }
  // When one string is a prefix of the other, the shorter sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameTextUtf8(std::string_view a, std::string_view b) { return CompareTextUtf8(a, b) == 0; }

}  // namespace orvex
