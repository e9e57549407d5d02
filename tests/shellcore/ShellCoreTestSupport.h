#pragma once
// Helpers of the shell core's tests: a log that collects its lines, and a
// scratch folder of files written by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "general/HqLogObject.h"
#include "general/HqStrings.h"

namespace orvex::testing {

// Routes the log into a list for the lifetime of the object.
class TLogCapture {
 public:
  explicit TLogCapture(std::uint8_t minLevel = 0) {
    TLogObject& log = LogObject();
    savedConsole_ = log.ConsoleProgram;
    savedLines_ = log.Lines;
    savedMin_ = log.MinLevel;
    savedDialog_ = log.DialogLevel;
    savedHandler_ = log.DialogHandler;
    savedTimestamps_ = log.Timestamps;
    log.ConsoleProgram = false;
    log.Lines = &lines_;
    log.MinLevel = minLevel;
    log.DialogHandler = nullptr;
    log.Timestamps = false;
    log.LastMessage.clear();
  }
  ~TLogCapture() {
    TLogObject& log = LogObject();
    log.ConsoleProgram = savedConsole_;
    log.Lines = savedLines_;
    log.MinLevel = savedMin_;
    log.DialogLevel = savedDialog_;
    log.DialogHandler = savedHandler_;
    log.Timestamps = savedTimestamps_;
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  const TStringList& Lines() const { return lines_; }
  // Lines holding the text (at the level, when one is given).
  int Count(const std::string& text, int level = -1) const {
    int n = 0;
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos &&
          (level < 0 || line.find(LevelPrefix(static_cast<std::uint8_t>(level))) != std::string::npos))
        ++n;
    return n;
  }
  bool Has(const std::string& text, int level = -1) const { return Count(text, level) > 0; }
  std::string All() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
  }
  void Clear() { lines_.Clear(); }

 private:
  TStringList lines_;
  bool savedConsole_;
  TStringList* savedLines_;
  std::uint8_t savedMin_;
  std::uint8_t savedDialog_;
  TDialogHandler savedHandler_;
  bool savedTimestamps_;
};

// A folder of its own for each test, under the suite's scratch folder.
class TScratch {
 public:
  TScratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::current_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TScratch() { std::filesystem::remove_all(dir_); }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  std::string Dir() const { return dir_.string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path.string();
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace orvex::testing
