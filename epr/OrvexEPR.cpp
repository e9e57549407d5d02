#include "epr/OrvexEPR.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "platform/TextEncoding.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace fs = std::filesystem;

namespace {

// Registry key read through the prefix's registry by WineShellFolder to find the user's and
// machine's desktop and start-menu folders.
constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// A shortcut or launcher is a few kilobytes; anything much larger is not one.
constexpr std::uintmax_t kMaxShortcutSize = 1024 * 1024;
// Deepest level ScanFolder descends to in recursive folders: the root is depth 0, so subfolders
// down to depth 4 are scanned.
constexpr int kMaxScanDepth = 4;
// Cap on directory entries read from any one folder, so a huge folder cannot stall detection;
// entries beyond it are ignored.
constexpr std::size_t kMaxFolderEntries = 5000;

std::string Name(EPRId epr) { return std::string(EPRName(epr)); }

// Empty paths and filesystem errors both give false instead of throwing.
bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Appends a Windows separator unless the path already ends in either separator, so a following
// folder name joins correctly; an empty path stays empty.
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path;
}

// Wraps an ODBC driver name in braces, doubling any closing brace inside it, e.g. "a}b" becomes
// "{a}}b}", so the name cannot end the DRIVER item early.
std::string DriverItem(std::string_view driver) {
  std::string out = "{";
  for (char c : driver) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  return out + "}";
}

}  // namespace

// The finder's default sources: the settings' three ini files (possibly null) and the program
// folder.
TEPRSources DefaultEPRSources() {
  THqSettings& settings = Settings();
  TEPRSources sources;
  sources.InstallIni = settings.InstallIni.get();
  sources.MachineIni = settings.MachineIni.get();
  sources.LocalPrivateIni = settings.LocalPrivateIni.get();
  sources.ProgramFolder = ProgramFolder();
  return sources;
}

TEPRFinder::TEPRFinder() : TEPRFinder(DefaultEPRSources()) {}

// Fills every source left empty: program folder, Wine prefix and Wine user, then builds the
// prefix, its registry view and WindowsDir from them.
TEPRFinder::TEPRFinder(TEPRSources sources) : sources_(std::move(sources)) {
  if (sources_.ProgramFolder.empty()) sources_.ProgramFolder = ProgramFolder();
  sources_.ProgramFolder = IncludeTrailingPathDelimiter(sources_.ProgramFolder);
  // The first non-empty Wine/Prefix setting wins, in the order local private, machine, install;
  // Setting returns empty for a null ini, so missing files are skipped.
  if (sources_.WinePrefix.empty()) {
    std::string configured;
    for (TIniFile* ini : {sources_.LocalPrivateIni, sources_.MachineIni, sources_.InstallIni})
      if (configured.empty()) configured = Setting(ini, "Wine", "Prefix");
    sources_.WinePrefix = DefaultWinePrefixFolder(configured);
  }
  if (sources_.WineUser.empty()) sources_.WineUser = WindowsUserName();
  prefix_ = TWinePrefix(sources_.WinePrefix);
  registry_ = TEPRRegistry(prefix_.Folder());
  WindowsDir = prefix_.WindowsFolder();
}

TEPRFinder::~TEPRFinder() = default;

// Any exception while reading is swallowed and gives an empty string, so a broken ini file reads
// as a missing setting; values are returned as UTF-8.
std::string TEPRFinder::Setting(TIniFile* ini, std::string_view section, std::string_view key) const {
  if (!ini) return {};
  try {
    return EnsureUtf8(ini->ReadString(section, key, ""));
  } catch (const std::exception&) {
    return {};
  }
}

// Guard for the questions that need the Present, Path and IniFiles tables that Initialize fills.
void TEPRFinder::RequireInitialized(std::string_view operation) const {
  if (!Initialized) throw std::logic_error("TEPRFinder." + std::string(operation) + ": Not initialized");
}

// Returns an empty string when the name is missing from the prefix's Windows folder or is not a
// regular file.
std::string TEPRFinder::WindowsFile(std::string_view name) const {
  const std::string file = FindInFolder(WindowsDir, name);
  return IsRegularFile(file) ? file : std::string();
}

// Maps a Windows path to this machine; a non-blank path with no mapping is logged with the
// operation name, and the empty result is returned.
std::string TEPRFinder::LocalPath(std::string_view windowsPath, std::string_view operation) const {
  const std::string local = prefix_.ToLocalPath(windowsPath);
  if (local.empty() && !Trim(windowsPath).empty())
    LogObject().AddFmt("TEPRFinder.%s: The path \"%s\" has no place on this machine ^y", {operation, windowsPath}, 1);
  return local;
}

std::string TEPRFinder::DemoDataPath() const { return sources_.ProgramFolder + "demodata/"; }

// ---------------------------------------------------------------------------
// Detection

