/*
 * Turns EPR database connection texts (OLE DB, ODBC, data-link files) into SOCI texts and masks
 * their passwords for logging. It also maps Windows paths onto a Wine prefix's folders, parses
 * shortcut files and desktop launchers, reads Wine's text registry files, and lists ODBC drivers
 * and SOCI backends. The functions share no state except TEPRRegistry's cache, which holds
 * user.reg and system.reg for every copy of one registry object. Registry lookups ask the
 * TRegistry object first, then Wine's files, and for HKEY_LOCAL_MACHINE Software keys also the
 * Wow6432Node view.
 */
#include "epr/OrvexEPRSources.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "platform/TextEncoding.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The lines of a text (CR LF, LF or CR), trimmed, empty ones left out.
std::vector<std::string> TrimmedLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(i, end - i));
    // Steps over one break character only; for CR LF the LF then gives an empty line, which the
    // empty test drops.
    i = end + 1;
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

bool StartsCI(std::string_view s, std::size_t at, std::string_view word) {
  // The first test keeps the subtraction from wrapping when at lies past the end; the second keeps
  // the whole word inside the text.
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

bool HasControlCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// UTF-16 code units (already combined from bytes) to UTF-8; lone surrogates
// become U+FFFD.
void AppendUtf16(std::string& out, const std::vector<std::uint16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // A high surrogate combines only when a low one follows. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2);
  // The loop needs both bytes of a unit, so an odd trailing byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<std::uint16_t>(bigEndian ? (a << 8) | b : a | (b << 8)));
  }
  std::string out;
  AppendUtf16(out, units);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection texts

std::string ConnectionBackend(std::string_view text) {
  const std::size_t p = text.find("://");
  if (p == std::string_view::npos || p == 0) return {};
  for (std::size_t i = 0; i < p; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '_') return {};
  }
  return LowerCase(text.substr(0, p));
}

