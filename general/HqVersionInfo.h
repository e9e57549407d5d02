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
  // Availability of the system components the program relies on:
  // 0 the notification service, 1 the desktop's URL opener, 2 the speech synthesizer.
  // Nothing when the component is missing.
  std::optional<TVersion> SystemComponentVersion(int index);

 private:
  std::optional<TVersion> Lookup(const std::string& fileName);
  std::map<std::string, std::optional<TVersion>> cache_;
  std::map<std::string, std::string> shortCache_;
  std::map<int, std::optional<TVersion>> components_;
};

THqVersionInfo& VersionInfo();

}  // namespace orvex
