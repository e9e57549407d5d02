/*
 * Builds Delphi-style text from format strings and numbers. FormatTo walks a format with
 * %-specifiers and typed TFmtArg values, padding each item to a width counted in UTF-8 characters.
 * Floats first go through FloatToDecimal, which rounds a double half away from zero into a digit
 * string and a decimal exponent; AppendFloat then writes it in General, Exponent, Fixed, Number or
 * Currency form with the separators of the format settings. A bad specifier, a missing argument or
 * a mismatched argument kind throws EConvertError.
 */
#include "general/HqFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// A float as decimal digits: 0.d1d2d3... x 10^exponent.
struct TFloatRec {
  bool negative = false;
  bool special = false;  // NaN or infinity; text holds the spelling
  // The value is 0.digits × 10^exponent: 123.45 is "12345" with exponent 3, and 0.05 is "5" with
  // exponent −1.
  int exponent = 0;
  std::string digits;  // no leading or trailing zeros; empty for zero
  const char* text = "";
};

// Digits of |value| rounded half away from zero, as the platform does from its
// 18-digit expansion: `significant` digits in all, but never more than
// `decimals` after the point.
TFloatRec FloatToDecimal(double value, int significant, int decimals) {
  TFloatRec r;
  if (std::isnan(value)) {
    r.special = true;
    r.text = "NAN";
    return r;
  }
  if (std::isinf(value)) {
    r.special = true;
    r.negative = value < 0;
    r.text = value < 0 ? "-INF" : "INF";
    return r;
  }
  r.negative = std::signbit(value);
  if (value == 0) {
    r.negative = false;
    return r;
  }
  // The same text as printf's "%.17e" ("d.ddddddddddddddddde[+-]xx"), without
  // printf's multi-precision arithmetic.
  char buf[40];
  // Seventeen digits after the point give 18 significant digits; one byte is held back for the
  // terminating NUL.
  const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
  *written.ptr = '\0';
  std::string digits;
  digits.reserve(18);
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  int exp10 = std::atoi(p + 1);
  // Plus one because the record reads as 0.d1d2…, not d1.d2….
  r.exponent = exp10 + 1;

  if (significant > 18) significant = 18;
  int keep = significant;
  // A limit on decimals cuts the digits to exponent + decimals. 0.006 with two decimals: exponent
  // −2, so keep is 0. The dropped '6' rounds up, the carry runs out of digits, and the result is
  // "1" with exponent −1, that is 0.01.
  if (decimals < 9999 && r.exponent + decimals < keep) keep = r.exponent + decimals;
  // Fewer than zero digits means the value is below half of the last place, as 0.0009 at two
  // decimals, so it is zero.
  if (keep < 0) {
    r.digits.clear();
    r.negative = false;
    return r;
  }
  // Rounds on the first dropped digit of the 18-digit expansion only.
  bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
  digits.resize(static_cast<std::size_t>(keep));
  if (roundUp) {
    int i = keep - 1;
    // The carry turns nines into zeros. 99.96 at three significant digits becomes "000" with the
    // carry left over, so a 1 goes in front, the last digit goes, and the exponent rises: 100.
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
      digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      if (digits.empty()) digits = "1";
      ++r.exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) {
    r.negative = false;
    r.exponent = 0;
  }
  r.digits = std::move(digits);
  return r;
}

void AppendExponent(std::string& out, int exp, bool forceSign, int minDigits) {
  out.push_back('E');
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else if (forceSign) {
    out.push_back('+');
  }
  std::string e = std::to_string(exp);
  // The exponent is zero-padded to minDigits, and forceSign adds '+' for exponents of zero and
  // above.
  for (int i = static_cast<int>(e.size()); i < minDigits; ++i) out.push_back('0');
  out += e;
}

