/*
 * Text helpers in the platform's usual style: trimming, case folding, comparison, pattern
 * replacement, integer and float parsing, '/'-based file-name handling, thin std::filesystem
 * wrappers and splitting on one separator. ASCII folding is done here, and full UTF-8 folding and
 * comparison are handed to UpperUtf8, LowerUtf8 and CompareTextUtf8. The Try forms return false
 * and leave the output untouched on bad text. The StrTo forms throw EConvertError, and the Def
 * forms return the given default. The file functions use the error_code overloads, so filesystem
 * failures come back as false rather than as exceptions.
 */
#include "general/HqStrUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "general/HqFormat.h"
#include "general/HqFormatSettings.h"
#include "platform/TextCase.h"

namespace orvex {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// The byte is compared as unsigned, so UTF-8 lead and continuation bytes (0x80 and up) are never
// trimmed; only blanks and control bytes are.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string AnsiUpperCase(std::string_view s) { return UpperUtf8(s); }
std::string AnsiLowerCase(std::string_view s) { return LowerUtf8(s); }

// Bytes are compared in order after ASCII lowering, so "abc" against "ABD" gives -1. When one text
// is a prefix of the other, the shorter sorts first ("ab" before "abc"). Non-ASCII bytes compare
// by their raw unsigned value.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
    unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }
int AnsiCompareText(std::string_view a, std::string_view b) { return CompareTextUtf8(a, b); }
bool AnsiSameText(std::string_view a, std::string_view b) { return CompareTextUtf8(a, b) == 0; }

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && AnsiSameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && AnsiSameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view part) {
  return AnsiLowerCase(s).find(AnsiLowerCase(part)) != std::string::npos;
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          unsigned flags) {
  // An empty pattern would match at every position, so the text comes back unchanged instead.
  if (oldPattern.empty()) return std::string(s);
  std::string haystack, needle;
  std::string_view h = s, nd = oldPattern;
  if (flags & rfIgnoreCase) {
    // Lower-casing keeps byte lengths for everything the fold maps except a
    // few Latin Extended-A letters; fall back to ASCII folding then.
    haystack = AnsiLowerCase(s);
    needle = AnsiLowerCase(oldPattern);
    // The hit offsets found in the folded copies are used to slice the original s, which is only
    // correct while both copies keep s's byte offsets; hence this length check.
    if (haystack.size() != s.size() || needle.size() != oldPattern.size()) {
      haystack = LowerCase(s);
      needle = LowerCase(oldPattern);
    }
    h = haystack;
    nd = needle;
  }
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    // The search resumes after the previous match, so inserted text is never rescanned and matches
    // do not overlap: replacing "aa" with "b" in "aaa" gives "ba".
    std::size_t hit = h.find(nd, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(newPattern);
    pos = hit + nd.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(pos));
  return out;
}

// Accepts leading blanks (only ' '), one sign, then decimal digits or hex after "$" or "0x"/"0X",
// with the sign before the prefix: "-$FF" gives -255. Trailing blanks, or an empty digit part such
// as "-" or "0x", give false.
bool TryStrToInt64(std::string_view s, std::int64_t& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
    else return false;
    // The digit is rejected before v * base + d could pass limit. For "9223372036854775807", at
    // the last digit v is 922337203685477580 and (limit - 7) / 10 equals it, so the 7 is accepted.
    // An 8 there gives 922337203685477579, and the text fails.
    if (v > (limit - static_cast<unsigned long long>(d)) / static_cast<unsigned long long>(base)) return false;
    v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
  }
  value = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

bool TryStrToInt(std::string_view s, int& value) {
  std::int64_t v;
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

// Only digits, signs, 'e'/'E' and one decimal mark get through to strtod, so forms such as "inf",
// "nan" or hex floats are refused.
bool TryStrToFloat(std::string_view s, double& value) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  const char dec = FormatSettings().DecimalSeparator;
  bool seenSep = false;
  for (char& c : t) {
    // The locale separator and '.' are both accepted and both rewritten to '.'. With ',' as
    // separator, "1,5" reads as 1.5, while "1,5.2" fails on its second mark.
    if (c == dec || c == '.') {
      if (seenSep) return false;
      seenSep = true;
      c = '.';
    } else if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return false;
    }
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // All of t must be consumed; an ERANGE report or a non-finite result also counts as failure.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

std::string ExtractFilePath(std::string_view fileName) {
  std::size_t p = fileName.find_last_of('/');
  return p == std::string_view::npos ? std::string() : std::string(fileName.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view fileName) {
  std::size_t p = fileName.find_last_of('/');
  return std::string(p == std::string_view::npos ? fileName : fileName.substr(p + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  // Searching for '.' and '/' together means a dot inside a folder name is not taken: "dir.d/file"
  // has no extension, while "a/b.tar.gz" gives ".gz".
  std::size_t p = fileName.find_last_of("./");
  if (p == std::string_view::npos || fileName[p] != '.') return {};
  return std::string(fileName.substr(p));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
  std::size_t p = fileName.find_last_of("./");
  // ext is appended even when there was no extension to drop: ("a/b", ".txt") gives "a/b.txt", and
  // ("a.txt", ".bak") gives "a.bak".
  std::string base(p == std::string_view::npos || fileName[p] != '.' ? fileName : fileName.substr(0, p));
  return base + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != '/') r.push_back('/');
  return r;
}

bool FileExists(const std::string& fileName) {
  std::error_code ec;
  return !fileName.empty() && std::filesystem::is_regular_file(fileName, ec);
}

bool DirectoryExists(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_directory(dir, ec);
}

// Returns whether the folder exists afterwards, so an existing folder gives true and a failed
// creation gives false instead of throwing.
bool ForceDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

bool DeleteFile(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::remove(fileName, ec);
}

bool ReadFileBytes(const std::string& fileName, std::string& out) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching end of file sets eof and fail but not bad, so only a read error gives false.
  return !in.bad();
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::vector<std::string> SplitString(std::string_view s, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t p = s.find(separator, start);
    // npos as the length takes the rest of the text. Each call yields at least one element: ""
    // gives {""}, and "a,,b," split on ',' gives "a", "", "b", "".
    parts.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return parts;
}

}  // namespace orvex
