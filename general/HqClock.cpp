/*
 * Keeps one notion of the current moment for the whole program. Now and Today read a process-wide
 * state that may hold a pinned moment, while SystemNow always reads the local wall clock.
 * PinClock, UnpinClock and TScopedClock write that state; the scoped form restores both the flag
 * and the earlier pinned moment when it is destroyed, so nested scopes must end in reverse order.
 * HighResMilliseconds times work, and DurationText turns millisecond counts into text.
 */
#include "general/HqClock.h"

#include <time.h>

#include <cmath>

#include "general/HqFormat.h"

namespace orvex {

namespace {

struct TClockState {
  bool pinned = false;
  TDateTime pinnedNow = 0;
};

TClockState& State() {
  static TClockState s;
  return s;
}

// Set once, on first use: the offset that turns the counter into the time of day.
long double TimeOfDayOffset() {
  // Computed on the first call only: the time-of-day fraction in milliseconds minus the monotonic
  // counter at about the same instant. At 08:00 with the counter at 5000, the offset is 28,800,000
  // − 5000 = 28,795,000, so every later counter reading maps to milliseconds after that midnight.
  static const long double offset = [] {
    TDateTime now = SystemNow();
    return static_cast<long double>(TimeOf(now)) * 86400000.0L - HighResMilliseconds();
  }();
  return offset;
}

}  // namespace

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // Nanoseconds are cut to whole milliseconds, and EncodeDate throws EConvertError if the local
  // year lies outside 1..9999.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         (local.tm_hour * 3600000.0 + local.tm_min * 60000.0 + local.tm_sec * 1000.0 +
          static_cast<double>(ts.tv_nsec / 1000000)) /
             kMSecsPerDay;
}

TDateTime Now() { return State().pinned ? State().pinnedNow : SystemNow(); }
TDateTime Today() { return DateOf(Now()); }

void PinClock(TDateTime now) {
  State().pinned = true;
  State().pinnedNow = now;
}

void UnpinClock() { State().pinned = false; }
bool ClockPinned() { return State().pinned; }

TScopedClock::TScopedClock(TDateTime now) : wasPinned_(State().pinned), saved_(State().pinnedNow) { PinClock(now); }

TScopedClock::~TScopedClock() {
  State().pinned = wasPinned_;
  State().pinnedNow = saved_;
}

long double HighResMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long double>(ts.tv_sec) * 1000.0L + static_cast<long double>(ts.tv_nsec) / 1.0e6L;
}

long double TimeOfDayMilliseconds() { return HighResMilliseconds() + TimeOfDayOffset(); }

std::string DurationText(int decimals, bool longForm, bool keepDays, long double milliseconds,
                         const TFormatSettings& fs) {
  // Below 100 ms the value is fixed-point text cut to at most decimals + 2 characters, so 5.678
  // with two decimals gives "5.68ms".
  if (milliseconds < 100) {
    if (decimals < 0) decimals = 0;
    std::string fixed = Format("%.*f", {decimals, static_cast<double>(milliseconds)}, fs);
    fixed.resize(std::min(fixed.size(), static_cast<std::size_t>(decimals) + 2));
    return fixed + "ms";
  }
  long long total = static_cast<long long>(std::trunc(milliseconds));
  std::string r;
  const char sep = fs.TimeSeparator;
  long long days = total / 86400000;
  if (days > 0) {
    r += Format(longForm ? "%d d " : "%dd ", {days});
    total %= 86400000;
    // Without keepDays the days leave the text but stay subtracted, so 1 day 1 h 1 min 1.001 s
    // with ':' as separator gives "01:01:01.001".
    if (!keepDays) r.clear();
  }
  long long hours = total / 3600000;
  if (hours > 0 || !r.empty()) {
    r += longForm ? Format("%d hr ", {hours}) : Format("%.2d", {hours}) + sep;
  }
  total %= 3600000;
  long long minutes = total / 60000;
  if (minutes > 0 || !r.empty()) {
    r += longForm ? Format("%d min ", {minutes}) : Format("%.2d", {minutes}) + sep;
  }
  total %= 60000;
  long long seconds = total / 1000;
  r += Format(r.empty() ? "%d" : "%.2d", {seconds});
  r += Format(".%.3d", {total % 1000});
  if (days == 0 && hours == 0 && minutes == 0) {
    for (std::size_t p = r.find("00,"); p != std::string::npos; p = r.find("00,", p + 2)) r.replace(p, 3, "0,");
    // The "s" follows only under a minute: 1234.5 ms gives "1.234s".
    r += "s";
  }
  return r;
}

std::string ElapsedText(int decimals, long double start) {
  return DurationText(decimals, false, false, HighResMilliseconds() - start);
}

}  // namespace orvex