std::string MaskConnectionText(std::string_view text) {
  const std::string backend = ConnectionBackend(text);
  // SOCI's own backends separate their items by blanks; ODBC and OLE DB texts by ";".
  const bool blankSeparated = !backend.empty() && backend != "odbc";
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // A key counts only at the start or after one of these characters, so "userpwd=x" passes
    // through unmasked while ";PWD=x" and " password=x" are masked.
    const bool boundary = i == 0 || std::string_view(";\"'{ \t:/").find(text[i - 1]) != std::string_view::npos;
    std::size_t keyLength = 0;
    if (boundary) {
      if (StartsCI(text, i, "password")) keyLength = 8;
      else if (StartsCI(text, i, "pwd")) keyLength = 3;
    }
    if (keyLength != 0) {
      std::size_t j = i + keyLength;
      while (j < n && IsBlank(text[j])) ++j;
      // Without an '=' after the key and optional blanks, the key's first character is copied and
      // the scan goes on as ordinary text.
      if (j < n && text[j] == '=') {
        std::size_t k = j + 1;
        while (k < n && IsBlank(text[k])) ++k;
        // Keeps the key, the blanks, the '=' and the blanks after it, so only the value itself is
        // replaced.
        out.append(text.substr(i, k - i));
        // Braced value as ODBC writes it: "}}" stands for a brace inside the value. An unclosed
        // brace masks everything to the end of the text.
        if (k < n && text[k] == '{') {
          ++k;
          while (k < n) {
            if (text[k] == '}') {
              if (k + 1 < n && text[k + 1] == '}') {
                k += 2;
                continue;
              }
              ++k;
              break;
            }
            ++k;
          }
        } else if (k < n && (text[k] == '"' || text[k] == '\'')) {
          const char quote = text[k++];
          while (k < n && text[k] != quote) ++k;
          if (k < n) ++k;
        } else {
          while (k < n && text[k] != ';' && text[k] != '"' &&
                 !(blankSeparated && std::isspace(static_cast<unsigned char>(text[k]))))
            ++k;
        }
        // The same three asterisks replace every value, so the log does not show how long a
        // password was.
        out += "***";
        i = k;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string OdbcValue(std::string_view value) {
  // A value needs no braces when it has no ';', '{' or '}' and neither starts nor ends with a
  // blank; an empty value stays empty.
  const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                     (value.empty() || (!IsBlank(value.front()) && !IsBlank(value.back())));
  if (plain) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    // Inside braces a '}' is written twice, so "a;b}" becomes "{a;b}}}" and SplitConnectionItems
    // reads it back as "a;b}".
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

namespace {
std::string Braced(std::string_view value) {
  std::string out = OdbcValue(value);
  // Always braced, even when OdbcValue left it bare: "FreeTDS" gives "{FreeTDS}" and an empty name
  // gives "{}".
  return !out.empty() && out.front() == '{' ? out : "{" + out + "}";
}
}  // namespace

// Returns false, leaving out unchanged, only when the value holds both quote kinds. An empty value
// is quoted as "\"\"", and "my db" as "\"my db\"".
bool SociValue(std::string_view value, std::string& out) {
  const bool needsQuotes = value.empty() || std::any_of(value.begin(), value.end(), [](char c) {
                             return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'';
                           });
  if (!needsQuotes) {
    out.assign(value);
    return true;
  }
  if (value.find('"') == std::string_view::npos) {
    out = "\"" + std::string(value) + "\"";
    return true;
  }
  if (value.find('\'') == std::string_view::npos) {
    out = "'" + std::string(value) + "'";
    return true;
  }
  return false;
}

std::string SqlServerOdbcText(std::string_view driver, std::string_view server, std::string_view database,
                              std::string_view user, std::string_view password) {
  // OLE DB writes "tcp:host,port"; FreeTDS takes the port as an item of its own.
  std::string host = Trim(server);
  // "tcp:db1,1433" becomes SERVER=db1 and PORT=1433; a server without a comma gets no PORT item.
  if (StartsText("tcp:", host)) host.erase(0, 4);
  std::string port;
  if (const std::size_t comma = host.find(','); comma != std::string::npos) {
    port = Trim(host.substr(comma + 1));
    host = Trim(host.substr(0, comma));
  }
  // Every item passes through OdbcValue, so a password holding ';' arrives braced instead of
  // splitting the text.
  std::string text = "odbc://DRIVER=" + Braced(driver) + ";SERVER=" + OdbcValue(host);
  if (!port.empty()) text += ";PORT=" + OdbcValue(port);
  text += ";DATABASE=" + OdbcValue(database) + ";UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password) +
          ";ClientCharset=UTF-8";
  return text;
}

// Names are trimmed and an item without a name is dropped. "A=1; B = {x;y}}z} ;C" gives (A, 1),
// (B, x;y}z) and (C, empty).
std::vector<std::pair<std::string, std::string>> SplitConnectionItems(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t eq = text.find_first_of("=;", i);
    // A name with no '=' before the next ';' becomes an item with an empty value.
    if (eq == std::string_view::npos || text[eq] == ';') {
      // An item without a value.
      const std::size_t end = eq == std::string_view::npos ? n : eq;
      std::string name = Trim(text.substr(i, end - i));
      if (!name.empty()) items.emplace_back(std::move(name), std::string());
      i = end + 1;
      continue;
    }
    std::string name = Trim(text.substr(i, eq - i));
    std::size_t k = eq + 1;
    while (k < n && IsBlank(text[k])) ++k;
    std::string value;
    if (k < n && (text[k] == '{' || text[k] == '"' || text[k] == '\'')) {
      // Braced or quoted: the closing character written twice stands for itself.
      const char close = text[k] == '{' ? '}' : text[k];
      ++k;
      while (k < n) {
        if (text[k] == close) {
          if (k + 1 < n && text[k + 1] == close) {
            value.push_back(close);
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        value.push_back(text[k++]);
      }
      while (k < n && text[k] != ';') ++k;
    } else {
      // std::min turns a missing ';' (npos) into the end of the text.
      const std::size_t end = std::min(n, text.find(';', k));
      value = Trim(text.substr(k, end - k));
      k = end;
    }
    if (!name.empty()) items.emplace_back(std::move(name), std::move(value));
    i = k + 1;
  }
  return items;
}

namespace {
const std::string* ItemValue(const std::vector<std::pair<std::string, std::string>>& items,
                             std::initializer_list<std::string_view> names) {
  // Names are tried in the order given, so "User ID" wins over "UID" wherever each stands in the
  // text; the first item with that name is taken.
  for (std::string_view name : names)
    for (const auto& item : items)
      if (SameText(item.first, name)) return &item.second;
  return nullptr;
}

std::string ItemText(const std::vector<std::pair<std::string, std::string>>& items,
                     std::initializer_list<std::string_view> names) {
  const std::string* v = ItemValue(items, names);
  return v ? *v : std::string();
}
}  // namespace

std::string OleDbToConnectionText(std::string_view oledb, std::string_view tdsDriver) {
  const std::string text = Trim(oledb);
  // A text that already names a SOCI backend passes through, trimmed.
  if (!ConnectionBackend(text).empty()) return text;
  const auto items = SplitConnectionItems(text);
  const std::string provider = ItemText(items, {"Provider"});
  if (StartsText("SQLOLEDB", provider) || StartsText("SQLNCLI", provider) || StartsText("MSOLEDBSQL", provider)) {
    const std::string user = ItemText(items, {"User ID", "UID"});
    // Windows log-ins have no counterpart here; such a text needs a user of the database.
    if (user.empty()) return {};
    return SqlServerOdbcText(tdsDriver, ItemText(items, {"Data Source", "Server", "Address"}),
                             ItemText(items, {"Initial Catalog", "Database"}), user,
                             ItemText(items, {"Password", "PWD"}));
  }
  if (StartsText("MSDASQL", provider)) {
    const std::string extended = ItemText(items, {"Extended Properties"});
    // Extended Properties already hold a full ODBC text, so it is used whole.
    if (!extended.empty()) return "odbc://" + extended;
    const std::string dsn = ItemText(items, {"Data Source", "DSN"});
    if (dsn.empty()) return {};
    std::string out = "odbc://DSN=" + OdbcValue(dsn);
    for (const auto& [name, value] : items) {
      if (SameText(name, "Provider") || SameText(name, "Data Source") || SameText(name, "DSN") ||
          SameText(name, "Persist Security Info"))
        continue;
      std::string key = name;
      if (SameText(name, "User ID")) key = "UID";
      if (SameText(name, "Password")) key = "PWD";
      out += ";" + key + "=" + OdbcValue(value);
    }
    return out;
  }
  // Any other provider has no counterpart here and gives empty.
  return {};
}

std::string DataLinkText(std::string_view bytes) {
  std::string text;
  // A byte-order mark chooses the decoding: UTF-16 little or big endian, or UTF-8 with the mark
  // removed. Without a mark the bytes go through EnsureUtf8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    text = Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
           static_cast<unsigned char>(bytes[1]) == 0xFF)
    text = Utf16ToUtf8(bytes.substr(2), true);
  else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    text = EnsureUtf8(bytes.substr(3));
  else
    text = EnsureUtf8(bytes);
  // Lines opening with ';' or '[' are skipped as comments and section headers, so the first other
  // line is the connection text; empty when there is none.
  for (std::string& line : TrimmedLines(text))
    if (line.front() != ';' && line.front() != '[') return std::move(line);
  return {};
}

bool ReadDataLinkFile(const std::string& fileName, std::string& text) {
  // A data-link file is one line; anything large is not one.
  constexpr std::uintmax_t kMaxSize = 64 * 1024;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(fileName, ec);
  // A size that cannot be read, or one over 64 KiB, rejects the file before any byte is read.
  if (ec || size > kMaxSize) return false;
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) return false;
  text = DataLinkText(bytes);
  return !text.empty();
}

// ---------------------------------------------------------------------------
// Files

std::string FindInFolder(const std::string& folder, std::string_view name) {
  // Returns empty for an empty folder or a name IsSafeFileName refuses.
  if (folder.empty() || !IsSafeFileName(name)) return {};
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  std::error_code ec;
  const std::string exact = dir + std::string(name);
  // The exact spelling is tried first. The folder scan then matches the name ignoring case and
  // returns the spelling found on disk, as Windows names ignore case while the files here may not.
  if (fs::exists(exact, ec)) return exact;
  fs::directory_iterator it(dir, ec), end;
  // An error while reading the folder ends the scan with an empty result.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string found = it->path().filename().string();
    if (AnsiSameText(found, name)) return dir + found;
  }
  return {};
}

TWinePrefix::TWinePrefix(std::string folder) : folder_(folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder)) {}

std::string TWinePrefix::DriveRoot(char letter) const {
  if (folder_.empty() || !std::isalpha(static_cast<unsigned char>(letter))) return {};
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::error_code ec;
  const std::string link = folder_ + "dosdevices/" + lower + ":";
  // The dosdevices link is followed to its real folder; if that fails, the link path itself is
  // used.
  if (fs::exists(link, ec)) {
    const fs::path real = fs::canonical(link, ec);
    return IncludeTrailingPathDelimiter(ec ? link : real.string());
  }
  // Only drive C falls back to drive_c, for prefixes without a dosdevices entry.
  if (lower == 'c') {
    const std::string driveC = folder_ + "drive_c";
    if (fs::is_directory(driveC, ec)) return driveC + "/";
  }
  return {};
}

std::string TWinePrefix::WindowsFolder() const {
  const std::string root = DriveRoot('c');
  if (root.empty()) return {};
  const std::string windows = FindInFolder(root, "windows");
  std::error_code ec;
  // Empty when drive C has no folder named "windows" in any case.
  return !windows.empty() && fs::is_directory(windows, ec) ? windows + "/" : std::string();
}

namespace {
// The components of a path, split at both separators; false for "..".
bool PathComponents(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    // A ".." part refuses the whole path, so no step above a folder is ever taken. Empty and "."
    // parts are dropped.
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    i = end + 1;
  }
  return true;
}
}  // namespace

