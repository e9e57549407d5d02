// Arbitrary text and separators through the tokenizer: every token must be a
// piece of the input at its place, walks must end, and no index may reach
// outside the position table or the token buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>

#include "general/HqLogObject.h"
#include "general/HqTokenizer.h"

using namespace orvex;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The current token must be the input's bytes just after the previous separator.
void CheckToken(const THqTokenizer& t) {
  const std::string_view tok = t.Current();
  Check(tok.size() == std::strlen(t.CurrentZ()) || tok.find('\0') != std::string_view::npos);
  Check(static_cast<int>(tok.size()) <= t.FMaxTokenSize - 1);
  if (t.State != 1) {
    Check(tok.empty());
    return;
  }
  const int start = t.Positions[static_cast<std::size_t>(t.ItemIndex()) - 1];
  Check(start >= 0 && start + static_cast<int>(tok.size()) <= t.InputLength);
  Check(std::string_view(t.FInput).substr(static_cast<std::size_t>(start), tok.size()) == tok);
  Check(t.FBytesCopied <= t.FTokenLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    LogObject().ConsoleOutput = nullptr;
    return true;
  }();
  (void)quiet;
  if (size < 3) return 0;
  // One tokenizer per buffer size, kept across inputs so old positions linger.
  static THqTokenizer tokenizers[] = {THqTokenizer(1), THqTokenizer(2), THqTokenizer(8), THqTokenizer(1024)};
  THqTokenizer& t = tokenizers[data[0] % 4];
  const char separator = static_cast<char>(data[1]);
  const std::size_t split = data[2] < size - 3 ? data[2] : size - 3;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3 - split);
  const std::uint8_t* indexes = data + 3 + (size - 3 - split);

  t.SetInput(text, separator);
  std::size_t separators = 0;
  for (char c : text) separators += c == separator;
  if (text.empty()) {
    Check(t.TokenCount == 0 && t.Eof());
  } else {
    Check(t.TokenCount == static_cast<int>(std::min<std::size_t>(separators + 1, THqTokenizer::kMaxTokens)));
  }

  // Forwards to the end, then back to the start.
  int steps = 0;
  std::string joined;
  try {
    while (!t.Eof()) {
      CheckToken(t);
      if (t.ItemIndex() > 1) joined.push_back(separator);
      joined += t.Current();
      t.Next();
      Check(++steps <= THqTokenizer::kMaxTokens + 1);
    }
    if (t.FMaxTokenSize > static_cast<int>(text.size()) && separators < THqTokenizer::kMaxTokens) Check(joined == text);
  } catch (const EHqTokenizer&) {
    Check(t.TokenCount == THqTokenizer::kMaxTokens);
  }
  steps = 0;
  try {
    while (!t.Bof()) {
      t.Prior();
      CheckToken(t);
      Check(++steps <= THqTokenizer::kMaxTokens + 2);
    }
  } catch (const EHqTokenizer&) {
  }

  // Random jumps, inside and outside the table.
  for (std::size_t i = 0; i + 1 < split; i += 2) {
    const int index = static_cast<int>((indexes[i] << 8) | indexes[i + 1]) % 2100 - 20;
    try {
      t.SetItemIndex(index);
      Check(index >= 0 && index <= THqTokenizer::kMaxTokens);
      CheckToken(t);
      if (index > t.TokenCount) Check(t.Eof() || text.empty());
    } catch (const EHqTokenizer&) {
      Check(index < 0 || index > THqTokenizer::kMaxTokens);
    }
  }
  return 0;
}