void TEPRFinder::Initialize(long windowHandle) {
  // Detection writes into the tables without clearing them, so a second run would mix results; it
  // is refused instead.
  if (Initialized) throw EEPRFinder("TEPRFinder.Initialize: Called twice");
  windowHandle_ = windowHandle;
  if (sources_.InstallIni) {
    Present[eprBrisel] = sources_.InstallIni->ReadBool("Brisel", "Present", false);
    Present[eprSvea] = sources_.InstallIni->ReadBool("Svea", "Present", false);
  }
  const std::string impexp = Setting(sources_.InstallIni, "CinSoft", "impexp");
  // An empty impexp setting leaves the path empty without calling LocalPath, which avoids a log
  // line for a setting that was never made.
  Path[eprCinSoft] = impexp.empty() ? std::string() : LocalPath(impexp, "Initialize");
  // When the handover folder exists every other check, the shortcut scan and the status log are
  // skipped, so only this EPR is marked present.
  if (!Path[eprCinSoft].empty() && DirectoryExists(Path[eprCinSoft])) {
    // CinSoft hands its patients over through this folder; nothing else is looked for.
    Present[eprCinSoft] = true;
  } else {
    // Marked present only when a connection text can be built for it.
    Present[eprGanglion] = !ConnectionText(eprGanglion, false).empty();
    CheckVision();
    CheckWinMed();
    CheckInfodoc();
    CheckJournalIII();
    CheckSystemX();
    CheckCross();
    ScanShortcuts();
    LogEPRStatus();
  }
  // Set last, so the questions stay refused while the checks run.
  Initialized = true;
}

void TEPRFinder::CheckVision() {
  // Present on finding pvision.ini in the Windows folder; its path is cleared because its data is
  // reached through the database alias in that ini.
  LogObject().AddFmt("TEPRFinder.CheckVision: Looking for INI-files in %s", {WindowsDir});
  const std::string file = WindowsFile("pvision.ini");
  if (file.empty()) return;
  Present[eprProfdocVision] = true;
  Path[eprProfdocVision].clear();
  IniFiles[eprProfdocVision] = std::make_unique<TIniFile>(file);
  LogObject().Add("Found pvision.ini ^g");
}

void TEPRFinder::CheckWinMed() {
  const std::string file = WindowsFile("winmed.ini");
  if (file.empty()) return;
  Present[eprWinMed] = true;
  IniFiles[eprWinMed] = std::make_unique<TIniFile>(file);
  const std::string data = Setting(IniFiles[eprWinMed].get(), "SysInfo", "Data");
  // The data folder is the ini's SysInfo/Data plus DATA, e.g. "C:\WM" becomes "C:\WM\DATA\" before
  // mapping; without that setting, the program's demo data is used when it holds tbl00015.dbf.
  if (!data.empty()) {
    Path[eprWinMed] = LocalPath(WithBackslash(data) + "DATA\\", "CheckWinMed");
  } else if (IsRegularFile(FindInFolder(DemoDataPath(), "tbl00015.dbf"))) {
    Path[eprWinMed] = DemoDataPath();
  }
  LogObject().Add("TEPRFinder.CheckWinMed: Found winmed.ini ^g");
}

// Recreates the Plenario object and keeps it only when it reports an installation, so AdoSupport
// gives 0 for eprInfodoc when none is found.
void TEPRFinder::CheckInfodoc() {
  Plenario.reset();
  EnsurePlenario();
  if (!Plenario->Installed) {
    Plenario.reset();
    return;
  }
  Present[eprInfodoc] = true;
  // An empty IdSystem folder leaves the path empty and no ini file is opened.
  Path[eprInfodoc] = Plenario->IdSystem.empty() ? std::string()
                                                 : LocalPath(WithBackslash(Plenario->IdSystem), "CheckInfodoc");
  if (Path[eprInfodoc].empty()) return;
  // The config folder found in the data folder, else the default name there; the ini object is
  // created even when infodoc.cfg is not found, at the default file name.
  const std::string config = FindInFolder(Path[eprInfodoc], "INFO-CFG");
  const std::string folder = config.empty() ? Path[eprInfodoc] + "INFO-CFG" : config;
  const std::string file = FindInFolder(folder, "infodoc.cfg");
  IniFiles[eprInfodoc] = std::make_unique<TIniFile>(file.empty() ? folder + "/infodoc.cfg" : file);
}

void TEPRFinder::CheckJournalIII() {
  const std::string file = WindowsFile("pdoc.ini");
  if (file.empty()) return;
  Present[eprProfdocJ3] = true;
  IniFiles[eprProfdocJ3] = std::make_unique<TIniFile>(file);
  const std::string mainDir = Setting(IniFiles[eprProfdocJ3].get(), "PD-JournalIII", "Maindir");
  // The DBF tables lie under Maindir, e.g. "D:\PD" gives "D:\PD\DBF\" before mapping.
  if (!mainDir.empty()) Path[eprProfdocJ3] = LocalPath(mainDir + "\\DBF\\", "CheckJournalIII");
  LogObject().Add("TEPRFinder.CheckJournalIII: Found pdoc.ini ^g ^g");
}

void TEPRFinder::CheckSystemX() {
  // Looks at a fixed Windows path inside the prefix; AnalyzeShortcut can also mark this EPR from a
  // shortcut's working folder.
  const std::string file = prefix_.ToLocalPath("c:\\hmsclient\\daddress.ini");
  if (!IsRegularFile(file)) return;
  Present[eprSystemX] = true;
  IniFiles[eprSystemX] = std::make_unique<TIniFile>(file);
  Path[eprSystemX] = prefix_.ToLocalPath("c:\\hmsclient\\");
  LogObject().AddFmt("TEPRFinder.CheckSystemX: Found %s ^g", {file});
}

