#pragma once
// Locale settings used by every text the program formats or reads: numbers,
// dates and times. Norwegian (Bokmål) by default; tests may switch them.
#include <array>
#include <string>

namespace orvex {

struct TFormatSettings {
  char DecimalSeparator = ',';
  std::string ThousandSeparator = "\xC2\xA0";  // no-break space, as the Norwegian locale has
  char DateSeparator = '.';
  std::string ShortDateFormat = "dd.mm.yyyy";
  char TimeSeparator = ':';
  std::string LongTimeFormat = "hh:nn:ss";
  int LocaleId = 1044;
  std::string CurrencyString = "kr";
  int CurrencyDecimals = 2;
  std::array<std::string, 12> ShortMonthNames{"jan", "feb", "mar", "apr", "mai", "jun",
                                              "jul", "aug", "sep", "okt", "nov", "des"};
  std::array<std::string, 12> LongMonthNames{"januar", "februar", "mars",     "april",   "mai",      "juni",
                                             "juli",   "august",  "september", "oktober", "november", "desember"};
  // Sunday first, as DayOfWeek counts.
  std::array<std::string, 7> ShortDayNames{"søn", "man", "tir", "ons", "tor", "fre", "lør"};
  std::array<std::string, 7> LongDayNames{"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"};
  // Two-digit years fall within this many years before the current one.
  int TwoDigitYearCenturyWindow = 50;

  static TFormatSettings Norwegian();
  static TFormatSettings EnglishUK();
};

// The process-wide settings (GUI thread only, like everything that formats).
TFormatSettings& FormatSettings();

// Replaces the settings for the lifetime of the object; restores them after.
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(const TFormatSettings& s);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace orvex
