/*
 * Tests the date and time routines. A date is a floating count of days since 1899-12-30, with the
 * time of day as the fraction. The tests cover encoding and decoding with range checks, month
 * arithmetic, and formatting and parsing that follow the active format settings. They also cover a
 * clock that tests can pin, and the text forms of durations. TScopedFormatSettings sets the locale
 * for its scope. TScopedClock pins Now and Today for its scope, and nested pins unwind in order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormat.h"

using namespace orvex;

TEST(DateTime, EncodesDaysSince1899_12_30) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // Day 1 is 1899-12-31, so 1 January 1900 is day 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  int y, m, d;
  // Decoding keeps only the whole day, so encoding again gives the truncated value, e.g. 45000.75
  // comes back as 45000.
  for (TDateTime dt : {0.0, 36526.0, 45000.75, 2958465.0, -693593.0}) {
    DecodeDate(dt, y, m, d);
    EXPECT_EQ(EncodeDate(y, m, d), std::trunc(dt)) << dt;
  }
  // EncodeDate raises on an impossible date, while TryEncodeDate reports it through its result.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  TDateTime out;
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, out));
}

// 29 February exists in years divisible by 4, except centuries not divisible by 400.
TEST(DateTime, LeapDayExistsOnlyInLeapYears) {
  const struct {
    int Year;
    bool Leap;
  } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}};
  for (const auto& c : cases) {
    // Starting from -1 makes it visible when a leap year writes a result.
    TDateTime out = -1;
    EXPECT_EQ(TryEncodeDate(c.Year, 2, 29, out), c.Leap) << c.Year;
    if (c.Leap) {
      // The leap day must be the day right before 1 March.
      EXPECT_EQ(out, EncodeDate(c.Year, 3, 1) - 1) << c.Year;
    } else {
      EXPECT_THROW(EncodeDate(c.Year, 2, 29), EConvertError) << c.Year;
    }
  }
}

TEST(DateTime, TimeFractionRoundTrips) {
  TDateTime t = EncodeDateTime(2026, 12, 17, 14, 3, 27, 123);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  // Packing the four parts into one number lets a single comparison check every part at once.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 14 * 10000000 + 3 * 100000 + 27 * 1000 + 123);
  // DayOfWeek counts from 1 for Sunday, so Thursday is 5 and Saturday is 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 17)), 5);  // a Thursday
  EXPECT_EQ(DayOfWeek(0), 7);                           // 1899-12-30 was a Saturday
}

TEST(DateTime, IncMonthClipsToTheMonthEnd) {
  // There is no 31 February, so 31 January plus one month clips to the 29th in the leap year 2024.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -3), EncodeDate(2023, 12, 15));
  // A year after a leap day clips to 28 February.
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29), 1), EncodeDate(2025, 2, 28));
}

TEST(DateTime, FormatDateTimeTokens) {
  TScopedFormatSettings no(TFormatSettings::Norwegian());
  TDateTime dt = EncodeDateTime(2026, 3, 5, 8, 7, 6, 5);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", dt), "2026-03-05 08:07:06");
  // The slash stands for the locale's date separator, a dot in Norwegian, and single letters drop
  // leading zeros.
  EXPECT_EQ(FormatDateTime("d/m/yy", dt), "5.3.26");
  EXPECT_EQ(FormatDateTime("dddd d. mmmm yyyy", dt), "torsdag 5. mars 2026");
  EXPECT_EQ(FormatDateTime("hh:mm", dt), "08:07");  // m after h is minutes
  // Text in single or double quotes is copied as it stands, and zzz gives milliseconds in three
  // digits.
  EXPECT_EQ(FormatDateTime("'kl.' hh \"og\" zzz", dt), "kl. 08 og 005");
  EXPECT_EQ(DateToStr(dt), "05.03.2026");
  // A whole date with no time fraction prints without a time.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5)), "05.03.2026");
  // Adding half a day gives 20:07, which h with am/pm shows as 8 pm.
  EXPECT_EQ(FormatDateTime("h am/pm", dt + 0.5), "8 pm");
}

TEST(DateTime, StrToDateFollowsTheShortDateFormat) {
  TScopedFormatSettings no(TFormatSettings::Norwegian());
  // The pinned date supplies the year when the text has only a day and a month, and it anchors how
  // two-digit years are read.
  TScopedClock clock(EncodeDate(2026, 12, 17));
  struct {
    const char* text;
    TDateTime want;  // 0: not a date
  } cases[] = {
      {"17.12.2026", EncodeDate(2026, 12, 17)}, {" 1.2.2003 ", EncodeDate(2003, 2, 1)},
      {"1.2", EncodeDate(2026, 2, 1)},          {"1.2.03", EncodeDate(2003, 2, 1)},
      {"1.2.76", EncodeDate(1976, 2, 1)},       {"1.2.75", EncodeDate(2075, 2, 1)},
      {"31.2.2003", 0},                          {"1/2/2003", 0},
      {"", 0},                                   {"1.2.2003x", 0},
      {"12345.1.2000", 0},
  };
  // A want of 0 marks text that must not parse. Around the pinned year 2026, the two-digit years
  // 75 and 76 map to 2075 and 1976. A slash is rejected because the Norwegian separator is a dot.
  for (const auto& c : cases) {
    TDateTime dt;
    bool ok = TryStrToDate(c.text, dt);
    EXPECT_EQ(ok, c.want != 0) << c.text;
    if (ok) {
      EXPECT_EQ(dt, c.want) << c.text;
    }
  }
  EXPECT_THROW(StrToDate("x"), EConvertError);
  // The English UK settings take a slash as separator and put the day before the month, so
  // 1/2/2003 is 1 February.
  TScopedFormatSettings en(TFormatSettings::EnglishUK());
  EXPECT_EQ(StrToDate("1/2/2003"), EncodeDate(2003, 2, 1));
}

TEST(Clock, PinnedClockDrivesNowAndToday) {
  TDateTime pinned = EncodeDateTime(2026, 12, 17, 9, 30, 0);
  {
    TScopedClock clock(pinned);
    EXPECT_EQ(Now(), pinned);
    EXPECT_EQ(Today(), EncodeDate(2026, 12, 17));
    {
      // An inner pin overrides the outer one and hands it back when its scope ends.
      TScopedClock inner(EncodeDate(2001, 1, 1));
      EXPECT_EQ(Today(), EncodeDate(2001, 1, 1));
    }
    EXPECT_EQ(Now(), pinned);
  }
  // Once every pin is gone, Now reads the real clock.
  EXPECT_FALSE(ClockPinned());
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(Clock, DurationTextShortAndLongForms) {
  TScopedFormatSettings en(TFormatSettings::EnglishUK());
  // From a minute up the form is mm:ss.zzz, e.g. 65432 ms is 1 min 5.432 s. From 100 ms up to a
  // minute it is seconds with s, and below 100 ms it is milliseconds.
  EXPECT_EQ(DurationText(3, false, false, 65432), "01:05.432");
  EXPECT_EQ(DurationText(3, false, false, 2345), "2.345s");
  EXPECT_EQ(DurationText(3, false, false, 99.5), "99.50ms");
  // 12.3456 rounds to 12.346 for three decimals and is then cut to five characters, giving 12.34.
  EXPECT_EQ(DurationText(3, false, false, 12.3456), "12.34ms");
  EXPECT_EQ(DurationText(3, false, false, 5.1234), "5.123ms");
  EXPECT_EQ(DurationText(3, false, false, 3723004), "01:02:03.004");
  // The second flag picks the long form, with unit names and no leading zero on the hours.
  EXPECT_EQ(DurationText(3, true, false, 3723004), "1 hr 2 min 03.004");
  // Days show only when asked for; the time of day wraps without them.
  EXPECT_EQ(DurationText(3, false, true, 86400000.0 + 61000), "1d 00:01:01.000");
  // Without days, 86461000 ms keeps only the 61 s past the whole day, and zero hours are left out.
  EXPECT_EQ(DurationText(3, false, false, 86400000.0 + 61000), "01:01.000");
  EXPECT_EQ(DurationText(3, true, true, 2 * 86400000.0 + 1000), "2 d 0 hr 0 min 01.000");
}

TEST(Clock, DurationTextBelow100msUsesTheLocaleDecimalSeparator) {
  TScopedFormatSettings no(TFormatSettings::Norwegian());
  EXPECT_EQ(DurationText(3, false, false, 12.3456), "12,34ms");
  EXPECT_EQ(DurationText(1, false, false, 7.25), "7,3ms");  // rounded half up, then cut to decimals+2 characters
}

TEST(Clock, HighResolutionCounterAdvances) {
  long double a = HighResMilliseconds();
  long double b = HighResMilliseconds();
  // Two reads in a row may give the same value, so the test only requires that the value does not
  // go down.
  EXPECT_GE(b, a);
  EXPECT_GE(TimeOfDayMilliseconds(), 0);
  // ElapsedText measures from an earlier reading, and a span this short is given in milliseconds.
  EXPECT_NE(ElapsedText(3, a).find("ms"), std::string::npos);
}
