/*
 * Parses and formats values in forgiving ways: dates in the user's short format or in ISO form,
 * integers and decimals embedded in other text, URL escapes, environment references and separated
 * fields. LaxStrToDate retries with progressively rewritten text, each attempt going through
 * TryStrToDate with the current format settings. IsoToDateTime, by contrast, accepts only the
 * exact layout and throws otherwise. The remaining helpers are independent of each other and keep
 * no state.
 */
#include "general/HqUtils.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the first 'd' comes before the first 'y', as in "dd.mm.yyyy". False for "yyyy-mm-dd"
// or for a format lacking either letter.
bool DayBeforeYear(std::string_view shortDateFormat) {
  const std::string f = LowerCase(shortDateFormat);
  const std::size_t d = f.find('d');
  const std::size_t y = f.find('y');
  return d != std::string::npos && y != std::string::npos && d < y;
}

// Fixed-width unsigned decimal field; false unless every character is a digit.
bool Digits(std::string_view s, std::size_t pos, std::size_t len, int& value) {
  // A position past the end of s counts as a failure, so callers may probe positions without
  // checking the length first.
  value = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (i >= s.size() || !IsDigit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

TDateTime LaxStrToDate(std::string_view text) {
  if (text.empty()) return 0;
  const TFormatSettings& fs = FormatSettings();
  TDateTime result = 0;
  if (!TryStrToDate(text, result, fs)) {
    std::string s = Trim(text);
    const int year = YearOf(Today());
    // A four-character text is taken as day and month and gets the current four-digit year
    // appended, making it eight characters, so the two-digit-year branch below does not apply to
    // it.
    if (s.size() == 4) s += std::to_string(year);
    if ((s.size() == 6 || s.size() == 7) && DayBeforeYear(fs.ShortDateFormat)) {
      // A two-digit year up to this year's is this century: a date written
      // this year must not land a hundred years back.
      int yy = 0;
      const bool known = Digits(s, 4, 2, yy);
      const char* century = known && yy <= year % 100 ? "/20" : "/19";
      // For six or seven characters the first four are split into two pairs and the century is put
      // in front of the rest: "ddmmyy" becomes "dd/mm/20yy" or "dd/mm/19yy". The slashes turn into
      // the locale separator in the next step.
      s = s.substr(0, 2) + "/" + s.substr(2, 2) + century + s.substr(4);
    }
    for (char& c : s)
      if (c == '-' || c == '/') c = fs.DateSeparator;
    if (!TryStrToDate(s, result, fs)) {
      result = 0;
      // Only a text still without a separator is split after its second and fourth character, so
      // "ddmmyyyy" is retried as dd, mm and yyyy joined by the separator. The min calls keep
      // substr within shorter texts.
      if (s.find(fs.DateSeparator) == std::string::npos) {
        const std::size_t a = std::min<std::size_t>(2, s.size());
        const std::size_t b = std::min<std::size_t>(4, s.size());
        std::string t = s.substr(0, a) + fs.DateSeparator + s.substr(a, b - a) + fs.DateSeparator + s.substr(b);
        if (!TryStrToDate(t, result, fs)) result = 0;
      }
    }
  }
  // This applies to dates read on the first try as well.
  if (result != 0 && result > Today() + 365) result = IncYear(result, -100);
  return result;
}

std::string IsoDate(bool withTime, TDateTime dateTime) {
  int y, m, d, h, n, s, ms;
  DecodeDate(dateTime, y, m, d);
  DecodeTime(dateTime, h, n, s, ms);
  // Milliseconds count as a time of day but are not printed, so a time of only milliseconds shows
  // as 00:00:00.
  if (withTime && (h != 0 || n != 0 || s != 0 || ms != 0))
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {y, m, d, h, n, s});
  return Format("%.4d-%.2d-%.2d", {y, m, d});
}

TDateTime IsoToDateTime(std::string_view text) {
  // Declared to return TDateTime so each failure can be written as return fail(); it always
  // throws.
  auto fail = [&]() -> TDateTime {
    throw EConvertError(Format("\"%s\" (length=%d) is not a valid ISO time string",
                               {text, static_cast<std::int64_t>(Utf8Length(text))}));
  };
  int y, m, d;
  TDateTime date;
  // Digits checks the year first and fails on texts shorter than four characters; the size check
  // then makes text[4] and text[7] readable.
  if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, m) || text[7] != '-' ||
      !Digits(text, 8, 2, d) || !TryEncodeDate(y, m, d, date))
    return fail();
  if (text.size() == 10) return date;
  // The character at index 10 is not examined, and only an exact eight-character time after it is
  // accepted. So "yyyy-mm-ddThh:mm:ss" and "yyyy-mm-dd hh:mm:ss" both parse, while fractions or a
  // zone suffix fail.
  const std::string_view time = text.substr(11);
  int h, n, s;
  TDateTime t;
  if (time.size() != 8 || !Digits(time, 0, 2, h) || time[2] != ':' || !Digits(time, 3, 2, n) || time[5] != ':' ||
      !Digits(time, 6, 2, s) || !TryEncodeTime(h, n, s, 0, t))
    return fail();
  return date + t;
}

