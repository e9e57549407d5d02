#include "platform/Launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Scratch.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Writes its arguments (NUL-separated), its working folder and whether it
// inherited descriptor 57 into files beside itself; "done" comes last.
constexpr std::string_view kScript =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > args\n"
    "pwd > cwd\n"
    "if [ -e /proc/$$/fd/57 ]; then echo inherited > fd; else echo closed > fd; fi\n"
    "echo > done\n";

std::string Program(const testing::TScratchFolder& folder, const std::string& name) {
  const std::string path = folder.Write(name, kScript);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The launcher does not wait, so the test waits for the script's last file.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

std::vector<std::string> Split(const std::string& bytes) {
  std::vector<std::string> out;
  std::string::size_type at = 0, nul;
  while ((nul = bytes.find('\0', at)) != std::string::npos) {
    out.push_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  return out;
}

TEST(Launcher, EachArgumentReachesTheProgramAsGivenWithoutAShell) {
  testing::TScratchFolder folder("launcher");
  Program(folder, "ve4vav.exe");
  // Held open across the launch without close-on-exec, as a lock file would be.
  const int held = ::open((folder.Path() + "lock").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::dup2(held, 57), 57);

  const std::vector<std::string> args{"Plenario", "Kari \"K\" Nordmann; touch pwned", "$HOME `id` *", ""};
  // The name as the other system spells it; the file here is lower case.
  ASSERT_TRUE(Launcher().Start(folder.Path() + "Ve4VAV.EXE", args, true));
  ASSERT_TRUE(WaitFor(folder.Path() + "done"));
  ::close(57);
  ::close(held);

  EXPECT_EQ(Split(testing::ReadFile(folder.Path() + "args")), args);
  EXPECT_FALSE(fs::exists(folder.Path() + "pwned"));
  std::string cwd = testing::ReadFile(folder.Path() + "cwd");
  if (!cwd.empty()) cwd.pop_back();  // the newline
  EXPECT_EQ(fs::canonical(cwd), fs::canonical(folder.Path()));
  EXPECT_EQ(testing::ReadFile(folder.Path() + "fd"), "closed\n");
}

TEST(Launcher, AMissingOrUnrunnableProgramIsFalse) {
  testing::TScratchFolder folder("launcher");
  EXPECT_FALSE(Launcher().Start(folder.Path() + "Kx4.EXE", {"AUTO", "lege"}, true));
  EXPECT_FALSE(Launcher().Start(folder.Path() + "missing/Kx4.EXE", {}, false));
  EXPECT_FALSE(Launcher().Start("", {}, false));
  folder.Write("Kx4.EXE", "not a program");  // not executable
  EXPECT_FALSE(Launcher().Start(folder.Path() + "Kx4.EXE", {}, false));
}

TEST(Launcher, TheExactNameWinsOverOneThatDiffersInCase) {
  testing::TScratchFolder folder("launcher");
  folder.Write("KX4.EXE", "");
  const std::string exact = folder.Write("Kx4.EXE", "");
  EXPECT_EQ(FindProgramFile(exact), exact);
  EXPECT_EQ(FindProgramFile(folder.Path() + "kx4.exe"), folder.Path() + "KX4.EXE");  // the first by name
  EXPECT_EQ(FindProgramFile(folder.Path() + "Kx5.EXE"), "");
}

}  // namespace
}  // namespace orvex
