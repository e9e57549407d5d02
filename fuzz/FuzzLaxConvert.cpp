// The forgiving readers of dates, numbers, fields and addresses take text
// straight from EPR data and documents: any bytes give a value or a
// conversion error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqUtils.h"

using namespace orvex;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::size_t Chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool pinned = [] {
    PinClock(EncodeDate(2024, 6, 15) + 0.5);
    return true;
  }();
  (void)pinned;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const TDateTime d = LaxStrToDate(text);
  Check(d == 0 || d >= EncodeDate(1, 1, 1) - 1);

  for (bool strict : {false, true}) {
    try {
      const double v = LaxStrToFloat(text, strict);
      Check(v == v);  // never NaN
    } catch (const EConvertError&) {
      Check(strict);
    }
  }

  try {
    const TDateTime iso = IsoToDateTime(text);
    Check(text.size() == 10 || text.size() == 19);
    Check(iso == iso);
  } catch (const EConvertError&) {
  }

  try {
    Check(UrlDecode(text).size() <= text.size());
  } catch (const EConvertError&) {
  }

  (void)LeadingInt(text, -1);
  const int n = size > 0 ? data[0] % 8 - 1 : 1;
  const std::string_view separator = size > 1 ? text.substr(1, data[1] % 3) : std::string_view("|");
  Check(NthField(text, n, separator).size() <= text.size());
  Check(Chars(ExpandEnv(text)) <= 255);
  (void)StripExt(text);
  return 0;
}
