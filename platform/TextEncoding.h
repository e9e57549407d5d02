#pragma once
// Conversions between the program's UTF-8 and the single-byte code pages that
// files and peers use: Windows-1252 (the log), ISO-8859-1 (patient documents)
// and code page 865 (old DOS-era Nordic data files).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvex {

enum class TCodePage { Utf8, Latin1, Windows1252, Cp865 };

// Bytes in a single-byte code page to UTF-8.
std::string ToUtf8(std::string_view bytes, TCodePage from);
// UTF-8 to a single-byte code page; characters the page lacks become '?'.
// Malformed UTF-8 bytes are taken as Windows-1252, so nothing is lost silently.
std::string FromUtf8(std::string_view utf8, TCodePage to);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
// Well-formed UTF-8 stays as it is; anything else is read as Windows-1252.
std::string EnsureUtf8(std::string_view bytes);

// Decodes one code point at `pos` and advances; malformed bytes decode as
// themselves (one byte, value 0x80..0xFF).
char32_t NextCodePoint(std::string_view s, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

// Characters of UTF-8 text, as a person counts them: code points, a stray
// byte counting as one.
inline std::size_t Utf8Length(std::string_view s) {
  // Eight bytes at a time (text searches count every note they visit):
  // continuation bytes are those with bit 7 set and bit 6 clear.
  std::size_t continuation = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // One bit per continuation byte, summed by the multiply into the top byte.
    const std::uint64_t ones = (x & ~(x << 1) & 0x8080808080808080ull) >> 7;
    continuation += static_cast<std::size_t>((ones * 0x0101010101010101ull) >> 56);
  }
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++continuation;
  return s.size() - continuation;
}

// Bytes of the first `chars` characters of UTF-8 text (all of it when it is
// shorter), so a cut there never splits a character.
inline std::size_t Utf8Prefix(std::string_view s, std::size_t chars) {
  std::size_t i = 0, n = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (n == chars) break;
    ++n;
  }
  return i;
}

}  // namespace orvex
