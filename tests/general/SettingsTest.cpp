/*
 * Exercises THqSettings, which on construction finds the program's settings folder, the
 * workstation and local private ini files and the lookup folder. It proves each file writable by
 * writing a random test value into it. The fixture gives every test a scratch program with its own
 * configuration home, system configuration folders and registry files through the environment. It
 * captures log lines, so tests can check both the files on disk and the messages. Other tests
 * cover missing or unwritable files, writes reaching disk at once, the terminate flag shared
 * through the install file, user switching, registry values, autostart entries and debug logging
 * on destruction.
 */
#include "general/HqShared.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "tests/support/Environment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A program installed in a scratch folder, with its own home, autostart and
// registry folders; the log's lines are collected.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    // The scratch xdg folder comes first in XDG_CONFIG_DIRS, so the all-users autostart entry
    // lands there and not in the real system folder.
    env_.Set("XDG_CONFIG_HOME", dir_ + "config");
    env_.Set("XDG_CONFIG_DIRS", dir_ + "xdg:/etc/xdg");
    env_.SetRegistry(dir_ + "registry/user.ini", dir_ + "registry/machine.ini");
  }
  // The log object holds a plain pointer to a user ini; clearing it keeps a later test from seeing
  // a file that a destroyed THqSettings freed.
  void TearDown() override { LogObject().SetUserIni(nullptr); }
  std::string Log() const { return log_.Text(); }
  std::string Settings() const { return prog_ + "Settings/"; }

  testing::TScratchProgram scratch_{"orvex-settings", "prog"};
  const std::string dir_ = scratch_.Path();
  const std::string prog_ = scratch_.Program();
  testing::TEnvScope env_;
  testing::TLogCapture log_{{.MinLevel = 1}};
};

// Checks the probe that proved a file writable: Test/Random must exist and lie from 0 to
// 2147483646, so the -1 default of a missing or non-numeric entry fails.
void ExpectTestValue(const std::string& file) {
  SCOPED_TRACE(file);
  TIniFile ini(file);
  ASSERT_TRUE(ini.ValueExists("Test", "Random"));
  const int v = ini.ReadInteger("Test", "Random", -1);
  EXPECT_GE(v, 0);
  EXPECT_LE(v, 2147483646);
}

TEST_F(SettingsTest, CreationFindsCreatesAndTestsEveryFile) {
  THqSettings s;
  EXPECT_EQ(s.SettingsFolder(), Settings());
  // With XDG_CONFIG_HOME set, the local private file lives under it in a shared subfolder, not in
  // the program folder.
  EXPECT_EQ(s.LocalPrivatePath, dir_ + "config/Kavelo/Shared/kavelo.ini");
  EXPECT_EQ(s.LookupFolder, prog_ + "Lookup/");
  EXPECT_TRUE(DirectoryExists(s.LookupFolder));
  ASSERT_TRUE(s.InstallIni && s.MachineIni && s.LocalPrivateIni);
  EXPECT_EQ(s.InstallIni->FileName(), Settings() + "kavelo.ini");
  EXPECT_EQ(s.MachineIni->FileName(), Settings() + ComputerName() + ".ini");
  // LocalPrivate() and Install() return the objects the pointers own.
  EXPECT_EQ(&s.LocalPrivate(), s.LocalPrivateIni.get());
  EXPECT_EQ(&s.Install(), s.InstallIni.get());
  for (const std::string& f : {Settings() + "kavelo.ini", Settings() + ComputerName() + ".ini", s.LocalPrivatePath})
    ExpectTestValue(f);
  // Each flag is true because its probe write succeeded; the user flag starts true although no
  // user is chosen yet.
  EXPECT_TRUE(s.InstallWritable && s.MachineWritable && s.UserWritable);
  EXPECT_TRUE(s.CanSaveSettings());
  EXPECT_EQ(s.Username, "");
  EXPECT_EQ(s.UserIni, nullptr);
  EXPECT_THAT(s.OSVersionText, ::testing::MatchesRegex("Linux [0-9]+\\.[0-9]+ build [0-9]+"));
  // The OS text is built from the three version numbers, so both checks must agree.
  EXPECT_EQ(s.OSVersionText, Format("Linux %d.%d build %d", {s.OSVersionInfo.MajorVersion,
                                                             s.OSVersionInfo.MinorVersion, s.OSVersionInfo.BuildNumber}));
}

