// Arbitrary bytes through the document scanner and the XML list: every part
// must come from ahead of the last one, content must be folded and trimmed,
// resolving references never lengthens a text, and the only failure is the
// scanner's own error, counted once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "general/HqLogObject.h"
#include "shell/core/HqXMLParser.h"

using namespace orvex;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class TCheckingList : public THqXmlList {
 protected:
  void HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty) override {
    Check(!name.empty());
    Check(TagStack.Count() > 0 && TagStack[TagStack.Count() - 1] == name);
    for (int i = 0; i < attributes.Count(); ++i) Check(!attributes.Name(i).empty());
    (void)empty;
  }
  void HandleContent(const std::string& text) override { Check(!text.empty()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    LogObject().MinLevel = 5;
    LogObject().ConsoleOutput = nullptr;
    return true;
  }();
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The scanner over the raw text.
  try {
    TXmlScanner scanner(bytes);
    std::size_t last = 0;
    std::size_t parts = 0;
    for (TXmlPart part; (part = scanner.Next()) != TXmlPart::End;) {
      Check(++parts <= size);
      Check(scanner.Offset() >= last && scanner.Offset() < size);
      last = scanner.Offset();
      if (part == TXmlPart::StartTag || part == TXmlPart::EmptyTag) Check(!scanner.Name().empty());
      if (part == TXmlPart::Content) {
        const std::string& t = scanner.Text();
        Check(!t.empty() && !IsBlank(t.front()) && !IsBlank(t.back()));
        Check(t.find("  ") == std::string::npos && t.find_first_of("\t\r\n") == std::string::npos);
      }
    }
  } catch (const EXmlParserError&) {
  }

  std::string resolved;
  AppendXmlUnescaped(resolved, bytes);
  Check(resolved.size() <= size);

  // The list: decoding by declaration, tag stack and handlers.
  TCheckingList list;
  list.SetText(bytes);
  try {
    list.Scan();
    Check(list.ErrorCount == 0);
  } catch (const EXmlParserError&) {
    Check(list.ErrorCount == 1);
  }
  return 0;
}
