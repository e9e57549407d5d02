#include "general/IniFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The section name of a "[name]" line, or false.
bool SectionOf(std::string_view line, std::string_view& name) {
  std::string_view t = TrimView(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimView(t.substr(1, close - 1));
  return true;
}

// Name and raw value of a "name=value" line, or false (comments, blanks, junk).
bool KeyOf(std::string_view line, std::string_view& name, std::string_view& value) {
  std::string_view t = TrimView(line);
  if (t.empty() || t.front() == ';') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  name = TrimView(t.substr(0, eq));
  value = TrimView(t.substr(eq + 1));
  return !name.empty();
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// Index range [first line after header, end) of the first matching section; false when missing.
bool FindSection(const std::vector<std::string>& lines, std::string_view section, std::size_t& begin,
                 std::size_t& end) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionOf(lines[i], name) && AnsiSameText(name, section)) {
      begin = i + 1;
      end = begin;
      std::string_view other;
      while (end < lines.size() && !SectionOf(lines[end], other)) ++end;
      return true;
    }
  }
  return false;
}

bool FindKey(const std::vector<std::string>& lines, std::size_t begin, std::size_t end, std::string_view ident,
             std::size_t& index, std::string_view& value) {
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view name, v;
    if (KeyOf(lines[i], name, v) && AnsiSameText(name, ident)) {
      index = i;
      value = v;
      return true;
    }
  }
  return false;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

const std::vector<std::string>& TIniFile::Load() const {
  struct stat st {};
  if (::stat(fileName_.c_str(), &st) != 0) {
    cache_.clear();
    cacheStamp_ = -1;
    return cache_;
  }
  std::int64_t stamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (stamp == cacheStamp_ && st.st_size == cacheSize_ && st.st_ino == cacheInode_) return cache_;
  std::string bytes;
  std::vector<std::string> lines;
  if (ReadFileBytes(fileName_, bytes)) {
    std::string text = EnsureUtf8(bytes);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = text.find_first_of("\r\n", i);
      if (j == std::string::npos) j = text.size();
      lines.emplace_back(text.substr(i, j - i));
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') ++j;
      i = j;
    }
  }
  cache_ = std::move(lines);
  cacheStamp_ = stamp;
  cacheSize_ = st.st_size;
  cacheInode_ = st.st_ino;
  return cache_;
}

void TIniFile::Save(const std::vector<std::string>& lines) {
  if (!Writable()) throw EIniFileException("Unable to write to " + fileName_);
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  // Written beside and renamed over, so a reader never sees half a file.
  std::string tmp = fileName_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EIniFileException("Unable to write to " + fileName_ + ": " + std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      throw EIniFileException("Unable to write to " + fileName_);
    }
  }
  if (std::rename(tmp.c_str(), fileName_.c_str()) != 0) {
    int err = errno;
    std::remove(tmp.c_str());
    throw EIniFileException("Unable to write to " + fileName_ + ": " + std::strerror(err));
  }
  cacheStamp_ = -1;
}

bool TIniFile::Writable() const {
  if (::access(fileName_.c_str(), F_OK) == 0) {
    if (::access(fileName_.c_str(), W_OK) != 0) return false;
  }
  std::string dir = ExtractFilePath(fileName_);
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  const std::vector<std::string>& lines = Load();
  std::size_t b, e, k;
  std::string_view v;
  if (FindSection(lines, section, b, e) && FindKey(lines, b, e, ident, k, v)) return Unquote(v);
  return std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  if (TrimView(ident).empty()) throw EIniFileException("Unable to write to " + fileName_ + " (no name)");
  std::vector<std::string> lines = Load();
  std::string line = std::string(TrimView(ident)) + "=" + std::string(value);
  // A value may not carry a line break into the file.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  std::size_t b, e, k;
  std::string_view v;
  if (!FindSection(lines, section, b, e)) {
    if (!lines.empty() && !TrimView(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
  } else if (FindKey(lines, b, e, ident, k, v)) {
    lines[k] = line;
  } else {
    std::size_t at = e;
    while (at > b && TrimView(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  Save(lines);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  std::string s = ReadString(section, ident, "");
  int v;
  return TryStrToInt(s, v) ? v : def;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) const {
  std::string s = ReadString(section, ident, "");
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

void TIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

bool TIniFile::SectionExists(std::string_view section) const {
  const std::vector<std::string>& lines = Load();
  std::size_t b, e;
  return FindSection(lines, section, b, e);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  const std::vector<std::string>& lines = Load();
  std::size_t b, e, k;
  std::string_view v;
  return FindSection(lines, section, b, e) && FindKey(lines, b, e, ident, k, v);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  const std::vector<std::string>& lines = Load();
  std::vector<std::string> names;
  std::size_t b, e;
  if (!FindSection(lines, section, b, e)) return names;
  for (std::size_t i = b; i < e; ++i) {
    std::string_view name, v;
    if (KeyOf(lines[i], name, v)) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSections() const {
  const std::vector<std::string>& lines = Load();
  std::vector<std::string> names;
  for (const auto& l : lines) {
    std::string_view name;
    if (SectionOf(l, name)) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  const std::vector<std::string>& lines = Load();
  std::vector<std::string> values;
  std::size_t b, e;
  if (!FindSection(lines, section, b, e)) return values;
  for (std::size_t i = b; i < e; ++i) {
    std::string_view name, v;
    if (KeyOf(lines[i], name, v)) values.push_back(std::string(name) + "=" + Unquote(v));
  }
  return values;
}

void TIniFile::EraseSection(std::string_view section) {
  std::vector<std::string> lines = Load();
  std::size_t b, e;
  bool changed = false;
  while (FindSection(lines, section, b, e)) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b - 1), lines.begin() + static_cast<std::ptrdiff_t>(e));
    changed = true;
  }
  if (changed) Save(lines);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  std::vector<std::string> lines = Load();
  std::size_t b, e, k;
  std::string_view v;
  if (FindSection(lines, section, b, e) && FindKey(lines, b, e, ident, k, v)) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
    Save(lines);
  }
}

}  // namespace orvex
