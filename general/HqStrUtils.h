#pragma once
// The platform's small string and file-name functions, with their usual
// names. Texts are UTF-8; the "Ansi" forms fold Norwegian letters too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Trim removes blanks and control characters (<= ' ') at both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);  // every letter, Æ/Ø/Å included
std::string AnsiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);      // ASCII case-insensitive
bool AnsiSameText(std::string_view a, std::string_view b);  // full case-insensitive
int CompareText(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view part);

enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          unsigned flags = rfReplaceAll);

// Integer texts: optional blanks and sign, decimal digits or "$"/"0x" hex.
bool TryStrToInt(std::string_view s, int& value);
bool TryStrToInt64(std::string_view s, std::int64_t& value);
int StrToInt(std::string_view s);  // EConvertError "'%s' is not a valid integer value"
int StrToIntDef(std::string_view s, int def);
// Decimal texts with the locale's decimal separator (or '.'), optional exponent.
bool TryStrToFloat(std::string_view s, double& value);
double StrToFloat(std::string_view s);  // EConvertError "'%s' is not a valid floating point value"
double StrToFloatDef(std::string_view s, double def);

std::string ExtractFilePath(std::string_view fileName);  // with trailing '/'
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName);   // with the dot
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
bool ForceDirectories(const std::string& dir);
bool DeleteFile(const std::string& fileName);
// Whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& fileName, std::string& out);

// A name that can be used as one file name inside a folder: not empty, no
// path separator, no "..", no control characters.
bool IsSafeFileName(std::string_view name);

std::vector<std::string> SplitString(std::string_view s, char separator);

}  // namespace orvex
