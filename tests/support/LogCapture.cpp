/*
 * Swaps the process log's output list, levels, debug mode, dialog handler and last message for the
 * test's own and restores every one of them in the destructor; lookups filter the collected lines
 * by text and an optional level prefix.
 */
#include "tests/support/LogCapture.h"

#include <utility>

namespace orvex::testing {

TLogCapture::TLogCapture(TLogCaptureOptions options) {
  TLogObject& log = LogObject();
  savedConsole_ = log.ConsoleProgram;
  savedTimestamps_ = log.Timestamps;
  savedLines_ = log.Lines;
  savedMinLevel_ = log.MinLevel;
  savedDialogLevel_ = log.DialogLevel;
  savedDebugMode_ = log.DebugMode;
  // Moved out here and set to nullptr below; the destructor moves it back.
  savedHandler_ = std::move(log.DialogHandler);
  savedLast_ = log.LastMessage;
  log.ConsoleProgram = false;
  log.Timestamps = false;
  log.Lines = &lines_;
  log.MinLevel = options.MinLevel;
  log.DebugMode = options.Traces ? 1 : 0;
  log.DialogHandler = nullptr;
  log.LastMessage.clear();
}

TLogCapture::~TLogCapture() {
  TLogObject& log = LogObject();
  log.ConsoleProgram = savedConsole_;
  log.Timestamps = savedTimestamps_;
  log.Lines = savedLines_;
  log.MinLevel = savedMinLevel_;
  log.DialogLevel = savedDialogLevel_;
  log.DebugMode = savedDebugMode_;
  log.DialogHandler = std::move(savedHandler_);
  log.LastMessage = savedLast_;
}

std::vector<std::string> TLogCapture::With(std::string_view text, int level) const {
  std::vector<std::string> out;
  for (const std::string& line : lines_)
    if (line.find(text) != std::string::npos &&
        (level < 0 || line.starts_with(LevelPrefix(static_cast<std::uint8_t>(level)))))
      out.push_back(line);
  return out;
}

int TLogCapture::Count(std::string_view text, int level) const { return static_cast<int>(With(text, level).size()); }

void TLogCapture::Clear() {
  lines_.Clear();
  // Clearing LastMessage as well means a line repeating the one logged just before Clear is still
  // recorded.
  LogObject().LastMessage.clear();
}

}  // namespace orvex::testing
