/*
 * Builds the process-wide settings store. The constructor works out folder and file paths, creates
 * missing folders, seeds its own random generator, opens the ini files and probes each one by
 * writing a random number, recording which ones can be written. Later calls switch the per-user
 * ini while keeping the log object's pointer to it current, read and set a shared terminate flag
 * behind a five-second cache, and write and read string values through a write-only and a
 * read-only TRegistry. Other calls manage the autostart desktop entry.
 */
#include "general/HqShared.h"

#include <sys/utsname.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"

namespace orvex {

namespace {

// Far in the past, so the first IsTerminateRequested always reads the file.
constexpr double kNeverRead = -1.0e18;
// Age in milliseconds after which the terminate flag is read again.
constexpr long double kTerminateCacheMs = 5000;
constexpr char kTerminateSection[] = "Terminate";

// The settings folder is shared with installations that began on a file
// system without letter case: "PER.ini" must find an existing "Per.ini".
std::string FileInFolder(const std::string& folder, const std::string& name) {
  // The exact name is tried first. When no entry matches without case, or the folder cannot be
  // listed, the exact path is returned, so a new file gets the asked spelling.
  const std::string exact = folder + name;
  if (FileExists(exact)) return exact;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string found = it->path().filename().string();
    // Only regular files match, so a folder with a similar name is passed over.
    if (AnsiSameText(found, name) && it->is_regular_file(ec)) return folder + found;
  }
  return exact;
}

TOSVersionInfo ReadOSVersion() {
  TOSVersionInfo v;
  v.Platform = "Linux";
  utsname u{};
  // Example: release "6.1.0-18-generic" gives 6, 1 and 0. Fields that sscanf cannot read, or a
  // failed uname, leave 0.
  if (uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &v.MajorVersion, &v.MinorVersion, &v.BuildNumber);
  return v;
}

}  // namespace

THqSettings::THqSettings()
    : TerminateReadAt(kNeverRead), Milliseconds([] { return HighResMilliseconds(); }) {
  UserWritable = true;
  TerminateRequested = false;
  registryReader_ = std::make_unique<TRegistry>(KEY_READ);
  registryWriter_ = std::make_unique<TRegistry>(KEY_WRITE);
  OSVersionInfo = ReadOSVersion();
  // Example: 6, 1 and 0 give "Linux 6.1 build 0".
  OSVersionText = OSVersionInfo.Platform + Format(" %d.%d build %d", {OSVersionInfo.MajorVersion,
                                                                      OSVersionInfo.MinorVersion,
                                                                      OSVersionInfo.BuildNumber});

  settingsFolder_ = ProgramFolder() + "Settings/";
  const std::string appData = AppDataFolder();
  // Without an app-data folder, the private file falls back to a per-computer and per-user file in
  // the settings folder.
  LocalPrivatePath = !appData.empty() ? appData + "Kavelo/Shared/kavelo.ini"
                                      : settingsFolder_ + ComputerName() + "-" + WindowsUserName() + ".ini";
  LookupFolder = ProgramFolder() + "Lookup/";

  // Missing folders only mean that the write tests below fail.
  ForceDirectories(ExtractFilePath(LocalPrivatePath));
  ForceDirectories(settingsFolder_);
  ForceDirectories(LookupFolder);

  Username.clear();
  const long double ms = HighResMilliseconds();
  // Mixes the high-resolution clock with Now(), so write-test values differ between runs.
  const auto seed = static_cast<std::uint64_t>(ms * 1000.0L) ^ static_cast<std::uint64_t>(Now() * 86400000.0);
  randomState_ = seed;

  LocalPrivateIni = std::make_unique<TIniFile>(LocalPrivatePath);
  // Only LocalPrivateIni is dropped when it cannot be written, which makes LocalPrivate() throw.
  // The machine and install files are kept and only their flags are recorded.
  if (!WriteTest(*LocalPrivateIni)) LocalPrivateIni.reset();

  MachineIni = std::make_unique<TIniFile>(FileInFolder(settingsFolder_, ComputerName() + ".ini"));
  InstallIni = std::make_unique<TIniFile>(settingsFolder_ + "kavelo.ini");
  InstallWritable = WriteTest(*InstallIni);
  MachineWritable = WriteTest(*MachineIni);
}

