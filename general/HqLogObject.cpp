/*
 * Keeps the program's log: Add filters each message by level and repeat, flattens it to one line,
 * numbers it with a running sequence, then sends it to the console, a capped line view or the log
 * file, and for high levels to a dialog handler. Confirm and ShowOnce reuse Add by setting mode
 * flags that Add reads when choosing dialog buttons, and they clear those flags even when Add
 * throws. SetLogFile opens the file under a lock, trying numbered names when one is taken.
 * WriteLine encodes lines to a single-byte code page and flushes only after a second has passed,
 * unless a warning or worse forces it. LineColours reads a line's level prefix and trailing mark
 * to pick its colours in the view.
 */
#include "general/HqLogObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cassert>
#include <climits>
#include <stdexcept>

#include "general/HqClock.h"
#include "general/HqRegistry.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// Indexed by level 0 to 5; each has five characters after the mark, so the text after it lines up.
constexpr std::string_view kPrefixes[] = {"£debug", "£info ", "£messg", "£warn ", "£error", "£crit "};
constexpr std::string_view kTimeMarkPrefix = "£ptime";
// Upper bound of the line view; Add drops the oldest line once this count is reached.
constexpr int kMaxViewLines = 4999;
constexpr long double kFlushIntervalMs = 1000;

// Replaces CR LF and the two characters backslash-n by one blank. A lone LF
// or CR (the line ends of messages from the system's own libraries) becomes a
// blank too: an entry must never split into lines without prefix and number.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Example: "a\r\nb" and "a\\nb" (backslash then n) both become "a b"; the extra increment
    // skips the second character.
    if ((c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
        (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n')) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
  }
  return out;
}

// Hashes the message's single-byte encoding to key ShowOnce's counter. Texts under 16 bytes feed
// every byte; longer ones sample bytes len/4 apart, so 20 bytes gives offsets 0, 5, 10, 15 and 17
// bytes gives 0, 4, 8, 12, 16.
std::uint32_t ShowOnceHash(std::string_view utf8) {
  std::string bytes = FromUtf8(utf8, TCodePage::Windows1252);
  std::uint32_t h = 0;
  const std::size_t len = bytes.size();
  if (len < 16) {
    for (unsigned char c : bytes) h = h * 37u + c;
  } else {
    const std::size_t step = len / 4;
    std::size_t off = 0;
    for (long remaining = static_cast<long>(len); remaining > 0; remaining -= static_cast<long>(step), off += step)
      h = h * 39u + static_cast<unsigned char>(bytes[off]);
  }
  return h;
}

// Lower nice values mean higher priority; INT_MIN marks an unknown class, which SetPriority treats
// as failure.
int NiceOfClass(int priorityClass) {
  switch (priorityClass) {
    case TLogObject::IdlePriorityClass: return 19;
    case TLogObject::BelowNormalPriorityClass: return 10;
    case TLogObject::NormalPriorityClass: return 0;
    case TLogObject::AboveNormalPriorityClass: return -5;
    case TLogObject::HighPriorityClass: return -10;
    case TLogObject::RealtimePriorityClass: return -20;
    default: return INT_MIN;
  }
}

}  // namespace

// Levels above 5 get the critical prefix.
std::string_view LevelPrefix(std::uint8_t level) { return level <= 5 ? kPrefixes[level] : kPrefixes[5]; }

TLogObject::TLogObject() {
  AppPath = ProgramFolder();
  // The registry never logs, so it can be read while the log is being built.
  try {
    // Any failure reading these keys is swallowed, leaving the owner fields empty.
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) {
      RegisteredOrganization = reg.ReadString("RegisteredOrganization");
      RegisteredOwner = reg.ReadString("RegisteredOwner");
    }
    // The second key is read only when the first gave no organization, and it then overwrites both
    // fields.
    if (RegisteredOrganization.empty() && reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")) {
      RegisteredOrganization = reg.ReadString("RegisteredOrganization");
      RegisteredOwner = reg.ReadString("RegisteredOwner");
    }
  } catch (const std::exception&) {
  }
}

