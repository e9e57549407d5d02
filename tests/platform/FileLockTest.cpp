#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/SystemInfo.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

// flock locks belong to an open file description, so a second open of the
// same file in this process stands in for another process.
TEST(FileLock, DescriptorLockExcludesOthersUntilItGoesAndLeavesTheDescriptorOpen) {
  testing::TScratchFolder folder("filelock");
  const std::string path = folder.Write("Settings.ini", "[A]\n");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const auto mode : {TFileLock::TMode::Shared, TFileLock::TMode::Exclusive}) {
    SCOPED_TRACE(mode == TFileLock::TMode::Shared ? "shared" : "exclusive");
    {
      const TFileLock held(fd, mode);
      EXPECT_TRUE(held.Locked());
      TFileLock other;
      EXPECT_FALSE(other.TryLock(path));
    }
    TFileLock other;
    EXPECT_TRUE(other.TryLock(path));
    // The descriptor is still the caller's, open after the lock went.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  ::close(fd);
}

TEST(FileLock, TryLockCreatesTheFileAndHoldsItUntilUnlock) {
  testing::TScratchFolder folder("filelock");
  const std::string path = folder.Path() + "ORVEX";
  TFileLock first;
  ASSERT_TRUE(first.TryLock(path));
  TFileLock second;
  EXPECT_FALSE(second.TryLock(path));
  EXPECT_FALSE(second.Locked());
  first.Unlock();
  EXPECT_FALSE(first.Locked());
  EXPECT_TRUE(second.TryLock(path));
  EXPECT_FALSE(TFileLock(-1, TFileLock::TMode::Shared).Locked());
}

}  // namespace
}  // namespace orvex