bool IsHttp(std::string_view text) { return text.starts_with("http://"); }

bool SaveTextToFile(std::string_view text, const std::string& fileName) {
  try {
    TStringList lines;
    // Going through TStringList rewrites the line breaks as its Text produces them; an exception
    // from it turns into false.
    lines.SetText(text);
    const std::string out = lines.Text();
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // A failed close also counts as failure, since buffered bytes are only flushed there.
    return std::fclose(f) == 0 && written;
  } catch (const std::exception&) {
    return false;
  }
}

std::string NthField(std::string_view text, int n, std::string_view separator) {
  if (n <= 0) return {};
  if (separator.empty()) return n == 1 ? std::string(text) : std::string();
  std::size_t start = 0;
  // Example: "a;;b" with ";" gives "a", "" and "b" for n 1 to 3, and an empty field for n 4,
  // because the third separator is missing.
  for (int field = 1; field < n; ++field) {
    const std::size_t p = text.find(separator, start);
    if (p == std::string_view::npos) return {};
    start = p + separator.size();
  }
  const std::size_t end = text.find(separator, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

int LeadingInt(std::string_view text, int def) {
  if (text.empty()) return def;
  int value;
  // The whole text is tried first. Only when that fails is the first run of digits taken, without
  // any sign before it: "abc-12x" gives 12.
  if (TryStrToInt(text, value)) return value;
  std::size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  std::size_t j = i;
  while (j < text.size() && IsDigit(text[j])) ++j;
  if (i == j) return def;
  // A run too long for an integer is no number either.
  return TryStrToInt(text.substr(i, j - i), value) ? value : def;
}

double LaxStrToFloat(std::string_view text, bool strict) {
  std::string number;
  bool seenDigit = false;
  bool seenSeparator = false;
  double sign = 1;
  // A single pass. A second separator, or a '-' after a digit, ends the scan, and any other
  // character ends it once a digit or separator was seen. So "1.2.3" gives 1.2, and "x-2" gives -2
  // because the 'x' comes before the sign.
  for (char c : text) {
    if (IsDigit(c)) {
      number.push_back(c);
      seenDigit = true;
    } else if (c == ',' || c == '.') {
      if (seenSeparator) break;
      number.push_back('.');
      seenSeparator = true;
    } else if (c == '-') {
      sign = -1;
      if (seenDigit) break;
    } else {
      if (strict) throw EConvertError(Format("%s is not a valid floating point value", {text}));
      sign = 1;
      if (seenDigit || seenSeparator) break;
    }
  }
  // A text without digits, such as "-" or ",", gives 0 without calling from_chars.
  if (!seenDigit) return 0;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    if (strict) throw EConvertError(Format("%s is not a valid floating point value", {text}));
    return 0;
  }
  // Zero returns as plain 0, so "-0" does not come back as a negative zero.
  if (ec != std::errc() || value == 0) return 0;
  return value * sign;
}

std::string ExpandEnv(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Each pair of percent signs is taken as one reference; an unmatched final '%' and everything
    // after it are copied unchanged.
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = nullptr;
    // Empty names, as in "%%", and names containing '=' or a NUL are never passed to getenv and
    // are copied as written with both percent signs.
    if (!name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos)
      value = std::getenv(name.c_str());
    if (value) {
      out.append(value);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
    // 255 characters take at most 4 × 255 bytes in UTF-8, so once past that length nothing more
    // can survive the final cut.
    if (out.size() > 4 * 255) break;  // already more than the result may hold
  }
  out.resize(Utf8Prefix(out, 255));
  return out;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // A '%' with fewer than two following characters yields -1 and throws, as does a non-hex
      // digit. On success i skips both digits, so "%20" becomes one blank.
      const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw EConvertError("Invalid hex digit in URL");
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string StripExt(std::string_view fileName) {
  // The last '.' anywhere in the text counts: "a.b.txt" gives "a.b".
  const std::size_t p = fileName.rfind('.');
  return std::string(p == std::string_view::npos ? fileName : fileName.substr(0, p));
}

}  // namespace orvex