std::string TWinePrefix::ToLocalPath(std::string_view windowsPath) const {
  const std::string path = Trim(windowsPath);
  if (path.empty() || HasControlCharacter(path)) return {};
  const bool trailing = path.back() == '\\' || path.back() == '/';
  std::vector<std::string> parts;
  // A path with one leading '/' is already local and comes back unchanged. A path opening with
  // "//" falls through and fails the drive-letter test.
  if (path.front() == '/' && !(path.size() > 1 && path[1] == '/')) {
    if (!PathComponents(path, parts)) return {};
    return path;
  }
  // Only "X:" forms pass, where X is a letter; anything else gives empty.
  if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return {};
  if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return {};  // "C:x" depends on a current folder
  std::string current = DriveRoot(path[0]);
  if (current.empty()) return {};
  if (!PathComponents(std::string_view(path).substr(2), parts)) return {};
  bool resolving = true;
  // Each part is looked up ignoring case until one is missing. From then on the rest is joined as
  // written, so a file not yet created still maps: "C:\Data\new.txt" gives drive C's "data"
  // folder, as spelled on disk, plus "new.txt".
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string next;
    if (resolving) next = FindInFolder(current, parts[i]);
    if (next.empty()) {
      resolving = false;
      next = current + parts[i];
    }
    current = i + 1 < parts.size() ? next + "/" : next;
  }
  // A trailing separator in the Windows path is kept. For a bare drive root, the root already ends
  // in '/'.
  if (trailing && !parts.empty()) current += "/";
  return current;
}