void AppendFixedDigits(std::string& out, const TFloatRec& r, int decimals, const TFormatSettings& fs,
                       bool thousands) {
  std::string intPart;
  if (r.exponent <= 0 || r.digits.empty()) {
    intPart = "0";
  } else {
    // The integer part takes the first exponent digits and pads with zeros, so "12" with exponent
    // 4 gives "1200"; an exponent of 0 or less gives "0".
    for (int i = 0; i < r.exponent; ++i)
      intPart.push_back(i < static_cast<int>(r.digits.size()) ? r.digits[static_cast<std::size_t>(i)] : '0');
  }
  if (thousands && intPart.size() > 3 && !fs.ThousandSeparator.empty()) {
    std::string grouped;
    // The leading group takes 1 to 3 digits: "1234567" becomes 1, 234, 567 joined by the
    // separator.
    std::size_t lead = intPart.size() % 3;
    if (lead == 0) lead = 3;
    grouped.append(intPart, 0, lead);
    for (std::size_t i = lead; i < intPart.size(); i += 3) {
      grouped += fs.ThousandSeparator;
      grouped.append(intPart, i, 3);
    }
    intPart = std::move(grouped);
  }
  out += intPart;
  if (decimals > 0) {
    out.push_back(fs.DecimalSeparator);
    for (int i = 0; i < decimals; ++i) {
      int idx = r.exponent + i;
      // Index exponent + i below 0 is a leading zero: "5" with exponent −1 and two decimals gives
      // "05".
      out.push_back(idx >= 0 && idx < static_cast<int>(r.digits.size()) ? r.digits[static_cast<std::size_t>(idx)] : '0');
    }
  }
}

void AppendFloat(std::string& out, double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& fs) {
  switch (format) {
    case TFloatFormat::General: {
      if (precision < 1 || precision > 18) precision = 15;
      TFloatRec r = FloatToDecimal(value, precision, 9999);
      if (r.special) {
        out += r.text;
        return;
      }
      if (r.negative) out.push_back('-');
      if (r.digits.empty()) {
        out.push_back('0');
        return;
      }
      // Exponent notation is chosen for more integer digits than the precision or a value below
      // 0.001: 0.00001 has exponent −4 and gives "1E-5", while 0.0001 stays "0.0001".
      if (r.exponent > precision || r.exponent < -3) {
        out.push_back(r.digits[0]);
        if (r.digits.size() > 1) {
          out.push_back(fs.DecimalSeparator);
          out.append(r.digits, 1);
        }
        AppendExponent(out, r.exponent - 1, false, digits);
        return;
      }
      int decimals = static_cast<int>(r.digits.size()) - r.exponent;
      AppendFixedDigits(out, r, decimals > 0 ? decimals : 0, fs, false);
      return;
    }
    case TFloatFormat::Exponent: {
      if (precision < 1 || precision > 18) precision = 15;
      TFloatRec r = FloatToDecimal(value, precision, 9999);
      if (r.special) {
        out += r.text;
        return;
      }
      if (r.negative) out.push_back('-');
      std::string d = r.digits;
      int exp = d.empty() ? 0 : r.exponent - 1;
      // Exponent form always shows precision digits and a signed exponent: 1234.5 with precision 3
      // and three exponent digits gives "1.23E+003".
      d.resize(static_cast<std::size_t>(precision), '0');
      out.push_back(d[0]);
      if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        out.append(d, 1);
      }
      AppendExponent(out, exp, true, digits);
      return;
    }
    case TFloatFormat::Fixed:
    case TFloatFormat::Number:
    case TFloatFormat::Currency: {
      if (digits < 0) digits = 0;
      if (digits > 18) digits = 18;
      TFloatRec r = FloatToDecimal(value, 18, digits);
      if (r.special) {
        out += r.text;
        return;
      }
      // Values of 1e18 and more have more integer digits than the 18-digit expansion, so they fall
      // back to General form with 15 digits.
      if (r.exponent > 18) {  // too large for fixed notation
        AppendFloat(out, value, TFloatFormat::General, 15, 0, fs);
        return;
      }
      std::string body;
      AppendFixedDigits(body, r, digits, fs, format != TFloatFormat::Fixed);
      if (format == TFloatFormat::Currency) {
        // "kr 1 234,50" and "kr -1 234,50", the Norwegian currency forms.
        out += fs.CurrencyString;
        out.push_back(' ');
      }
      // The sign comes after the currency string. A value rounding to zero has lost its sign in
      // FloatToDecimal, so no "-0.00" appears.
      if (r.negative) out.push_back('-');
      out += body;
      return;
    }
  }
}

