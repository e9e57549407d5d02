/*
 * Supplies the two locale presets and the one process-wide TFormatSettings that formatting reads
 * by default, and lets TScopedFormatSettings swap that object for a scope.
 */
#include "general/HqFormatSettings.h"

namespace orvex {

// The member initializers of TFormatSettings hold the Norwegian values, so a default-built object
// is this preset.
TFormatSettings TFormatSettings::Norwegian() { return TFormatSettings{}; }

// CurrencyDecimals and TwoDigitYearCenturyWindow keep their defaults.
TFormatSettings TFormatSettings::EnglishUK() {
  TFormatSettings s;
  s.DecimalSeparator = '.';
  s.ThousandSeparator = ",";
  s.DateSeparator = '/';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.TimeSeparator = ':';
  s.LongTimeFormat = "hh:nn:ss";
  s.LocaleId = 2057;
  s.CurrencyString = "\xC2\xA3";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return s;
}

TFormatSettings& FormatSettings() {
  // Built on first call; every caller reads and may change this same object.
  static TFormatSettings settings;
  return settings;
}

// The destructor assigns the whole saved copy back, so any change made to the settings inside the
// scope is undone as well.
TScopedFormatSettings::TScopedFormatSettings(const TFormatSettings& s) : saved_(FormatSettings()) {
  FormatSettings() = s;
}

TScopedFormatSettings::~TScopedFormatSettings() { FormatSettings() = saved_; }

}  // namespace orvex
