#pragma once
// Case folding for UTF-8 text with the letters of Western European languages
// (ASCII, Latin-1: Æ/æ, Ø/ø, Å/å ..., Latin Extended-A), as the Windows
// locale compared and upper-cased text.
#include <string>
#include <string_view>

namespace orvex {

char32_t LowerCodePoint(char32_t cp);
char32_t UpperCodePoint(char32_t cp);

std::string LowerUtf8(std::string_view s);
std::string UpperUtf8(std::string_view s);
// <0, 0, >0 comparing the lower-cased code points.
int CompareTextUtf8(std::string_view a, std::string_view b);
bool SameTextUtf8(std::string_view a, std::string_view b);

}  // namespace orvex