TEST_F(SettingsTest, WithoutAnApplicationDataFolderTheLocalFileIsInTheSettingsFolder) {
  // Without a configuration home, the local file goes to the settings folder, named after computer
  // and user, and no per-user autostart path exists.
  env_.Set("XDG_CONFIG_HOME", std::nullopt);
  env_.Set("HOME", std::nullopt);
  THqSettings s;
  EXPECT_EQ(s.LocalPrivatePath, Settings() + ComputerName() + "-" + WindowsUserName() + ".ini");
  ExpectTestValue(s.LocalPrivatePath);
  EXPECT_EQ(s.StartupShortcutPath("Orvex.desktop", false), "");
}

TEST_F(SettingsTest, AMissingOrUnwritableFileIsReported) {
  {  // no settings folder can be made: the shared files are open but not writable
    // A plain file named Settings blocks the folder, so every probe write there fails.
    std::ofstream(prog_ + "Settings") << "a file where the folder should be";
    THqSettings s;
    EXPECT_FALSE(s.InstallWritable);
    EXPECT_FALSE(s.MachineWritable);
    EXPECT_FALSE(s.CanSaveSettings());
    // Install() still returns the open file, because it raises only on an empty pointer; reads
    // fall back to their defaults.
    EXPECT_NO_THROW(s.Install());
    EXPECT_EQ(s.InstallIni->ReadString("Orvex", "WatchDir", "none"), "none");
    s.SelectUser("Per");
    EXPECT_FALSE(s.UserWritable);
    // Removed so the next block can make its folder again.
    fs::remove(prog_ + "Settings");
  }
  {  // no local private folder: that file is missing and says so
    std::ofstream(dir_ + "plain") << "x";
    // A plain file inside the configuration path blocks the local private folder, so that file is
    // not opened at all.
    env_.Set("XDG_CONFIG_HOME", dir_ + "plain/config");
    THqSettings s;
    EXPECT_EQ(s.LocalPrivateIni, nullptr);
    try {
      s.LocalPrivate();
      FAIL() << "no exception";
    } catch (const EHqSettings& e) {
      EXPECT_STREQ(e.what(), "LocalPrivateIni is nil. No write access?");
    }
    EXPECT_TRUE(s.CanSaveSettings());  // the local file is not a shared level
    // Emptying the install pointer by hand shows Install() raises with the same wording.
    s.InstallIni.reset();
    try {
      s.Install();
      FAIL() << "no exception";
    } catch (const EHqSettings& e) {
      EXPECT_STREQ(e.what(), "InstallIni is nil. No write access?");
    }
    EXPECT_FALSE(s.IsTerminateRequested());
  }
}

TEST_F(SettingsTest, AReadOnlySettingsFolderMeansNoSaving) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; AMissingOrUnwritableFileIsReported covers it";
  fs::create_directories(Settings());
  ::chmod(Settings().c_str(), 0555);
  THqSettings s;
  EXPECT_FALSE(s.InstallWritable);
  EXPECT_FALSE(s.CanSaveSettings());
}