void TEPRFinder::CheckCross() {
  // Existing files are used as found; otherwise the default names in the program folder are kept,
  // so CrossUdl and KlinikUdl always name a file even when absent.
  const std::string cross = FindInFolder(sources_.ProgramFolder, "CROSS.UDL");
  const std::string klinik = FindInFolder(sources_.ProgramFolder, "KLINIK.UDL");
  CrossUdl = cross.empty() ? sources_.ProgramFolder + "CROSS.UDL" : cross;
  KlinikUdl = klinik.empty() ? sources_.ProgramFolder + "KLINIK.UDL" : klinik;
  // Both data-link files are needed; one alone does not mark the EPR present.
  Present[eprCross] = IsRegularFile(CrossUdl) && IsRegularFile(KlinikUdl);
}

// Empty when the registry has no such value, or when ToLocalPath gives none.
std::string TEPRFinder::WineShellFolder(TRegRoot root, std::string_view value) const {
  const std::string windowsPath = registry_.ReadString(root, kShellFoldersKey, value);
  return windowsPath.empty() ? std::string() : prefix_.ToLocalPath(windowsPath);
}

// An explicit source wins; without HOME there is no folder.
std::string TEPRFinder::XdgDesktopFolder() const {
  if (!sources_.XdgDesktopFolder.empty()) return sources_.XdgDesktopFolder;
  const std::string home = GetEnv("HOME");
  if (home.empty()) return {};
  // The desktop's own name for the folder (user-dirs.dirs), else ~/Desktop.
  std::string bytes;
  const std::string config = AppDataFolder();
  if (!config.empty() && ReadFileBytes(config + "user-dirs.dirs", bytes)) {
    for (const std::string& line : SplitString(bytes, '\n')) {
      const std::string t = Trim(line);
      // The value starts after the 16 characters of "XDG_DESKTOP_DIR=". For
      // XDG_DESKTOP_DIR="$HOME/Desk" with HOME /home/u, quotes are stripped and $HOME is replaced,
      // giving /home/u/Desk.
      if (!t.starts_with("XDG_DESKTOP_DIR=")) continue;
      std::string value = t.substr(16);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.starts_with("$HOME")) value = home + value.substr(5);
      // Only absolute paths that ToLocalPath returns unchanged are taken; otherwise the next line
      // is tried, and finally ~/Desktop.
      if (!value.empty() && value.front() == '/' && prefix_.ToLocalPath(value) == value) return value;
    }
  }
  return IncludeTrailingPathDelimiter(home) + "Desktop";
}

