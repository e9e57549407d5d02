/*
 * Embeds the build's version in the binary as a marker string ending in ';', and reads such
 * markers back out of any file by scanning its bytes. CompiledVersion parses the binary's own
 * marker, while ReadFileVersion finds the first parsable marker in another file. THqVersionInfo
 * caches results per file name, misses included, and answers system component queries by searching
 * PATH for a program. The error directive stops a build that does not define the version macros.
 */
#include "general/HqVersionInfo.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "general/HqFormat.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"

#ifndef ORVEX_VERSION_MAJOR
#error "the build defines the version"
#endif

// Two levels, so a macro argument is expanded to its value before it is turned into a string.
#define ORVEX_STR2(x) #x
#define ORVEX_STR(x) ORVEX_STR2(x)

namespace orvex {

namespace {

constexpr char kMarker[] = "ORVEX-VERSION-INFO:";

// Kept in every binary that links this unit, so its file carries the version.
[[gnu::used]] const char kVersionMarker[] = "ORVEX-VERSION-INFO:" ORVEX_STR(ORVEX_VERSION_MAJOR) "." ORVEX_STR(
    ORVEX_VERSION_MINOR) "." ORVEX_STR(ORVEX_VERSION_RELEASE) "." ORVEX_STR(ORVEX_VERSION_BUILD) ";";

bool ParseVersion(const char* text, TVersion& v) {
  char end = 0;
  return std::sscanf(text, "%d.%d.%d.%d%c", &v.Major, &v.Minor, &v.Release, &v.Build, &end) == 5 && end == ';';
}

// Programs whose presence stands for the system components of the desktop,
// with the version of the component each replaces.
struct TComponent {
  const char* program;
  TVersion version;
};
const TComponent kComponents[] = {
    {"xdg-open", {6, 0, 0, 0}}, {"notify-send", {6, 0, 0, 0}}, {"espeak-ng", {2, 0, 0, 0}}};

bool FindInPath(const std::string& program) {
  std::string path = GetEnv("PATH");
  // An empty PATH falls back to the usual system folders; empty entries are skipped rather than
  // taken as the current folder.
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& dir : SplitString(path, ':'))
    if (!dir.empty() && FileExists(IncludeTrailingPathDelimiter(dir) + program)) return true;
  return false;
}

}  // namespace

TVersion CompiledVersion() {
  TVersion v;
  ParseVersion(kVersionMarker + std::strlen(kMarker), v);
  return v;
}

std::string FormatVersion(const TVersion& v) {
  if (v.Release != 0) return Format("%d.%d %d b%d", {v.Major, v.Minor, v.Release, v.Build});
  return Format("%d.%d b%d", {v.Major, v.Minor, v.Build});
}

std::string FormatShortVersion(const TVersion& v) {
  static const char32_t kLetters[] = U"abcdefghijklmnopqrstuvwxyzæøå01";
  // Release 0 leaves only "major.minor". Releases 1 to 31 index the 31-character table: 1 gives
  // 'a', 29 gives 'å', and 30 and 31 give the digits 0 and 1.
  if (v.Release >= 32 || v.Major < 2000) return Format("%d.%d.%d", {v.Major, v.Minor, v.Release});
  std::string s = Format("%d.%d", {v.Major, v.Minor});
  if (v.Release >= 1 && v.Release <= 31) {
    char32_t c = kLetters[v.Release - 1];
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else {  // æ ø å, two bytes in UTF-8
      // Two-byte UTF-8 for a code point below 0x800: the high bits go into a lead byte, the low
      // six into a continuation byte.
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

std::optional<TVersion> ReadFileVersion(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  // Scan in blocks, keeping an overlap so a marker across a boundary is found.
  constexpr std::size_t kBlock = 1 << 20;
  const std::size_t markerLen = std::strlen(kMarker);
  std::string buf;
  std::string block(kBlock, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(kBlock));
    // gcount gives the bytes actually read, so the short last block is handled the same way as the
    // others.
    buf.append(block.data(), static_cast<std::size_t>(in.gcount()));
    std::size_t p = buf.find(kMarker);
    while (p != std::string::npos) {
      TVersion v;
      std::size_t end = buf.find(';', p);
      if (end != std::string::npos && ParseVersion(buf.c_str() + p + markerLen, v)) return v;
      // A marker without a ';' yet waits for more input; at the end of the file the search moves
      // on to later markers instead.
      if (end == std::string::npos && in) break;  // may continue in the next block
      p = buf.find(kMarker, p + 1);
    }
    // Keeping the last 64 bytes carries a marker split across two blocks into the next scan.
    if (buf.size() > 64) buf.erase(0, buf.size() - 64);
  }
  return std::nullopt;
}

std::optional<TVersion> THqVersionInfo::Lookup(const std::string& fileName) {
  auto it = cache_.find(fileName);
  if (it != cache_.end()) return it->second;
  std::optional<TVersion> v = ReadFileVersion(fileName);
  // Misses are stored as nothing, so a file without a marker is not scanned again.
  cache_[fileName] = v;
  return v;
}

std::string THqVersionInfo::VersionText(const std::string& fileName) {
  // Existence is checked on every call, before the cache is consulted.
  if (!FileExists(fileName)) return {};
  return FormatVersion(Lookup(fileName).value_or(TVersion{}));
}

std::string THqVersionInfo::ShortVersion(const std::string& fileName) {
  auto it = shortCache_.find(fileName);
  if (it != shortCache_.end()) return it->second;
  // A missing file, or one without a marker, formats as "0.0.0", since a zero major is below 2000.
  std::string s = FormatShortVersion(Lookup(fileName).value_or(TVersion{}));
  shortCache_[fileName] = s;
  return s;
}

std::optional<TVersion> THqVersionInfo::SystemComponentVersion(int index) {
  auto it = components_.find(index);
  if (it != components_.end()) return it->second;
  std::optional<TVersion> v;
  // Any index outside 0 to 2 gives nothing and is cached like a missing program; a program
  // installed later is not noticed.
  if (index >= 0 && index < 3 && FindInPath(kComponents[index].program)) v = kComponents[index].version;
  components_[index] = v;
  return v;
}

THqVersionInfo& VersionInfo() {
  static THqVersionInfo info;
  return info;
}

}  // namespace orvex