THqSettings::~THqSettings() {
  // Logs only in debug mode. Settings() builds the log object first, so it still exists here.
  if (LogObject().DebugMode != 0) LogObject().Add("HqShared: Finalize", 0);
}

bool THqSettings::WriteTest(TIniFile& ini) {
  try {
    // Any std::exception from the write counts as not writable.
    ini.WriteInteger("Test", "Random", NextRandom());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int THqSettings::NextRandom() {
  // splitmix64: plenty for values that only have to differ between writes
  std::uint64_t z = (randomState_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Modulo 2147483647 gives 0 .. 2147483646, which always fits an int.
  return static_cast<int>(z % 2147483647ULL);
}

void THqSettings::SelectUser(const std::string& name) {
  // The same name in any letter case does nothing, not even OnUserChange.
  if (AnsiSameText(name, Username)) return;
  Username = name;
  LogObject().AddFmt("THqSettings.SelectUser: Local private settings for \"%s\": \"%s\" ^g", {name, LocalPrivatePath});
  // The log counts its show-once messages in this file; it must never keep the freed one.
  const bool logUsesIt = UserIni && LogObject().UserIni == UserIni.get();
  UserIni.reset();
  if (!name.empty()) {
    // The name comes from the EPR; it may only ever name a file in the settings folder.
    if (!IsSafeFileName(name)) {
      LogObject().AddFmt("THqSettings.SelectUser: User name \"%s\" is not a valid file name; no user settings ^y",
                         {name});
    } else {
      UserIni = std::make_unique<TIniFile>(FileInFolder(settingsFolder_, name + ".ini"));
      UserWritable = WriteTest(*UserIni);
    }
  }
  // Gives the log the new file, or null when the name was empty or refused.
  if (logUsesIt) LogObject().SetUserIni(UserIni.get());
  // Runs also when the name was empty or refused.
  if (OnUserChange) OnUserChange(this, name);
}

TIniFile& THqSettings::LocalPrivate() {
  if (!LocalPrivateIni) throw EHqSettings("LocalPrivateIni is nil. No write access?");
  return *LocalPrivateIni;
}

TIniFile& THqSettings::Install() {
  if (!InstallIni) throw EHqSettings("InstallIni is nil. No write access?");
  return *InstallIni;
}

bool THqSettings::IsTerminateRequested() {
  const long double now = Milliseconds();
  // Example: read at 1000 ms; at 5500 ms the difference of 4500 is within 5000, so the cached flag
  // is returned, and at 6001 ms the file is read again. A missing InstallIni reads as false.
  if (now - static_cast<long double>(TerminateReadAt) > kTerminateCacheMs) {
    TerminateRequested = InstallIni && InstallIni->ReadBool(kTerminateSection, ProgramFileName(), false);
    TerminateReadAt = static_cast<double>(now);
  }
  return TerminateRequested;
}

// Leaves the local cache alone; this process sees the flag at its next read after the cache
// expires. Throws EHqSettings when InstallIni is missing.
void THqSettings::RequestTerminate() { Install().WriteBool(kTerminateSection, ProgramFileName(), true); }

void THqSettings::ClearTerminate() {
  TerminateRequested = false;
  // Restarting the cache clock makes the next five seconds return false without reading the file.
  TerminateReadAt = static_cast<double>(Milliseconds());
  Install().WriteBool(kTerminateSection, ProgramFileName(), false);
}

bool THqSettings::WriteAppdata(const std::string& subKey, const std::string& name, const std::string& value) {
  try {
    registryWriter_->SetRootKey(HKEY_CURRENT_USER);
    // The leading backslash resolves from the root, whatever key the writer held before.
    const std::string key = Format("\\SOFTWARE\\Kavelo\\%s", {subKey});
    // A failed open becomes an exception, so the catch closes the key and logs one message.
    if (!registryWriter_->OpenKey(key, true)) throw ERegistryException("Failed to create key " + key);
    registryWriter_->WriteString(name, value);
    registryWriter_->CloseKey();
    return true;
  } catch (const std::exception& e) {
    // Closing also on failure leaves the writer without an open key for the next call.
    registryWriter_->CloseKey();
    LogObject().Add(std::string("THqSettings.WriteAppdata: ") + e.what() + " ^y");
    return false;
  }
}

// The subkey is the program file name without its extension.
bool THqSettings::WriteAppDir() { return WriteAppdata(ChangeFileExt(ProgramFileName(), ""), "AppDir", ProgramFolder()); }

std::string THqSettings::StartupShortcutPath(const std::string& fileName, bool allUsers) const {
  const std::string folder = AutostartFolder(allUsers);
  return folder.empty() ? std::string() : folder + fileName;
}

bool THqSettings::AutostartExists(const std::string& fileName, bool allUsers) {
  const std::string path = StartupShortcutPath(fileName, allUsers);
  const bool exists = FileExists(path);
  LogObject().AddFmt("THqSettingsAutostartExists: %s, %s", {exists ? "True" : "False", path});
  return exists;
}

bool THqSettings::DeleteAutostart(const std::string& fileName, bool allUsers) {
  const std::string path = StartupShortcutPath(fileName, allUsers);
  // False when the file is missing or cannot be deleted.
  return FileExists(path) && DeleteFile(path);
}

std::string DesktopEntryExec(std::string_view programPath) {
  // Quoted as one argument; inside the quotes " ` $ \ take a backslash.
  std::string arg = "\"";
  for (char c : programPath) {
    // Example: a"b becomes "a\"b" here, and the second pass doubles the backslash, giving "a\\"b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') arg.push_back('\\');
    if (c == '%') arg.push_back('%');  // a literal percent sign, not a field code
    arg.push_back(c);
  }
  arg.push_back('"');
  // Then the escapes of every string value of the file.
  std::string out;
  for (char c : arg) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool THqSettings::WriteAutostartEntry(const std::string& fileName, bool allUsers, const std::string& programPath) {
  const std::string path = StartupShortcutPath(fileName, allUsers);
  // An empty folder, a name that is not plain or an empty program path are all refused with the
  // same logged message.
  if (path.empty() || !IsSafeFileName(fileName) || programPath.empty()) {
    LogObject().AddFmt("THqSettings.WriteAutostartEntry: No autostart folder for \"%s\" ^y", {fileName});
    return false;
  }
  const std::string text = "[Desktop Entry]\nType=Application\nName=Orvex\nExec=" + DesktopEntryExec(programPath) +
                           "\nTerminal=false\n";
  ForceDirectories(ExtractFilePath(path));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // The stream state after the flush is true only when the file opened and every byte was
    // written.
    if (out) {
      LogObject().AddFmt("THqSettings.WriteAutostartEntry: %s ^g", {path});
      return true;
    }
  }
  LogObject().AddFmt("THqSettings.WriteAutostartEntry: Could not write %s ^y", {path});
  return false;
}

bool THqSettings::RegistryKeyExists(TRegRoot root, const std::string& key) {
  // SetRootKey also closes any key the reader left open.
  registryReader_->SetRootKey(root);
  return registryReader_->KeyExists(key);
}

std::string THqSettings::RegistryReadString(TRegRoot root, const std::string& key, const std::string& name) {
  registryReader_->SetRootKey(root);
  // A missing key reads as an empty string; the key is closed again after the read.
  if (!registryReader_->OpenKeyReadOnly(key)) return {};
  std::string value = registryReader_->ReadString(name);
  registryReader_->CloseKey();
  return value;
}

THqSettings& Settings() {
  // Function-local statics are destroyed in reverse order of their construction, so the log
  // object, finished first, is destroyed after the settings.
  LogObject();  // built first, so it outlives the settings and their final log line
  static THqSettings settings;
  return settings;
}

}  // namespace orvex