std::string DefaultWinePrefixFolder(std::string_view configured) {
  std::string prefix = Trim(configured);
  const std::string home = GetEnv("HOME");
  if (!prefix.empty()) {
    // A configured "~/x" is expanded when HOME is set; any other configured value is returned as
    // written.
    if (prefix.starts_with("~/") && !home.empty()) prefix = IncludeTrailingPathDelimiter(home) + prefix.substr(2);
    return prefix;
  }
  prefix = GetEnv("WINEPREFIX");
  if (!prefix.empty()) return prefix;
  // Empty only when nothing is configured and neither WINEPREFIX nor HOME is set.
  return home.empty() ? std::string() : IncludeTrailingPathDelimiter(home) + ".wine";
}

// ---------------------------------------------------------------------------
// Shell links

namespace {

// A shell link header is this many bytes, and its first four bytes hold that size.
constexpr std::uint32_t kLinkHeaderSize = 0x4C;
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// Bits of the header's link flags. Each one says whether a section is present, whether the strings
// are UTF-16, and whether to ignore the LinkInfo section.
enum : std::uint32_t {
  kHasIdList = 0x1,
  kHasLinkInfo = 0x2,
  kHasName = 0x4,
  kHasRelativePath = 0x8,
  kHasWorkingDir = 0x10,
  kHasArguments = 0x20,
  kHasIconLocation = 0x40,
  kIsUnicode = 0x80,
  kForceNoLinkInfo = 0x100,
};
// Signature of the extra-data block that holds the target path as written with environment
// variables.
constexpr std::uint32_t kEnvironmentBlock = 0xA0000001;

// Little-endian reads that fail instead of reading past the data.
bool U16(std::string_view d, std::size_t off, std::uint16_t& v) {
  // Written as size minus offset so that an offset near the top of the range cannot wrap around.
  if (off > d.size() || d.size() - off < 2) return false;
  v = static_cast<std::uint16_t>(static_cast<unsigned char>(d[off]) | (static_cast<unsigned char>(d[off + 1]) << 8));
  return true;
}

bool U32(std::string_view d, std::size_t off, std::uint32_t& v) {
  if (off > d.size() || d.size() - off < 4) return false;
  v = 0;
  // Builds the value from the highest byte down, so bytes 4C 00 00 00 give 0x4C.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[off + static_cast<std::size_t>(i)]);
  return true;
}

// A zero-ended single-byte (Windows-1252) text starting at off, inside d.
bool AnsiZ(std::string_view d, std::size_t off, std::string& out) {
  // False when no zero byte follows inside d, so an unended text is never read past the block.
  if (off >= d.size()) return false;
  const std::size_t end = d.find('\0', off);
  if (end == std::string_view::npos) return false;
  out = ToUtf8(d.substr(off, end - off), TCodePage::Windows1252);
  return true;
}

// A zero-ended UTF-16LE text starting at off, inside d.
bool WideZ(std::string_view d, std::size_t off, std::string& out) {
  if (off >= d.size()) return false;
  // The terminator is sought only at even distances from off, as UTF-16 code units are two bytes.
  for (std::size_t i = off; i + 1 < d.size(); i += 2)
    if (d[i] == '\0' && d[i + 1] == '\0') {
      out = Utf16ToUtf8(d.substr(off, i - off), false);
      return true;
    }
  return false;
}

// The local target of a LinkInfo structure; empty when it has none.
std::string LinkInfoTarget(std::string_view info) {
  std::uint32_t headerSize = 0, flags = 0, baseOffset = 0, suffixOffset = 0;
  // The four fields give the header size, the flags and the offsets of the base path and the
  // suffix, all counted from the start of the LinkInfo block.
  if (!U32(info, 4, headerSize) || !U32(info, 8, flags) || !U32(info, 0x10, baseOffset) ||
      !U32(info, 0x18, suffixOffset))
    return {};
  if (!(flags & 0x1)) return {};  // no volume and local base path: a network link
  std::string base, suffix;
  std::uint32_t baseWide = 0, suffixWide = 0;
  // The UTF-16 offsets exist only in a header of at least 0x24 bytes. A zero UTF-16 base offset,
  // or a failed UTF-16 read, falls back to the single-byte texts.
  bool wide = headerSize >= 0x24 && U32(info, 0x1C, baseWide) && U32(info, 0x20, suffixWide) && baseWide != 0;
  if (wide && WideZ(info, baseWide, base)) {
    if (suffixWide != 0) WideZ(info, suffixWide, suffix);
  } else if (AnsiZ(info, baseOffset, base)) {
    AnsiZ(info, suffixOffset, suffix);
  } else {
    return {};
  }
  // Base and suffix are joined with one backslash: "C:\EPR" and "prog.exe" give "C:\EPR\prog.exe".
  if (!suffix.empty() && !base.empty() && base.back() != '\\') base.push_back('\\');
  return base + suffix;
}

}  // namespace

