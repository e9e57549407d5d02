#pragma once
// The EPR finder: which EPR programs this workstation has, where their data
// lie, how to reach each one's database (connection text, user, password),
// and which EPR user name last worked. One instance lives as long as the
// program; the main window calls Initialize once and then asks EPRDefault.
//
// The EPRs run under Wine, so the Windows folder, the shortcuts and the
// registry the detection reads are those of the Wine prefix (see
// OrvexEPRSources.h); connection texts are SOCI texts. A data-link file
// "<EPR name>.UDL" beside the program (or in the EPR's data folder) holds the
// connection text of that EPR and wins over everything built here.
//
// Settings (installation ini unless noted):
//   [Brisel] Present, [Svea] Present      EPRs 11 and 12 (booleans)
//   [CinSoft] impexp                      CinSoft's exchange folder
//   [<EPR name>] DbUserName, DbPassword   database login of EPRs 2, 3, 7, 9, 14
//   [CinSoft] DbHost                      CinSoft's database host
//   [Wine] Prefix                         the Wine prefix (user, workstation or
//                                         installation ini; else $WINEPREFIX, else ~/.wine)
//   user ini [OrvexLogin.EPR], [OrvexLogin], [OrvexLogin.<EPR name>]  last users
// Passwords are never written to the log: MaskConnectionText is the one
// masking for every connection text that is logged.
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epr/ClassInfodocPlenario.h"
#include "epr/OrvexEPRNames.h"
#include "epr/OrvexEPRSources.h"
#include "general/IniFiles.h"

namespace orvex {

class EEPRFinder : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the finder reads from. DefaultEPRSources() gives the real ones; tests
// point every field at fixtures of their own.
struct TEPRSources {
  TIniFile* InstallIni = nullptr;       // not owned; missing means all defaults
  TIniFile* MachineIni = nullptr;       // not owned
  TIniFile* LocalPrivateIni = nullptr;  // not owned; the last users live here
  std::string ProgramFolder;            // with a trailing '/'
  std::string WinePrefix;               // the prefix folder; empty: DefaultWinePrefixFolder
  std::string WineUser;                 // the prefix's user folder name; empty: the log-on name
  std::string XdgDesktopFolder;         // where Wine puts desktop launchers; empty: ~/Desktop
  std::string XdgDataHome;              // where Wine puts start-menu launchers; empty: ~/.local/share
  // Filled on first use when not given.
  std::optional<std::vector<std::string>> OdbcDrivers;
  std::optional<std::vector<std::string>> SociBackends;
};

// The settings store's ini files, the program folder and the environment.
TEPRSources DefaultEPRSources();

class TEPRFinder {
 public:
  TEPRFinder();  // DefaultEPRSources()
  explicit TEPRFinder(TEPRSources sources);
  ~TEPRFinder();
  TEPRFinder(const TEPRFinder&) = delete;
  TEPRFinder& operator=(const TEPRFinder&) = delete;

  // The Windows folder of the Wine prefix, with a trailing '/'; empty when the prefix has none.
  std::string WindowsDir;
  bool Initialized = false;
  std::array<bool, kEPRCount> Present{};
  // The data folder (or file) per EPR, a path of this machine.
  std::array<std::string, kEPRCount> Path;
  std::array<std::unique_ptr<TIniFile>, kEPRCount> IniFiles;
  std::string CrossUdl;
  std::string KlinikUdl;
  int FoundCount = -1;
  EPRId LastFound = eprNone;
  std::unique_ptr<TInfodocPlenario> Plenario;

  // Detection. windowHandle is the window that owns any dialog while a
  // shortcut is resolved; shortcuts here resolve without one, so -1 and a
  // window behave alike. A second call raises "TEPRFinder.Initialize: Called twice".
  void Initialize(long windowHandle = -1);

  EPRId Guess();
  EPRId EPRDefault(std::string_view name);
  // The EPR code (an EPR name as SaveEPRUser stored it) of an EPR user;
  // empty when the user has none. EPRFromName tells whether it names a known EPR.
  std::string EPRCode(std::string_view userName);
  std::string EPRLastUser(EPRId epr);
  void SaveEPRUser(EPRId epr, std::string_view userName);

  bool EPRPresent(EPRId epr) const;
  std::string EPRPath(EPRId epr) const;
  // EEPRFinder "TEPRFinder.IniFile: File for %s is nil" when the EPR has none.
  TIniFile& IniFile(EPRId epr) const;
  std::string DemoDataPath() const;

  // 0 no provider, 1 a provider layer the EPR's tables can be read through,
  // 2 a server database reached through ODBC.
  std::uint8_t AdoSupport(EPRId epr);
  // The SOCI text for the EPR's database; empty (with a log line saying why)
  // when this machine cannot reach it. EPR 3 without forAdo gives the Oracle
  // server name the direct or client connection is made to.
  std::string ConnectionString(EPRId epr, bool forAdo);
  std::string DbUserName(EPRId epr);
  std::string DbPassword(EPRId epr);

  // Whether this machine stands in for a Windows provider registration:
  // "MSDASQL.1" (the ODBC bridge), "VFPOLEDB.1" (FoxPro tables through
  // ODBC), "MSDAORA.1" (Oracle through ODBC).
  bool ProviderRegistered(std::string_view provider);
  // The registered ODBC driver for a kind of database ("FoxPro", "Oracle",
  // "Access", "FreeTDS"); empty when there is none.
  std::string OdbcDriverFor(std::string_view kind);

  const TWinePrefix& WinePrefix() const { return prefix_; }
  const TEPRRegistry& Registry() const { return registry_; }
  // The folders the shortcut scan looks in, in order.
  std::vector<std::string> ShortcutFolders() const;

 private:
  struct TShortcutFolder {
    std::string Folder;
    bool Recursive = false;  // start menus keep their shortcuts in subfolders
  };

  void RequireInitialized(std::string_view operation) const;
  std::string Setting(TIniFile* ini, std::string_view section, std::string_view key) const;
  std::string WindowsFile(std::string_view name) const;
  std::string LocalPath(std::string_view windowsPath, std::string_view operation) const;
  std::string WineShellFolder(TRegRoot root, std::string_view value) const;

  void CheckVision();
  void CheckWinMed();
  void CheckInfodoc();
  void CheckJournalIII();
  void CheckSystemX();
  void CheckCross();
  void ScanShortcuts();
  void ScanFolder(const TShortcutFolder& folder, const std::string& path, int depth);
  void AnalyzeShortcut(const std::string& fileName);
  void LogEPRStatus();

  std::vector<TShortcutFolder> ShortcutFolderList() const;
  std::string XdgDesktopFolder() const;

  TInfodocPlenario& EnsurePlenario();
  std::string ConnectionText(EPRId epr, bool forAdo);
  std::string LoginSetting(EPRId epr, bool password);
  std::string DataLinkConnection(EPRId epr);
  std::string FoxProText(EPRId epr, std::string_view collation);
  std::string FirebirdText(EPRId epr, std::string_view database);
  std::string NotReachable(EPRId epr, std::string_view why);
  const std::vector<std::string>& Drivers();
  bool BackendAvailable(std::string_view backend);

  TEPRSources sources_;
  TWinePrefix prefix_;
  TEPRRegistry registry_;
  long windowHandle_ = -1;
  std::vector<std::string> scannedFolders_;
};

// The process-wide finder, created on first use.
TEPRFinder& EPRFinder();

}  // namespace orvex
