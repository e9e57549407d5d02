/*
 * Checks the general text helpers: forgiving and ISO date reading, reading fields, integers and
 * reals out of free text, environment expansion, URL decoding, extension stripping and writing
 * text files. The date tests run inside a fixture that fixes both the format settings and the
 * clock. As a result, "this year" is 2024 and texts read day first unless a test sets other
 * settings. Each table-driven loop streams its input on failure, so the case that failed can be
 * told apart.
 */
#include "general/HqUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"

namespace orvex {
namespace {

// LaxStrToDate gives the zero date for text it cannot read, and this maps it to "0" so failed
// reads compare as plain strings. Any other value is written without a time part.
std::string Iso(TDateTime d) { return d == 0 ? "0" : IsoDate(false, d); }

// Both members are scoped objects alive for the whole test. The clock is fixed at noon on 15 June
// 2024, and every "this year" or "a year ahead" case below is measured from that date.
class LaxDate : public ::testing::Test {
 protected:
  TScopedFormatSettings settings_{TFormatSettings::Norwegian()};
  TScopedClock clock_{EncodeDate(2024, 6, 15) + 0.5};
};

// Two year rules meet here. A two-digit year later than 24 goes to the 1900s, so 010325 gives 1925
// even though 2025-03-01 is under a year ahead. A four-digit year moves back a century only when
// the date lies more than a year after the fixed today: 15.06.2025 stays, 16.06.2025 becomes 1925.
TEST_F(LaxDate, ReadsForgivingDateTexts) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "0"},
      {"15.03.2024", "2024-03-15"},
      {"1.3.24", "2024-03-01"},
      {"1.3", "2024-03-01"},             // no year: this year
      {" 0103 ", "2024-03-01"},          // four digits: day and month of this year
      {"010323", "2023-03-01"},          // six digits, last year
      {"010324", "2024-03-01"},          // six digits, this year
      {"010325", "1925-03-01"},          // six digits, later than this year: last century
      {"01-03-2024", "2024-03-01"},
      {"01/03/2024", "2024-03-01"},
      {"01032024", "2024-03-01"},        // eight digits: separators inserted
      {"31.12.2099", "1999-12-31"},      // far ahead: a century back
      {"15.06.2025", "2025-06-15"},      // exactly a year ahead stays
      {"16.06.2025", "1925-06-16"},      // a day more does not
      {"32.01.2024", "0"},
      {"abc", "0"},
      {"12", "0"},
      {"1.2.3.4", "0"},
  };
  // The input is quoted in the failure message so that leading and trailing spaces, as in " 0103
  // ", show.
  for (const Case& c : cases) EXPECT_EQ(Iso(LaxStrToDate(c.text)), c.want) << '"' << c.text << '"';
}

// Scoped settings made later in this test take over from the fixture's Norwegian ones. The UK
// day-first format still reads a six-digit text as day, month, year.
TEST_F(LaxDate, FollowsTheShortDateFormat) {
  TScopedFormatSettings uk(TFormatSettings::EnglishUK());
  EXPECT_EQ(Iso(LaxStrToDate("01/03/2024")), "2024-03-01");
  EXPECT_EQ(Iso(LaxStrToDate("01-03-2024")), "2024-03-01");
  EXPECT_EQ(Iso(LaxStrToDate("010324")), "2024-03-01");

  TFormatSettings ymd = TFormatSettings::Norwegian();
  ymd.ShortDateFormat = "yyyy-mm-dd";
  ymd.DateSeparator = '-';
  TScopedFormatSettings iso(ymd);
  EXPECT_EQ(Iso(LaxStrToDate("2024-03-01")), "2024-03-01");
  // With a dash as the date separator, a slash is still taken as one.
  EXPECT_EQ(Iso(LaxStrToDate("2024/03/01")), "2024-03-01");
  // Year first: no century is inserted, so the digits read as yy-mm-dd.
  EXPECT_EQ(Iso(LaxStrToDate("010324")), "2001-03-24");
}

// The first argument asks for the time of day. A value at midnight gets no time part even when
// asked, and years under 1000 are padded to four digits.
TEST(IsoDates, WritesDateAndTimeOfDay) {
  const TDateTime day = EncodeDate(2004, 3, 1);
  EXPECT_EQ(IsoDate(false, day), "2004-03-01");
  EXPECT_EQ(IsoDate(true, day), "2004-03-01");
  EXPECT_EQ(IsoDate(false, day + EncodeTime(10, 5, 9, 0)), "2004-03-01");
  EXPECT_EQ(IsoDate(true, day + EncodeTime(10, 5, 9, 0)), "2004-03-01 10:05:09");
  EXPECT_EQ(IsoDate(true, EncodeDate(987, 12, 31)), "0987-12-31");
}