bool ParseShellLink(std::string_view b, TShellLink& link) {
  link = TShellLink();
  std::uint32_t headerSize = 0, flags = 0, iconIndex = 0, show = 0;
  std::uint16_t hotKey = 0;
  // The size test guarantees the whole header, so the class-identifier compare and the field reads
  // below cannot run past the data.
  if (!U32(b, 0, headerSize) || headerSize != kLinkHeaderSize || b.size() < kLinkHeaderSize) return false;
  if (!std::equal(std::begin(kLinkClsid), std::end(kLinkClsid), b.begin() + 4,
                  [](unsigned char a, char c) { return a == static_cast<unsigned char>(c); }))
    return false;
  // These offsets lie inside the header already checked, so their results need no test.
  U32(b, 0x14, flags);
  U32(b, 0x38, iconIndex);
  U32(b, 0x3C, show);
  U16(b, 0x40, hotKey);
  link.IconIndex = static_cast<std::int32_t>(iconIndex);
  link.ShowCommand = show;
  link.HotKey = hotKey;

  std::size_t pos = kLinkHeaderSize;
  // The item list is only skipped; the target comes from LinkInfo or the environment block.
  if (flags & kHasIdList) {
    std::uint16_t size = 0;
    if (!U16(b, pos, size)) return false;
    pos += 2;
    // pos cannot pass the end here because the U16 read before it succeeded.
    if (b.size() - pos < size) return false;
    pos += size;
  }
  if (flags & kHasLinkInfo) {
    std::uint32_t size = 0;
    // At least 0x1C bytes are required, so LinkInfoTarget's reads up to offset 0x18 stay inside
    // the block.
    if (!U32(b, pos, size) || size < 0x1C || b.size() - pos < size) return false;
    // With ForceNoLinkInfo set the section is still skipped, but its target is not taken.
    if (!(flags & kForceNoLinkInfo)) link.Target = LinkInfoTarget(b.substr(pos, size));
    pos += size;
  }
  const bool unicode = flags & kIsUnicode;
  std::string* strings[] = {&link.Description, &link.RelativePath, &link.WorkingDir, &link.Arguments,
                            &link.IconLocation};
  const std::uint32_t stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  // The strings follow in this fixed order, each present only when its flag is set. Each count is
  // in characters, so Unicode links take twice as many bytes.
  for (int i = 0; i < 5; ++i) {
    if (!(flags & stringFlags[i])) continue;
    std::uint16_t count = 0;
    if (!U16(b, pos, count)) return false;
    pos += 2;
    const std::size_t bytes = static_cast<std::size_t>(count) * (unicode ? 2 : 1);
    if (b.size() - pos < bytes) return false;
    *strings[i] = unicode ? Utf16ToUtf8(b.substr(pos, bytes), false)
                          : ToUtf8(b.substr(pos, bytes), TCodePage::Windows1252);
    pos += bytes;
  }
  // Extra data blocks; a damaged tail keeps what was read so far.
  std::string environmentTarget;
  while (true) {
    std::uint32_t size = 0, signature = 0;
    // A size under 8, or one running past the data, ends the loop; the terminal block of size zero
    // ends it the same way.
    if (!U32(b, pos, size) || size < 8 || b.size() - pos < size) break;
    U32(b, pos + 4, signature);
    // The block is 8 header bytes, a 260-byte single-byte target and a 520-byte UTF-16 target,
    // 0x314 in all. The UTF-16 target is preferred when it is non-empty.
    if (signature == kEnvironmentBlock && size >= 0x314) {
      std::string_view block = b.substr(pos, size);
      std::string wide;
      if (WideZ(block.substr(0, 0x314), 8 + 260, wide) && !wide.empty())
        environmentTarget = wide;
      else
        AnsiZ(block.substr(0, 8 + 260), 8, environmentTarget);
    }
    pos += size;
  }
  // The environment target is used only when LinkInfo gave no local target.
  if (link.Target.empty()) link.Target = environmentTarget;
  return true;
}