TLogObject::~TLogObject() { CloseFile(); }

TLogObject& LogObject() {
  static TLogObject log;
  return log;
}

void TLogObject::Add(std::string_view text, std::uint8_t level) {
  // The sequence advances on every call, filtered or not, so suppressed messages leave gaps in the
  // numbers.
  ++Sequence;
  // Passes when the level reaches MinLevel or debug mode is on, and the text differs from the last
  // passed one unless the level reaches DialogLevel, so repeats are dropped but repeated dialogs
  // still show.
  if (!((level >= MinLevel || DebugMode != 0) && (text != LastMessage || level >= DialogLevel))) return;
  LastMessage.assign(text);

  std::string message = OneLine(text);
  std::string_view prefix = LevelPrefix(level);
  // An empty message becomes a time mark line with the £ptime prefix.
  if (message.empty()) {
    // The wall clock, as the line's stamp: a pinned date must not move the time mark.
    message = FormatDateTime("hh:nn:ss", SystemNow()) + " thread: " + std::to_string(MainThreadId());
    prefix = kTimeMarkPrefix;
  }

  std::string& line = lineBuf_;
  line.clear();
  if (Timestamps) {
    line += DurationText(3, false, false, TimeOfDayMilliseconds());
    line.push_back(' ');
  }
  // Example: level 1, sequence 42, text "ready" gives "£info  000042 ready"; with timestamps a
  // time-of-day stamp goes before it and "~" after.
  FormatTo(line, Timestamps ? "%s %.6d %s~" : "%s %.6d %s", {prefix, Sequence, message});

  // A console program writes to the file when one is open and otherwise to ConsoleOutput; a GUI
  // program writes to the file only when a line view is attached.
  if (ConsoleProgram) {
    if (file_) {
      WriteLine(line);
    } else if (ConsoleOutput) {
      std::fwrite(line.data(), 1, line.size(), ConsoleOutput);
      std::fputc('\n', ConsoleOutput);
    }
  } else if (Lines) {
    Lines->BeginUpdate();
    if (Lines->Count() >= kMaxViewLines) Lines->Delete(0);
    Lines->Add(line);
    Lines->EndUpdate();
    if (file_) WriteLine(line);
  }
  // Warnings and worse reach the disk at once.
  if (file_ && level >= 3) Flush();
  if (OnLine) OnLine(level, message, line);

  // Level 0 shows a dialog only in DebugMode 2; console programs and a missing handler show none.
  const bool show = level >= DialogLevel || (level == 0 && DebugMode == 2);
  if (!show || ConsoleProgram || !DialogHandler) return;
  // The dialog gets the original text, with backslash-n turned into real line breaks, not the
  // flattened line.
  std::string dialogText = StringReplace(text, "\\n", "\r\n");
  TMsgDlgType kind = level == 3 ? TMsgDlgType::mtWarning : level >= 4 ? TMsgDlgType::mtError : TMsgDlgType::mtInformation;
  if (OnBeforeDialog) OnBeforeDialog(this);
  // In confirm mode an information dialog becomes a question; Cancel clears both confirm flags and
  // throws EAbort, which Confirm passes on.
  if (ConfirmMode) {
    if (kind == TMsgDlgType::mtInformation) kind = TMsgDlgType::mtConfirmation;
    unsigned buttons = ConfirmAllowCancel ? (mbYes | mbNo | mbCancel) : (mbYes | mbNo);
    LastDialogResult = DialogHandler(dialogText, kind, buttons, 0);
    ConfirmResult = LastDialogResult == mrYes;
    if (LastDialogResult == mrCancel) {
      ConfirmMode = false;
      ConfirmAllowCancel = false;
      throw EAbort("CanceledByUser");
    }
  } else if (ShowOnceActive) {
    LastDialogResult = DialogHandler(dialogText, kind, mbOK | mbIgnore, 0);
  } else {
    LastDialogResult = DialogHandler(dialogText, kind, mbOK, 0);
  }
}

