#pragma once
// The format language the whole program writes its texts in: Delphi's
// Format, not C printf. "%s %d %.6d %x %g %n %f %.0f %-12s", indexed "%0:s",
// "*" for width or precision. Numbers use the locale's separators.
#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqFormatSettings.h"

namespace orvex {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument of Format. Strings are held by view: the arguments of one
// Format call outlive it, as the initializer list's temporaries do.
namespace detail {
inline constexpr std::array<char, 256> kSingleChars = [] {
  std::array<char, 256> a{};
  for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return a;
}();
}  // namespace detail

class TFmtArg {
 public:
  enum class Kind : std::uint8_t { Int, UInt, Float, Str, Ptr };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TFmtArg(T v) : narrow_(sizeof(T) <= 4) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      i_ = static_cast<std::int64_t>(v);
    } else {
      kind_ = Kind::UInt;
      u_ = static_cast<std::uint64_t>(v);
    }
  }
  TFmtArg(double v) : kind_(Kind::Float), d_(v) {}       // NOLINT
  TFmtArg(long double v) : kind_(Kind::Float), d_(static_cast<double>(v)) {}  // NOLINT
  TFmtArg(float v) : kind_(Kind::Float), d_(v) {}        // NOLINT
  TFmtArg(char c) : kind_(Kind::Str), s_(&detail::kSingleChars[static_cast<unsigned char>(c)], 1) {}  // NOLINT
  TFmtArg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}  // NOLINT
  TFmtArg(const std::string& s) : kind_(Kind::Str), s_(s) {}    // NOLINT
  TFmtArg(std::string_view s) : kind_(Kind::Str), s_(s) {}      // NOLINT
  TFmtArg(const void* p) : kind_(Kind::Ptr), u_(reinterpret_cast<std::uintptr_t>(p)) {}  // NOLINT
  TFmtArg(bool) = delete;  // Delphi cannot format a boolean; callers choose a text

  Kind kind() const { return kind_; }
  bool narrow() const { return narrow_; }
  std::int64_t AsInt() const { return kind_ == Kind::UInt ? static_cast<std::int64_t>(u_) : i_; }
  std::uint64_t AsUInt() const { return kind_ == Kind::Int ? static_cast<std::uint64_t>(i_) : u_; }
  double AsFloat() const {
    return kind_ == Kind::Float ? d_ : kind_ == Kind::Int ? static_cast<double>(i_) : static_cast<double>(u_);
  }
  std::string_view AsStr() const { return s_; }

 private:
  Kind kind_;
  bool narrow_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
  std::string_view s_;
};

std::string Format(std::string_view fmt, std::span<const TFmtArg> args,
                   const TFormatSettings& fs = FormatSettings());
inline std::string Format(std::string_view fmt, std::initializer_list<TFmtArg> args,
                          const TFormatSettings& fs = FormatSettings()) {
  return Format(fmt, std::span<const TFmtArg>(args.begin(), args.size()), fs);
}
// Appends to out instead of returning a new string (for hot paths).
void FormatTo(std::string& out, std::string_view fmt, std::span<const TFmtArg> args,
              const TFormatSettings& fs = FormatSettings());
inline void FormatTo(std::string& out, std::string_view fmt, std::initializer_list<TFmtArg> args,
                     const TFormatSettings& fs = FormatSettings()) {
  FormatTo(out, fmt, std::span<const TFmtArg>(args.begin(), args.size()), fs);
}

// Floating-point texts as the platform's FloatToText writes them.
enum class TFloatFormat { General, Exponent, Fixed, Number, Currency };
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = FormatSettings());
// General format with 15 significant digits: 1,5 / 1E20 / 0,0001.
std::string FloatToStr(double value, const TFormatSettings& fs = FormatSettings());
std::string IntToStr(std::int64_t value);
std::string IntToHex(std::uint64_t value, int digits);

}  // namespace orvex