namespace {

// A desktop entry's string value with its escapes resolved.
std::string DesktopValue(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char c = raw[++i];
      switch (c) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        // Any other escaped character stands for itself, so "\\" gives one backslash. A backslash
        // at the very end is kept as it is.
        default: out.push_back(c);
      }
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// One argument of an Exec line from `pos`: quotes and backslash escapes taken off.
std::string ExecArgument(std::string_view exec, std::size_t& pos) {
  while (pos < exec.size() && IsBlank(exec[pos])) ++pos;
  std::string arg;
  bool quoted = false;
  for (; pos < exec.size(); ++pos) {
    const char c = exec[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && pos + 1 < exec.size()) {
      arg.push_back(exec[++pos]);
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      arg.push_back(c);
    }
  }
  return arg;
}

// The [Desktop Entry] key=value lines (unlocalised keys only).
std::vector<std::pair<std::string, std::string>> DesktopEntryLines(std::string_view text, bool& found) {
  std::vector<std::pair<std::string, std::string>> lines;
  found = false;
  bool inEntry = false;
  for (const std::string& line : TrimmedLines(text)) {
    // Only the group headed exactly "[Desktop Entry]" is read. found is set even when that group
    // has no keys.
    if (line.front() == '#') continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      found = found || inEntry;
      continue;
    }
    if (!inEntry) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    // Keys with a '[', such as a language-tagged Name, are skipped, so only the plain value is
    // used.
    if (key.find('[') != std::string::npos) continue;
    lines.emplace_back(std::move(key), DesktopValue(Trim(std::string_view(line).substr(eq + 1))));
  }
  return lines;
}

}  // namespace

bool ParseDesktopEntry(std::string_view text, TShellLink& link) {
  link = TShellLink();
  link.UnixPaths = true;
  bool found = false;
  const auto lines = DesktopEntryLines(text, found);
  if (!found) return false;
  std::string exec;
  for (const auto& [key, value] : lines) {
    // The first Name is kept, while a later Path, Exec or Icon replaces an earlier one.
    if (key == "Name" && link.Description.empty()) link.Description = value;
    else if (key == "Path") link.WorkingDir = value;
    else if (key == "Exec") exec = value;
    else if (key == "Icon") link.IconLocation = value;
  }
  // Wine's launchers run "wine ... start.exe /Unix <the .lnk>"; others name the program first.
  std::size_t pos = 0;
  std::vector<std::string> args;
  // Each call moves pos past at least the leading blanks, so the loop ends. The cap keeps at most
  // 64 non-empty arguments.
  while (pos < exec.size() && args.size() < 64) {
    std::string arg = ExecArgument(exec, pos);
    if (!arg.empty()) args.push_back(std::move(arg));
  }
  // In a Wine launcher the argument after "/Unix" is the shortcut file, and everything after it
  // becomes the arguments, joined by single blanks.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (SameText(args[i], "/Unix")) {
      link.Target = args[i + 1];
      for (std::size_t j = i + 2; j < args.size(); ++j) link.Arguments += (link.Arguments.empty() ? "" : " ") + args[j];
      return true;
    }
  std::size_t first = 0;
  while (first < args.size() && (args[first] == "env" || args[first].find('=') != std::string::npos)) ++first;
  if (first < args.size()) link.Target = args[first];
  return true;
}

bool IsWineDesktopEntry(std::string_view text) {
  bool found = false;
  for (const auto& [key, value] : DesktopEntryLines(text, found))
    if (key == "Exec") return ContainsText(value, "wine");
  return false;
}

// ---------------------------------------------------------------------------
// Wine's registry files

namespace {

// Reads an escaped text (Wine's own escapes: C escapes, \xHHHH, octal) up to
// the unescaped terminator; `pos` ends after it. False when it never ends.
bool WineString(std::string_view s, std::size_t& pos, char terminator, std::string& out) {
  std::vector<std::uint16_t> units;
  out.clear();
  // \x and octal escapes gather as UTF-16 units, so a surrogate pair written as two \x escapes
  // becomes one character. Every literal character first flushes the units gathered so far.
  auto flush = [&] {
    AppendUtf16(out, units);
    units.clear();
  };
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == terminator) {
      ++pos;
      flush();
      return true;
    }
    // A backslash as the last character is taken literally.
    if (c != '\\' || pos + 1 >= s.size()) {
      flush();
      out.push_back(c);
      ++pos;
      continue;
    }
    const char e = s[pos + 1];
    pos += 2;
    auto hexValue = [](char h) -> int {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    // Up to four hex digits make one unit, so "\x00e9" gives U+00E9. A "\x" with no digits gives
    // the letter x.
    if (e == 'x') {
      unsigned value = 0;
      int digits = 0;
      while (digits < 4 && pos < s.size() && hexValue(s[pos]) >= 0) value = value * 16 + static_cast<unsigned>(hexValue(s[pos++])), ++digits;
      if (digits == 0) {
        flush();
        out.push_back('x');
      } else {
        units.push_back(static_cast<std::uint16_t>(value));
      }
      continue;
    }
    // Up to three octal digits make one unit.
    if (e >= '0' && e <= '7') {
      unsigned value = static_cast<unsigned>(e - '0');
      int digits = 1;
      while (digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7') value = value * 8 + static_cast<unsigned>(s[pos++] - '0'), ++digits;
      units.push_back(static_cast<std::uint16_t>(value));
      continue;
    }
    char plain = e;
    switch (e) {
      case 'a': plain = '\a'; break;
      case 'b': plain = '\b'; break;
      case 'e': plain = '\x1B'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'v': plain = '\v'; break;
      default: break;
    }
    // An unknown escape gives the character itself, so "\\" gives a backslash and "\"" gives a
    // quote.
    flush();
    out.push_back(plain);
  }
  return false;
}

}  // namespace

