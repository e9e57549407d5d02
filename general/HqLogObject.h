#pragma once
// The one log and user-notification object. Every part reports through
// LogObject(): a numbered, time-stamped line in the log file (Windows-1252,
// CR LF), the same line in the viewer's in-memory list, and a dialog for
// messages at or above DialogLevel.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqFormat.h"
#include "platform/SystemInfo.h"

namespace orvex {

class TIniFile;
class TStringList;

// An operation abandoned on the user's request ("CanceledByUser").
class EAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Shows a dialog and returns its modal result.
using TDialogHandler = std::function<int(const std::string& text, TMsgDlgType kind, unsigned buttons, int helpContext)>;

// How the viewer paints one line.
struct TLineColours {
  bool bold = false;
  std::uint32_t text = 0x000000;        // RGB
  std::uint32_t background = 0xFFFFFF;  // RGB
};

class TLogObject {
 public:
  TLogObject();
  ~TLogObject();
  TLogObject(const TLogObject&) = delete;
  TLogObject& operator=(const TLogObject&) = delete;

  std::int32_t Sequence = 0;
  std::int32_t LastDialogResult = 0;
  bool ShowOnceActive = false;
  std::string RegisteredOwner;
  TIniFile* UserIni = nullptr;  // not owned
  std::string RegisteredOrganization;
  TStringList* Lines = nullptr;  // not owned; the viewer's list
  std::uint8_t MinLevel = 1;
  std::uint8_t DialogLevel = 2;
  std::string LastMessage = "NOTHING";
  bool TraceCalls = false;
  bool ConfirmResult = false;
  bool ConfirmMode = false;
  bool ConfirmAllowCancel = false;
  std::string LogFileName;
  std::string AppPath;
  TDialogHandler DialogHandler;
  std::uint8_t DebugMode = 0;
  long double StateStart = 0;
  std::string State;
  std::function<void(TLogObject*, const std::string&)> OnStateChange;
  std::function<void(TLogObject*)> OnBeforeDialog;
  std::string SourceName;
  std::int32_t SourceLine = 0;
  bool Timestamps = true;

  // A console program writes to the file when one is open, else to
  // ConsoleOutput, and never shows a dialog. The windowed program clears it.
  bool ConsoleProgram = true;
  std::FILE* ConsoleOutput = stdout;
  // Logs the end of each state with its duration.
  bool StateTiming = false;
  // Called with every line the log keeps (its level, the message and the
  // whole line), besides where the line goes; a front end mirrors the log
  // with it.
  std::function<void(std::uint8_t level, std::string_view message, std::string_view line)> OnLine;

  void Add(std::string_view text, std::uint8_t level = 1);
  void AddFmt(std::string_view format, std::initializer_list<TFmtArg> args, std::uint8_t level = 1);
  void Enter(std::string_view scope);
  void Leave(std::string_view scope);
  // Yes/no question; Cancel (with allowCancel) raises EAbort "CanceledByUser".
  bool Confirm(std::string_view text, std::uint8_t level = 2, bool allowCancel = false);
  void ShowOnce(std::string_view text, std::uint8_t level, int maxTimes);
  void SetLogFile(const std::string& fileName, bool append);
  bool SetPriority(int priorityClass);
  void SetState(std::string_view stateText);
  void SetDialogHandler(TDialogHandler handler);
  void SetUserIni(TIniFile* ini) { UserIni = ini; }
  void Trace(std::string_view text, int line = 0);
  void TraceFmt(std::string_view text, std::string_view format, std::initializer_list<TFmtArg> args, int line = 0);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes buffered lines to the file now.
  void Flush();

  // The colours of line `index` of Lines (white and normal when out of range).
  TLineColours SetLineColours(int index) const;

  // Priority classes of SetPriority.
  static constexpr int IdlePriorityClass = 64;
  static constexpr int NormalPriorityClass = 32;
  static constexpr int BelowNormalPriorityClass = 0x4000;
  static constexpr int AboveNormalPriorityClass = 0x8000;
  static constexpr int HighPriorityClass = 128;
  static constexpr int RealtimePriorityClass = 256;

 private:
  void CloseFile();
  void WriteLine(const std::string& line);

  std::FILE* file_ = nullptr;
  TFileLock fileLock_;
  long double lastFlush_ = 0;
  std::string lineBuf_;
  std::string encodeBuf_;
};

// The global instance; exists from first use to process exit.
TLogObject& LogObject();

// The six-character prefix of a level ("£info ", "£error", ...); UTF-8.
std::string_view LevelPrefix(std::uint8_t level);
// Colours of one log line as the viewer and the printout draw it.
TLineColours LineColours(std::string_view line);

// Program folder + "LOGS/" + program file name with ".LOG"; with a suffix,
// the first ".LOG" becomes "-" + suffix + ".LOG".
std::string MakeLogFileName(std::string_view suffix);

// The program's command line, one argument per line, element 0 the program path.
TStringList& CommandLineList();
void SetCommandLine(int argc, const char* const* argv);

}  // namespace orvex
