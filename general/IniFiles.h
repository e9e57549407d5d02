#pragma once
// Ini files as the settings of every level are kept: [sections] of name=value
// lines, names compared without regard to case, each write straight to the
// file, reads always seeing what another process wrote last.
#include <cstdint>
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

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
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
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);

  // True when a write would reach the file (it, or its folder, is writable).
  bool Writable() const;

 private:
  const std::vector<std::string>& Load() const;
  void Save(const std::vector<std::string>& lines);

  std::string fileName_;
  // Lines of the file cached against the file's identity; any change re-reads.
  mutable std::vector<std::string> cache_;
  mutable std::int64_t cacheStamp_ = -1;
  mutable std::int64_t cacheSize_ = -1;
  mutable std::uint64_t cacheInode_ = 0;
};

}  // namespace orvex
