/*
 * Tests Format, a printf-like formatter that takes a braced list of mixed arguments, along with
 * the number-to-text helpers. A specifier can carry a width, a precision, an argument index
 * followed by a colon, and * to take the width or precision from the argument list. Floats use the
 * decimal separator, thousands separator and currency form of the active format settings. A
 * specifier that does not fit its argument, or that points past the list, raises EConvertError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "general/HqFormat.h"
#include "general/HqFormatSettings.h"

using namespace orvex;

namespace {

TEST(Format, IntegerForms) {
  EXPECT_EQ(Format("%d", {42}), "42");
  EXPECT_EQ(Format("%.6d", {42}), "000042");
  // The sign goes in front of the zero padding.
  EXPECT_EQ(Format("%.6d", {-42}), "-000042");
  // A precision smaller than the digit count never cuts digits.
  EXPECT_EQ(Format("%.4d", {123456}), "123456");
  // A width pads on the left, and a minus sign makes it pad on the right.
  EXPECT_EQ(Format("%3d|%-4d|", {7, 7}), "  7|7   |");
  EXPECT_EQ(Format("%x", {255}), "ff");
  EXPECT_EQ(Format("%.8x", {0xBEEFu}), "0000beef");
  EXPECT_EQ(Format("%.6x", {-1}), "ffffffff");  // a 32-bit integer shows its 32 bits
  EXPECT_EQ(Format("%d", {std::numeric_limits<long long>::min()}), "-9223372036854775808");
  // The 32-bit value -1 read as unsigned is 2^32 - 1.
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
}

TEST(Format, StringForms) {
  EXPECT_EQ(Format("%s=%s", {"a", std::string("b")}), "a=b");
  EXPECT_EQ(Format("[%6s]", {"abc"}), "[   abc]");
  EXPECT_EQ(Format("[%-12s]", {"abc"}), "[abc         ]");
  EXPECT_EQ(Format("[%.2s]", {"abcdef"}), "[ab]");
  // Width and precision count characters, not bytes.
  EXPECT_EQ(Format("[%-6s]", {"Høyde"}), "[Høyde ]");
  EXPECT_EQ(Format("[%.2s]", {"øæå"}), "[øæ]");
  // A single character is accepted for %s.
  EXPECT_EQ(Format("%s", {'x'}), "x");
  EXPECT_EQ(Format("100%%", {}), "100%");
}

TEST(Format, IndexedArgumentsContinueFromTheIndex) {
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  // After an indexed specifier, the next plain one takes the following argument, so the %s after
  // %1: takes argument 2, which is c.
  EXPECT_EQ(Format("%1:s %s %0:s", {"a", "b", "c"}), "b c a");
  // Each * takes the next argument: width 4 for 1, left-aligned width 3 for 2, and precision 2 for
  // 2.25, which rounds half away from zero to 2,3.
  EXPECT_EQ(Format("%*d|%-*d|%.*f", {4, 1, 3, 2, 1, 2.25}), "   1|2  |2,3");
}

TEST(Format, FloatsUseTheLocaleAndRoundHalfAwayFromZero) {
  TScopedFormatSettings no(TFormatSettings::Norwegian());
  // %f defaults to two decimals, and %e to 15 significant digits with a three-digit exponent.
  // 1.005 prints as 1,00 because its binary value lies just below 1.005, while 0.125 is exact and
  // rounds up. A result that rounds to zero loses its minus sign. %g gives up to 15 significant
  // digits and switches to an exponent at 1E-5 and at 1E15. %m puts kr before the grouped amount.
  struct {
    const char* fmt;
    double v;
    const char* want;
  } cases[] = {
      {"%f", 1.5, "1,50"},         {"%.0f", 2.5, "3"},         {"%.0f", -2.5, "-3"},
      {"%0.f", 0.5, "1"},          {"%.2f", 0.125, "0,13"},    {"%.1f", 0.05, "0,1"},
      {"%.2f", 1.005, "1,00"},     {"%6.2f", 3.14159, "  3,14"}, {"%.0f", 0.4, "0"},
      {"%.2f", -0.001, "0,00"},    {"%g", 1.5, "1,5"},          {"%g", 100.0, "100"},
      {"%g", 0.0001, "0,0001"},    {"%g", 0.00001, "1E-5"},    {"%g", 1e15, "1E15"},
      {"%g", 123456789012345.0, "123456789012345"},           {"%g", 1.0 / 3, "0,333333333333333"},
      {"%g", 0.0, "0"},            {"%n", 1234567.891, "1\u00A0234\u00A0567,89"},
      {"%.3n", 12.5, "12,500"},
      // thousands grouped with the locale's separator, a no-break space in Norwegian
      {"%n", 123456.0, "123\u00A0456,00"}, {"%.0n", 987654321.0, "987\u00A0654\u00A0321"},
      {"%n", -123456789.5, "-123\u00A0456\u00A0789,50"}, {"%m", 123456.0, "kr 123\u00A0456,00"},
      {"%m", 987654321.25, "kr 987\u00A0654\u00A0321,25"}, {"%.0m", -100000.0, "kr -100\u00A0000"},
      {"%e", 1.5, "1,50000000000000E+000"}, {"%.3e", -12345.0, "-1,23E+004"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.fmt, {c.v}), c.want) << c.fmt << " " << c.v;
  // Not-a-number and infinities print as words instead of raising.
  EXPECT_EQ(Format("%g", {std::nan("")}), "NAN");
  EXPECT_EQ(Format("%f", {-std::numeric_limits<double>::infinity()}), "-INF");
  EXPECT_EQ(Format("%.1f", {3}), "3,0");  // an integer argument is taken as a number
}

TEST(Format, EnglishLocaleUsesItsSeparators) {
  TScopedFormatSettings en(TFormatSettings::EnglishUK());
  // The English settings swap the roles: a dot for decimals and a comma for thousands.
  EXPECT_EQ(Format("%.3f %n", {12.3456, 1234.5}), "12.346 1,234.50");
  EXPECT_EQ(FloatToStr(2.75), "2.75");
}

TEST(Format, BadFormatsRaiseConvertErrors) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {12}), EConvertError);
  EXPECT_THROW(Format("%d", {1.5}), EConvertError);
  // Too few arguments raise just like a type mismatch.
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  // A lone % at the end is an unfinished specifier.
  EXPECT_THROW(Format("abc%", {}), EConvertError);
  // Index 5 points past a one-item list.
  EXPECT_THROW(Format("%5:s", {"a"}), EConvertError);
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
  }
}

TEST(Format, HelpersMatchThePlatformForms) {
  // IntToHex prints upper case, unlike %x.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // With 15 digits of precision and 1 decimal, 1234.5 prints in full.
  EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::Fixed, 15, 1), "1234,5");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(-0.5), "-0,5");
}

}  // namespace
