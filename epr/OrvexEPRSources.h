#pragma once
// Where the EPRs leave their traces on this machine. The EPRs run under Wine,
// so the Windows folder, the desktop and start-menu shortcuts and the registry
// they write are files of a Wine prefix; their databases are reached through
// SOCI backends (ODBC through unixODBC, Firebird, SQLite). Everything here
// only reads, and every reader of a file format is bounds-checked: these
// files come from other programs.
//
// Connection texts have SOCI's form "backend://parameters":
//   sqlite3://db=/p/x.db
//   odbc://DRIVER={FreeTDS};SERVER=host;DATABASE=db;UID=u;PWD=p
//   firebird://service=host:/p/x.fdb user=u password=p charset=UTF8
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqRegistry.h"

namespace orvex {

// ---------------------------------------------------------------------------
// Connection texts

// The text with the value of every password item ("PWD=", "Password=",
// "password=", any letter case, also "... Password=" keys of OLE DB texts)
// replaced by "***". The one masking every connection text passes through
// before it reaches the log.
std::string MaskConnectionText(std::string_view text);

// An ODBC attribute value, braced when it holds a character that would end or
// confuse it (";", "{", "}", "=", surrounding blanks).
std::string OdbcValue(std::string_view value);
// A value of a blank-separated SOCI text (firebird, sqlite3), quoted when it
// holds blanks. False when it cannot be written at all (both quote kinds and a blank).
bool SociValue(std::string_view value, std::string& out);

// The scheme of a SOCI text ("odbc" of "odbc://..."), empty when it has none.
std::string ConnectionBackend(std::string_view text);

// The ODBC text for a SQL Server database through FreeTDS; results come as UTF-8.
std::string SqlServerOdbcText(std::string_view driver, std::string_view server, std::string_view database,
                              std::string_view user, std::string_view password);

// An OLE DB connection text as Windows programs store it ("Provider=...;...")
// in its SOCI form where this machine has an equivalent: the SQL Server
// providers through FreeTDS, the ODBC bridge (MSDASQL) through the same
// data source name. `tdsDriver` names the FreeTDS driver. Texts that already
// have a scheme come back unchanged; anything else gives the empty text.
std::string OleDbToConnectionText(std::string_view oledb, std::string_view tdsDriver);

// The items of a ";"-separated text (OLE DB or ODBC) as name/value pairs;
// names trimmed, braced and quoted values unwrapped.
std::vector<std::pair<std::string, std::string>> SplitConnectionItems(std::string_view text);

// The connection text of a data-link file: UTF-16LE with BOM as Windows writes
// it, or UTF-8; the first line that is not empty, not a comment (";") and not
// a section ("[oledb]"). False when the file cannot be read or holds none.
bool ReadDataLinkFile(const std::string& fileName, std::string& text);
// The same for the bytes of such a file.
std::string DataLinkText(std::string_view bytes);

// ---------------------------------------------------------------------------
// Files, as Windows programs name them

// The file or folder `name` inside `folder`, matched without regard to case
// when there is no exact match (files written by Windows programs have any
// case). Empty when there is none, or when `name` is not a plain file name.
std::string FindInFolder(const std::string& folder, std::string_view name);

// A Wine prefix: drive_c, the dosdevices drive links and the Windows folder.
class TWinePrefix {
 public:
  TWinePrefix() = default;
  explicit TWinePrefix(std::string folder);

  // With a trailing '/'; empty when no prefix is known.
  const std::string& Folder() const { return folder_; }
  // The prefix's Windows folder ("drive_c/windows/"), empty when it has none.
  std::string WindowsFolder() const;

  // A Windows path ("C:\Programfiler\X\x.exe", "c:/x") as a path of this
  // machine: the drive through dosdevices/<letter>: (or drive_c for C:),
  // each folder and file name found without regard to case. A path that is
  // already absolute here ("/srv/x") is taken as it stands. Empty for a path
  // that has no place here: a network path, a drive the prefix does not map,
  // a relative path, one with ".." or control characters.
  std::string ToLocalPath(std::string_view windowsPath) const;
  // The drive root of a letter with a trailing '/', empty when unmapped.
  std::string DriveRoot(char letter) const;