// Checks the level filter before formatting, so a dropped message costs no Format call; the repeat
// filter is left to Add.
void TLogObject::AddFmt(std::string_view format, std::initializer_list<TFmtArg> args, std::uint8_t level) {
  if (level < MinLevel && DebugMode == 0) {
    ++Sequence;  // a dropped call still counts
    return;
  }
  Add(Format(format, args), level);
}

// The scope name gets "Called" or "Left" appended and is logged at level 1.
void TLogObject::Enter(std::string_view scope) {
  if (TraceCalls) Add(std::string(scope) + "Called", 1);
}

void TLogObject::Leave(std::string_view scope) {
  if (TraceCalls) Add(std::string(scope) + "Left", 1);
}

// Returns true when no dialog was shown, for example below DialogLevel or in a console program,
// because ConfirmResult is preset and only a dialog changes it.
bool TLogObject::Confirm(std::string_view text, std::uint8_t level, bool allowCancel) {
  ConfirmResult = true;
  ConfirmAllowCancel = allowCancel;
  ConfirmMode = true;
  try {
    Add(text, level);
  } catch (...) {
    ConfirmMode = false;
    throw;
  }
  ConfirmMode = false;
  return ConfirmResult;
}

void TLogObject::ShowOnce(std::string_view text, std::uint8_t level, int maxTimes) {
  assert(UserIni && "ShowOnce needs the user's settings file");
  if (!UserIni) throw std::logic_error("TLogObject.ShowOnce: no UserIni");
  // The key, under the Message section, is MSG_ followed by the hash as eight hex digits, and
  // holds how often the text was shown.
  const std::string key = Format("MSG_%.8x", {ShowOnceHash(text)});
  const int count = UserIni->ReadInteger("Message", key, 0);
  // Once the count reaches maxTimes the text is neither shown nor logged.
  if (count >= maxTimes) return;
  // Reset so an earlier Ignore result is not counted when no dialog appears this time.
  LastDialogResult = mrNone;
  ShowOnceActive = true;
  try {
    Add(std::string(text) + "\\n\\n" + Format("Klikk \"%s\" hvis du ikke vil se denne meldingen heretter.", {"Ignore"}),
        level);
  } catch (...) {
    ShowOnceActive = false;
    throw;
  }
  ShowOnceActive = false;
  // A count of INT_MAX is left as it is, since count + 1 would overflow.
  if (count == INT_MAX) return;
  try {
    // Ignore stores maxTimes, so the text never shows again; otherwise the count grows by one. A
    // failed write is logged, not thrown.
    UserIni->WriteInteger("Message", key, LastDialogResult == mrIgnore ? maxTimes : count + 1);
  } catch (const std::exception& e) {
    Add(std::string("TLogObject.ShowOnce: ") + e.what() + " ^y");
  }
}

void TLogObject::CloseFile() {
  if (file_) {
    std::fclose(file_);  // closing the descriptor releases its lock
    file_ = nullptr;
  }
  // The lock is released even when no file was open.
  fileLock_.Unlock();
}

void TLogObject::Flush() {
  // A failed flush stops file logging and clears LogFileName; the flush time is reset either way.
  if (file_ && std::fflush(file_) != 0) {
    CloseFile();
    LogFileName.clear();
  }
  lastFlush_ = HighResMilliseconds();
}

void TLogObject::WriteLine(const std::string& line) {
  // Lines go from UTF-8 to the single-byte code page and end in CR LF.
  encodeBuf_ = FromUtf8(line, TCodePage::Windows1252);
  encodeBuf_ += "\r\n";
  if (std::fwrite(encodeBuf_.data(), 1, encodeBuf_.size(), file_) != encodeBuf_.size()) {
    // A failing write ends writing, silently.
    CloseFile();
    LogFileName.clear();
    return;
  }
  long double now = HighResMilliseconds();
  if (now - lastFlush_ > kFlushIntervalMs) Flush();
}