TEST_F(SettingsTest, EveryWriteReachesTheFileAtOnce) {
  THqSettings s;
  s.Install().WriteString("Orvex", "WatchDir", "/srv/watch/");
  EXPECT_EQ(TIniFile(Settings() + "kavelo.ini").ReadString("orvex", "watchdir", ""), "/srv/watch/");
  // Section and key names in the file read back are matched without case.
  s.LocalPrivate().WriteBool("TfrmOrvex", "IdlePriority", true);
  EXPECT_TRUE(TIniFile(s.LocalPrivatePath).ReadBool("TfrmOrvex", "IdlePriority", false));
  s.SelectUser("Per");
  ASSERT_NE(s.UserIni, nullptr);
  s.UserIni->WriteInteger("ORVEX", "WarningMethod", 2);
  EXPECT_EQ(TIniFile(Settings() + "Per.ini").ReadInteger("ORVEX", "WarningMethod", 0), 2);
  // A second copy of the program sees it too, and the first sees the second's.
  THqSettings other;
  EXPECT_EQ(other.Install().ReadString("Orvex", "WatchDir", ""), "/srv/watch/");
  other.Install().WriteString("Brisel", "URL", "http://brisel.local/");
  // The first object sees the second one's write, so reads go to the file instead of a copy kept
  // from construction.
  EXPECT_EQ(s.Install().ReadString("Brisel", "URL", ""), "http://brisel.local/");
}

TEST_F(SettingsTest, TheTerminateFlagIsReadAtMostEveryFiveSeconds) {
  long double ms = 1'000'000;
  THqSettings s;
  // The test owns the clock: the lambda returns ms, which moves only when the test adds to it.
  s.Milliseconds = [&] { return ms; };
  // This first call reads the flag and notes the time, 1,000,000 ms.
  EXPECT_FALSE(s.IsTerminateRequested());

  THqSettings updater;  // another copy, maybe on another workstation
  // The request is written as true under the Terminate section, keyed by the program's file name,
  // in the shared install file.
  updater.RequestTerminate();
  EXPECT_TRUE(TIniFile(Settings() + "kavelo.ini").ReadBool("Terminate", ProgramFileName(), false));
  // 1,004,999 is 4,999 ms after the last read, so the stored false is returned without reading.
  ms += 4999;
  EXPECT_FALSE(s.IsTerminateRequested()) << "read again within 5 s";
  // 1,005,001 is 5,001 ms after it, so the file is read and the request seen; TerminateRequested
  // keeps the result.
  ms += 2;
  EXPECT_TRUE(s.IsTerminateRequested());
  EXPECT_TRUE(s.TerminateRequested);

  // ClearTerminate writes 0 for this program and restarts the wait: 4,000 ms later no read
  // happens, and 1,001 more make 5,001.
  s.ClearTerminate();
  EXPECT_FALSE(s.IsTerminateRequested());
  EXPECT_EQ(TIniFile(Settings() + "kavelo.ini").ReadString("Terminate", ProgramFileName(), ""), "0");
  updater.RequestTerminate();
  ms += 4000;
  EXPECT_FALSE(s.IsTerminateRequested()) << "the clear noted the time";
  ms += 1001;
  EXPECT_TRUE(s.IsTerminateRequested());
}

TEST_F(SettingsTest, SelectUserOpensThatUsersFile) {
  THqSettings s;
  std::vector<std::string> changes;
  // The callback gets the settings object and the name as passed, once for each real change.
  s.OnUserChange = [&](THqSettings* sender, const std::string& name) {
    EXPECT_EQ(sender, &s);
    changes.push_back(name);
  };
  s.SelectUser("Per");
  ASSERT_NE(s.UserIni, nullptr);
  EXPECT_EQ(s.UserIni->FileName(), Settings() + "Per.ini");
  ExpectTestValue(Settings() + "Per.ini");
  EXPECT_THAT(Log(), HasSubstr("THqSettings.SelectUser: Local private settings for \"Per\": \"" + s.LocalPrivatePath +
                               "\" ^g"));
  // The log now points at this user's file, so a later switch must move that pointer.
  LogObject().SetUserIni(s.UserIni.get());

  TIniFile* perFile = s.UserIni.get();
  s.SelectUser("PER");  // the same user: nothing happens
  EXPECT_EQ(s.UserIni.get(), perFile);
  // The stored name keeps the first spelling.
  EXPECT_EQ(s.Username, "Per");

  std::ofstream(Settings() + "Kari.ini") << "[ORVEX]\r\nHintTime=9\r\n";
  s.SelectUser("KARI");  // her file from before, whatever the letter case
  ASSERT_NE(s.UserIni, nullptr);
  EXPECT_EQ(s.UserIni->ReadInteger("ORVEX", "HintTime", 0), 9);
  EXPECT_EQ(LogObject().UserIni, s.UserIni.get()) << "the log must not keep the freed file";

  // An empty name closes the user file and clears the log's pointer too.
  s.SelectUser("");
  EXPECT_EQ(s.UserIni, nullptr);
  EXPECT_EQ(LogObject().UserIni, nullptr);
  // The repeat in other letter case raised no change, and each name is as the caller spelled it.
  EXPECT_EQ(changes, (std::vector<std::string>{"Per", "KARI", ""}));
}