std::vector<TEPRFinder::TShortcutFolder> TEPRFinder::ShortcutFolderList() const {
  const std::string users = prefix_.ToLocalPath("C:\\users\\");
  // A user name that is not a safe file name is treated as missing, so no default folder is built
  // from it.
  const std::string user = IsSafeFileName(sources_.WineUser) ? sources_.WineUser : std::string();
  auto defaultFolder = [&](std::string_view windowsPath) {
    return users.empty() || user.empty() ? std::string() : prefix_.ToLocalPath(windowsPath);
  };
  std::string appData = WineShellFolder(HKEY_CURRENT_USER, "AppData");
  if (appData.empty()) {
    // Without a registry value, the modern Roaming folder is tried first and the older Application
    // Data folder when Roaming is not a directory.
    appData = defaultFolder("C:\\users\\" + user + "\\AppData\\Roaming");
    std::error_code ec;
    if (!appData.empty() && !fs::is_directory(appData, ec))
      appData = defaultFolder("C:\\users\\" + user + "\\Application Data");
  }
  std::string desktop = WineShellFolder(HKEY_CURRENT_USER, "Desktop");
  if (desktop.empty()) desktop = defaultFolder("C:\\users\\" + user + "\\Desktop");
  std::string commonDesktop = WineShellFolder(HKEY_LOCAL_MACHINE, "Common Desktop");
  if (commonDesktop.empty()) commonDesktop = prefix_.ToLocalPath("C:\\users\\Public\\Desktop");
  std::string programs = WineShellFolder(HKEY_CURRENT_USER, "Programs");
  if (programs.empty() && !appData.empty())
    programs = IncludeTrailingPathDelimiter(appData) + "Microsoft/Windows/Start Menu/Programs";
  std::string commonPrograms = WineShellFolder(HKEY_LOCAL_MACHINE, "Common Programs");
  if (commonPrograms.empty())
    commonPrograms = prefix_.ToLocalPath("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  std::string dataHome = sources_.XdgDataHome;
  if (dataHome.empty()) {
    dataHome = GetEnv("XDG_DATA_HOME");
    const std::string home = GetEnv("HOME");
    if (dataHome.empty() && !home.empty()) dataHome = IncludeTrailingPathDelimiter(home) + ".local/share";
  }

  // Order decides which shortcut is analysed first. Quick Launch and desktops are scanned flat;
  // the start-menu folders and Wine's applications folder are scanned with subfolders.
  std::vector<TShortcutFolder> candidates{
      {appData.empty() ? std::string() : IncludeTrailingPathDelimiter(appData) + "Microsoft/Internet Explorer/Quick Launch",
       false},
      {desktop, false},
      {XdgDesktopFolder(), false},
      {commonDesktop, false},
      {programs, true},
      {commonPrograms, true},
      {dataHome.empty() ? std::string() : IncludeTrailingPathDelimiter(dataHome) + "applications/wine", true},
  };
  // The prefix's desktop is often the user's own desktop through a link; scan each folder once.
  std::vector<TShortcutFolder> folders;
  std::vector<std::string> seen;
  for (TShortcutFolder& f : candidates) {
    if (f.Folder.empty()) continue;
    while (f.Folder.size() > 1 && f.Folder.back() == '/') f.Folder.pop_back();
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(f.Folder, ec);
    // When the folder cannot be resolved, its text is the key, so an unresolvable folder is still
    // listed once.
    const std::string key = ec ? f.Folder : real.string();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    folders.push_back(std::move(f));
  }
  return folders;
}

std::vector<std::string> TEPRFinder::ShortcutFolders() const {
  std::vector<std::string> names;
  for (const TShortcutFolder& f : ShortcutFolderList()) names.push_back(f.Folder);
  return names;
}

void TEPRFinder::ScanShortcuts() {
  // Cleared here so the canonical folders remembered by ScanFolder span one whole scan, letting
  // folders reached twice through links be skipped.
  scannedFolders_.clear();
  for (const TShortcutFolder& folder : ShortcutFolderList()) {
    LogObject().AddFmt("TEPRFinder.Initialize: Scanning %s", {folder.Folder}, 1);
    ScanFolder(folder, folder.Folder, 0);
  }
}

void TEPRFinder::ScanFolder(const TShortcutFolder& folder, const std::string& path, int depth) {
  std::error_code ec;
  // Missing folders and non-folders are skipped silently.
  if (!fs::is_directory(path, ec)) return;
  // Folders linked into themselves are scanned once.
  const std::string real = fs::canonical(path, ec).string();
  // A folder that cannot be resolved is skipped as well as one already scanned, which stops cycles
  // through links.
  if (ec || std::find(scannedFolders_.begin(), scannedFolders_.end(), real) != scannedFolders_.end()) return;
  scannedFolders_.push_back(real);

  std::vector<std::string> files, subfolders;
  fs::directory_iterator it(path, ec), end;
  // The error code ends the loop on a failed read, so a folder readable only in part yields what
  // came before the failure.
  for (std::size_t count = 0; !ec && it != end && count < kMaxFolderEntries; it.increment(ec), ++count) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      // Subfolders are kept only for recursive folders and only above the depth limit.
      if (folder.Recursive && depth < kMaxScanDepth) subfolders.push_back(name);
    } else if (EndsText(".lnk", name) || EndsText(".desktop", name)) {
      files.push_back(name);
    }
  }
  // The order a Windows folder lists its files in.
  auto byName = [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; };
  // Sorting fixes the order shortcuts are analysed in, and so which matching shortcut is seen
  // first.
  std::sort(files.begin(), files.end(), byName);
  std::sort(subfolders.begin(), subfolders.end(), byName);
  const std::string dir = IncludeTrailingPathDelimiter(path);
  // Files of a folder are analysed before any of its subfolders.
  for (const std::string& name : files) {
    LogObject().Add("TEPRFinder.Initialize: Analyzing " + name, 0);
    AnalyzeShortcut(dir + name);
  }
  for (const std::string& name : subfolders) ScanFolder(folder, dir + name, depth + 1);
}