void TLogObject::SetLogFile(const std::string& fileName, bool append) {
  // An empty name closes any open file, after logging the closing into it.
  if (fileName.empty()) {
    if (file_) {
      Add("TLogObject.SetLogFile: Closing logfile.");
      Flush();
      CloseFile();
    }
    LogFileName.clear();
    return;
  }
  std::string dir = ExtractFilePath(fileName);
  // When the folder cannot be created, the current file, if any, stays open.
  if (!dir.empty() && !ForceDirectories(dir)) {
    Add(Format("TLogObject.SetLogFile: Could not create %s ^y", {dir}));
    return;
  }
  try {
    if (file_) {
      Flush();
      CloseFile();
      LogFileName.clear();
    }
    std::string opened;
    // Tries the name itself, then the same name with extensions .001 to .063, until one can be
    // locked, duplicated, truncated if needed and opened; each failure undoes the duplicate and
    // the lock first.
    for (int attempt = 0; attempt < 64 && opened.empty(); ++attempt) {
      std::string name = attempt == 0 ? fileName : ChangeFileExt(fileName, Format(".%.3d", {attempt}));
      // Lock before truncating, so a file another process writes is never emptied.
      if (!fileLock_.TryLock(name)) continue;
      int fd = ::dup(fileLock_.Fd());
      if (fd < 0) {
        fileLock_.Unlock();
        continue;
      }
      if (!append && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        fileLock_.Unlock();
        continue;
      }
      ::lseek(fd, 0, SEEK_END);
      file_ = ::fdopen(fd, "ab");
      if (!file_) {
        ::close(fd);
        fileLock_.Unlock();
        continue;
      }
      std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
      opened = name;
    }
    // After 64 failed names the error is logged below and no file is open.
    if (opened.empty()) throw std::runtime_error("No available filenames");
    LogFileName = opened;
    lastFlush_ = HighResMilliseconds();
    Add("TLogObject.SetLogFile: " + opened);
    AddFmt("TLogObject.SetLogFile: LCID=%d ShortDateFormat=%s",
           {FormatSettings().LocaleId, FormatSettings().ShortDateFormat});
  } catch (const std::exception& e) {
    CloseFile();
    LogFileName.clear();
    Add(std::string("TLogObject.SetLogFile: ") + e.what() + " ^r");
  }
}

bool TLogObject::SetPriority(int priorityClass) {
  int nice = NiceOfClass(priorityClass);
  // Success is logged with the class constant, not the nice value.
  if (nice != INT_MIN && SetProcessNice(nice)) {
    AddFmt("TLogObject.SetPriority: SetPriority=%d", {priorityClass});
    return true;
  }
  Add("TLogObject.SetPriority: SetPriority failed {y}");
  return false;
}

void TLogObject::SetState(std::string_view stateText) {
  // Setting the same state again keeps its start time.
  if (stateText == State) return;
  // With StateTiming the outgoing state is logged with the time spent in it, carrying the ^b mark.
  if (StateTiming && !State.empty()) AddFmt("%s since %s ^b", {ElapsedText(3, StateStart), State});
  State.assign(stateText);
  StateStart = HighResMilliseconds();
  if (OnStateChange) OnStateChange(this, State);
}

void TLogObject::SetDialogHandler(TDialogHandler handler) {
  // Console programs never get a handler, so they show no dialogs.
  if (ConsoleProgram) return;
  DialogHandler = std::move(handler);
}

void TLogObject::Trace(std::string_view text, int line) {
  // The source position is recorded even when debug mode is off. For example, Trace("Foo", 12)
  // logs "Foo Line=12 : ", because the literal backslash-n becomes a blank in the log and a line
  // break in a dialog.
  SourceName.assign(text);
  SourceLine = line;
  if (DebugMode == 0) return;
  Add(line > 0 ? std::string(text) + Format(" Line=%d\\n: ", {line}) : std::string(text), 0);
}

