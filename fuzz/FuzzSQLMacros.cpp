// Macro values from outside pasted into every EPR's query templates: whatever
// the value, the statement keeps its shape (quotes closed, parentheses
// balanced, the same parameters) or the value is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "epr/OrvexSQL.h"
#include "general/HqLogObject.h"

namespace {

// Parenthesis depth outside quotes, or -1 when quotes stay open or a ")"
// closes nothing.
int Shape(std::string_view s) {
  int depth = 0;
  bool inSingle = false, inDouble = false;
  for (char c : s) {
    if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (c == '"' && !inSingle) {
      inDouble = !inDouble;
    } else if (!inSingle && !inDouble) {
      if (c == '(') ++depth;
      if (c == ')' && --depth < 0) return -1;
    }
  }
  return inSingle || inDouble ? -1 : depth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex;
  static bool quiet = [] {
    LogObject().ConsoleOutput = nullptr;
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  const auto epr = static_cast<EPRId>(data[0] % kEPRCount);
  const auto instance = static_cast<TQueryInstance>(data[1] % kQueryInstanceCount);
  const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);

  // The scanners take any text.
  (void)TOrvexSQL::MacroRefs(value);
  (void)TOrvexSQL::ParamRefs(value);
  if (Shape(TOrvexSQL::WhereTextcodes("F", value, data[0] & 1, data[0] & 2)) != 0) std::abort();

  static TOrvexSQL* sets[kEPRCount] = {};
  if (!sets[epr]) sets[epr] = new TOrvexSQL(epr, true);
  const std::string text = sets[epr]->SQL(instance);
  if (!TOrvexSQL::IsRunnable(text)) return 0;
  try {
    const TSQLExpanded e = sets[epr]->ExpandMacros(text, [&](std::string_view) { return value; });
    if (Shape(e.Text) != Shape(text)) std::abort();
    if (e.Params.size() != TOrvexSQL::ParamRefs(text).size()) std::abort();
  } catch (const ESQLMacroError&) {
  }
  return 0;
}