[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

void AppendUnsignedDigits(std::string& s, std::uint64_t v, int base, bool upper) {
  char buf[32];
  // Only bases 10 and 16 are used here, whose 64-bit text fits the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  if (upper)
    for (char* p = buf; p < res.ptr; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  s.append(buf, res.ptr);
}

}  // namespace

void FormatTo(std::string& out, std::string_view fmt, std::span<const TFmtArg> args, const TFormatSettings& fs) {
  std::size_t argIndex = 0;
  std::size_t i = 0;
  const std::size_t n = fmt.size();
  std::string item;
  while (i < n) {
    std::size_t pct = fmt.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, pct - i));
    i = pct + 1;
    // A lone '%' at the end is an error, while "%%" writes one percent sign.
    if (i >= n) InvalidFormat(fmt);
    if (fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    auto nextArg = [&]() -> const TFmtArg& {
      if (argIndex >= args.size()) MissingArgument(fmt);
      return args[argIndex++];
    };
    // Reads a number, or "*" taking it from the argument list; -1 when absent.
    auto readNumber = [&]() -> int {
      // "*" takes an Int or UInt argument; a negative one counts as absent. Both forms reject
      // magnitudes above 100000.
      if (i < n && fmt[i] == '*') {
        ++i;
        const TFmtArg& a = nextArg();
        if (a.kind() != TFmtArg::Kind::Int && a.kind() != TFmtArg::Kind::UInt) InvalidFormat(fmt);
        std::int64_t v = a.AsInt();
        if (v > 100000 || v < -100000) InvalidFormat(fmt);
        return v < 0 ? -1 : static_cast<int>(v);
      }
      if (i >= n || fmt[i] < '0' || fmt[i] > '9') return -1;
      long v = 0;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        if (v > 100000) InvalidFormat(fmt);
        ++i;
      }
      return static_cast<int>(v);
    };

    int num = readNumber();
    // A number before ':' picks the argument index, and later specifiers go on from there, so
    // "%1:s %0:s" swaps two strings. The width is read again afterwards.
    if (i < n && fmt[i] == ':') {
      if (num < 0) InvalidFormat(fmt);
      argIndex = static_cast<std::size_t>(num);
      ++i;
      num = -1;
    }
    bool left = false;
    // '-' is accepted only when no number came before it, so "%-10s" pads on the right.
    if (num < 0 && i < n && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = num >= 0 ? num : readNumber();
    int prec = -1;
    if (i < n && fmt[i] == '.') {
      ++i;
      prec = readNumber();
      // A point with no number, or a negative "*" precision, means precision 0.
      if (prec < 0) prec = 0;
    }
    if (i >= n) InvalidFormat(fmt);
    char type = fmt[i++];
    const TFmtArg& a = nextArg();
    item.clear();
    const bool isInt = a.kind() == TFmtArg::Kind::Int || a.kind() == TFmtArg::Kind::UInt;
    // Or-ing 0x20 makes the type letter case-insensitive.
    switch (type | 0x20) {
      case 'd':
      case 'u': {
        if (!isInt) InvalidFormat(fmt);
        std::uint64_t mag;
        bool neg = false;
        if ((type | 0x20) == 'u') {
          // With narrow() true only the low 32 bits are kept.
          mag = a.narrow() ? static_cast<std::uint32_t>(a.AsUInt()) : a.AsUInt();
        } else if (a.kind() == TFmtArg::Kind::Int && a.AsInt() < 0) {
          neg = true;
          // Negating INT64_MIN directly would overflow, so one is added before and after negation.
          mag = static_cast<std::uint64_t>(-(a.AsInt() + 1)) + 1;
        } else {
          mag = a.AsUInt();
        }
        std::string digits;
        AppendUnsignedDigits(digits, mag, 10, false);
        if (neg) item.push_back('-');
        // The precision is a minimum digit count, padded after the sign: -5 with %.3d gives
        // "-005".
        for (int k = static_cast<int>(digits.size()); k < prec; ++k) item.push_back('0');
        item += digits;
        break;
      }
      case 'x': {
        if (!isInt) InvalidFormat(fmt);
        std::uint64_t v = a.AsUInt();
        if (a.narrow()) v = static_cast<std::uint32_t>(v);
        std::string digits;
        AppendUnsignedDigits(digits, v, 16, false);
        for (int k = static_cast<int>(digits.size()); k < prec; ++k) item.push_back('0');
        item += digits;
        break;
      }
      case 'p': {
        if (a.kind() != TFmtArg::Kind::Ptr) InvalidFormat(fmt);
        std::string digits;
        AppendUnsignedDigits(digits, a.AsUInt(), 16, true);
        // Pointers are upper-case hex padded to 16 digits.
        for (int k = static_cast<int>(digits.size()); k < 16; ++k) item.push_back('0');
        item += digits;
        break;
      }
      case 's': {
        if (a.kind() != TFmtArg::Kind::Str) InvalidFormat(fmt);
        std::string_view s = a.AsStr();
        // The precision cuts the string to the prefix Utf8Prefix gives for that count.
        if (prec >= 0) s = s.substr(0, Utf8Prefix(s, static_cast<std::size_t>(prec)));
        item.assign(s);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // Int and UInt arguments are accepted too; only strings and pointers are rejected.
        if (a.kind() == TFmtArg::Kind::Str || a.kind() == TFmtArg::Kind::Ptr) InvalidFormat(fmt);
        double v = a.AsFloat();
        switch (type | 0x20) {
          // Defaults: e has 15 significant digits and a three-digit exponent, f and n two
          // decimals, g 15 digits, m the currency decimals of the settings.
          case 'e': AppendFloat(item, v, TFloatFormat::Exponent, prec < 0 ? 15 : prec, 3, fs); break;
          case 'f': AppendFloat(item, v, TFloatFormat::Fixed, 18, prec < 0 ? 2 : prec, fs); break;
          case 'g': AppendFloat(item, v, TFloatFormat::General, prec < 0 ? 15 : prec, 0, fs); break;
          case 'n': AppendFloat(item, v, TFloatFormat::Number, 18, prec < 0 ? 2 : prec, fs); break;
          default: AppendFloat(item, v, TFloatFormat::Currency, 18, prec < 0 ? fs.CurrencyDecimals : prec, fs);
        }
        break;
      }
      default:
        InvalidFormat(fmt);
    }
    // The width counts UTF-8 characters; a longer item is written whole, never cut.
    std::size_t len = Utf8Length(item);
    if (width > 0 && len < static_cast<std::size_t>(width)) {
      std::size_t pad = static_cast<std::size_t>(width) - len;
      if (left) {
        out += item;
        out.append(pad, ' ');
      } else {
        out.append(pad, ' ');
        out += item;
      }
    } else {
      out += item;
    }
  }
}

std::string Format(std::string_view fmt, std::span<const TFmtArg> args, const TFormatSettings& fs) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  FormatTo(out, fmt, args, fs);
  return out;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  std::string out;
  AppendFloat(out, value, format, precision, digits, fs);
  return out;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  return FloatToStrF(value, TFloatFormat::General, 15, 0, fs);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string IntToHex(std::uint64_t value, int digits) {
  std::string s;
  AppendUnsignedDigits(s, value, 16, true);
  // Upper-case digits, zero-padded to the digits count; a longer value is not cut.
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
  return s;
}

}  // namespace orvex