void TLogObject::TraceFmt(std::string_view text, std::string_view format, std::initializer_list<TFmtArg> args,
                          int line) {
  // As in Trace, the position is always recorded; the message is formatted only in debug mode.
  SourceName.assign(text);
  SourceLine = line;
  if (DebugMode == 0) return;
  std::string msg(text);
  if (line > 0) msg += Format(" Line=%d\\n: ", {line});
  msg += Format(format, args);
  Add(msg, 0);
}

TLineColours LineColours(std::string_view line) {
  TLineColours c;
  // Both searches start at the offsets Utf8Prefix gives for 9 and 14, so the start of the line is
  // skipped.
  std::size_t from = Utf8Prefix(line, 9);
  std::size_t p = from < line.size() ? line.find("£", from) : std::string_view::npos;
  // The mark is two bytes, so p + 2 is the prefix's first letter: d, i, m, w, e and c for the
  // levels, and p for time marks.
  if (p != std::string_view::npos && p + 2 < line.size()) {
    switch (line[p + 2]) {
      case 'c': c.background = 0xDC143C, c.text = 0xFFFFFF; break;
      case 'd': c.background = 0xFFE4C4; break;
      case 'e': c.background = 0xFFA500; break;
      case 'i': c.background = 0xFFFFFF; break;
      case 'm': c.background = 0xADFF2F; break;
      case 'p': c.background = 0xC0C0C0, c.text = 0xFFFFFF; break;
      case 't': c.background = 0xF0F8FF; break;
      case 'w': c.background = 0xFFFF00; break;
      case 'x': c.background = 0xFF6347, c.text = 0xFFFFFF; break;
      default: c.text = 0x000000; break;
    }
  }
  from = Utf8Prefix(line, 14);
  // A " ^" mark with a known letter, as messages end with " ^y" or " ^r", makes the line bold; an
  // unknown letter or none keeps it plain, but any colour set above stays.
  p = from < line.size() ? line.find(" ^", from) : std::string_view::npos;
  if (p != std::string_view::npos) {
    c.bold = true;
    char letter = p + 2 < line.size() ? line[p + 2] : '\0';
    switch (letter) {
      case 'b': c.text = 0x0000FF; break;
      case 'g': c.text = 0x008000; break;
      case 'l': c.text = 0x800080; break;
      case 'm': c.text = 0x800000; break;
      case 'n': c.text = 0x000080; break;
      case 'o': c.background = 0x808000, c.text = 0xFFFFFF; break;
      case 'r': c.text = 0xFF0000; break;
      case 'y': c.background = 0xFFFF00; break;
      default: c.bold = false; break;
    }
  }
  return c;
}

TLineColours TLogObject::SetLineColours(int index) const {
  // No view, or an index outside it, gives default colours.
  if (!Lines || index < 0 || index >= Lines->Count()) return {};
  return LineColours((*Lines)[index]);
}

std::string MakeLogFileName(std::string_view suffix) {
  // Example: "prog.LOG" with suffix "x" becomes "prog-x.LOG" inside ProgramFolder() + "LOGS/";
  // only the first ".LOG" in the name is replaced.
  std::string name = ChangeFileExt(ProgramFileName(), ".LOG");
  if (!suffix.empty()) {
    std::size_t p = name.find(".LOG");
    if (p != std::string::npos) name.replace(p, 4, "-" + std::string(suffix) + ".LOG");
  }
  return ProgramFolder() + "LOGS/" + name;
}

TStringList& CommandLineList() {
  static TStringList list;
  return list;
}

void SetCommandLine(int argc, const char* const* argv) {
  TStringList& list = CommandLineList();
  list.Clear();
  // Replaces the stored list; a null argument is kept as an empty string, so positions stay the
  // same.
  for (int i = 0; i < argc; ++i) list.Add(argv[i] ? argv[i] : "");
}

}  // namespace orvex
