#pragma once
// The registry of the program's Windows days, kept as one ini file per root:
// each [section] is a key path ("SOFTWARE\Kavelo\Orvex", backslashes, any
// letter case) and its name=value lines are the key's string values.
//
//   HKEY_CURRENT_USER   $ORVEX_USER_REGISTRY, else <XDG config home>/Kavelo/registry.ini
//   HKEY_LOCAL_MACHINE  $ORVEX_MACHINE_REGISTRY, else /etc/xdg/Kavelo/registry.ini
//
// A key exists when its section does or any key below it does. Nothing here
// logs: the log object reads the registry while it is being built.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TIniFile;

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TRegRoot : int { HKEY_CURRENT_USER = 1, HKEY_LOCAL_MACHINE = 2 };

// Access rights of a TRegistry.
enum TRegAccess : unsigned { KEY_READ = 1, KEY_WRITE = 2, KEY_ALL_ACCESS = KEY_READ | KEY_WRITE };

// The file that holds a root; empty when it cannot be found (no home folder).
std::string RegistryFileName(TRegRoot root);

class TRegistry {
 public:
  explicit TRegistry(unsigned access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Changing the root closes the open key.
  TRegRoot RootKey() const { return root_; }
  void SetRootKey(TRegRoot root);
  unsigned Access() const { return access_; }

  // Key paths starting with "\" are taken from the root, others from the open key.
  // OpenKey creates a missing key when canCreate and the access allows writing.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool HasCurrentKey() const { return open_; }
  const std::string& CurrentPath() const { return currentPath_; }

  bool KeyExists(std::string_view key) const;
  // The names of the keys directly below the open key.
  std::vector<std::string> GetKeyNames() const;
  // Deletes the key and every key below it; false when there was none.
  bool DeleteKey(std::string_view key);

  // Values of the open key; the empty name is the key's default value.
  bool ValueExists(std::string_view name) const;
  // Empty when the value (or the open key) is missing.
  std::string ReadString(std::string_view name) const;
  // ERegistryException "Failed to set data for '<name>'" without an open key,
  // without write access or when the file cannot be written.
  void WriteString(std::string_view name, std::string_view value);
  bool DeleteValue(std::string_view name);
  std::vector<std::string> GetValueNames() const;

 private:
  TIniFile* File() const;
  std::string Resolve(std::string_view key) const;
  // The section spelling the file uses for a key path, or empty.
  std::string SectionOf(const std::string& path) const;
  bool OpenPath(const std::string& path, bool create);

  unsigned access_;
  TRegRoot root_ = HKEY_CURRENT_USER;
  bool open_ = false;
  bool readOnlyOpen_ = false;
  std::string currentPath_;
  mutable std::string filePath_;
  mutable std::unique_ptr<TIniFile> file_;
};

}  // namespace orvex
