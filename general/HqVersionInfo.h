#pragma once
// File versions. Our binaries carry their version as a marker text compiled
// into them ("ORVEX-VERSION-INFO:" major.minor.release.build), which is read
// back from any file the way a Windows program reads a file's version resource.
#include <map>
#include <optional>
#include <string>

namespace orvex {

struct TVersion {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
  bool operator==(const TVersion&) const = default;
};

// The version this binary was built with.
TVersion CompiledVersion();
// "%d.%d %d b%d" with a release, else "%d.%d b%d".
std::string FormatVersion(const TVersion& v);
// "%d.%d.%d" for release >= 32 or major < 2000; year versions show the
// release as a letter ("2007.1b"); release 0 gives "%d.%d".
std::string FormatShortVersion(const TVersion& v);
// The version marker of a file; nothing when the file is missing or has none.
std::optional<TVersion> ReadFileVersion(const std::string& fileName);

class THqVersionInfo {
 public:
  // Empty when the file does not exist; otherwise its version text (0.0 b0
  // for a file without version information).
  std::string VersionText(const std::string& fileName);
  std::string ShortVersion(const std::string& fileName);
  // The desktop facilities that stand in for the system components of old:
  // 0 the desktop's URL opener (the HTML view, 6.0), 1 the notification
  // service (the shell with balloons, 6.0), 2 the speech synthesizer (the
  // assistant, 2.0). A present facility reports the version of the component
  // it replaces, so callers keep their version thresholds; nothing when missing.
  std::optional<TVersion> SystemComponentVersion(int index);

 private:
  std::optional<TVersion> Lookup(const std::string& fileName);
  std::map<std::string, std::optional<TVersion>> cache_;
  std::map<std::string, std::string> shortCache_;
  std::map<int, std::optional<TVersion>> components_;
};

THqVersionInfo& VersionInfo();

}  // namespace orvex
