#pragma once
// Ini files as the settings of every level are kept: [sections] of name=value
// lines, names compared without regard to case, each write straight to the
// file, reads always seeing what another process wrote last.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);
  virtual ~TIniFile() = default;

  const std::string& FileName() const { return fileName_; }

  // Surrounding blanks and one pair of matching quotes are taken off the value.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  // A line break in the value becomes a blank, so a value can never add lines
  // of its own. Names that cannot be stored as given raise EIniFileException.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  // Integer texts as the platform reads them ("42", "$2A", "0x2A"); otherwise def.
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Written 1/0; read as an integer, true when not 0.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Float texts in the locale's form ("1,5"; "1.5" is read too); unreadable texts give def.
  double ReadFloat(std::string_view section, std::string_view ident, double def) const;
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // the names
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSectionValues(std::string_view section) const;  // name=value lines
  // Adds an empty [section] when there is none (the registry's new keys).
  void AddSection(std::string_view section);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);

  // True when a write would reach the file (it, or for a new file its folder, is writable).
  bool Writable() const;

 private:
  using TLines = std::vector<std::string>;
  const TLines& Load() const;
  // Read, change and write back under one exclusive lock, so writers in other
  // processes never lose each other's keys. `change` returns false for no change.
  void Modify(const std::function<bool(TLines&)>& change);

  std::string fileName_;
  // Lines of the file, cached against the file's identity and time stamp.
  mutable TLines cache_;
  mutable bool cacheValid_ = false;
  mutable bool cacheBom_ = false;
  mutable std::int64_t cacheStamp_ = -1;
  mutable std::int64_t cacheSize_ = -1;
  mutable std::uint64_t cacheInode_ = 0;
  mutable std::uint64_t cacheDevice_ = 0;
  // Set when the time stamp was too fresh to tell a later write in the same
  // clock tick apart; the next read then reads the file again.
  mutable bool cacheRacy_ = true;
};

}  // namespace orvex
