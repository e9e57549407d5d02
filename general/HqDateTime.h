#pragma once
// Dates as the record keeps them: days since 1899-12-30, time as fraction.
#include <ctime>
#include <string>
#include <string_view>

#include "general/HqFormatSettings.h"

namespace orvex {

using TDateTime = double;

inline constexpr TDateTime kAnyDate = 999999;  // "any date" marker of record queries
inline constexpr TDateTime kNoDate = -1;       // missing value or date

inline constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // EConvertError on a bad date
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
// The calendar fields of a moment (whole seconds), as C interfaces take them.
std::tm DateTimeToTm(TDateTime dt);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);  // midnight of that day
TDateTime TimeOf(TDateTime dt);  // the fraction
// Same day of month n months later, clipped to the month's last day.
TDateTime IncMonth(TDateTime dt, int months);
TDateTime IncYear(TDateTime dt, int years);

// Delphi date-time format strings: d dd ddd dddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz am/pm, "/" and ":" for the locale's separators, quoted
// literals, c for the short date and long time.
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Reads a date in the order of the short date format, numbers separated by
// the date separator; two numbers mean this year; two-digit years follow the
// century window. `today` supplies the current year.
bool TryStrToDate(std::string_view text, TDateTime& out, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs = FormatSettings());
// "hh:nn[:ss[.zzz]]" with the time separator.
bool TryStrToTime(std::string_view text, TDateTime& out, const TFormatSettings& fs = FormatSettings());

}  // namespace orvex