void TEPRFinder::AnalyzeShortcut(const std::string& fileName) {
  struct TRule {
    EPRId epr;
    std::vector<std::string_view> wildcards;
  };
  // Wildcard patterns on the shortcut's file name; the first rule whose EPR is not yet present and
  // whose pattern matches decides.
  static const TRule kRules[] = {
      {eprSystemX, {"*SYSTEMX*", "*SYSTEM X*"}},
      {eprPlenario, {"*PLEN*KLI*"}},
      {eprTindra, {"*PINDROVA*"}},
      {eprPROMED, {"*PROMED*"}},
  };
  const std::string name = ExtractFileName(fileName);
  const TRule* rule = nullptr;
  for (const TRule& r : kRules) {
    // An EPR already present is not looked for again, so later matching shortcuts do not change
    // its path.
    if (Present[r.epr]) continue;
    if (std::any_of(r.wildcards.begin(), r.wildcards.end(), [&](std::string_view w) { return WildcardMatch(name, w); })) {
      rule = &r;
      break;
    }
  }
  if (!rule) return;

  std::error_code ec;
  const std::uintmax_t size = fs::file_size(fileName, ec);
  std::string bytes;
  // Files that cannot be sized, are larger than the cap, or cannot be read are logged and skipped.
  if (ec || size > kMaxShortcutSize || !ReadFileBytes(fileName, bytes)) {
    LogObject().AddFmt("TEPRFinder.Initialize: Cannot read %s ^y", {fileName}, 1);
    return;
  }
  TShellLink link;
  const bool desktopEntry = EndsText(".desktop", name);
  // A .desktop file counts only when it is a Wine launcher; other files are parsed as Windows
  // shell links.
  const bool read = desktopEntry ? IsWineDesktopEntry(bytes) && ParseDesktopEntry(bytes, link) : ParseShellLink(bytes, link);
  if (!read) {
    LogObject().AddFmt("TEPRFinder.Initialize: %s is no shortcut of a Windows program ^y", {fileName}, 1);
    return;
  }
  // Without a description the file name without its extension stands in, for the log line.
  if (link.Description.empty()) link.Description = ChangeFileExt(name, "");
  // Launchers name paths of this machine already; links name Windows paths.
  const std::string working = link.WorkingDir.empty() ? std::string() : LocalPath(link.WorkingDir, "Initialize");
  LogObject().AddFmt("TEPRFinder.Initialize: %s -> %s in [%s]", {link.Description, link.Target, working}, 0);

  switch (rule->epr) {
    case eprSystemX: {
      // The working folder decides: the EPR stays present only if daddress.ini is found there, so
      // a shortcut without it clears the mark and a later shortcut can try again.
      Path[eprSystemX] = working.empty() ? std::string() : IncludeTrailingPathDelimiter(working);
      const std::string ini = FindInFolder(Path[eprSystemX], "daddress.ini");
      Present[eprSystemX] = IsRegularFile(ini);
      if (Present[eprSystemX]) IniFiles[eprSystemX] = std::make_unique<TIniFile>(ini);
      break;
    }
    case eprPlenario:
      Present[eprPlenario] = true;
      break;
    case eprTindra: {
      Present[eprTindra] = true;
      if (!working.empty()) {
        const std::string ini = FindInFolder(working, "pindrova.ini");
        // The ini object is made at the default name when pindrova.ini is not found in the working
        // folder; with no working folder none is made.
        IniFiles[eprTindra] =
            std::make_unique<TIniFile>(ini.empty() ? IncludeTrailingPathDelimiter(working) + "pindrova.ini" : ini);
      }
      Path[eprTindra] = working;
      break;
    }
    case eprPROMED: {
      Present[eprPROMED] = true;
      const std::string ida = WindowsFile("ida.ini");
      // ida.ini in the Windows folder, else its default path there; with neither, no ini is made
      // and Setting below reads empty from the null pointer.
      if (!ida.empty() || !WindowsDir.empty())
        IniFiles[eprPROMED] = std::make_unique<TIniFile>(ida.empty() ? WindowsDir + "ida.ini" : ida);
      const std::string promed = Setting(IniFiles[eprPROMED].get(), "ViPR", "PromedFile");
      // The ini's PromedFile setting, mapped to this machine, wins over the shortcut's working
      // folder.
      Path[eprPROMED] = promed.empty() ? working : LocalPath(promed, "Initialize");
      break;
    }
    default:
      break;
  }
}

