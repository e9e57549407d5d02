/*
 * Emulates a registry on ini files, one file per root. Key paths are normalized backslash paths
 * that are matched without case against section names, and a key exists when any section lies at
 * or below it. Each key argument is resolved against the open key or the root. File() opens the
 * root's file lazily. The open key is only a path plus a read-only flag, and value access goes
 * through SectionOf, which finds the spelling a section really has in the file.
 */
#include "general/HqRegistry.h"

#include "general/HqStrUtils.h"
#include "general/IniFiles.h"
#include "platform/SystemInfo.h"

namespace orvex {

namespace {

constexpr char kMachineRegistry[] = "/etc/xdg/Kavelo/registry.ini";
// An ini line needs a name; the key's default value goes by the name regedit shows for it.
constexpr char kDefaultValueName[] = "@";

// "\A\\B\" and "A\B" are the same key.
std::string NormalizeKey(std::string_view key) {
  // Example: "\A\\B\" splits into "", "A", "", "B" and "", and the empty parts are dropped, giving
  // "A\B". An all-backslash or empty key becomes "", which stands for the root.
  std::string out;
  for (const std::string& part : SplitString(key, '\\')) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back('\\');
    out += part;
  }
  return out;
}

// An ini line needs a name, so the empty name is stored under "@". GetValueNames maps it back to
// "".
std::string ValueName(std::string_view name) { return name.empty() ? kDefaultValueName : std::string(name); }

// True when `path` is `key` or lies below it (both normalized, compared without case).
bool AtOrBelow(const std::string& path, const std::string& key, bool& below) {
  // Sets `below` on every path: false when equal, true only for strict descendants. An empty key
  // is the root, so everything lies below it.
  const std::string p = AnsiUpperCase(path), k = AnsiUpperCase(key);
  if (p == k) {
    below = false;
    return true;
  }
  // The separator check keeps siblings apart: with key "A", the path "AB" has 'B' at index 1, not
  // '\', so it is not below.
  below = k.empty() || (p.size() > k.size() && p[k.size()] == '\\' && p.compare(0, k.size(), k) == 0);
  return below;
}

}  // namespace

std::string RegistryFileName(TRegRoot root) {
  if (root == HKEY_LOCAL_MACHINE) {
    // The environment variable, when set, overrides the built-in file for the machine root.
    std::string env = GetEnv("ORVEX_MACHINE_REGISTRY");
    return env.empty() ? std::string(kMachineRegistry) : env;
  }
  std::string env = GetEnv("ORVEX_USER_REGISTRY");
  if (!env.empty()) return env;
  std::string config = AppDataFolder();
  // Empty when there is no config folder; File() then yields null, which callers treat as a
  // missing key or a failed write.
  return config.empty() ? std::string() : config + "Kavelo/registry.ini";
}

TRegistry::TRegistry(unsigned access) : access_(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegRoot root) {
  CloseKey();
  root_ = root;
}

TIniFile* TRegistry::File() const {
  // Looked up on every use, so a changed environment is seen at once.
  std::string path = RegistryFileName(root_);
  // Reopens whenever the resolved path differs from the cached one; replacing the unique_ptr frees
  // the previous TIniFile.
  if (path != filePath_ || !file_) {
    filePath_ = path;
    file_ = path.empty() ? nullptr : std::make_unique<TIniFile>(path);
  }
  return file_.get();
}

std::string TRegistry::Resolve(std::string_view key) const {
  // Example: with "A" open, "B\C" resolves to "A\B\C", while "\B\C" resolves to "B\C".
  if ((!key.empty() && key.front() == '\\') || !open_) return NormalizeKey(key);
  return NormalizeKey(currentPath_ + "\\" + std::string(key));
}

std::string TRegistry::SectionOf(const std::string& path) const {
  TIniFile* file = File();
  if (!file) return {};
  for (const std::string& s : file->ReadSections())
    if (AnsiSameText(NormalizeKey(s), path)) return s;
  return {};
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = Resolve(key);
  // The root exists even when there is no file.
  if (path.empty()) return true;  // the root
  TIniFile* file = File();
  if (!file) return false;
  for (const std::string& s : file->ReadSections()) {
    bool below;
    if (AtOrBelow(NormalizeKey(s), path, below)) return true;
  }
  return false;
}

