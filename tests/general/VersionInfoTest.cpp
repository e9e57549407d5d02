/*
 * Checks how a four-part version is written in full and short form, and how versions are read back
 * from files. Versions come from a marker embedded anywhere in a binary, from the test program and
 * command-line tool themselves, and from system programs found on PATH. File tests write into a
 * scratch folder kept by the fixture and append file names directly to its path.
 */
#include "general/HqVersionInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "general/HqStrUtils.h"
#include "tests/support/Environment.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The full form leaves out a release of 0. In the 2007 cases the short form turns release 1 to 29
// into a letter (a to z, then æ, ø, å), appends 30 and 31 as a digit, and falls back to a dotted
// release beyond that. The 3.2 and 1999.4 cases always keep the release dotted, even a release of
// 0.
TEST(VersionInfo, Formats) {
  struct {
    TVersion v;
    const char* text;
    const char* shortText;
  } cases[] = {
      {{2007, 1, 2, 45}, "2007.1 2 b45", "2007.1b"},
      {{3, 2, 5, 0}, "3.2 5 b0", "3.2.5"},
      {{2007, 1, 0, 45}, "2007.1 b45", "2007.1"},
      {{2007, 1, 1, 0}, "2007.1 1 b0", "2007.1a"},
      {{2007, 1, 26, 0}, "2007.1 26 b0", "2007.1z"},
      {{2007, 1, 27, 0}, "2007.1 27 b0", "2007.1æ"},
      {{2007, 1, 29, 0}, "2007.1 29 b0", "2007.1å"},
      {{2007, 1, 30, 0}, "2007.1 30 b0", "2007.10"},
      {{2007, 1, 31, 0}, "2007.1 31 b0", "2007.11"},
      {{2007, 1, 32, 7}, "2007.1 32 b7", "2007.1.32"},
      {{1999, 4, 3, 0}, "1999.4 3 b0", "1999.4.3"},
      {{3, 2, 0, 9}, "3.2 b9", "3.2.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatVersion(c.v), c.text);
    EXPECT_EQ(FormatShortVersion(c.v), c.shortText);
  }
}

class VersionFileTest : public ::testing::Test {
 protected:
  testing::TScratchFolder scratch_{"orvex-ver"};
  // This is built after scratch_, which the declaration order guarantees.
  const std::string dir_ = scratch_.Path();
};

// A missing path or a folder gives empty text. A file that can be read but has no well-formed
// version after the prefix gives "0.0 b0", so the two cases can be told apart.
TEST_F(VersionFileTest, FilesWithoutAVersion) {
  THqVersionInfo info;
  EXPECT_EQ(info.VersionText(dir_ + "missing.exe"), "");
  EXPECT_EQ(info.VersionText(dir_), "") << "a folder is no file";
  std::ofstream(dir_ + "plain.bin") << "ORVEX-VERSION-INFO:" << std::string(100, 'x') << ";";
  EXPECT_EQ(ReadFileVersion(dir_ + "plain.bin"), std::nullopt);
  EXPECT_EQ(info.VersionText(dir_ + "plain.bin"), "0.0 b0");
}

TEST_F(VersionFileTest, AMarkerIsFoundWhereverItLies) {
  // A broken marker first, then the real one across the 1 MiB read boundary.
  // Put together at run time, so this test program does not carry the marker itself.
  volatile char dash = '-';
  std::string marker = "ORVEX_VERSION_INFO:2007.1.2.45;";
  marker[5] = marker[13] = dash;
  // The broken copy ends right after the prefix, followed by a NUL. The padding then makes the
  // real marker start 10 bytes before the 1 MiB point, so it straddles it.
  std::string bytes = marker.substr(0, 19) + std::string(1, '\0') + "junk;";
  bytes += std::string((1 << 20) - bytes.size() - 10, '\x90');
  bytes += marker + std::string(500, '\0');
  std::ofstream(dir_ + "Orvex.exe", std::ios::binary) << bytes;
  EXPECT_EQ(ReadFileVersion(dir_ + "Orvex.exe"), (TVersion{2007, 1, 2, 45}));
  THqVersionInfo info;
  EXPECT_EQ(info.VersionText(dir_ + "Orvex.exe"), "2007.1 2 b45");
  EXPECT_EQ(info.ShortVersion(dir_ + "Orvex.exe"), "2007.1b");
}

TEST(VersionInfo, BuiltBinariesCarryTheCompiledVersion) {
  const TVersion compiled = CompiledVersion();
  EXPECT_EQ(compiled, (TVersion{ORVEX_VERSION_MAJOR, ORVEX_VERSION_MINOR, ORVEX_VERSION_RELEASE, ORVEX_VERSION_BUILD}));
  // /proc/self/exe ties this test to Linux. The command-line part is skipped when that tool has
  // not been built.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(ReadFileVersion(self), compiled);
  THqVersionInfo info;
  EXPECT_EQ(info.VersionText(self), FormatVersion(compiled));
  EXPECT_EQ(info.ShortVersion(self), FormatShortVersion(compiled));

  const std::string cli = ORVEX_BIN_DIR "/orvexcli";
  if (!FileExists(cli)) GTEST_SKIP() << cli << " is not built";
  EXPECT_EQ(ReadFileVersion(cli), compiled);
  EXPECT_EQ(info.VersionText(cli), FormatVersion(compiled));
}

TEST_F(VersionFileTest, SystemComponentsStandForTheOnesTheyReplace) {
  // A PATH holding only the desktop's URL opener and the speech synthesizer.
  for (const char* program : {"xdg-open", "espeak-ng"}) {
    std::ofstream(dir_ + program) << "#!/bin/sh\n";
    fs::permissions(dir_ + program, fs::perms::owner_all);
  }
  // PATH stays replaced only until reset, and all four components are queried before that. With
  // PATH restored, the last call still returns the agent version read earlier.
  std::optional<testing::TEnvScope> path(std::in_place, "PATH", dir_);
  THqVersionInfo info;
  const auto html = info.SystemComponentVersion(0), shell = info.SystemComponentVersion(1),
             agent = info.SystemComponentVersion(2), other = info.SystemComponentVersion(3);
  path.reset();
  ASSERT_TRUE(html && agent);
  EXPECT_GT(html->Major, 4);
  EXPECT_GT(agent->Major, 1) << "the assistant's threshold";
  EXPECT_FALSE(shell) << "no notification service, no balloons";
  EXPECT_FALSE(other);
  EXPECT_EQ(info.SystemComponentVersion(2), agent) << "read once";
}

}  // namespace
}  // namespace orvex
