/*
 * Tests the weekly collect and monthly print run of TfrmSLV2003, driven by HandleKx4 timer ticks
 * under a fixed clock. A fake ILauncher records each program start as its file name, arguments and
 * minimised flag, with the folder kept separately, instead of starting anything. The fixture
 * selects a user, builds a TEPRFinder over a scratch program folder, maps the user to an EPR code
 * in the local ini, and sets the run day to Monday at 16:00. Tests then set the counters and the
 * last-run time, tick, and compare the launches, counters, returned interval and log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "epr/OrvexEPR.h"
#include "frames/FrameSLV2003.h"
#include "general/HqShared.h"
#include "platform/Launcher.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

// One recorded start, so whole launch sequences can be compared with ==.
struct TLaunch {
  std::string Program;  // the file name only
  std::vector<std::string> Arguments;
  bool Minimised = false;
  bool operator==(const TLaunch&) const = default;
};

// Prints each argument in brackets on a mismatch, so an argument holding blanks or quotes shows
// where it ends.
void PrintTo(const TLaunch& l, std::ostream* os) {
  *os << l.Program;
  for (const std::string& a : l.Arguments) *os << " [" << a << "]";
  if (l.Minimised) *os << " minimised";
}

class TFakeLauncher : public ILauncher {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& arguments, bool minimised) override {
    // For a path without '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept
    // as the program and the folder is empty.
    Launches.push_back({program.substr(program.rfind('/') + 1), arguments, minimised});
    Folders.push_back(program.substr(0, program.rfind('/') + 1));
    // Every start reports Result, true unless a test changes it.
    return Result;
  }
  std::vector<TLaunch> Launches;
  std::vector<std::string> Folders;
  bool Result = true;
};

// Monday 2 March 2026 is the first Monday of the month; weekday 2 is Monday.
TDateTime At(int month, int day, int hour, int minute, int second = 0) {
  return EncodeDateTime(2026, month, day, hour, minute, second);
}

class Kx4ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings must hold a user ini for this user, since the schedule saves its last run
    // there.
    settings.SelectUser("Kari Lege");
    ASSERT_NE(settings.UserIni, nullptr);
    f.services.Settings = &settings;
    TEPRSources sources;
    sources.LocalPrivateIni = &local;
    // Every path the finder reads lies inside the scratch program folder, with empty driver and
    // backend lists given in their place.
    sources.ProgramFolder = program.Program();
    sources.WinePrefix = program.Path() + "prefix";
    sources.WineUser = "lege";
    sources.XdgDesktopFolder = program.Path() + "Desktop";
    sources.XdgDataHome = program.Path() + "share";
    sources.OdbcDrivers = std::vector<std::string>{};
    sources.SociBackends = std::vector<std::string>{};
    finder = std::make_unique<TEPRFinder>(sources);
    finder->Initialize(-1);
    // Maps the user to the EPR code that the collect program is given as its first argument.
    local.WriteString("OrvexLogin.EPR", "Kari Lege", "Tindra");
    chd.Launcher = &launcher;
    chd.Finder = finder.get();
    // Weekday 2 is Monday, and 16.0 / 24 is two thirds of a day, that is 16:00.
    chd.Kx4Weekday = 2;
    chd.Kx4Time = 16.0 / 24;
    // Drops the setup's log lines so that counts start from zero.
    f.log.Clear();
  }

  // First, so that it goes last.
  testing::TScratchProgram program{"kx4"};
  testing::TFrameFixture f;
  THqSettings settings;
  TIniFile local{program.Path() + "local.ini"};
  std::unique_ptr<TEPRFinder> finder;
  TFakeLauncher launcher;
  TfrmSLV2003 chd{f.services};
};

// The collect start passes the EPR code and the user name; the report start passes AUTO and the
// user name; both are minimised.
const TLaunch kCollect{"Ve4VAV.EXE", {"Tindra", "Kari Lege"}, true};
const TLaunch kPrint{"Kx4.EXE", {"AUTO", "Kari Lege"}, true};

TEST_F(Kx4ScheduleTest, EachTickDecidesByWeekdayTimeCountersAndDayOfMonth) {
  // Each case sets the weekday, clock, counters and last run, then expects the returned interval
  // in milliseconds: 300000 (5 minutes) on days without work and 60000 (1 minute) otherwise.
  const struct {
    const char* what;
    int weekday;
    TDateTime now;
    int runs, prints;
    TDateTime lastRun;
    const char* line;  // in the tick's last log line
    int interval;
    std::vector<TLaunch> launches;
    int runsAfter, printsAfter;
  } cases[] = {
      {"another weekday", 3, At(3, 2, 16, 30), 0, 0, 0,
       "TfrmSLV2003.HandleKx4: No work today, setting interval to 5 min.", 300000, {}, 0, 0},
      {"no day chosen", 0, At(3, 2, 16, 30), 0, 0, 0,
       "TfrmSLV2003.HandleKx4: No work today, setting interval to 5 min.", 300000, {}, 0, 0},
      {"before the time: last week's counters go", 2, At(3, 2, 15, 59, 59), 1, 1, At(2, 23, 16, 0),
       "TfrmSLV2003.HandleKx4: Work today: 2 15:59:59 RunAt: 2 16:00:00, (RunsToday: 1, PrintsToday: 1)", 60000, {},
       0, 0},
      {"exactly at the time: collect", 2, At(3, 2, 16, 0), 0, 0, At(2, 23, 16, 0),
       "Ve4VAV.EXE Tindra \"Kari Lege\"", 60000, {kCollect}, 1, 0},
      {"collected 10 minutes ago: no second collect, printing soon", 2, At(3, 2, 16, 10), 1, 0, At(3, 2, 16, 0),
       "TfrmSLV2003.HandleKx4: Printing soon, collected: 02.03.2026 16:00:00", 60000, {}, 1, 0},
      {"collected 14:59 ago", 2, At(3, 2, 16, 14, 59), 1, 0, At(3, 2, 16, 0),
       "TfrmSLV2003.HandleKx4: Printing soon, collected: 02.03.2026 16:00:00", 60000, {}, 1, 0},
      {"collected exactly 15 minutes ago: print", 2, At(3, 2, 16, 15), 1, 0, At(3, 2, 16, 0),
       "Kx4.EXE AUTO Kari Lege", 60000, {kPrint}, 1, 1},
      {"printed already", 2, At(3, 2, 18, 0), 1, 1, At(3, 2, 16, 0),
       "TfrmSLV2003.HandleKx4: Work today: 2 18:00:00 RunAt: 2 16:00:00, (RunsToday: 1, PrintsToday: 1)", 60000, {},
       1, 1},
      {"the 7th is still early in the month", 3, At(4, 7, 17, 0), 1, 0, At(4, 7, 16, 0),
       "Kx4.EXE AUTO Kari Lege", 60000, {kPrint}, 1, 1},
      {"the 9th is too late to print", 2, At(3, 9, 17, 0), 1, 0, At(3, 9, 16, 0),
       "TfrmSLV2003.HandleKx4: Too late in month to print", 60000, {}, 1, 0},
  };
  // The scoped clock holds the time for one case only; the launcher and log are cleared so each
  // case is judged alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TScopedClock clock(c.now);
    f.log.Clear();
    launcher.Launches.clear();
    chd.Kx4Weekday = c.weekday;
    chd.Kx4RunsToday = c.runs;
    chd.Kx4PrintsToday = c.prints;
    chd.Kx4LastRun = c.lastRun;
    // Set false first, so the check below shows whether the tick switched it back on: every case
    // but the one whose only launch is the collect.
    chd.Kx4RunEnabled = false;
    EXPECT_EQ(chd.HandleKx4(), c.interval);
    // Asserts a line exists before the last one is read.
    ASSERT_FALSE(f.log.Lines().Count() == 0);
    EXPECT_NE(f.log.Lines()[f.log.Lines().Count() - 1].find(c.line), std::string::npos) << f.log.Text();
    EXPECT_EQ(launcher.Launches, c.launches);
    EXPECT_EQ(chd.Kx4RunsToday, c.runsAfter);
    EXPECT_EQ(chd.Kx4PrintsToday, c.printsAfter);
    EXPECT_EQ(chd.Kx4RunEnabled, c.launches != std::vector<TLaunch>{kCollect});
    // No case may log a line with the ^r marker.
    EXPECT_EQ(f.log.Count("^r"), 0);
  }
}

// Ticks every minute over a run day's afternoon.
void Afternoon(TfrmSLV2003& chd, int month, int day) {
  // Minutes 958 to 990 are 15:58 to 16:30 inclusive, 33 ticks.
  for (int minute = 15 * 60 + 58; minute <= 16 * 60 + 30; ++minute) {
    const TScopedClock clock(At(month, day, minute / 60, minute % 60));
    chd.HandleKx4();
  }
}

TEST_F(Kx4ScheduleTest, OneCollectEveryRunDayAndOnePrintEveryMonth) {
  // On 2 March the collect runs at 16:00 and the print 15 minutes later.
  Afternoon(chd, 3, 2);
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{kCollect, kPrint}));
  EXPECT_EQ(f.log.Count("Printing soon"), 14);  // 16:01 .. 16:14
  EXPECT_DOUBLE_EQ(chd.Kx4LastRun, At(3, 2, 16, 0));
  // Saved at once: a restart on the same day does not collect again.
  EXPECT_NEAR(settings.UserIni->ReadFloat("CHD", "Kx4LastRun", 0), At(3, 2, 16, 0), 1e-9);

  launcher.Launches.clear();
  // On 9 March, a Monday, the collect still runs but printing is refused from 16:01 on.
  Afternoon(chd, 3, 9);
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{kCollect}));
  EXPECT_EQ(f.log.Count("Too late in month to print"), 30);  // 16:01 .. 16:30

  // A program left running for weeks prints again on the next month's first run day.
  launcher.Launches.clear();
  // 6 April is the next month's first Monday, so printing is due again.
  Afternoon(chd, 4, 6);
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{kCollect, kPrint}));
  // Both programs are started from the finder's program folder.
  for (const std::string& folder : launcher.Folders) EXPECT_EQ(folder, program.Program());
}

TEST_F(Kx4ScheduleTest, ACollectionTodayAtStartUpLeavesOnlyThePrint) {
  // A collect at 09:00 on the same day, read back by LoadUserSettings, counts as today's run.
  settings.UserIni->WriteFloat("CHD", "Kx4LastRun", At(3, 2, 9, 0));
  settings.UserIni->WriteString("Kx4", "ReportPrinter", "Skranke");
  const TScopedClock clock(At(3, 2, 16, 5));
  chd.LoadUserSettings();
  EXPECT_EQ(chd.Kx4RunsToday, 1);
  EXPECT_EQ(chd.Kx4ReportPrinter, "Skranke");
  EXPECT_EQ(chd.Kx4LastRunText(), "02.03.2026 09:00:00");
  chd.Kx4Weekday = 2;
  // At 16:05, seven hours after that collect, only the print is due.
  chd.HandleKx4();
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{kPrint}));

  // An earlier day counts nothing; a date before 2006 shows as "-".
  TfrmSLV2003 other(f.services);
  // One minute before the run day's midnight counts as an earlier day, so RunsToday stays 0.
  settings.UserIni->WriteFloat("CHD", "Kx4LastRun", At(3, 1, 23, 59));
  other.LoadUserSettings();
  EXPECT_EQ(other.Kx4RunsToday, 0);
  EXPECT_EQ(other.Kx4ReportPrinter, "Skranke");
  // Without the saved time the text is "-", and without a report printer it shows "(standard)".
  settings.UserIni->DeleteKey("CHD", "Kx4LastRun");
  settings.UserIni->EraseSection("Kx4");
  other.LoadUserSettings();
  EXPECT_EQ(other.Kx4LastRunText(), "-");
  EXPECT_EQ(other.Kx4ReportPrinter, "(standard)");
}

TEST_F(Kx4ScheduleTest, AUserWithoutAKnownEPRIsNotCollectedFor) {
  const TScopedClock clock(At(3, 2, 16, 0));
  // An empty code and an unknown code are both rejected with one error line and no launch.
  for (const char* code : {"", "Ukjent"}) {
    SCOPED_TRACE(code);
    local.WriteString("OrvexLogin.EPR", "Kari Lege", code);
    f.log.Clear();
    chd.HandleKx4Update();
    EXPECT_TRUE(launcher.Launches.empty());
    EXPECT_EQ(f.log.Count("TfrmSLV2003.HandleKx4Update: Invalid EPR ^r"), 1);
    EXPECT_EQ(chd.Kx4RunsToday, 0);
    // The last run is still stamped with now, so the rejected collect is not retried every minute.
    EXPECT_DOUBLE_EQ(chd.Kx4LastRun, At(3, 2, 16, 0));
  }
  // A short form is a known EPR and is handed on as it stands.
  local.WriteString("OrvexLogin.EPR", "Kari Lege", "pl");
  chd.HandleKx4Update();
  // The short form reaches the collect program unchanged.
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{{"Ve4VAV.EXE", {"pl", "Kari Lege"}, true}}));
}

TEST_F(Kx4ScheduleTest, TheUserNameIsOneArgumentWhateverItHolds) {
  // Quotes, a semicolon and a shell command must reach the program as one argument.
  const std::string name = "Kari \"K\" Lege; rm -rf ~";
  settings.Username = name;
  local.WriteString("OrvexLogin.EPR", name, "Tindra");
  chd.HandleKx4Update();
  chd.HandleKx4Print();
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{{"Ve4VAV.EXE", {"Tindra", name}, true},
                                                     {"Kx4.EXE", {"AUTO", name}, true}}));
  // The log line shows the user name unquoted after AUTO.
  EXPECT_TRUE(f.log.Has("TfrmSLV2003.HandleKx4Print: " + program.Program() + "Kx4.EXE AUTO " + name));
  // Without a user name the report program gets "AUTO" alone.
  settings.Username.clear();
  launcher.Launches.clear();
  chd.HandleKx4Print();
  // With no user name the report program gets just AUTO, not an empty second argument.
  EXPECT_EQ(launcher.Launches, (std::vector<TLaunch>{{"Kx4.EXE", {"AUTO"}, true}}));
}

TEST_F(Kx4ScheduleTest, MissingProgramsFailQuietlyAndAreNotRetriedEveryMinute) {
  // Each program is tried once in the afternoon; a failed start is logged plainly, without the ^r
  // or ^y markers.
  chd.Launcher = nullptr;  // the real one; the program folder holds neither program
  Afternoon(chd, 3, 2);
  EXPECT_EQ(f.log.Count("TfrmSLV2003.HandleKx4Update: Start"), 1);
  EXPECT_EQ(f.log.Count("TfrmSLV2003.HandleKx4Print: Start"), 1);
  EXPECT_EQ(f.log.Count("Not started: " + program.Program() + "Ve4VAV.EXE"), 1);
  EXPECT_EQ(f.log.Count("^r"), 0);
  EXPECT_EQ(f.log.Count("^y"), 0);
}

TEST_F(Kx4ScheduleTest, AFinderFailureIsLoggedAndTheTimerGoesOn) {
  // A finder built from empty sources and never initialised throws on lookup; the tick logs that
  // and still returns the one-minute interval.
  TEPRFinder uninitialized(TEPRSources{});
  chd.Finder = &uninitialized;
  const TScopedClock clock(At(3, 2, 16, 0));
  EXPECT_EQ(chd.HandleKx4(), 60000);
  EXPECT_EQ(f.log.Count("TfrmSLV2003.HandleKx4: TEPRFinder.EPRCode: Not initialized ^r"), 1);
  EXPECT_TRUE(launcher.Launches.empty());
}

}  // namespace
}  // namespace orvex
