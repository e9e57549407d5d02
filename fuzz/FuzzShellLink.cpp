// Shortcut readers over arbitrary bytes: shell links, Wine's desktop
// launchers and data-link files all come from other programs' folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "epr/OrvexEPRSources.h"

namespace {

// A valid header with the input's flags, so that most runs reach the item
// list, the link info and the string data instead of failing on the magic.
std::string WithHeader(std::string_view rest) {
  std::string b("\x4C\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 20);
  b += rest.substr(0, 4);
  b.resize(0x4C, '\0');
  if (rest.size() > 4) b += rest.substr(4);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  orvex::TShellLink link;
  switch (data[0] % 3) {
    case 0: {
      const std::string bytes = WithHeader(input);
      if (orvex::ParseShellLink(bytes, link)) {
        // Every text read came from inside the data (UTF-16 may double a byte into three).
        const std::size_t total = link.Target.size() + link.Description.size() + link.WorkingDir.size() +
                                  link.Arguments.size() + link.IconLocation.size() + link.RelativePath.size();
        if (total > 2 * bytes.size()) __builtin_trap();
      }
      break;
    }
    case 1:
      orvex::ParseShellLink(input, link);
      orvex::DataLinkText(input);
      break;
    default:
      orvex::IsWineDesktopEntry(input);
      orvex::ParseDesktopEntry(input, link);
      break;
  }
  return 0;
}
