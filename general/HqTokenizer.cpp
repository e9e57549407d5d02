/*
 * Splits a text on a one-byte separator and hands out one token at a time through a fixed
 * zero-terminated buffer. SetInput copies the text and fills Positions with the start of each
 * following token, then an end entry and a 0 marker. SetItemIndex derives a token's length from
 * two neighbouring entries, copies the token and sets State by case. GetToken runs both steps on
 * one shared tokenizer. A process-wide fatal handler ends the program once too many exceptions
 * have been counted.
 */
#include "general/HqTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// Positions are 32-bit and one past the end must still fit.
constexpr std::size_t kMaxInput = INT32_MAX - 2;

std::int64_t gPassCount = 0;

// Flushes the log before leaving with EXIT_FAILURE.
void DefaultFatal(THqTokenizer& t) {
  LogObject().AddFmt("THqTokenizer.LogException: %d exceptions, ending the program ^r", {t.ExceptionCount}, 1);
  LogObject().Flush();
  std::exit(EXIT_FAILURE);
}

THqTokenizer::TFatalHandler& FatalSlot() {
  static THqTokenizer::TFatalHandler handler = DefaultFatal;
  return handler;
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

std::int64_t TokenizerPassCount() { return gPassCount; }

THqTokenizer::THqTokenizer(int maxTokenSize)
    // The buffer always holds at least the terminating zero.
    : FMaxTokenSize(std::max(maxTokenSize, 1)), buffer_(new char[static_cast<std::size_t>(FMaxTokenSize)]) {
  buffer_[0] = '\0';
}

// An empty handler restores the default; the previous handler is returned so a caller can put it
// back.
THqTokenizer::TFatalHandler THqTokenizer::SetFatalHandler(TFatalHandler handler) {
  TFatalHandler old = std::move(FatalSlot());
  FatalSlot() = handler ? std::move(handler) : TFatalHandler(DefaultFatal);
  return old;
}

void THqTokenizer::SetInput(std::string_view text, char separator) {
  if (text.size() > kMaxInput) text = text.substr(0, kMaxInput);
  FInput.assign(text.data(), text.size());
  InputLength = static_cast<std::int32_t>(text.size());
  if (InputLength == 0) {
    TokenCount = 0;
    Positions[1] = 0;
    // Leave nothing of the previous input current: the first token is past the end.
    First();
    return;
  }
  FZeroBasedPos = InputLength - 1;
  SplitCount = 0;
  const char* base = FInput.data();
  int i = 0;
  for (int pass = 0; pass <= InputLength; ++pass) {
    const std::int32_t from = Positions[static_cast<std::size_t>(i)];
    const void* hit = from < InputLength
                          ? std::memchr(base + from, separator, static_cast<std::size_t>(InputLength - from))
                          : nullptr;
    if (!hit) {
      // With no separator left, the entry after the last token is InputLength + 1, as if a
      // separator followed the text: for "ab,c" that is 5.
      Positions[static_cast<std::size_t>(i) + 1] = InputLength + 1;
      break;
    }
    // Stores one past the separator's offset, which is where the next token starts; "ab,c" split
    // on ',' stores 3.
    Positions[static_cast<std::size_t>(i) + 1] = static_cast<std::int32_t>(static_cast<const char*>(hit) - base) + 1;
    if (SplitCount > FZeroBasedPos) break;
    // The table is full: the last token ends at this separator and the rest is dropped.
    if (i + 1 == kMaxTokens) break;
    ++SplitCount;
    ++i;
  }
  TokenCount = i + 1;
  // The 0 after the end entry makes the length of the token just past the end negative.
  Positions[static_cast<std::size_t>(TokenCount) + 1] = 0;
  First();
}

void THqTokenizer::SetItemIndex(int index) {
  ++gPassCount;
  buffer_[0] = '\0';
  FBytesCopied = 0;
  FCouldBeNumeric = false;
  FZeroBasedPos = index - 1;
  // Index 0 yields an empty buffer and State 0 without reading Positions.
  if (index == 0) {
    State = 0;
    return;
  }
  if (index < 0 || index > kMaxTokens)
    throw EHqTokenizer(Format("THqTokenizer.SetItemIndex: APos out of range [%d]", {index}));
  // Entries after the end marker are left over from longer inputs.
  if (index > TokenCount + 1 && InputLength > 0) {
    FTokenLength = -1;
    State = 3;
    return;
  }
  const std::int32_t start = Positions[static_cast<std::size_t>(index) - 1];
  // The length is the gap between the two entries minus the separator: for "ab,c", token 2 spans 3
  // to 5, so 5 - 3 - 1 = 1 byte, "c". Two adjacent separators give 0 and State 2.
  FTokenLength = Positions[static_cast<std::size_t>(index)] - start - 1;
  if (FTokenLength < 0) {
    State = 3;
  } else if (FTokenLength == 0) {
    State = 2;
  } else if (FInput.empty()) {
    State = 3;
    LogObject().Trace(Format("TokenLength=%d at %d but FInput is empty! ^e", {FTokenLength, index}));
    DumpState();
  } else {
    // The copy is cut to FMaxTokenSize - 1 bytes, keeping room for the terminating zero, and never
    // reads past the input.
    std::int32_t n = std::min(FTokenLength, FMaxTokenSize - 1);
    n = std::min(n, InputLength - start);
    std::memcpy(buffer_.get(), FInput.data() + start, static_cast<std::size_t>(n));
    buffer_[static_cast<std::size_t>(n)] = '\0';
    FBytesCopied = n;
    const char c = n > 0 ? buffer_[0] : '\0';
    FCouldBeNumeric = (c >= '0' && c <= '9') || c == '<' || c == '>';
    State = 1;
  }
}

void THqTokenizer::DumpState() {
  TLogObject& log = LogObject();
  log.Trace("THqTokenizer.DumpState");
  log.AddFmt("THqTokenizerDumpState: FMaxTokenSize: %d, FSelfTestDone: %s, FBytesCopied: %d, FErrors: %d, t=%d, len=%d",
             {FMaxTokenSize, BoolText(FSelfTestDone), FBytesCopied, FErrors, TokenCount, InputLength}, 1);
  log.AddFmt("THqTokenizerDumpState: FTokenLength:%d FCouldBeNumeric: %s, FZeroBasedPos: %d",
             {FTokenLength, BoolText(FCouldBeNumeric), FZeroBasedPos}, 1);
  log.AddFmt("THqTokenizerDumpState: Input: \"%s\" ", {std::string_view(FInput).substr(0, Utf8Prefix(FInput, 80))}, 1);
  std::string positions;
  const int last = std::clamp(TokenCount + 1, 1, kMaxTokens + 1);
  for (int i = 0; i <= last; ++i) {
    if (i > 0) positions.push_back(',');
    positions += std::to_string(Positions[static_cast<std::size_t>(i)]);
  }
  log.AddFmt("THqTokenizerDumpState: SplitPos: (%s) Result: \"%s\" ", {positions, Current()}, 1);
}

void THqTokenizer::LogException(const std::exception& e) {
  // Once more than five exceptions have been counted, the state is dumped and the fatal handler
  // called instead of logging. A handler that returns leaves the count unchanged, so later calls
  // end up here again.
  if (ExceptionCount > 5) {
    DumpState();
    FatalSlot()(*this);
    return;
  }
  LogObject().Add(std::string("THqTokenizer.LogException: ") + e.what() + Format(" at line %d", {Line}), 4);
  ++ExceptionCount;
}

int THqTokenizer::SelfTest() {
  static constexpr std::string_view kText = "Item1 Item2 Item3  Item5   Item8";
  try {
    Line = 1;
    SetInput("75", ',');
    FErrors = 0;
    THqTokenizer& global = GlobalTokenizer();
    Line = 2;
    int i = 0;
    do {
      const std::string token = GetToken(kText, i, ' ');
      // With single spaces as separators, the tokens are Item1, Item2, Item3, "", Item5, "", "",
      // Item8. So indexes 4, 6 and 7 are empty, 0 yields nothing, and 9 and 10 lie past the end;
      // only the other indexes should give "Item" plus their number.
      const bool shouldMatch = !(i == 0 || i == 4 || i == 6 || i == 7 || i == 9 || i == 10);
      if ((token == Format("Item%d", {i})) != shouldMatch) ++FErrors;
      ++i;
    } while (!global.Eof() && i < 20);
    // More than eleven rounds means Eof on the global tokenizer did not stop the loop, and the
    // surplus is counted as errors.
    if (i > 11) {
      FErrors = i - 9;
      LogObject().Add("THqTokenizer.SelfTest: Endless loop in SelfTest ^w");
    }
    Line = 3;
    SetInput(kText, ' ');
    int walked = 0;
    while (!Eof()) {
      LogObject().AddFmt("THqTokenizer.SelfTest: Token %d = \"%s\"", {ItemIndex(), Current()}, 0);
      Next();
      ++walked;
    }
    Line = 4;
    while (!Bof()) Prior();
    LogObject().AddFmt("THqTokenizer.SelfTest: First token %d = %s (i=%d)", {ItemIndex(), Current(), walked});
    FSelfTestDone = true;
  } catch (const std::exception& e) {
    LogException(e);
  }
  return FErrors;
}

THqTokenizer& GlobalTokenizer() {
  static THqTokenizer tokenizer(1024);
  return tokenizer;
}

// Each call rescans text on the shared tokenizer and overwrites its state, then returns its own
// string. Tokens are cut at 1023 bytes by the 1024-byte buffer.
std::string GetToken(std::string_view text, int index, char separator) {
  THqTokenizer& t = GlobalTokenizer();
  t.SetInput(text, separator);
  t.SetItemIndex(index);
  return std::string(t.Current());
}

}  // namespace orvex
