// Wine's registry files and the connection texts found in them: the text
// format with its escapes, keys and values, cut off anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "epr/OrvexEPRSources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvex::TWineRegistryFile reg;
  reg.Parse(text);
  std::string value;
  reg.ReadString("Software\\Infodoc", "IDDATABASE", value);
  reg.KeyExists("Software");
  // A key and value named by the input itself.
  const std::size_t cut = text.find('|');
  if (cut != std::string_view::npos) reg.ReadString(text.substr(0, cut), text.substr(cut + 1), value);

  // The same bytes as a connection text: masking never shows what follows a password key.
  const std::string masked = orvex::MaskConnectionText(text);
  if (masked.size() > text.size() + 3 * (text.size() / 3 + 1)) __builtin_trap();
  orvex::SplitConnectionItems(text);
  orvex::OleDbToConnectionText(text, "FreeTDS");
  orvex::OdbcDriverSections(text);
  orvex::TWinePrefix prefix("/nonexistent-prefix");
  prefix.ToLocalPath(text);
  return 0;
}