 private:
  std::string folder_;
};

// The prefix Wine uses: `configured` when set, else $WINEPREFIX, else ~/.wine.
std::string DefaultWinePrefixFolder(std::string_view configured);

// ---------------------------------------------------------------------------
// Shortcuts

// What a shortcut tells: the fields of a shell link (.lnk) or of a desktop
// entry (.desktop) that Wine writes for one.
struct TShellLink {
  std::string Target;       // as written in the link (a Windows path for .lnk)
  std::string Description;
  std::string WorkingDir;   // as written in the link
  std::string Arguments;
  std::string IconLocation;
  int IconIndex = 0;
  std::uint16_t HotKey = 0;
  std::uint32_t ShowCommand = 1;
  std::string RelativePath;
  bool UnixPaths = false;   // true for desktop entries: Target and WorkingDir are paths of this machine
};

// Reads the binary shell-link format: header, optional item list (skipped),
// link info (local base path and common suffix), the string data (name,
// relative path, working folder, arguments, icon) and the environment block
// as a last source of the target. Every offset and size is checked against
// the data; false for anything that is not a well-formed link.
bool ParseShellLink(std::string_view bytes, TShellLink& link);

// Reads a desktop entry: Name, Path, Exec (the program, or the .lnk Wine's
// start.exe /Unix opens), Icon. False when it is no [Desktop Entry].
bool ParseDesktopEntry(std::string_view text, TShellLink& link);
// True when the desktop entry runs its program through Wine.
bool IsWineDesktopEntry(std::string_view text);

// ---------------------------------------------------------------------------
// Registry

// One of Wine's registry files (system.reg, user.reg): keys and their string
// values (REG_SZ and REG_EXPAND_SZ, unexpanded); other value types are
// skipped. Key paths and value names are matched without regard to case.
class TWineRegistryFile {
 public:
  bool LoadFromFile(const std::string& fileName);
  void Parse(std::string_view text);

  bool KeyExists(std::string_view key) const;
  // False when the key or the value is missing.
  bool ReadString(std::string_view key, std::string_view name, std::string& value) const;
  std::size_t KeyCount() const { return keys_.size(); }

 private:
  static std::string KeyOf(std::string_view path);
  // Upper-cased key path -> (upper-cased value name -> value).
  std::map<std::string, std::map<std::string, std::string>> keys_;
  std::map<std::string, bool> parents_;  // every key path that has keys below it
};

// The registry as the EPRs see it: our own ini-backed registry first, then
// the Wine prefix's user.reg (HKEY_CURRENT_USER) and system.reg
// (HKEY_LOCAL_MACHINE, also under Wow6432Node as a 32-bit program sees it).
// Read access only. Copies share the loaded Wine files.
class TEPRRegistry {
 public:
  TEPRRegistry() = default;
  explicit TEPRRegistry(std::string winePrefixFolder);

  bool KeyExists(TRegRoot root, std::string_view key) const;
  // Empty when missing.
  std::string ReadString(TRegRoot root, std::string_view key, std::string_view name) const;
  bool ReadString(TRegRoot root, std::string_view key, std::string_view name, std::string& value) const;

  const TWineRegistryFile* WineFile(TRegRoot root) const;

 private:
  struct TCache;
  std::string prefix_;
  std::shared_ptr<TCache> cache_;
};

// ---------------------------------------------------------------------------
// Database drivers

// The ODBC drivers unixODBC has registered: the sections of the system
// odbcinst.ini ($ODBCSYSINI/$ODBCINSTINI, else /etc/odbcinst.ini) and of the
// user's ~/.odbcinst.ini.
std::vector<std::string> OdbcDriverNames();
// The driver names of an odbcinst.ini text.
std::vector<std::string> OdbcDriverSections(std::string_view text);
// The first driver whose name matches one of the wildcards; empty when none.
std::string FindOdbcDriver(const std::vector<std::string>& drivers, const std::vector<std::string_view>& wildcards);
// Whether SOCI can load its backend of this name (sqlite3, odbc, firebird).
bool SociBackendAvailable(std::string_view backend);

}  // namespace orvex
