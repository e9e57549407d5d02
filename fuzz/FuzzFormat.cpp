// Format strings from outside (translations, templates) must never crash the
// formatter: bad ones raise EConvertError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "general/HqFormat.h"

using namespace orvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fmt(reinterpret_cast<const char*>(data), size);
  const TFmtArg args[] = {TFmtArg(42), TFmtArg("tekst"), TFmtArg(-1.5), TFmtArg(std::int64_t{1} << 40),
                          TFmtArg(3u), TFmtArg(1e300), TFmtArg("ø")};
  for (int n = 0; n <= 7; n += 7) {
    try {
      std::string out = Format(fmt, std::span<const TFmtArg>(args, static_cast<std::size_t>(n)));
      (void)out;
    } catch (const EConvertError&) {
    }
  }
  return 0;
}