TEST_F(SettingsTest, AUserNameThatIsNoFileNameIsRefused) {
  THqSettings s;
  const char* names[] = {"../../evil", "a/b", "..", "x\\y", "tab\tname"};
  for (const char* name : names) {
    // Choosing a valid user first makes each bad name a real change; the callback is set after, so
    // it records only the bad name.
    s.SelectUser("Per");
    std::vector<std::string> changes;
    s.OnUserChange = [&](THqSettings*, const std::string& n) { changes.push_back(n); };
    s.SelectUser(name);
    EXPECT_EQ(s.UserIni, nullptr) << name;
    // The name is kept although it opened no file.
    EXPECT_EQ(s.Username, name);
    EXPECT_EQ(changes, std::vector<std::string>{name});
    EXPECT_THAT(Log(), HasSubstr(Format("THqSettings.SelectUser: User name \"%s\" is not a valid file name", {name})));
    s.OnUserChange = nullptr;
  }
  EXPECT_THAT(Log(), HasSubstr("no user settings ^y"));
  EXPECT_FALSE(fs::exists(dir_ + "evil.ini"));
  EXPECT_FALSE(fs::exists(Settings() + "a"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Settings()), fs::directory_iterator()), 3)
      << "only kavelo.ini, the workstation's and Per's file";
}

TEST_F(SettingsTest, RegistryValues) {
  THqSettings s;
  // The program folder is stored as AppDir under the user registry, and only there, as the machine
  // checks below show.
  EXPECT_TRUE(s.WriteAppDir());
  EXPECT_TRUE(s.WriteAppdata("Pindrova", "ConnectionString", "Data Source=x; Password=secret-from-settings"));
  EXPECT_TRUE(s.RegistryKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Kavelo"));
  EXPECT_EQ(s.RegistryReadString(HKEY_CURRENT_USER, "Software\\Kavelo\\orvex", "AppDir"), prog_);
  EXPECT_EQ(s.RegistryReadString(HKEY_CURRENT_USER, "SOFTWARE\\Kavelo\\Pindrova", "ConnectionString"),
            "Data Source=x; Password=secret-from-settings");
  EXPECT_EQ(s.RegistryReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavelo\\orvex", "AppDir"), "");
  EXPECT_FALSE(s.RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  EXPECT_EQ(TIniFile(dir_ + "registry/user.ini").ReadString("SOFTWARE\\Kavelo\\orvex", "AppDir", ""), prog_);

  std::ofstream(dir_ + "plain") << "x";
  // The user registry now lies under a plain file, so the key cannot be created; WriteAppdata
  // returns false and logs the full key path.
  env_.Set("ORVEX_USER_REGISTRY", dir_ + "plain/user.ini");
  EXPECT_FALSE(s.WriteAppdata("Orvex", "AppDir", "/x/"));
  EXPECT_THAT(Log(), HasSubstr("THqSettings.WriteAppdata: Failed to create key \\SOFTWARE\\Kavelo\\Orvex ^y"));
}

// The argument a desktop launcher runs, read back the way the desktop-entry rules say.
std::string ExecArgument(const std::string& entryFile) {
  std::ifstream in(entryFile);
  std::string line, exec;
  // Only the last Exec= line counts, since each one found replaces the one before.
  while (std::getline(in, line))
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  std::string unescaped;  // the escapes of string values first
  for (std::size_t i = 0; i < exec.size(); ++i) {
    // A backslash takes the next character: n, t, r and s give newline, tab, return and blank, any
    // other gives itself, so two backslashes give one.
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      char c = exec[++i];
      unescaped.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c);
    } else {
      unescaped.push_back(exec[i]);
    }
  }
  // What remains must be one double-quoted argument; otherwise a marker string comes back that no
  // expectation matches.
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return "<not one quoted argument>";
  std::string arg;  // then the quoting
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    // Inside the quotes a backslash takes the next character literally, while a bare quote,
    // backtick or dollar sign is an error.
    if (c == '\\') c = unescaped[++i];
    else if (c == '"' || c == '`' || c == '$') return "<unescaped " + std::string(1, c) + ">";
    // A literal percent sign must be doubled; a single one would start a field code the launcher
    // expands.
    if (c == '%') {
      if (unescaped[i + 1] != '%') return "<field code>";
      ++i;
    }
    arg.push_back(c);
  }
  return arg;
}

TEST_F(SettingsTest, AutostartEntries) {
  THqSettings s;
  // Per-user entries go to the configuration home's autostart folder, all-users entries to the
  // first folder of XDG_CONFIG_DIRS.
  const std::string user = s.StartupShortcutPath("Orvex.desktop", false);
  const std::string all = s.StartupShortcutPath("Orvex.desktop", true);
  EXPECT_EQ(user, dir_ + "config/autostart/Orvex.desktop");
  EXPECT_EQ(all, dir_ + "xdg/autostart/Orvex.desktop");

  EXPECT_FALSE(s.AutostartExists("Orvex.desktop", false));
  EXPECT_THAT(Log(), HasSubstr("THqSettingsAutostartExists: False, " + user));
  EXPECT_FALSE(s.DeleteAutostart("Orvex.desktop", false));

  // Each of the blank, $, %, quotes, backslash and backtick needs quoting or escaping in Exec:
  // 100% must be written as 100%%, and $ gets a backslash that string escaping doubles again, two
  // layers ExecArgument undoes.
  const std::string program = "/opt/Kavelo Apps/$HOME/100%/a\"b\\c`d'e/orvex";
  ASSERT_TRUE(s.WriteAutostartEntry("Orvex.desktop", false, program));
  ASSERT_TRUE(s.WriteAutostartEntry("Orvex.desktop", true, "/opt/orvex/orvex"));
  std::string text;
  ReadFileBytes(user, text);
  EXPECT_THAT(text, HasSubstr("[Desktop Entry]\nType=Application\nName=Orvex\nExec="));
  EXPECT_EQ(ExecArgument(user), program);
  EXPECT_EQ(ExecArgument(all), "/opt/orvex/orvex");

  EXPECT_TRUE(s.AutostartExists("Orvex.desktop", false));
  EXPECT_THAT(Log(), HasSubstr("THqSettingsAutostartExists: True, " + user));
  // Deleting the per-user entry leaves the all-users file.
  EXPECT_TRUE(s.DeleteAutostart("Orvex.desktop", false));
  EXPECT_FALSE(FileExists(user));
  EXPECT_TRUE(FileExists(all));
  EXPECT_TRUE(s.DeleteAutostart("Orvex.desktop", true));

  // A name that climbs out of the autostart folder is refused, and no file appears above it.
  EXPECT_FALSE(s.WriteAutostartEntry("../Orvex.desktop", false, "/opt/orvex/orvex"));
  EXPECT_FALSE(FileExists(dir_ + "config/Orvex.desktop"));
}

TEST_F(SettingsTest, FinalizationIsLoggedInDebugMode) {
  { THqSettings quiet; }
  EXPECT_THAT(Log(), Not(HasSubstr("HqShared: Finalize")));
  // Debug mode is set on the shared log object, so the next destruction logs.
  LogObject().DebugMode = 1;
  { THqSettings debugged; }
  EXPECT_THAT(Log(), HasSubstr("HqShared: Finalize"));
}

}  // namespace
}  // namespace orvex