// Turns '/' into '\', drops repeated, leading and trailing separators and upper-cases the result,
// so "/Software//Wine/" and "software\wine" both give "SOFTWARE\WINE".
std::string TWineRegistryFile::KeyOf(std::string_view path) {
  std::string key;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (key.empty() || key.back() == '\\')) continue;
    key.push_back(c);
  }
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return AnsiUpperCase(key);
}

bool TWineRegistryFile::LoadFromFile(const std::string& fileName) {
  // Both maps are emptied first, so a file that cannot be read leaves an empty registry and
  // returns false.
  keys_.clear();
  parents_.clear();
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) return false;
  Parse(bytes);
  return true;
}

void TWineRegistryFile::Parse(std::string_view text) {
  std::map<std::string, std::string>* current = nullptr;
  bool continued = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines continuing a value that ended in a backslash are skipped until a line no longer ends
    // in one.
    if (continued) {  // the rest of a hex value spread over several lines
      continued = !line.empty() && line.back() == '\\';
      continue;
    }
    std::size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p >= line.size() || line[p] == ';' || line[p] == '#') continue;
    if (line[p] == '[') {
      ++p;
      std::string path;
      // The current key is cleared before the header is read, so values under an unreadable or
      // empty header are dropped.
      current = nullptr;
      if (!WineString(line, p, ']', path)) continue;
      const std::string key = KeyOf(path);
      if (key.empty()) continue;
      current = &keys_[key];
      // Every ancestor is recorded, so KeyExists also answers yes for keys that only appear as
      // part of a longer path: "A\B\C" records "A" and "A\B".
      for (std::size_t s = key.find('\\'); s != std::string::npos; s = key.find('\\', s + 1)) parents_[key.substr(0, s)] = true;
      continue;
    }
    std::string name;
    // '@' is the key's default value, stored under an empty name.
    if (line[p] == '@') {
      ++p;
    } else if (line[p] == '"') {
      ++p;
      if (!WineString(line, p, '"', name)) continue;
    } else {
      continue;
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p >= line.size() || line[p] != '=') continue;
    ++p;
    std::string_view value = line.substr(p);
    std::size_t q = 0;
    // Only string values are kept, plain or "str(2):". Any other value is skipped, and a trailing
    // backslash marks its continuation lines.
    if (value.starts_with("str(2):")) q = 7;
    if (q < value.size() && value[q] == '"') {
      std::size_t v = q + 1;
      std::string data;
      // Value names are upper-cased so lookups ignore case. A value seen before any key header is
      // dropped, and a repeated name keeps the last value.
      if (WineString(value, v, '"', data) && current) (*current)[AnsiUpperCase(name)] = std::move(data);
      continue;
    }
    continued = !value.empty() && value.back() == '\\';
  }
}

bool TWineRegistryFile::KeyExists(std::string_view key) const {
  const std::string k = KeyOf(key);
  return keys_.count(k) != 0 || parents_.count(k) != 0;
}

bool TWineRegistryFile::ReadString(std::string_view key, std::string_view name, std::string& value) const {
  const auto it = keys_.find(KeyOf(key));
  if (it == keys_.end()) return false;
  const auto v = it->second.find(AnsiUpperCase(name));
  if (v == it->second.end()) return false;
  value = v->second;
  return true;
}

// The cache is held through a shared pointer, so copies of a TEPRRegistry share the files already
// loaded.
struct TEPRRegistry::TCache {
  bool userLoaded = false;
  bool systemLoaded = false;
  TWineRegistryFile user;
  TWineRegistryFile system;
};

TEPRRegistry::TEPRRegistry(std::string winePrefixFolder)
    : prefix_(winePrefixFolder.empty() ? std::string() : IncludeTrailingPathDelimiter(winePrefixFolder)),
      cache_(std::make_shared<TCache>()) {}

const TWineRegistryFile* TEPRRegistry::WineFile(TRegRoot root) const {
  // Null only without a prefix. Otherwise a file object comes back, possibly empty when no .reg
  // file was found.
  if (prefix_.empty() || !cache_) return nullptr;
  const bool user = root == HKEY_CURRENT_USER;
  bool& loaded = user ? cache_->userLoaded : cache_->systemLoaded;
  TWineRegistryFile& file = user ? cache_->user : cache_->system;
  if (!loaded) {
    // Marked loaded before the read, so a missing or unreadable file is not tried again on later
    // calls.
    loaded = true;
    const std::string path = FindInFolder(prefix_, user ? "user.reg" : "system.reg");
    if (!path.empty()) file.LoadFromFile(path);
  }
  return &file;
}