// Either a space or a T may stand between date and time. Writing back what was read checks that
// the two functions agree down to the second.
TEST(IsoDates, ReadsIsoTexts) {
  EXPECT_EQ(IsoToDateTime("2004-03-01"), EncodeDate(2004, 3, 1));
  EXPECT_DOUBLE_EQ(IsoToDateTime("2004-03-01 10:05:09"), EncodeDate(2004, 3, 1) + EncodeTime(10, 5, 9, 0));
  EXPECT_DOUBLE_EQ(IsoToDateTime("2004-03-01T23:59:59"), EncodeDate(2004, 3, 1) + EncodeTime(23, 59, 59, 0));
  const std::string round = IsoDate(true, IsoToDateTime("1999-12-31 08:00:01"));
  EXPECT_EQ(round, "1999-12-31 08:00:01");
}

// Each refused text raises EConvertError, and its message quotes the text and its length in bytes.
// Seconds are required, fractions and hour 24 are refused, month and day need two digits, and
// impossible days such as 30 February fail.
TEST(IsoDates, RefusesEverythingElse) {
  for (const char* bad : {"", "2004-03-01 10:05", "2004-03-01 10:05:09.123", "2004-03-01T", "2004-13-01",
                          "2004-02-30", "2004-03-01 24:00:00", "2004-03-01 10-05-09", "01.03.2004", "2004-3-1",
                          "+004-03-01", "2004-03-01 1a:00:00"}) {
    try {
      IsoToDateTime(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), Format("\"%s\" (length=%d) is not a valid ISO time string",
                                              {bad, static_cast<int>(std::string(bad).size())}));
    }
  }
  // This message is spelled out in full, so the wording itself is pinned and not only whatever
  // Format produces.
  try {
    IsoToDateTime("2004-03-01 kl. 10");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"2004-03-01 kl. 10\" (length=17) is not a valid ISO time string");
  }
}

TEST(TextHelpers, IsHttp) {
  EXPECT_TRUE(IsHttp("http://host/x"));
  EXPECT_FALSE(IsHttp("https://host/x"));
  EXPECT_FALSE(IsHttp(" http://host"));
  EXPECT_FALSE(IsHttp("http:/"));
}

// Fields count from 1. Zero, negative or past-the-end indexes give empty text, and an empty field
// between two adjacent separators still counts. Separators may be several characters long, and an
// empty separator returns the whole text.
TEST(TextHelpers, NthField) {
  struct Case {
    const char* text;
    int n;
    const char* sep;
    const char* want;
  } cases[] = {
      {"a|b|c", 1, "|", "a"}, {"a|b|c", 3, "|", "c"},    {"a|b|c", 4, "|", ""},   {"a|b|c", 0, "|", ""},
      {"a|b|c", -1, "|", ""}, {"a||c", 2, "|", ""},      {"a||c", 3, "|", "c"},   {"a::b::c", 2, "::", "b"},
      {"abc", 1, "|", "abc"}, {"abc", 2, "|", ""},       {"", 1, "|", ""},        {"a|b", 1, "", "a|b"},
  };
  for (const Case& c : cases) EXPECT_EQ(NthField(c.text, c.n, c.sep), c.want) << c.text << ' ' << c.n;
}

// The first run of digits anywhere in the text is read, and a minus counts only at the start (x-5
// gives 5). The second argument is returned when there are no digits or the value overflows an
// int. A leading $ reads hex, so $1F gives 31.
TEST(TextHelpers, LeadingInt) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"42", 42},      {" 42 ", 42},    {"-5", -5},     {"12abc", 12},          {"abc34def56", 34},
      {"x-5", 5},      {"", -1},        {"abc", -1},    {"99999999999", -1},    {"$1F", 31},
      {"2 (mann)", 2}, {"tlf 12345678999 x", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingInt(c.text, -1), c.want) << c.text;
}

// Comma and point both serve as the decimal mark, and reading stops at a second one (1.2.3 gives
// 1.2). The sign depends on what follows the number as well as what precedes it: -3,5 is negative,
// -3,5 mmol positive, and 3-4 gives -3. Text without digits gives 0, as do 400 nines, which are
// beyond double range.
TEST(TextHelpers, LaxStrToFloat) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"-3,5", -3.5},   {"-3,5 mmol", 3.5}, {"3-4", -3},      {"7,25", 7.25},   {"7.25", 7.25},
      {"1.2.3", 1.2},   {"abc 7,25", 7.25}, {"<5", 5},        {",5", 0.5},      {"5,", 5},
      {"", 0},          {".", 0},           {"-", 0},         {"mmol", 0},      {"12 mmol/l", 12},
      {"1,5-2", -1.5},  {"- 4", 4},         {"--4", -4},      {"0,0", 0},       {"108,4kg", 108.4},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LaxStrToFloat(c.text, false), c.want) << c.text;
  // "-0" must read as a positive zero.
  EXPECT_FALSE(std::signbit(LaxStrToFloat("-0", false)));
  EXPECT_EQ(LaxStrToFloat(std::string(400, '9'), false), 0);
}

