#pragma once
// Forgiving readers of the dates, numbers and fields that EPR data and XML
// documents bring, and a few small text helpers around them.
#include <string>
#include <string_view>

#include "general/HqDateTime.h"

namespace orvex {

// A date in the user's short date format, forgiving about missing
// separators and years; 0 for an empty or unreadable text. A result more
// than a year ahead of today is taken to be a century earlier.
TDateTime LaxStrToDate(std::string_view text);

// "yyyy-mm-dd", with withTime and a time of day also " hh:mm:ss".
std::string IsoDate(bool withTime, TDateTime dateTime);

// "yyyy-mm-dd" optionally followed by one separator character and
// "hh:mm:ss"; anything else raises EConvertError.
TDateTime IsoToDateTime(std::string_view text);

// The text begins with "http://".
bool IsHttp(std::string_view text);

// Writes the text as the lines of a file (CR LF); false on any failure.
bool SaveTextToFile(std::string_view text, const std::string& fileName);

// Field n (1-based) of the text split at separator; empty for n <= 0 or a missing field.
std::string NthField(std::string_view text, int n, std::string_view separator);

// The text as an integer, else its first run of digits, else def.
int LeadingInt(std::string_view text, int def);

// Collects digits and one decimal separator ("," or "."); "-" makes the
// number negative, and any other character positive again. "-3,5" gives
// -3.5, "-3,5 mmol" gives 3.5, "3-4" gives -3. With strict, a character
// other than a digit, separator or "-" raises EConvertError.
double LaxStrToFloat(std::string_view text, bool strict);

// Replaces "%NAME%" by the environment variable NAME; unknown references stay
// as written. The result is at most 255 characters.
std::string ExpandEnv(std::string_view text);

// "+" becomes a blank and "%XX" that byte; EConvertError "Invalid hex digit
// in URL" for a bad or cut-off escape.
std::string UrlDecode(std::string_view text);

// The value of one hex digit of either case; -1 for any other character.
int HexValue(char c);

// The text before its last "." (all of it when there is none).
std::string StripExt(std::string_view fileName);

}  // namespace orvex