namespace {
// How a 32-bit program on a 64-bit prefix sees HKEY_LOCAL_MACHINE\Software.
std::string Wow64Key(std::string_view key) {
  std::string k(key);
  while (!k.empty() && k.front() == '\\') k.erase(0, 1);
  // Keys outside Software, or already under Wow6432Node, have no other view and give empty.
  // "Software\Epr" gives "Software\Wow6432Node\Epr".
  if (!StartsText("Software\\", k) || StartsText("Software\\Wow6432Node", k)) return {};
  return "Software\\Wow6432Node\\" + k.substr(9);
}
}  // namespace

bool TEPRRegistry::ReadString(TRegRoot root, std::string_view key, std::string_view name, std::string& value) const {
  try {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    // TRegistry gets a path with a leading backslash, naming it from the root key.
    const std::string path = key.starts_with("\\") ? std::string(key) : "\\" + std::string(key);
    if (reg.OpenKeyReadOnly(path) && reg.ValueExists(name)) {
      value = reg.ReadString(name);
      return true;
    }
  } catch (const std::exception&) {
    // An unreadable registry file of our own leaves Wine's files to answer.
  }
  if (const TWineRegistryFile* file = WineFile(root)) {
    // value is assigned only on success, so it stays unchanged when the result is false.
    if (file->ReadString(key, name, value)) return true;
    if (root == HKEY_LOCAL_MACHINE) {
      const std::string wow = Wow64Key(key);
      if (!wow.empty() && file->ReadString(wow, name, value)) return true;
    }
  }
  return false;
}

std::string TEPRRegistry::ReadString(TRegRoot root, std::string_view key, std::string_view name) const {
  std::string value;
  // A missing value and an empty one both give empty text.
  return ReadString(root, key, name, value) ? value : std::string();
}

bool TEPRRegistry::KeyExists(TRegRoot root, std::string_view key) const {
  try {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    // Same order as ReadString: the TRegistry object first, then Wine's file, then the Wow6432Node
    // view.
    if (reg.KeyExists(key.starts_with("\\") ? std::string(key) : "\\" + std::string(key))) return true;
  } catch (const std::exception&) {
  }
  if (const TWineRegistryFile* file = WineFile(root)) {
    if (file->KeyExists(key)) return true;
    if (root == HKEY_LOCAL_MACHINE) {
      const std::string wow = Wow64Key(key);
      if (!wow.empty() && file->KeyExists(wow)) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Database drivers

std::vector<std::string> OdbcDriverSections(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : TrimmedLines(text)) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
    // "ODBC" and "ODBC Drivers" are ini sections that are not drivers. A repeat of a name,
    // ignoring case, keeps the first spelling.
    if (name.empty() || SameText(name, "ODBC") || SameText(name, "ODBC Drivers")) continue;
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); }))
      names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> OdbcDriverNames() {
  std::vector<std::string> files;
  std::string sysDir = GetEnv("ODBCSYSINI");
  if (sysDir.empty()) sysDir = "/etc";
  std::string sysName = GetEnv("ODBCINSTINI");
  if (sysName.empty()) sysName = "odbcinst.ini";
  // An absolute ODBCINSTINI is used as it stands; otherwise it is joined to ODBCSYSINI, or to /etc
  // when that is unset.
  files.push_back(sysName.front() == '/' ? sysName : IncludeTrailingPathDelimiter(sysDir) + sysName);
  const std::string home = GetEnv("HOME");
  if (!home.empty()) files.push_back(IncludeTrailingPathDelimiter(home) + ".odbcinst.ini");
  std::vector<std::string> names;
  for (const std::string& file : files) {
    std::error_code ec;
    // A file over 1 MiB or one whose size cannot be read is skipped. The system file's names come
    // before the user's, and duplicates are dropped.
    if (fs::file_size(file, ec) > 1024 * 1024 || ec) continue;
    std::string bytes;
    if (!ReadFileBytes(file, bytes)) continue;
    for (std::string& name : OdbcDriverSections(bytes))
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); }))
        names.push_back(std::move(name));
  }
  return names;
}

std::string FindOdbcDriver(const std::vector<std::string>& drivers, const std::vector<std::string_view>& wildcards) {
  // The wildcards rank the choice: the first wildcard matching any driver wins, so earlier
  // patterns take precedence over driver order.
  for (std::string_view wildcard : wildcards)
    for (const std::string& driver : drivers)
      if (WildcardMatch(driver, wildcard)) return driver;
  return {};
}

bool SociBackendAvailable(std::string_view backend) {
  const std::string file = "libsoci_" + std::string(backend) + ".so.4.0";
  std::vector<std::string> candidates{file};
  if (const std::string path = GetEnv("SOCI_BACKENDS_PATH"); !path.empty())
    candidates.push_back(IncludeTrailingPathDelimiter(path) + file);
  for (const std::string& candidate : candidates) {
    // The bare file name lets the dynamic loader search its usual folders; SOCI_BACKENDS_PATH is
    // tried next. The handle is closed at once, as only whether the load succeeds matters.
    if (void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
      dlclose(handle);
      return true;
    }
  }
  return false;
}

}  // namespace orvex
