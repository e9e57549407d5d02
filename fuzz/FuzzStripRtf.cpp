// StripRtf over arbitrary bytes: notes arrive from the record cut off
// anywhere, escapes and groups included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vmr/HqRegEx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  const std::string text = orvex::StripRtf(rtf);
  // Only "\par " grows (5 bytes to 2) and an escape (4 bytes to at most 3):
  // the text is never longer than the input.
  if (text.size() > rtf.size()) __builtin_trap();
  return 0;
}
