/*
 * Reads and writes ini files held as a vector of lines, with section and key names matched through
 * AnsiSameText. Reads go through Load, which caches the split lines and reuses them only while the
 * file's time stamp, size, inode and device are unchanged and the stamp is old enough to trust.
 * Writes go through Modify, which opens the file, takes an exclusive lock, reads the current text,
 * lets a callback edit the lines and writes them back in place before refreshing the cache. Lines
 * are written back with CRLF endings, and a leading UTF-8 byte order mark is kept when the file
 * had one.
 */
#include "general/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// When the file starts with this, it is stripped before splitting and written back ahead of the
// lines, so a rewrite keeps it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// File time stamps may advance only every few milliseconds (whole seconds on
// some network shares); a file changed this recently is read again each time.
constexpr std::int64_t kRacyNanoseconds = 3'000'000'000LL;

// Every byte up to and including the blank counts as white space, control characters too; bytes of
// 0x80 and above are kept because of the unsigned cast, so " a\t" gives "a".
std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The section name of a "[name]" line, or false.
bool SectionOf(std::string_view line, std::string_view& name) {
  std::string_view t = TrimView(line);
  // The header needs '[' first and a ']' somewhere after it; text after the ']' is ignored, so
  // "[A] ; note" names A, and "[]" names the empty section.
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimView(t.substr(1, close - 1));
  return true;
}

// Name and raw value of a "name=value" line, or false (comments, blanks, junk).
bool KeyOf(std::string_view line, std::string_view& name, std::string_view& value) {
  std::string_view t = TrimView(line);
  // Lines starting with ';' or '[' are never keys, even with a '='. The first '=' splits, so
  // "a=b=c" gives name a and value "b=c"; "=x" has no name and is refused.
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  name = TrimView(t.substr(0, eq));
  value = TrimView(t.substr(eq + 1));
  return !name.empty();
}

