#pragma once
// Splits a text into tokens at a one-character separator. Text mining runs
// this on every word of every note, so SetInput and SetItemIndex neither
// allocate (after the first inputs) nor scan more than they must.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvex {

class EHqTokenizer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class THqTokenizer {
 public:
  // Room in the position table; a text with more separators is cut after
  // this many tokens.
  static constexpr int kMaxTokens = 2048;

  explicit THqTokenizer(int maxTokenSize);
  THqTokenizer(const THqTokenizer&) = delete;
  THqTokenizer& operator=(const THqTokenizer&) = delete;

  std::int32_t ExceptionCount = 0;
  std::int32_t FMaxTokenSize = 0;
  bool FSelfTestDone = false;
  std::int32_t Line = 0;
  std::string FInput;
  std::int32_t FBytesCopied = 0;
  std::uint8_t State = 0;  // 0 before the first token, 1 on a token, 2 on an empty token, 3 past the end
  std::int32_t FErrors = 0;
  std::int32_t FTokenLength = 0;
  std::int32_t TokenCount = 0;
  bool FCouldBeNumeric = false;
  std::int32_t FZeroBasedPos = 0;
  // 1-based separator positions: [0] is 0, [TokenCount] the input length + 1
  // (or the separator where a long text was cut), [TokenCount + 1] is 0.
  std::array<std::int32_t, kMaxTokens + 2> Positions{};
  std::int32_t SplitCount = 0;
  std::int32_t InputLength = 0;

  void SetInput(std::string_view text, char separator);
  // 1-based; 0 means before the first token. Raises EHqTokenizer below 0 or above kMaxTokens.
  void SetItemIndex(int index);
  void First() { SetItemIndex(1); }
  void Next() { SetItemIndex(FZeroBasedPos + 2); }
  void Prior() { SetItemIndex(FZeroBasedPos); }
  // Moves to token `index` and returns it (valid until the next move).
  std::string_view Token(int index) {
    SetItemIndex(index);
    return Current();
  }
  // The current token, clipped to FMaxTokenSize - 1 bytes.
  std::string_view Current() const { return std::string_view(buffer_.get(), static_cast<std::size_t>(FBytesCopied)); }
  const char* CurrentZ() const { return buffer_.get(); }
  int ItemIndex() const { return FZeroBasedPos + 1; }
  // EOF and BOF of the tokenizer (<cstdio> owns the name EOF).
  bool Eof() const { return State == 3; }
  bool Bof() const { return FZeroBasedPos <= 0; }

  // Checks the splitting against a known text; returns the number of errors.
  int SelfTest();
  void DumpState();
  void LogException(const std::exception& e);

  // Called when more exceptions were caught than the tokenizer tolerates.
  // The default logs and ends the process; tests replace it. Returns the
  // previous handler.
  using TFatalHandler = std::function<void(THqTokenizer&)>;
  static TFatalHandler SetFatalHandler(TFatalHandler handler);

 private:
  std::unique_ptr<char[]> buffer_;
};

// Increased by every SetItemIndex of any tokenizer; reported with copy failures.
std::int64_t TokenizerPassCount();

// The process-wide tokenizer (1024-byte token buffer). GUI thread only, not
// re-entrant.
THqTokenizer& GlobalTokenizer();
// SetInput and SetItemIndex on the global tokenizer; the token.
std::string GetToken(std::string_view text, int index, char separator);

}  // namespace orvex
