/*
 * Converts between TDateTime values (whole days from 1899-12-30 plus the time of day as a
 * fraction) and calendar fields, text and back. Dates go through a proleptic Gregorian day count
 * from 1970-01-01, shifted by 25569 days. Decoding clamps non-finite and far-off values, so it
 * always yields fields. FormatDateTime walks a Delphi-style format with AppendFormatted, which
 * recurses for c, ddddd and t to a depth of two. TryStrToDate and TryStrToTime scan numbers with
 * TScanner and take the field order from the short date format; a missing year comes from Today,
 * so a pinned clock changes parsing.
 */
#include "general/HqDateTime.h"

#include <cmath>
#include <cstdint>

#include "general/HqClock.h"
#include "general/HqFormat.h"

namespace orvex {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last. Era uses floor division so negative years
  // work. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 −
  // 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: day of era, then year of era with leap days removed, day of year from
// March, and month from March; January and February belong to the next civil year.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr std::int64_t kDelphiEpochFromUnix = 25569;  // 1970-01-01 as TDateTime

// A non-finite value reads as day 0, and the clamp keeps later integer casts and year arithmetic
// in range. Truncation goes toward zero, so −1.25 is day −1 (1899-12-29).
std::int64_t DayNumber(TDateTime dt) {
  if (!std::isfinite(dt)) return 0;
  if (dt > 3e6) dt = 3e6;
  if (dt < -700000) dt = -700000;
  return static_cast<std::int64_t>(std::trunc(dt));
}

// Milliseconds of the time of day, 0..86399999.
std::int64_t TimeMilliseconds(TDateTime dt) {
  if (!std::isfinite(dt)) return 0;
  double frac = std::fabs(dt - std::trunc(dt));
  // Uses the absolute fraction, so −1.25 is 06:00. A fraction that rounds up to a whole day is
  // held at 86399999, which keeps the hour at 23 or below.
  auto ms = static_cast<std::int64_t>(std::llround(frac * kMSecsPerDay));
  if (ms >= 86400000) ms = 86399999;
  return ms;
}

// Pads with zeros to minDigits: 7 with 2 gives "07". A longer number is never cut.
void AppendNumber(std::string& out, int v, int minDigits) {
  std::string s = std::to_string(v);
  for (int i = static_cast<int>(s.size()); i < minDigits; ++i) out.push_back('0');
  out += s;
}

// ASCII case-insensitive match of what at pos; false when what would run past the end.
bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view what) {
  if (pos + what.size() > s.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    char a = s[pos + i], b = what[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

void AppendFormatted(std::string& out, std::string_view f, TDateTime dt, const TFormatSettings& fs, int depth) {
  int year, month, day, hour, minute, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, minute, sec, msec);
  bool ampm = false;
  for (std::size_t k = 0; k < f.size(); ++k)
    if (StartsWithNoCase(f, k, "am/pm") || StartsWithNoCase(f, k, "a/p") || StartsWithNoCase(f, k, "ampm")) ampm = true;
  bool lastWasHour = false;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    std::size_t run = 1;
    while (i + run < f.size() && ((f[i + run] | 0x20) == lc) && lc >= 'a' && lc <= 'z') ++run;
    switch (lc) {
      case '\'':
      case '"': {
        std::size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        // An unterminated quote copies to the end; i then passes the end and the loop stops.
        i = end + 1;
        continue;
      }
      case '/': out.push_back(fs.DateSeparator); break;
      case ':': out.push_back(fs.TimeSeparator); break;
      case 'c':
        if (depth < 2) {
          AppendFormatted(out, fs.ShortDateFormat, dt, fs, depth + 1);
          // The long time is added only when the moment has a non-zero time of day. The letter c
          // is taken alone, so cc writes the moment twice.
          if (TimeMilliseconds(dt) != 0) {
            out.push_back(' ');
            AppendFormatted(out, fs.LongTimeFormat, dt, fs, depth + 1);
          }
        }
        i += 1;
        lastWasHour = false;
        continue;
      case 'd':
        if (run == 1 || run == 2) AppendNumber(out, day, static_cast<int>(run));
        else if (run == 3) out += fs.ShortDayNames[static_cast<std::size_t>(DayOfWeek(dt) - 1)];
        else if (run == 4) out += fs.LongDayNames[static_cast<std::size_t>(DayOfWeek(dt) - 1)];
        else if (depth < 2) AppendFormatted(out, fs.ShortDateFormat, dt, fs, depth + 1);
        lastWasHour = false;
        break;
      case 'm':
        // m or mm right after an h run is minutes. Separators and other literal text leave
        // lastWasHour set, so in "hh:mm" the mm is minutes.
        if (lastWasHour && run <= 2) {
          AppendNumber(out, minute, static_cast<int>(run));
        } else if (run <= 2) {
          AppendNumber(out, month, static_cast<int>(run));
        } else if (run == 3) {
          out += fs.ShortMonthNames[static_cast<std::size_t>(month - 1)];
        } else {
          out += fs.LongMonthNames[static_cast<std::size_t>(month - 1)];
        }
        lastWasHour = false;
        break;
      case 'y':
        // One or two y give year % 100 in two digits; three or more give four digits.
        if (run <= 2) AppendNumber(out, year % 100, 2);
        else AppendNumber(out, year, 4);
        lastWasHour = false;
        break;
      case 'h': {
        int h = hour;
        if (ampm) {
          h = hour % 12;
          // In 12-hour form hour 0 shows as 12 and 13 as 1.
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, run >= 2 ? 2 : 1);
        lastWasHour = true;
        break;
      }
      case 'n': AppendNumber(out, minute, run >= 2 ? 2 : 1); lastWasHour = false; break;
      case 's': AppendNumber(out, sec, run >= 2 ? 2 : 1); lastWasHour = false; break;
      case 'z': AppendNumber(out, msec, run >= 3 ? 3 : 1); lastWasHour = false; break;
      case 't':
        // A single t writes "hh:nn"; two or more write the long time format.
        if (depth < 2) AppendFormatted(out, run >= 2 ? fs.LongTimeFormat : std::string_view("hh:nn"), dt, fs, depth + 1);
        lastWasHour = false;
        break;
      case 'a':
        if (StartsWithNoCase(f, i, "am/pm")) {
          // am/pm takes its case from the first letter, a/p is always lower case, and ampm always
          // upper case.
          if (f[i] == 'A') out += hour < 12 ? "AM" : "PM";
          else out += hour < 12 ? "am" : "pm";
          i += 5;
          continue;
        }
        if (StartsWithNoCase(f, i, "a/p")) {
          out.push_back(hour < 12 ? 'a' : 'p');
          i += 3;
          continue;
        }
        if (StartsWithNoCase(f, i, "ampm")) {
          out += hour < 12 ? "AM" : "PM";
          i += 4;
          continue;
        }
        // An a that starts none of those markers, and any other unknown run, is copied literally.
        out.append(f.substr(i, run));
        break;
      default:
        out.append(f.substr(i, run));
        break;
    }
    i += run;
  }
}

struct TScanner {
  std::string_view s;
  std::size_t pos = 0;
  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  // Skips spaces, then reads at most four digits, so n never exceeds 9999; a fifth digit fails, as
  // does no digit at all.
  bool Number(int& n, int& len) {
    Blanks();
    std::size_t start = pos;
    n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start >= 4) return false;
      n = n * 10 + (s[pos] - '0');
      ++pos;
    }
    len = static_cast<int>(pos - start);
    return len > 0;
  }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
};

