/*
 * Tests TLogObject: how lines look in a view and in the log file, filtering by level, repeat
 * suppression, dialogs through a replaceable handler, fallback file names when a file is locked,
 * write failures, process priority, and the Confirm and ShowOnce questions. It also tests the free
 * helpers LineColours and MakeLogFileName. The fixture sends output to a TStringList view and
 * records each dialog with a preset answer, so no window or console is used. Work that needs locks
 * held by another process, a file size limit or a priority change runs in a forked child that
 * reports through its exit code, so the test process itself is left unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "tests/support/Scratch.h"

using namespace orvex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using orvex::testing::ReadFile;

namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
  // Runs before each test body; with ConsoleOutput cleared, nothing is written to the console.
  void SetUp() override { log_.ConsoleOutput = nullptr; }
  std::string Path(const std::string& name) const { return scratch_.Path() + name; }
  // A windowed log: lines go to the view and, once open, to the file; dialogs are recorded.
  void MakeWindowed() {
    log_.ConsoleProgram = false;
    log_.Lines = &view_;
    // answer_ is read at call time, so a test can change the answer between dialogs.
    log_.SetDialogHandler([this](const std::string& text, TMsgDlgType kind, unsigned buttons, int) {
      dialogs_.push_back({text, kind, buttons});
      return answer_;
    });
  }
  struct Dialog {
    std::string text;
    TMsgDlgType kind;
    unsigned buttons;
  };
  orvex::testing::TScratchFolder scratch_{"orvex-log"};
  TLogObject log_;
  TStringList view_;
  std::vector<Dialog> dialogs_;
  int answer_ = mrOk;
};

TEST_F(LogTest, LineFormatWithAndWithoutTimestamps) {
  MakeWindowed();
  log_.Add("TTest.Run: hello");
  ASSERT_EQ(view_.Count(), 1);
  // With time stamps on, a line holds the time, a level prefix padded to six characters, a
  // six-digit sequence number, the text, and a closing '~'.
  EXPECT_THAT(view_[0], MatchesRegex("^[0-9:]+\\.[0-9]{3}s? £info  000001 TTest\\.Run: hello~$"));
  log_.Timestamps = false;
  log_.Add("second", 4);
  // Without time stamps both the time and the '~' are dropped; level 4 gives the error prefix.
  EXPECT_EQ(view_[1], "£error 000002 second");
}

TEST_F(LogTest, EveryLevelHasItsSixCharacterPrefix) {
  MakeWindowed();
  log_.Timestamps = false;
  // DebugMode 1 lets level 0 through, and DialogLevel 6 is above every level used here, so no
  // dialog is shown.
  log_.DebugMode = 1;
  log_.DialogLevel = 6;
  const char* lines[] = {"£debug 000001 m0", "£info  000002 m1", "£messg 000003 m2",
                         "£warn  000004 m3", "£error 000005 m4", "£crit  000006 m5"};
  for (std::uint8_t level = 0; level <= 5; ++level) {
    log_.Add("m" + std::to_string(level), level);
    // Sequence numbers start at 1, so the line for level n carries number n+1.
    EXPECT_EQ(view_[level], lines[level]);
  }
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(LogTest, EmptyTextWritesATimeMark) {
  MakeWindowed();
  log_.Timestamps = false;
  log_.Add("");
  ASSERT_EQ(view_.Count(), 1);
  // Empty text writes a ptime mark holding the clock time and the thread id instead of a message.
  EXPECT_THAT(view_[0], MatchesRegex("^£ptime 000001 [0-9]{2}:[0-9]{2}:[0-9]{2} thread: [0-9]+$"));
}

// Like the line's stamp, the mark tells the wall clock's time, not a pinned one.
TEST_F(LogTest, TimeMarkTellsTheWallClock) {
  MakeWindowed();
  log_.Timestamps = false;
  // Moves the program's clock half a second ahead; before and after are read from SystemNow on
  // both sides of the Add, so the mark matches one of them even if a second ticks over.
  TScopedClock pinned(SystemNow() + 0.5);
  const std::string before = FormatDateTime("hh:nn:ss", SystemNow());
  log_.Add("");
  const std::string after = FormatDateTime("hh:nn:ss", SystemNow());
  ASSERT_EQ(view_.Count(), 1);
  // The mark starts right after the fixed-width prefix, and 8 characters cover hh:nn:ss.
  const std::string mark = view_[0].substr(std::string("£ptime 000001 ").size(), 8);
  EXPECT_TRUE(mark == before || mark == after) << view_[0] << ", wall clock " << before;
}

TEST_F(LogTest, RepeatedInfoIsDroppedButCounted) {
  MakeWindowed();
  log_.Timestamps = false;
  log_.Add("same");
  log_.Add("same");
  log_.Add("other");
  // The second "same" is kept out of the view but still takes a number, so "other" is 000003.
  ASSERT_EQ(view_.Count(), 2);
  EXPECT_EQ(view_[1], "£info  000003 other");
  // At dialog level a repeat is shown and written again.
  log_.Add("ask", 2);
  log_.Add("ask", 2);
  EXPECT_EQ(view_.Count(), 4);
  // Each of the two repeats opens its own dialog.
  EXPECT_EQ(dialogs_.size(), 2u);
}

TEST_F(LogTest, LevelFilterAndDebugMode) {
  MakeWindowed();
  log_.Add("debug detail", 0);
  EXPECT_EQ(view_.Count(), 0);
  // A filtered message still advances Sequence.
  EXPECT_EQ(log_.Sequence, 1);
  log_.DebugMode = 1;
  log_.Add("debug detail", 0);
  EXPECT_EQ(view_.Count(), 1);
  EXPECT_TRUE(dialogs_.empty());
  log_.DebugMode = 2;
  log_.Add("debug dialog", 0);
  // DebugMode 2 also sends debug messages to a dialog.
  EXPECT_EQ(dialogs_.size(), 1u);
  // A filtered AddFmt never formats (a bad format would raise).
  log_.DebugMode = 0;
  EXPECT_NO_THROW(log_.AddFmt("%d", {"not a number"}, 0));
  // 4 = the three earlier Adds plus the filtered AddFmt.
  EXPECT_EQ(log_.Sequence, 4);
}

TEST_F(LogTest, BackslashNIsOneLineInTheFileAndTwoInTheDialog) {
  MakeWindowed();
  log_.SetLogFile(Path("a.LOG"), false);
  // The two characters backslash-n become a line break in the dialog; in the file both they and
  // the real CRLF turn into single spaces, so the entry stays on one line; level 3 gives a warning
  // dialog with an OK button.
  log_.Add("first\\nsecond\r\nthird", 3);
  log_.Flush();
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].text, "first\r\nsecond\r\nthird");
  EXPECT_EQ(dialogs_[0].kind, TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs_[0].buttons, static_cast<unsigned>(mbOK));
  std::string file = ReadFile(Path("a.LOG"));
  EXPECT_THAT(file, HasSubstr("first second third~\r\n"));

  // Messages from the system's libraries break lines with a lone LF (or CR):
  // still one entry, never a line without prefix and number.
  log_.Timestamps = false;
  log_.Add("TX.Connect: could not connect\nFATAL: role \"x\"\n\r", 4);
  log_.Flush();
  // Each lone LF and CR becomes a space, so the trailing LF CR leaves two spaces at the end.
  EXPECT_EQ(view_[view_.Count() - 1], "£error 000004 TX.Connect: could not connect FATAL: role \"x\"  ");
  EXPECT_THAT(ReadFile(Path("a.LOG")),
              HasSubstr("\r\n\xA3" "error 000004 TX.Connect: could not connect FATAL: role \"x\"  \r\n"));
}

TEST_F(LogTest, FileIsWindows1252WithCrLf) {
  log_.Timestamps = false;
  log_.SetLogFile(Path("LOGS/b.LOG"), false);  // the folder is created
  ASSERT_TRUE(log_.IsOpen());
  log_.Add("Blodtrykk målt ^g");
  // An empty name closes the file, which first writes a closing line.
  log_.SetLogFile("", false);
  std::string file = ReadFile(Path("LOGS/b.LOG"));
  EXPECT_THAT(file, HasSubstr("\xA3info  "));
  EXPECT_THAT(file, HasSubstr(" Blodtrykk m\xE5lt ^g\r\n"));
  EXPECT_THAT(file, HasSubstr("TLogObject.SetLogFile: Closing logfile.\r\n"));
  // Opening the file writes a line with the locale settings.
  EXPECT_THAT(file, HasSubstr("TLogObject.SetLogFile: LCID=1044 ShortDateFormat=dd.mm.yyyy"));
  EXPECT_EQ(file.find("\xC2"), std::string::npos);  // no UTF-8 left
}

TEST_F(LogTest, AppendKeepsOldLinesAndNewFileTruncates) {
  log_.SetLogFile(Path("c.LOG"), false);
  log_.Add("one");
  log_.SetLogFile("", false);
  log_.SetLogFile(Path("c.LOG"), true);
  log_.Add("two");
  log_.SetLogFile("", false);
  std::string file = ReadFile(Path("c.LOG"));
  EXPECT_THAT(file, HasSubstr(" one~"));
  EXPECT_THAT(file, HasSubstr(" two~"));
  log_.SetLogFile(Path("c.LOG"), false);
  log_.SetLogFile("", false);
  EXPECT_THAT(ReadFile(Path("c.LOG")), ::testing::Not(HasSubstr(" one~")));
}

// Holds locks on the given files in a child process until the pipe closes.
pid_t HoldLocks(const std::vector<std::string>& files, int& release) {
  // ready tells the parent that every lock is held; the parent keeps the write end of hold, and
  // closing it gives the child end-of-file, so the child exits and its locks are dropped.
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);  // else the child keeps its own pipe open and never sees the release
    std::vector<std::unique_ptr<TFileLock>> locks;
    for (const auto& f : files) {
      locks.push_back(std::make_unique<TFileLock>());
      // Early exits close ready's write end without a byte, so the parent's read fails and it
      // returns -1.
      if (!locks.back()->TryLock(f)) _exit(3);
    }
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(4);
    if (read(hold[0], &c, 1) < 0) _exit(5);
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char c;
  if (read(ready[0], &c, 1) != 1) return -1;
  close(ready[0]);
  // The caller owns this descriptor and must pass it to Release.
  release = hold[1];
  return pid;
}

void Release(pid_t pid, int release) {
  // Closing ends the child's read; waitpid then waits until the child has exited, so the locks are
  // gone before the test reads the files.
  close(release);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_F(LogTest, LockedFileFallsBackToNumberedNames) {
  int release;
  pid_t pid = HoldLocks({Path("d.LOG")}, release);
  ASSERT_GT(pid, 0);
  MakeWindowed();
  log_.SetLogFile(Path("d.LOG"), true);
  // With d.LOG locked, the extension is replaced by a three-digit number, and .001 is the first
  // free name.
  EXPECT_EQ(log_.LogFileName, Path("d.001"));
  // The line before last reports the name actually chosen.
  EXPECT_THAT(view_[view_.Count() - 2], ::testing::EndsWith("TLogObject.SetLogFile: " + Path("d.001") + "~"));
  log_.Add("to the second name");
  log_.SetLogFile("", false);
  Release(pid, release);
  EXPECT_THAT(ReadFile(Path("d.001")), HasSubstr("to the second name"));
}

TEST_F(LogTest, AllSixtyFourNamesLockedLeavesNoFile) {
  std::vector<std::string> names{Path("e.LOG")};
  // e.LOG plus e.001 through e.063 is 64 names; %.3d pads the number to three digits.
  for (int i = 1; i < 64; ++i) names.push_back(Path(Format("e.%.3d", {i})));
  int release;
  pid_t pid = HoldLocks(names, release);
  ASSERT_GT(pid, 0);
  MakeWindowed();
  log_.Timestamps = false;
  log_.SetLogFile(Path("e.LOG"), false);
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_TRUE(log_.LogFileName.empty());
  EXPECT_THAT(view_[view_.Count() - 1], HasSubstr("TLogObject.SetLogFile: No available filenames ^r"));
  Release(pid, release);
  // The search stops after 63 numbers, so e.064 is never created.
  EXPECT_FALSE(fs::exists(Path("e.064")));
}

TEST_F(LogTest, AFolderThatCannotBeMadeIsReported) {
  // A regular file where the folder should be makes creating the folder fail.
  std::ofstream(Path("blocked")) << "a file where the folder should be";
  MakeWindowed();
  log_.Timestamps = false;
  log_.SetLogFile(Path("blocked/LOGS/h.LOG"), false);
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_TRUE(log_.LogFileName.empty());
  EXPECT_EQ(view_[view_.Count() - 1],
            "£info  000001 TLogObject.SetLogFile: Could not create " + Path("blocked/LOGS/") + " ^y");
}

TEST_F(LogTest, FailingWriteClosesTheFileSilently) {
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, growing past the 4096-byte limit makes the write fail with an error
    // instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    TLogObject log;
    log.ConsoleOutput = nullptr;
    log.SetLogFile(Path("f.LOG"), false);
    if (!log.IsOpen()) _exit(2);
    std::string text(200, 'x');
    // 2000 lines of over 200 bytes far exceed 4096 bytes, so the loop ends once the log closes
    // itself.
    for (int i = 0; i < 2000 && log.IsOpen(); ++i) {
      log.Add(text + std::to_string(i));
      log.Flush();
    }
    // Exit 0 only if the log closed and cleared its file name without raising.
    _exit(!log.IsOpen() && log.LogFileName.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In a child process: an unprivileged process cannot raise its priority again.
TEST_F(LogTest, SetPriorityReachesEveryThreadAndTheTimeMarkNamesTheMainThread) {
  pid_t pid = fork();
  if (pid == 0) {
    TStringList view;
    TLogObject log;
    log.ConsoleProgram = false;
    log.Timestamps = false;
    log.Lines = &view;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    long helperTid = 0, seenMain = 0;
    // The helper asks MainThreadId before the main thread does, yet must get the main thread's id,
    // which on Linux equals getpid().
    std::thread helper([&] {
      std::unique_lock lock(m);
      helperTid = static_cast<long>(::gettid());
      seenMain = MainThreadId();  // asked first from another thread
      cv.notify_all();
      cv.wait(lock, [&] { return done; });
    });
    {
      std::unique_lock lock(m);
      // Waits until the helper has stored its thread id and its answer, so both are set before
      // they are checked.
      cv.wait(lock, [&] { return helperTid != 0; });
    }
    int code = 0;
    if (seenMain != static_cast<long>(::getpid())) code = 1;
    // code = code ? code : n keeps the first failure's number; the others only set code when it is
    // still 0.
    if (!log.SetPriority(TLogObject::IdlePriorityClass)) code = code ? code : 2;
    errno = 0;
    // Niceness 19 on the helper's thread id shows that the change reached threads other than the
    // caller.
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(helperTid)) != 19) code = code ? code : 3;
    if (getpriority(PRIO_PROCESS, 0) != 19) code = code ? code : 4;
    if (view.Count() < 1 || view[view.Count() - 1] != "£info  000001 TLogObject.SetPriority: SetPriority=64")
      code = code ? code : 5;
    // An unknown class is refused and the failure is logged.
    if (log.SetPriority(12345)) code = code ? code : 6;
    if (view[view.Count() - 1] != "£info  000002 TLogObject.SetPriority: SetPriority failed {y}") code = code ? code : 7;
    log.Add("");
    if (view[view.Count() - 1].find(" thread: " + std::to_string(::getpid())) == std::string::npos) code = code ? code : 8;
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    helper.join();
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 main thread id, 2-5 idle class, 6-7 unknown class, 8 time mark";
}

TEST_F(LogTest, ViewKeepsAtMost4999Lines) {
  MakeWindowed();
  log_.Timestamps = false;
  for (int i = 1; i <= 5000; ++i) log_.Add("line " + std::to_string(i));
  EXPECT_EQ(view_.Count(), 4999);
  EXPECT_EQ(view_[0], "£info  000002 line 2");
}

TEST_F(LogTest, WindowedProgramWritesTheFileOnlyWithAView) {
  // A windowed program writes to the file only while it has a view, so "unseen" never reaches it.
  log_.ConsoleProgram = false;
  log_.SetLogFile(Path("g.LOG"), false);
  log_.Add("unseen");
  log_.Lines = &view_;
  log_.Add("seen");
  log_.SetLogFile("", false);
  std::string file = ReadFile(Path("g.LOG"));
  EXPECT_THAT(file, ::testing::Not(HasSubstr("unseen")));
  EXPECT_THAT(file, HasSubstr("seen~"));
}

TEST_F(LogTest, ConfirmAnswers) {
  // A console program shows nothing and answers Yes.
  EXPECT_TRUE(log_.Confirm("Er du sikker på at du vil avslutte Orvex?"));
  MakeWindowed();
  answer_ = mrNo;
  EXPECT_FALSE(log_.Confirm("Q1", 2));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].kind, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(dialogs_[0].buttons, static_cast<unsigned>(mbYes | mbNo));
  answer_ = mrYes;
  // The third argument adds a Cancel button.
  EXPECT_TRUE(log_.Confirm("Q2", 2, true));
  EXPECT_EQ(dialogs_[1].buttons, static_cast<unsigned>(mbYes | mbNo | mbCancel));
  answer_ = mrCancel;
  try {
    // Cancel raises EAbort instead of returning.
    log_.Confirm("Q3", 2, true);
    FAIL() << "Cancel must abort";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "CanceledByUser");
  }
  // The abort still resets ConfirmMode and ConfirmAllowCancel, which are set only while the
  // question is open.
  EXPECT_FALSE(log_.ConfirmMode);
  EXPECT_FALSE(log_.ConfirmAllowCancel);
  // With the dialog level raised the question is not asked: Yes.
  log_.DialogLevel = 5;
  answer_ = mrNo;
  // Level 2 is below DialogLevel 5, so no dialog is shown and the answer is Yes.
  EXPECT_TRUE(log_.Confirm("Q4", 2));
  EXPECT_EQ(dialogs_.size(), 3u);
  // Nor in the self-test, which suppresses all dialogs.
  log_.DialogLevel = 2;
  // Without a handler no dialog can be shown, and Confirm answers Yes.
  log_.SetDialogHandler(nullptr);
  EXPECT_TRUE(log_.Confirm("Q5", 2, true));
  EXPECT_EQ(dialogs_.size(), 3u);
}

TEST_F(LogTest, ShowOnceCountsPerUserAndIgnoreStopsIt) {
  MakeWindowed();
  TIniFile ini(Path("user.ini"));
  // ShowOnce keeps its counters in this file, in section Message, under a key derived from the
  // text.
  log_.SetUserIni(&ini);
  answer_ = mrOk;
  // Shown with OK and Ignore and a Norwegian note appended, as long as the counter is below the
  // limit given as the third argument.
  log_.ShowOnce("abc", 2, 2);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].buttons, static_cast<unsigned>(mbOK | mbIgnore));
  EXPECT_EQ(dialogs_[0].text, "abc\r\n\r\nKlikk \"Ignore\" hvis du ikke vil se denne meldingen heretter.");
  EXPECT_EQ(ini.ReadInteger("Message", "MSG_00021546", -1), 1);
  log_.ShowOnce("abc", 2, 2);
  log_.ShowOnce("abc", 2, 2);
  // After two showings the counter equals the limit 2, so the third call shows nothing.
  EXPECT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(ini.ReadInteger("Message", "MSG_00021546", -1), 2);

  answer_ = mrIgnore;
  const std::string longText = "A longer message of more than sixteen characters";
  // Ignore sets the counter to the limit 5 at once, so the second call shows nothing.
  log_.ShowOnce(longText, 2, 5);
  log_.ShowOnce(longText, 2, 5);
  EXPECT_EQ(dialogs_.size(), 3u);
  EXPECT_EQ(ini.ReadInteger("Message", "MSG_003d8608", -1), 5);
}

// Users' files already hold these counters: the keys must not change.
TEST_F(LogTest, ShowOnceKeys) {
  MakeWindowed();
  TIniFile ini(Path("keys.ini"));
  log_.SetUserIni(&ini);
  struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"abc", "MSG_00021546"},
      {"Røyker: ja", "MSG_d9af57fa"},              // hashed over the Windows-1252 bytes
      {"Sjekk blodtrykket", "MSG_0bd56cd2"},        // 17 characters: every 4th, the last one included
      {"A longer message of more than sixteen characters", "MSG_003d8608"},
  };
  for (const auto& c : cases) {
    log_.ShowOnce(c.text, 2, 3);
    EXPECT_EQ(ini.ReadInteger("Message", c.key, -1), 1) << c.text;
  }
}

TEST_F(LogTest, TraceAndStateChanges) {
  MakeWindowed();
  log_.Timestamps = false;
  log_.Trace("TX.Step", 12);
  EXPECT_EQ(log_.SourceName, "TX.Step");
  EXPECT_EQ(log_.SourceLine, 12);
  EXPECT_EQ(view_.Count(), 0);
  log_.DebugMode = 1;
  log_.Trace("TX.Step", 12);
  EXPECT_EQ(view_[0], "£debug 000001 TX.Step Line=12 : ");

  std::vector<std::string> states;
  log_.OnStateChange = [&](TLogObject*, const std::string& s) { states.push_back(s); };
  log_.StateTiming = true;
  log_.SetState("Kobler til");
  log_.SetState("Kobler til");
  log_.SetState("Leser");
  EXPECT_EQ(states, (std::vector<std::string>{"Kobler til", "Leser"}));
  EXPECT_THAT(view_[view_.Count() - 1], MatchesRegex(".* since Kobler til \\^b$"));

  log_.TraceCalls = true;
  log_.Enter("TX.Run: ");
  log_.Leave("TX.Run: ");
  EXPECT_THAT(view_[view_.Count() - 2], HasSubstr("TX.Run: Called"));
  EXPECT_THAT(view_[view_.Count() - 1], HasSubstr("TX.Run: Left"));
}

TEST(LogColours, PrefixesAndMarkers) {
  struct {
    const char* line;
    bool bold;
    std::uint32_t text, background;
  } cases[] = {
      {"12:00.000 £error 000001 TX: failed ^r~", true, 0xFF0000, 0xFFA500},
      {"12:00.000 £info  000001 TX: done ^g~", true, 0x008000, 0xFFFFFF},
      {"12:00.000 £warn  000001 TX: odd ^y~", true, 0x000000, 0xFFFF00},
      {"12:00.000 £crit  000001 TX: down~", false, 0xFFFFFF, 0xDC143C},
      {"12:00.000 £ptime 000001 12:00:00 thread: 1~", false, 0xFFFFFF, 0xC0C0C0},
      {"12:00.000 £info  000001 EPR caption ^o~", true, 0xFFFFFF, 0x808000},
      {"12:00.000 £info  000001 not a marker ^z~", false, 0x000000, 0xFFFFFF},
      {"12:00.000 £debug 000001 TX: detail~", false, 0x000000, 0xFFE4C4},
      {"12:00.000 £messg 000001 TX: note ^b~", true, 0x0000FF, 0xADFF2F},
      {"12:00.000 £info  000001 Selvtest ^n~", true, 0x000080, 0xFFFFFF},
      {"12:00.000 £info  000001 Utvalg ^l~", true, 0x800080, 0xFFFFFF},
      {"12:00.000 £info  000001 free ^m~", true, 0x800000, 0xFFFFFF},
      {"£info ^r", false, 0x000000, 0xFFFFFF},  // both searched only past the time text
  };
  for (const auto& c : cases) {
    // Colours come from the level prefix and from a '^' marker after the text; an unknown marker
    // such as ^z leaves the default colours.
    TLineColours col = LineColours(c.line);
    EXPECT_EQ(col.bold, c.bold) << c.line;
    EXPECT_EQ(col.text, c.text) << c.line;
    EXPECT_EQ(col.background, c.background) << c.line;
  }
}

TEST(LogFileName, SuffixGoesBeforeTheExtension) {
  // The program path is global, so it is saved and restored around the test.
  std::string saved = ProgramPath();
  SetProgramPath("/opt/orvex/orvex");
  // The log goes in LOGS beside the program, named after it with .LOG; a suffix is joined to the
  // name with a dash.
  EXPECT_EQ(MakeLogFileName(""), "/opt/orvex/LOGS/orvex.LOG");
  EXPECT_EQ(MakeLogFileName("kari@legekontor"), "/opt/orvex/LOGS/orvex-kari@legekontor.LOG");
  SetProgramPath(saved);
}

}  // namespace
