#pragma once
// The one clock of the program. Every "now" and "today" goes through here so
// that tests and `--now` can pin the date; the high-resolution counter times
// work and gives the log its time of day.
#include <string>

#include "general/HqDateTime.h"

namespace orvex {

TDateTime Now();
TDateTime Today();
// The wall clock, never pinned; only for the log's time of day.
TDateTime SystemNow();

void PinClock(TDateTime now);
void UnpinClock();
bool ClockPinned();

class TScopedClock {
 public:
  explicit TScopedClock(TDateTime now);
  ~TScopedClock();
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  bool wasPinned_;
  TDateTime saved_;
};

// Monotonic milliseconds with sub-millisecond resolution.
long double HighResMilliseconds();
// Milliseconds since the midnight before the program started; keeps counting past midnight.
long double TimeOfDayMilliseconds();

std::string DurationText(int decimals, bool longForm, bool keepDays, long double milliseconds,
                         const TFormatSettings& fs = FormatSettings());
// DurationText(decimals, false, false, HighResMilliseconds() - start).
std::string ElapsedText(int decimals, long double start);

}  // namespace orvex
