#pragma once
// The process log routed into a list while a test looks at it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqLogObject.h"
#include "general/HqStrings.h"

namespace orvex::testing {

struct TLogCaptureOptions {
  std::uint8_t MinLevel = 0;  // the lowest level kept
  bool Traces = false;        // DebugMode 1, so that LogObject().Trace lines are kept too
};

// While alive the log writes into a list of its own: no console, no dialogs,
// no time stamps, and LastMessage cleared so that a line the previous test
// happened to write last is not dropped as a repeat. What it changes is put
// back when it goes.
class TLogCapture {
 public:
  explicit TLogCapture(TLogCaptureOptions options = {});
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  const TStringList& Lines() const { return lines_; }
  // Lines holding the text; with a level, only lines of that level.
  std::vector<std::string> With(std::string_view text, int level = -1) const;
  int Count(std::string_view text, int level = -1) const;
  bool Has(std::string_view text, int level = -1) const { return Count(text, level) > 0; }
  // Has, under the name the data-module tests use.
  bool Contains(std::string_view text) const { return Has(text); }
  std::string Text() const { return lines_.Text(); }
  // Forgets the lines so far, and the last message with them.
  void Clear();

 private:
  TStringList lines_;
  bool savedConsole_;
  bool savedTimestamps_;
  TStringList* savedLines_;
  std::uint8_t savedMinLevel_;
  std::uint8_t savedDialogLevel_;
  std::uint8_t savedDebugMode_;
  TDialogHandler savedHandler_;
  std::string savedLast_;
};

}  // namespace orvex::testing