enum class TDateOrder { DMY, MDY, YMD };

TDateOrder DateOrder(std::string_view shortDateFormat) {
  for (char c : shortDateFormat) {
    // The first d, m or y in either case decides the order; DMY when none is present.
    switch (c | 0x20) {
      case 'd': return TDateOrder::DMY;
      case 'm': return TDateOrder::MDY;
      case 'y': return TDateOrder::YMD;
      default: break;
    }
  }
  return TDateOrder::DMY;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0)); }

int DaysInAMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A bad month gives 0, so TryEncodeDate rejects any day for it.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // Years 1..9999 only, and the day is checked against the month, with leap years: 1900 has no 29
  // February, 2000 does.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  out = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               kDelphiEpochFromUnix);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime dt;
  if (!TryEncodeDate(year, month, day, dt)) throw EConvertError("Invalid argument to date encode");
  return dt;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  CivilFromDays(DayNumber(dt) - kDelphiEpochFromUnix, year, month, day);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

std::tm DateTimeToTm(TDateTime dt) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  std::tm t{};
  // Only the calendar and clock fields are set; tm_wday, tm_yday and tm_isdst stay zero.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  std::int64_t ms = TimeMilliseconds(dt);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  return EncodeDate(year, month, day) + EncodeTime(hour, min, sec, msec);
}

int YearOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return y;
}
int MonthOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return m;
}
int DayOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return d;
}

int DayOfWeek(TDateTime dt) {
  // 1899-12-30 was a Saturday.
  std::int64_t n = DayNumber(dt);
  // The modulo is made non-negative for days before 1899-12-30. Day 0, a Saturday, gives ((−1) % 7
  // + 7) % 7 = 6, so 7; day 1 gives 1, Sunday.
  int r = static_cast<int>(((n - 1) % 7 + 7) % 7);
  return r + 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime IncMonth(TDateTime dt, int months) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  // Works in total months from year 0, so 2024-01-31 plus one month is month 2 of 2024 with the
  // day clipped to 29. A total before year 1 gives ny below 1 and throws before EncodeDate. The
  // time of day is kept.
  int total = y * 12 + (m - 1) + months;
  int ny = total / 12, nm = total % 12 + 1;
  if (ny < 1 || ny > 9999) throw EConvertError("Invalid argument to date encode");
  if (d > DaysInAMonth(ny, nm)) d = DaysInAMonth(ny, nm);
  return EncodeDate(ny, nm, d) + TimeOf(dt);
}

TDateTime IncYear(TDateTime dt, int years) { return IncMonth(dt, years * 12); }

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  std::string out;
  // An empty format acts as "c".
  if (format.empty()) format = "c";
  AppendFormatted(out, format, dt, fs, 0);
  return out;
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, dt, fs); }
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }

bool TryStrToDate(std::string_view text, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc{text};
  int n1, l1, n2, l2, n3 = 0, l3 = 0;
  // Two or three numbers split by the date separator; spaces may surround each part, anything else
  // fails.
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  bool three = sc.Char(fs.DateSeparator);
  if (three && !sc.Number(n3, l3)) return false;
  sc.Blanks();
  if (sc.pos != text.size()) return false;
  TDateOrder order = DateOrder(fs.ShortDateFormat);
  int y, m, d, yl;
  if (three) {
    switch (order) {
      case TDateOrder::MDY: y = n3, yl = l3, m = n1, d = n2; break;
      case TDateOrder::DMY: y = n3, yl = l3, m = n2, d = n1; break;
      default: y = n1, yl = l1, m = n2, d = n3; break;
    }
  } else {
    // Two numbers mean this year; yl is set to 4 so the century window is skipped.
    y = YearOf(Today());
    yl = 4;
    if (order == TDateOrder::DMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  // Only a year written with one or two digits is windowed; "0030" stays year 30. With the year
  // 2025 and a window of 50, the base is 1975: 30 becomes 1930, which is below 1975, so 2030,
  // while 80 gives 1980. A window of 0 puts every two-digit year in the current century.
  if (y <= 99 && yl <= 2) {
    int century = YearOf(Today()) - fs.TwoDigitYearCenturyWindow;
    y += century / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < century) y += 100;
  }
  return TryEncodeDate(y, m, d, out);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDate(text, dt, fs)) throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return dt;
}

bool TryStrToTime(std::string_view text, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc{text};
  int h, hl, n = 0, nl, s = 0, sl, z = 0, zl;
  if (!sc.Number(h, hl) || !sc.Char(fs.TimeSeparator) || !sc.Number(n, nl)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(s, sl)) return false;
    // After the seconds, '.' or the decimal separator starts milliseconds, read as a plain
    // integer: "10:30:15.5" gives 5 ms. TryEncodeTime checks all ranges.
    if (sc.Char('.') || sc.Char(fs.DecimalSeparator)) {
      if (!sc.Number(z, zl)) return false;
    }
  }
  sc.Blanks();
  if (sc.pos != text.size()) return false;
  return TryEncodeTime(h, n, s, z, out);
}

}  // namespace orvex