void TEPRFinder::LogEPRStatus() {
  // Counts present EPRs from index 1 up; LastFound ends as the highest present one.
  FoundCount = 0;
  for (EPRId epr = 1; epr < kEPRCount; ++epr) {
    if (Present[epr]) {
      ++FoundCount;
      LastFound = epr;
      LogObject().AddFmt("TEPRFinder.LogEPRStatus: %s found in [%s] ^g", {Name(epr), Path[epr]}, 1);
    } else {
      LogObject().AddFmt("TEPRFinder.LogEPRStatus: %s not found", {Name(epr)}, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Questions

EPRId TEPRFinder::Guess() {
  RequireInitialized("Guess");
  // Preference order when several are present; the first present wins, eprNone when none is.
  static constexpr EPRId kOrder[] = {eprProfdocJ3, eprCinSoft, eprPlenario, eprSystemX,
                                     eprProfdocVision, eprWinMed, eprInfodoc, eprPROMED};
  EPRId result = eprNone;
  for (EPRId epr : kOrder)
    if (Present[epr]) {
      result = epr;
      break;
    }
  LogObject().AddFmt("TEPRFinder.Guess = %s", {Name(result)});
  return result;
}

EPRId TEPRFinder::EPRDefault(std::string_view name) {
  RequireInitialized("EPRDefault");
  std::string n;
  // A user's own choice comes first, then the last EPR saved, then the guess; these keys are the
  // ones SaveEPRUser writes.
  if (!name.empty()) n = Setting(sources_.LocalPrivateIni, "OrvexLogin.EPR", name);
  if (n.empty()) n = Setting(sources_.LocalPrivateIni, "OrvexLogin", "EPRName");
  if (n.empty()) n = Name(Guess());
  LogObject().AddFmt("TEPRFinder.EPRDefault(%s)=%s", {name, n}, 1);
  const EPRId epr = EPRFromName(n);
  // A stored name that names no EPR falls back to the guess.
  return epr != eprNone ? epr : Guess();
}

std::string TEPRFinder::EPRCode(std::string_view userName) {
  RequireInitialized("EPRCode");
  // Empty for an empty user name, without reading the ini.
  const std::string code = userName.empty() ? std::string() : Setting(sources_.LocalPrivateIni, "OrvexLogin.EPR", userName);
  LogObject().AddFmt("TEPRFinder.EPRCode(%s)=%s", {userName, code}, 1);
  return code;
}

std::string TEPRFinder::EPRLastUser(EPRId epr) {
  RequireInitialized("EPRLastUser");
  std::string section, key, value;
  // One EPR keeps its last user in its own ini; all others use the per-EPR section written by
  // SaveEPRUser.
  if (epr == eprWinMed) {
    section = "SysInfo";
    key = "BRUKER";
    value = Setting(IniFiles[eprWinMed].get(), section, key);
  } else {
    section = "OrvexLogin." + Name(epr);
    key = "UserName";
    value = Setting(sources_.LocalPrivateIni, section, key);
  }
  LogObject().AddFmt("TEPRFinder.EPRLastUser: %s/%s=%s", {section, key, value});
  return value;
}

void TEPRFinder::SaveEPRUser(EPRId epr, std::string_view userName) {
  RequireInitialized("SaveEPRUser");
  // Without a private ini nothing is saved, and a log line says so.
  TIniFile* ini = sources_.LocalPrivateIni;
  if (!ini) {
    LogObject().Add("TEPRFinder.SaveEPRUser: No user settings file to write to ^y", 1);
    return;
  }
  try {
    // Three keys are written: the EPR's last user, the last EPR, and the user's EPR, read back by
    // EPRLastUser, EPRDefault and EPRCode.
    ini->WriteString("OrvexLogin." + Name(epr), "UserName", userName);
    ini->WriteString("OrvexLogin", "EPRName", Name(epr));
    ini->WriteString("OrvexLogin.EPR", userName, Name(epr));
  } catch (const std::exception& e) {
    // A user name the EPR shows may be no name an ini file can hold; the login still worked.
    LogObject().AddFmt("TEPRFinder.SaveEPRUser: %s ^y", {e.what()}, 1);
  }
}

bool TEPRFinder::EPRPresent(EPRId epr) const {
  RequireInitialized("EPRPresent");
  // Ids past the table give false instead of indexing out of range.
  return epr < kEPRCount && Present[epr];
}

std::string TEPRFinder::EPRPath(EPRId epr) const {
  RequireInitialized("EPRPath");
  return epr < kEPRCount ? Path[epr] : std::string();
}

TIniFile& TEPRFinder::IniFile(EPRId epr) const {
  RequireInitialized("IniFile");
  // Raises both for an id past the table and for an EPR whose ini object was never made.
  if (epr >= kEPRCount || !IniFiles[epr])
    throw EEPRFinder(Format("TEPRFinder.IniFile: File for %s is nil", {EPRName(epr)}));
  return *IniFiles[epr];
}

// ---------------------------------------------------------------------------
// Database access

const std::vector<std::string>& TEPRFinder::Drivers() {
  // Listed once and cached in the sources, so a list supplied there is used as is.
  if (!sources_.OdbcDrivers) sources_.OdbcDrivers = OdbcDriverNames();
  return *sources_.OdbcDrivers;
}

bool TEPRFinder::BackendAvailable(std::string_view backend) {
  if (!sources_.SociBackends) {
    // Probes the three usual backends once and caches the found ones; other names are probed on
    // every call.
    sources_.SociBackends.emplace();
    for (const char* b : {"sqlite3", "odbc", "firebird"})
      if (SociBackendAvailable(b)) sources_.SociBackends->push_back(b);
  }
  const auto& known = *sources_.SociBackends;
  if (std::any_of(known.begin(), known.end(), [&](const std::string& b) { return SameText(b, backend); })) return true;
  // A usual backend not in the cache was probed and missing, so it is not probed again.
  if (backend == "sqlite3" || backend == "odbc" || backend == "firebird") return false;
  return SociBackendAvailable(backend);
}

std::string TEPRFinder::OdbcDriverFor(std::string_view kind) {
  std::vector<std::string_view> wildcards;
  std::string own;
  if (SameText(kind, "FoxPro")) {
    wildcards = {"*FoxPro*", "*dBase*", "*DBF*"};
  } else if (SameText(kind, "Oracle")) {
    wildcards = {"*Oracle*"};
  } else if (SameText(kind, "Access")) {
    wildcards = {"*MDBTools*", "*Access*", "*MDB*"};
  } else if (SameText(kind, "FreeTDS")) {
    wildcards = {"*FreeTDS*", "*TDS*"};
  } else {
    // Unknown kinds match any driver whose name contains the kind; own keeps that pattern's text
    // alive, since wildcards holds only views of it.
    own = "*" + std::string(kind) + "*";
    wildcards = {own};
  }
  return FindOdbcDriver(Drivers(), wildcards);
}

bool TEPRFinder::ProviderRegistered(std::string_view provider) {
  // Maps OLE DB provider names to what stands in for them here: the ODBC backend, plus a matching
  // driver for the FoxPro and Oracle providers; any other provider is false.
  if (SameText(provider, "MSDASQL.1")) return BackendAvailable("odbc");
  if (SameText(provider, "VFPOLEDB.1")) return BackendAvailable("odbc") && !OdbcDriverFor("FoxPro").empty();
  if (SameText(provider, "MSDAORA.1")) return BackendAvailable("odbc") && !OdbcDriverFor("Oracle").empty();
  return false;
}

std::uint8_t TEPRFinder::AdoSupport(EPRId epr) {
  RequireInitialized("AdoSupport");
  switch (epr) {
    case eprWinMed:
    case eprProfdocJ3:
      // Values follow TEPRAccess::AdoSupport: 0, 1 or 2.
      return ProviderRegistered("MSDASQL.1") || ProviderRegistered("VFPOLEDB.1") ? 1 : 0;
    case eprProfdocVision:
      return ProviderRegistered("MSDAORA.1") ? 1 : 0;
    case eprInfodoc:
      // Asking for a connection text creates the object even where Infodoc Plenario is missing.
      return Plenario && Plenario->Installed ? 2 : 0;
    case eprPROMED:
    case eprTindra:
    case eprPlenario:
    case eprCinSoft:
      return 2;
    default:
      return 0;
  }
}

TInfodocPlenario& TEPRFinder::EnsurePlenario() {
  if (!Plenario) {
    // Created on first need; the TDS driver falls back to the plain name "FreeTDS" when none is
    // registered.
    Plenario = std::make_unique<TInfodocPlenario>(registry_, sources_.InstallIni);
    const std::string tds = OdbcDriverFor("FreeTDS");
    Plenario->TdsDriver = tds.empty() ? std::string("FreeTDS") : tds;
  }
  return *Plenario;
}

std::string TEPRFinder::LoginSetting(EPRId epr, bool password) {
  switch (epr) {
    case eprSystemX:
    case eprProfdocVision:
    case eprGanglion:
    case eprCinSoft:
    case eprCross:
      // These EPRs keep their login in the install ini, in a section named after the EPR; the
      // Plenario-based ones take it from the Plenario object, any other EPR has none.
      return Setting(sources_.InstallIni, EPRName(epr), password ? "DbPassword" : "DbUserName");
    case eprInfodoc:
    case eprPlenario:
      return password ? EnsurePlenario().Password() : EnsurePlenario().UserName();
    default:
      return {};
  }
}

std::string TEPRFinder::DbUserName(EPRId epr) {
  RequireInitialized("DbUserName");
  return LoginSetting(epr, false);
}

std::string TEPRFinder::DbPassword(EPRId epr) {
  RequireInitialized("DbPassword");
  return LoginSetting(epr, true);
}

std::string TEPRFinder::ConnectionString(EPRId epr, bool forAdo) {
  RequireInitialized("ConnectionString");
  return ConnectionText(epr, forAdo);
}

// Returns empty so callers can return its result as the connection text, after one log line.
std::string TEPRFinder::NotReachable(EPRId epr, std::string_view why) {
  // Detection asks too (EPR 7): a line, never a dialog.
  LogObject().AddFmt("TEPRFinder.ConnectionString: %s cannot be reached from this machine: %s ^y", {Name(epr), why},
                     1);
  return {};
}

std::string TEPRFinder::DataLinkConnection(EPRId epr) {
  const std::string fileName = Name(epr) + ".UDL";
  // The program folder is searched first, then the EPR's own folder when known.
  std::vector<std::string> folders{sources_.ProgramFolder};
  if (epr < kEPRCount && !Path[epr].empty()) folders.push_back(IncludeTrailingPathDelimiter(Path[epr]));
  for (const std::string& folder : folders) {
    const std::string file = FindInFolder(folder, fileName);
    if (!IsRegularFile(file)) continue;
    std::string text;
    // An unreadable data-link file is logged and the next folder tried.
    if (!ReadDataLinkFile(file, text)) {
      LogObject().AddFmt("TEPRFinder.ConnectionString: %s holds no connection text ^y", {file}, 1);
      continue;
    }
    if (ConnectionBackend(text).empty()) {
      // A data-link file brought from Windows: its OLE DB text where this machine has an equivalent.
      const std::string tds = OdbcDriverFor("FreeTDS");
      const std::string converted = OleDbToConnectionText(text, tds.empty() ? "FreeTDS" : tds);
      if (converted.empty())
        return NotReachable(epr, Format("%s holds no connection text of the form backend://parameters", {file}));
      text = converted;
    }
    const std::string backend = ConnectionBackend(text);
    // A missing backend is only logged; the text is still returned.
    if (!BackendAvailable(backend))
      LogObject().AddFmt("TEPRFinder.ConnectionString: The database backend \"%s\" named in %s is not installed ^y",
                         {backend, file}, 1);
    // The logged text is masked; the returned one is not.
    LogObject().AddFmt("TEPRFinder.ConnectionString: %s from %s", {MaskConnectionText(text), file}, 1);
    return text;
  }
  return {};
}

std::string TEPRFinder::FoxProText(EPRId epr, std::string_view collation) {
  if (!ProviderRegistered("VFPOLEDB.1")) return NotReachable(epr, "no ODBC driver for FoxPro tables is registered");
  // The DBF folder is passed as the source; collation differs per EPR.
  return "odbc://DRIVER=" + DriverItem(OdbcDriverFor("FoxPro")) + ";SourceDB=" + OdbcValue(Path[epr]) +
         ";SourceType=DBF;Exclusive=No;Collate=" + std::string(collation) + ";Null=Yes;Deleted=Yes;";
}

std::string TEPRFinder::FirebirdText(EPRId epr, std::string_view database) {
  const std::string db = Trim(database);
  if (db.empty()) return {};
  auto isDrivePath = [](std::string_view p) {
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  };
  std::string service;
  // Drive paths and absolute paths name a file of the prefix and are mapped. E.g. "C:\db\x.fdb"
  // becomes its local path; no mapping gives empty.
  if (isDrivePath(db) || db.front() == '/') {
    service = prefix_.ToLocalPath(db);
    if (service.empty()) return NotReachable(epr, Format("the database \"%s\" has no place on this machine", {db}));
  } else {
    // Otherwise the text must be host:file. A missing colon or an empty host gives empty.
    const std::size_t colon = db.find(':');
    if (colon == std::string::npos || colon == 0)
      return NotReachable(epr, Format("\"%s\" names no database file", {db}));
    const std::string host = db.substr(0, colon);
    const std::string file = db.substr(colon + 1);
    const std::string hostName = host.substr(0, host.find('/'));
    // The host may carry a port after "/"; only the part before it is compared with the local
    // names.
    const bool local = SameText(hostName, "localhost") || hostName == "127.0.0.1";
    // E.g. "localhost/3050:C:\x.fdb" becomes "localhost/3050:" plus the local path of C:\x.fdb;
    // remote servers keep the text unchanged.
    if (local && isDrivePath(file)) {
      // A server on this machine opens files of this machine, not of the prefix's drives.
      const std::string path = prefix_.ToLocalPath(file);
      if (path.empty()) return NotReachable(epr, Format("the database \"%s\" has no place on this machine", {db}));
      service = host + ":" + path;
    } else {
      service = db;
    }
  }
  const std::string user = LoginSetting(epr, false);
  const std::string password = LoginSetting(epr, true);
  std::string s, u, p;
  // Each value is quoted for the backend's parameter syntax; any that cannot be quoted makes the
  // EPR unreachable.
  if (!SociValue(service, s) || !SociValue(user, u) || !SociValue(password, p))
    return NotReachable(epr, "the database name, user or password holds both kinds of quotes");
  std::string text = "firebird://service=" + s;
  // User and password are added only when set; the character set is always UTF-8.
  if (!user.empty()) text += " user=" + u;
  if (!password.empty()) text += " password=" + p;
  return text + " charset=UTF8";
}

std::string TEPRFinder::ConnectionText(EPRId epr, bool forAdo) {
  if (forAdo) {
    // Data-link files override the built text only when the ADO-like form is asked for.
    std::string text = DataLinkConnection(epr);
    if (!text.empty()) return text;
  }
  switch (epr) {
    case eprWinMed:
      return FoxProText(epr, "MACHINE");
    case eprProfdocJ3:
      return FoxProText(epr, "SWEFIN");
    case eprSystemX: {
      TIniFile* ini = IniFiles[eprSystemX].get();
      std::string db = Setting(ini, "fs.gdbAddresse", "kavelo");
      if (db.empty()) db = Setting(ini, "fs.gdbAddresse", "text");
      return FirebirdText(epr, db);
    }
    case eprProfdocVision: {
      TIniFile* ini = IniFiles[eprProfdocVision].get();
      std::string alias = Setting(ini, "ProfdocVision", "DatabaseAlias");
      // A fixed alias stands in when the ini names none.
      if (alias.empty()) alias = "2:PV";
      if (!forAdo) {
        const std::string server = Setting(ini, "ProfdocVision", "DatabaseKavelo");
        // The non-ADO form is just the server setting, else the alias.
        return server.empty() ? alias : server;
      }
      if (!ProviderRegistered("MSDAORA.1")) return NotReachable(epr, "no ODBC driver for Oracle is registered");
      return "odbc://DRIVER=" + DriverItem(OdbcDriverFor("Oracle")) + ";DBQ=" + OdbcValue(alias) +
             ";UID=" + OdbcValue(LoginSetting(epr, false)) + ";PWD=" + OdbcValue(LoginSetting(epr, true));
    }
    case eprInfodoc:
    case eprPlenario:
      return EnsurePlenario().ConnectionString();
    case eprPROMED: {
      // No folder means no text, without a log line.
      if (Path[eprPROMED].empty()) return {};
      const std::string folder = IncludeTrailingPathDelimiter(Path[eprPROMED]);
      const std::string found = FindInFolder(folder, "PROMED.MDB");
      const std::string driver = OdbcDriverFor("Access");
      if (driver.empty() || !BackendAvailable("odbc"))
        return NotReachable(epr, "no ODBC driver for Access databases is registered");
      // PROMED.MDB found in the folder is used as found, else the default name there is used.
      return "odbc://DRIVER=" + DriverItem(driver) + ";DBQ=" + OdbcValue(found.empty() ? folder + "PROMED.MDB" : found);
    }
    case eprTindra: {
      // The registered OLE DB text is converted; failure logs and returns empty, as does a missing
      // value without logging.
      const std::string text = registry_.ReadString(HKEY_CURRENT_USER, "Software\\Kavelo\\Pindrova", "ConnectionString");
      if (text.empty()) return {};
      const std::string tds = OdbcDriverFor("FreeTDS");
      const std::string converted = OleDbToConnectionText(text, tds.empty() ? "FreeTDS" : tds);
      return converted.empty() ? NotReachable(epr, "its registered connection text has no equivalent here") : converted;
    }
    case eprGanglion:
      return FirebirdText(epr, registry_.ReadString(HKEY_CURRENT_USER, "Software\\Aver & Lauritzen", "PDATA"));
    case eprCinSoft: {
      const std::string host = Setting(sources_.InstallIni, "CinSoft", "DbHost");
      // Host and login are each quoted; the rest of the text is fixed.
      return "odbc://DSN=CinSoft;HOST=" + OdbcValue(host) + ";PORT=2100;DB=Prod;UID=" +
             OdbcValue(LoginSetting(epr, false)) + ";PWD=" + OdbcValue(LoginSetting(epr, true));
    }
    default:
      return {};
  }
}

// One finder per process, built with the default sources on first call; Initialize must still be
// called before its questions.
TEPRFinder& EPRFinder() {
  static TEPRFinder finder;
  return finder;
}

}  // namespace orvex