// Strict mode keeps the lax results for 3-4 and 1.2.3. It raises EConvertError naming the text for
// a unit, a trailing space or a leading <, and for a value out of range.
TEST(TextHelpers, StrictLaxStrToFloat) {
  EXPECT_DOUBLE_EQ(LaxStrToFloat("-3,5", true), -3.5);
  EXPECT_DOUBLE_EQ(LaxStrToFloat("3-4", true), -3);
  EXPECT_DOUBLE_EQ(LaxStrToFloat("1.2.3", true), 1.2);
  for (const char* bad : {"-3,5 mmol", "x", "5 ", "<5"}) {
    try {
      LaxStrToFloat(bad, true);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a valid floating point value");
    }
  }
  EXPECT_THROW(LaxStrToFloat(std::string(400, '9'), true), EConvertError);
}

// %NAME% is replaced by the variable's value. An unset variable leaves the reference as written, a
// set but empty one yields nothing, and a lone or doubled % stays.
TEST(TextHelpers, ExpandEnv) {
  ::setenv("ORVEX_UTIL_A", "alpha", 1);
  ::setenv("ORVEX_UTIL_EMPTY", "", 1);
  ::unsetenv("ORVEX_UTIL_NONE");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"%ORVEX_UTIL_A%/x", "alpha/x"},
      {"a%ORVEX_UTIL_A%b%ORVEX_UTIL_A%", "aalphabalpha"},
      {"[%ORVEX_UTIL_EMPTY%]", "[]"},
      {"%ORVEX_UTIL_NONE%/x", "%ORVEX_UTIL_NONE%/x"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"50% of %ORVEX_UTIL_A%", "50% of %ORVEX_UTIL_A%"},  // the first pair is taken as the name
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnv(c.text), c.want) << c.text;

  // The result is capped at 255 characters, and ø counts as one though it takes two bytes. So 300
  // ø give 510 bytes, while 300 plain x give 255 bytes.
  std::string norwegian;
  for (int i = 0; i < 300; ++i) norwegian += "ø";
  ::setenv("ORVEX_UTIL_LONG", norwegian.c_str(), 1);
  const std::string cut = ExpandEnv("%ORVEX_UTIL_LONG%");
  EXPECT_EQ(cut, norwegian.substr(0, 255 * 2));
  EXPECT_EQ(ExpandEnv(std::string(300, 'x')).size(), 255u);
}

// A plus becomes a space, and %XX accepts hex digits in either case. Decoding goes byte by byte,
// so %C3%B8 together form one UTF-8 ø. A % without two hex digits after it raises EConvertError.
TEST(TextHelpers, UrlDecode) {
  EXPECT_EQ(UrlDecode("a+b%20c%C3%B8%2f"), "a b cø/");
  EXPECT_EQ(UrlDecode(""), "");
  EXPECT_EQ(UrlDecode("%41%4a%4A"), "AJJ");
  for (const char* bad : {"%", "%4", "abc%4", "%zz", "%4g", "%g4", "% 4"}) {
    try {
      UrlDecode(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid hex digit in URL") << bad;
    }
  }
}

// Everything from the last point onward is cut, even when that point sits in a folder name or is
// the first character.
TEST(TextHelpers, StripExt) {
  EXPECT_EQ(StripExt("patient.xml"), "patient");
  EXPECT_EQ(StripExt("a.b.c"), "a.b");
  EXPECT_EQ(StripExt("noext"), "noext");
  EXPECT_EQ(StripExt(".hidden"), "");
  EXPECT_EQ(StripExt("/dir.d/file"), "/dir");
}

// Each line end is written as CR LF: a bare LF is converted, an existing CR LF is not doubled, and
// a final line end is added. A missing folder, or a path that is a folder, makes the call return
// false. The folder name carries the process id, so runs going on at the same time use separate
// folders.
TEST(TextHelpers, SaveTextToFile) {
  const std::string dir = std::filesystem::temp_directory_path() / ("orvex_utils_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/out.txt";
  ASSERT_TRUE(SaveTextToFile("one\ntwo\r\nthree", file));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  EXPECT_EQ(bytes, "one\r\ntwo\r\nthree\r\n");
  EXPECT_FALSE(SaveTextToFile("x", dir + "/missing/out.txt"));
  EXPECT_FALSE(SaveTextToFile("x", dir));  // a folder
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvex
