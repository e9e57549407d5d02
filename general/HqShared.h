#pragma once
// The settings store: the four levels of ini files (installation, workstation,
// the logged-on user, the EPR user), whether settings can be saved at all, the
// planned-update ("terminate") flag shared by every running copy, the
// autostart entry and the few registry values the program reads and writes.
//
//   settings folder   <program folder>/Settings/
//   InstallIni        Settings/kavelo.ini
//   MachineIni        Settings/<computer name>.ini
//   LocalPrivateIni   <XDG config home>/Kavelo/Shared/kavelo.ini,
//                     else Settings/<computer>-<user>.ini
//   UserIni           Settings/<EPR user>.ini
//   lookup folder     <program folder>/Lookup/
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "general/HqRegistry.h"
#include "general/IniFiles.h"

namespace orvex {

// A settings file that is needed but could not be opened.
class EHqSettings : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOSVersionInfo {
  std::string Platform;  // "Linux"
  int MajorVersion = 0;
  int MinorVersion = 0;
  int BuildNumber = 0;
};

class THqSettings {
 public:
  // Finds, creates and tests the files; never raises.
  THqSettings();
  ~THqSettings();
  THqSettings(const THqSettings&) = delete;
  THqSettings& operator=(const THqSettings&) = delete;

  TOSVersionInfo OSVersionInfo;
  std::string OSVersionText;  // "Linux 6.1 build 0"
  std::string Username;       // the EPR user whose UserIni is open
  std::unique_ptr<TIniFile> UserIni;
  std::unique_ptr<TIniFile> MachineIni;
  std::unique_ptr<TIniFile> LocalPrivateIni;
  std::unique_ptr<TIniFile> InstallIni;
  std::string LocalPrivatePath;
  std::string LookupFolder;
  double TerminateReadAt;  // milliseconds of `Milliseconds`
  bool TerminateRequested = false;
  bool InstallWritable = false;
  bool MachineWritable = false;
  bool UserWritable = true;
  std::function<void(THqSettings* sender, const std::string& userName)> OnUserChange;

  // The clock of the terminate cache; tests advance their own.
  std::function<long double()> Milliseconds;

  // Program folder + "Settings/", fixed at creation.
  const std::string& SettingsFolder() const { return settingsFolder_; }

  // Opens the settings file of an EPR user. A name that is not a plain file
  // name is refused (logged), leaving no UserIni.
  void SelectUser(const std::string& name);
  // EHqSettings "LocalPrivateIni is nil. No write access?" when missing.
  TIniFile& LocalPrivate();
  // EHqSettings "InstallIni is nil. No write access?" when missing.
  TIniFile& Install();
  bool CanSaveSettings() const { return UserWritable && MachineWritable && InstallWritable; }

  // Reads the flag at most every 5 seconds.
  bool IsTerminateRequested();
  void RequestTerminate();
  void ClearTerminate();

  // A string value under HKEY_CURRENT_USER "SOFTWARE\Kavelo\<subKey>"; false (logged) on failure.
  bool WriteAppdata(const std::string& subKey, const std::string& name, const std::string& value);
  // The program folder as "AppDir" under the program's own key.
  bool WriteAppDir();

  // The user's (or all users') autostart folder + fileName; empty when there is no such folder.
  std::string StartupShortcutPath(const std::string& fileName, bool allUsers) const;
  bool AutostartExists(const std::string& fileName, bool allUsers);
  bool DeleteAutostart(const std::string& fileName, bool allUsers);
  // Writes a desktop entry that starts programPath at log-in; false (logged) on failure.
  bool WriteAutostartEntry(const std::string& fileName, bool allUsers, const std::string& programPath);

  bool RegistryKeyExists(TRegRoot root, const std::string& key);
  std::string RegistryReadString(TRegRoot root, const std::string& key, const std::string& name);

 private:
  bool WriteTest(TIniFile& ini);
  int NextRandom();  // 0 .. 2147483646

  std::unique_ptr<TRegistry> registryReader_;
  std::unique_ptr<TRegistry> registryWriter_;
  std::string settingsFolder_;
  std::uint64_t randomState_ = 0;
};

// The process-wide settings store, created on first use.
THqSettings& Settings();

// The Exec value of a desktop entry that runs `programPath` without arguments.
std::string DesktopEntryExec(std::string_view programPath);

}  // namespace orvex