bool TRegistry::OpenPath(const std::string& path, bool create) {
  // The path is already resolved, so the leading "\" makes KeyExists take it from the root, not
  // from the open key.
  if (!KeyExists("\\" + path)) {
    // An existing key opens whatever the access is; only creating one needs KEY_WRITE.
    if (!create || !(access_ & KEY_WRITE)) return false;
    TIniFile* file = File();
    if (!file) return false;
    // The file's folder is created before the section is added. An ini error returns false and
    // leaves the previous open key as it was.
    ForceDirectories(ExtractFilePath(file->FileName()));
    try {
      file->AddSection(path);
    } catch (const EIniFileException&) {
      return false;
    }
  }
  open_ = true;
  currentPath_ = path;
  return true;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const std::string path = Resolve(key);
  if (!OpenPath(path, canCreate)) return false;
  readOnlyOpen_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  const std::string path = Resolve(key);
  if (!OpenPath(path, false)) return false;
  readOnlyOpen_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  readOnlyOpen_ = false;
  currentPath_.clear();
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  TIniFile* file = File();
  if (!file) return names;
  const std::string base = open_ ? currentPath_ : std::string();
  for (const std::string& s : file->ReadSections()) {
    const std::string path = NormalizeKey(s);
    bool below;
    // Skips sections that are not strictly below the open key, including the open key's own
    // section.
    if (!AtOrBelow(path, base, below) || !below) continue;
    // Example: with base "A", the section "A\B\C" gives rest "B\C" and child "B". A duplicate
    // child is compared without case, and the first spelling found is kept.
    std::string rest = path.substr(base.empty() ? 0 : base.size() + 1);
    std::string child = rest.substr(0, rest.find('\\'));
    bool seen = false;
    for (const std::string& n : names) seen = seen || AnsiSameText(n, child);
    if (!seen) names.push_back(child);
  }
  return names;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string path = Resolve(key);
  TIniFile* file = File();
  // The root itself cannot be deleted.
  if (path.empty() || !file || !(access_ & KEY_WRITE)) return false;
  bool deleted = false;
  for (const std::string& s : file->ReadSections()) {
    bool below;
    // Erases every section at or below the key, and stops with false at the first ini error.
    if (!AtOrBelow(NormalizeKey(s), path, below)) continue;
    try {
      file->EraseSection(s);
      deleted = true;
    } catch (const EIniFileException&) {
      return false;
    }
  }
  if (deleted && open_) {
    bool below;
    // Closes the open key when it lay inside the deleted subtree.
    if (AtOrBelow(currentPath_, path, below)) CloseKey();
  }
  return deleted;
}

bool TRegistry::ValueExists(std::string_view name) const {
  if (!open_) return false;
  std::string section = SectionOf(currentPath_);
  // SectionOf is non-empty only when File() returned a file, so the second File() call is not null
  // here.
  return !section.empty() && File()->ValueExists(section, ValueName(name));
}

std::string TRegistry::ReadString(std::string_view name) const {
  if (!open_) return {};
  std::string section = SectionOf(currentPath_);
  return section.empty() ? std::string() : File()->ReadString(section, ValueName(name), "");
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  const std::string failure = "Failed to set data for '" + std::string(name) + "'";
  TIniFile* file = File();
  if (!open_ || readOnlyOpen_ || !(access_ & KEY_WRITE) || !file) throw ERegistryException(failure);
  std::string section = SectionOf(currentPath_);
  // A key that exists only through keys below it gets a new section named by its normalized path.
  if (section.empty()) section = currentPath_;  // the key so far only exists through keys below it
  ForceDirectories(ExtractFilePath(file->FileName()));
  try {
    // Quoted, so blanks and quotes at either end come back as they went in.
    file->WriteString(section, ValueName(name), "\"" + std::string(value) + "\"");
  } catch (const EIniFileException& e) {
    throw ERegistryException(failure + " (" + e.what() + ")");
  }
}

bool TRegistry::DeleteValue(std::string_view name) {
  // Checking the value first makes a missing value return false without an ini call.
  if (!open_ || readOnlyOpen_ || !(access_ & KEY_WRITE) || !ValueExists(name)) return false;
  try {
    File()->DeleteKey(SectionOf(currentPath_), ValueName(name));
  } catch (const EIniFileException&) {
    return false;
  }
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!open_) return names;
  std::string section = SectionOf(currentPath_);
  if (section.empty()) return names;
  // Maps the stored "@" back to the empty default-value name.
  for (std::string& n : File()->ReadSection(section)) names.push_back(n == kDefaultValueName ? std::string() : n);
  return names;
}

}  // namespace orvex