std::string Unquote(std::string_view v) {
  // Only one pair of the same quote comes off: "'x'" gives x, while "\"x'" and a lone quote stay
  // as they are.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// Index range [first line after header, end) of the first matching section; false when missing.
bool FindSection(const std::vector<std::string>& lines, std::string_view section, std::size_t& begin,
                 std::size_t& end) {
  // Only the first section with this name counts; the section runs up to the next header line or
  // the end of the file.
  section = TrimView(section);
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
             std::size_t& index, std::string_view& name, std::string_view& value) {
  // Only the first matching key in the range is found, so a later duplicate is invisible to reads.
  ident = TrimView(ident);
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view n, v;
    if (KeyOf(lines[i], n, v) && AnsiSameText(n, ident)) {
      index = i;
      name = n;
      value = v;
      return true;
    }
  }
  return false;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Section and key names that would read back as something else are refused.
void CheckNames(const std::string& fileName, std::string_view section, std::string_view ident) {
  // A ']' would end the header early and a line break would split it. A '=' in a name would move
  // the split, and a leading ';' or '[' would make the line read back as a comment or a header.
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw EIniFileException("Unable to write to " + fileName + " (invalid section name)");
  std::string_view id = TrimView(ident);
  if (id.empty() || HasLineBreak(id) || id.find('=') != std::string_view::npos || id.front() == ';' ||
      id.front() == '[')
    throw EIniFileException("Unable to write to " + fileName + " (invalid name)");
}

// CRLF, LF and a lone CR each end a line. A final break adds no empty line: "a\n\n" gives ["a",
// ""], and "a\r\nb" gives ["a", "b"].
void SplitLines(std::string_view bytes, std::vector<std::string>& lines, bool& bom) {
  lines.clear();
  std::string text = EnsureUtf8(bytes);
  bom = text.compare(0, kBom.size(), kBom) == 0;
  std::size_t i = bom ? kBom.size() : 0;
  while (i < text.size()) {
    std::size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = text.size();
    lines.emplace_back(text.substr(i, j - i));
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
}

// Reads from the current offset to the end of the file and retries reads cut short by a signal.
// Any other error returns false with errno still set for the caller's message.
bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Uses pwrite at absolute offsets from 0, so the position left by ReadAll does not matter. The
// truncation then cuts off any tail of a longer old text.
bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

std::int64_t StampOf(const struct stat& st) {
  // The modification time in nanoseconds: 5 s and 7 ns gives 5000000007.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// File time stamps come from the file system's wall clock, never from the
// program's clock (which tests pin), so they are compared against that.
bool RecentlyChanged(std::int64_t stamp) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  // A stamp from one second ago lies within the 3 s window, so that file is read again on every
  // Load.
  return stamp > now - kRacyNanoseconds;  // a stamp from the future counts as recent too
}

// Closes the descriptor when it goes out of scope, also when an exception leaves the function; a
// negative value from a failed open is never closed.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

const std::vector<std::string>& TIniFile::Load() const {
  struct stat st {};
  // A missing path or one that is not a regular file reads as no lines, so every Read gives its
  // default.
  if (::stat(fileName_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    cache_.clear();
    cacheValid_ = false;
    return cache_;
  }
  // Inode and device catch a file that was replaced by another one with the same time stamp and
  // size.
  if (cacheValid_ && !cacheRacy_ && StampOf(st) == cacheStamp_ && st.st_size == cacheSize_ &&
      st.st_ino == cacheInode_ && st.st_dev == cacheDevice_)
    return cache_;

  cache_.clear();
  cacheValid_ = false;
  // The fstat inside the lock checks again what was opened, since the path may have changed after
  // the stat above. The lock ends with the block, before the text is parsed.
  TFd fd(::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return cache_;
  std::string bytes;
  {
    const TFileLock lock(fd.get(), TFileLock::TMode::Shared);
    // Any failure here leaves cache_ empty and invalid, so the next call tries again.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd.get(), bytes)) return cache_;
  }
  SplitLines(bytes, cache_, cacheBom_);
  cacheValid_ = true;
  cacheStamp_ = StampOf(st);
  cacheSize_ = st.st_size;
  cacheInode_ = st.st_ino;
  cacheDevice_ = st.st_dev;
  cacheRacy_ = RecentlyChanged(cacheStamp_);
  return cache_;
}

void TIniFile::Modify(const std::function<bool(TLines&)>& change) {
  const std::string failure = "Unable to write to " + fileName_;
  // Written in place: the file keeps its owner, rights and links, which a
  // folder shared by many users depends on.
  TFd fd(::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  // O_CREAT makes an empty file when there is none, so writing the first key creates the file.
  if (fd.get() < 0) throw EIniFileException(failure + ": " + std::strerror(errno));
  const TFileLock lock(fd.get(), TFileLock::TMode::Exclusive);
  struct stat st {};
  std::string before;
  // These checks run under the exclusive lock, so the text read is the one the change applies to.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EIniFileException(failure + " (not a file)");
  if (!ReadAll(fd.get(), before)) throw EIniFileException(failure + ": " + std::strerror(errno));
  TLines lines;
  bool bom = false;
  SplitLines(before, lines, bom);
  // Invalidated before the callback runs, so a change that throws or returns false still makes the
  // next Load read the file.
  cacheValid_ = false;
  // Returning false leaves the file untouched; a file that O_CREAT just created stays empty.
  if (!change(lines)) return;

  // Every line, the last one too, ends in CRLF; no lines write only the byte order mark, or
  // nothing.
  std::string text(bom ? kBom : std::string_view());
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  if (!WriteAll(fd.get(), text)) {
    // errno is saved first because the restoring write below may overwrite it.
    const int err = errno;
    WriteAll(fd.get(), before);  // put back what was there, as far as the disk allows
    throw EIniFileException(failure + ": " + std::strerror(err));
  }
  if (::fstat(fd.get(), &st) == 0) {
    cache_ = std::move(lines);
    cacheBom_ = bom;
    cacheValid_ = true;
    cacheStamp_ = StampOf(st);
    cacheSize_ = st.st_size;
    cacheInode_ = st.st_ino;
    cacheDevice_ = st.st_dev;
    // The stamp was made just now, so it is marked racy and the next Load reads the file again.
    cacheRacy_ = true;
  }
}

bool TIniFile::Writable() const {
  // An existing file needs write permission. A new one needs write and search permission on its
  // folder, with "." standing in when the name has no folder.
  if (::access(fileName_.c_str(), F_OK) == 0) return ::access(fileName_.c_str(), W_OK) == 0;
  std::string dir = ExtractFilePath(fileName_);
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  const TLines& lines = Load();
  std::size_t b, e, k;
  std::string_view n, v;
  // A missing section or key returns a copy of def.
  if (FindSection(lines, section, b, e) && FindKey(lines, b, e, ident, k, n, v)) return Unquote(v);
  return std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckNames(fileName_, section, ident);
  std::string val(value);
  // "a\nb" is stored as "a b".
  for (char& c : val)
    if (c == '\r' || c == '\n') c = ' ';
  Modify([&](TLines& lines) {
    std::size_t b, e, k;
    std::string_view n, v;
    if (!FindSection(lines, section, b, e)) {
      // A new section goes at the end, after a blank line unless the file is empty or already ends
      // in one.
      if (!lines.empty() && !TrimView(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + std::string(TrimView(section)) + "]");
      lines.push_back(std::string(TrimView(ident)) + "=" + val);
    } else if (FindKey(lines, b, e, ident, k, n, v)) {
      // Any spacing around '=' and any quotes are dropped. The value is written unquoted, so a
      // value that starts and ends with the same quote reads back without them.
      lines[k] = std::string(n) + "=" + val;  // the name keeps its spelling
    } else {
      std::size_t at = e;
      while (at > b && TrimView(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(TrimView(ident)) + "=" + val);
    }
    return true;
  });
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  // A missing key gives empty text, which goes through the same parse; def comes back whenever
  // TryStrToInt fails.
  std::string s = ReadString(section, ident, "");
  int v;
  return TryStrToInt(s, v) ? v : def;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // "2" reads as true and "0" as false; text that is not an integer gives def.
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
  const TLines& lines = Load();
  std::size_t b, e;
  return FindSection(lines, section, b, e);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  const TLines& lines = Load();
  std::size_t b, e, k;
  std::string_view n, v;
  return FindSection(lines, section, b, e) && FindKey(lines, b, e, ident, k, n, v);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  // Names come in file order with duplicates kept; comment and junk lines are skipped.
  const TLines& lines = Load();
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
  // Every header is listed, a repeated section once for each time it appears.
  const TLines& lines = Load();
  std::vector<std::string> names;
  for (const auto& l : lines) {
    std::string_view name;
    if (SectionOf(l, name)) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  const TLines& lines = Load();
  std::vector<std::string> values;
  std::size_t b, e;
  if (!FindSection(lines, section, b, e)) return values;
  for (std::size_t i = b; i < e; ++i) {
    std::string_view name, v;
    // Values are unquoted, as ReadString returns them.
    if (KeyOf(lines[i], name, v)) values.push_back(std::string(name) + "=" + Unquote(v));
  }
  return values;
}

void TIniFile::AddSection(std::string_view section) {
  // Only the section name is checked, the same way CheckNames does; an existing section leaves the
  // file as it is.
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw EIniFileException("Unable to write to " + fileName_ + " (invalid section name)");
  Modify([&](TLines& lines) {
    std::size_t b, e;
    if (FindSection(lines, section, b, e)) return false;
    if (!lines.empty() && !TrimView(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(TrimView(section)) + "]");
    return true;
  });
}

void TIniFile::EraseSection(std::string_view section) {
  // A missing file is left missing instead of being created empty.
  if (::access(fileName_.c_str(), F_OK) != 0) return;
  Modify([&](TLines& lines) {
    std::size_t b, e;
    bool changed = false;
    // Each pass removes the first section with this name, from its header (b - 1) up to the next
    // header, so repeated sections all go.
    while (FindSection(lines, section, b, e)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b - 1), lines.begin() + static_cast<std::ptrdiff_t>(e));
      changed = true;
    }
    return changed;
  });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  // Only the first matching key goes; a duplicate later in the section then becomes the visible
  // one.
  if (::access(fileName_.c_str(), F_OK) != 0) return;
  Modify([&](TLines& lines) {
    std::size_t b, e, k;
    std::string_view n, v;
    if (!FindSection(lines, section, b, e) || !FindKey(lines, b, e, ident, k, n, v)) return false;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
  });
}

}  // namespace orvex
