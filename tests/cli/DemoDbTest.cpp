#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// orvexcli copied into a scratch folder of its own: the data-link file goes
// beside the program, and must not land beside the build's binaries.
class DemoDbCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("ORVEX_TEST_SCRATCH");
    dir_ = (fs::path(root && *root ? root : fs::current_path().string()) /
            ("demo-db-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(ORVEX_BIN_DIR "/orvexcli", dir_ + "/orvexcli");
    fs::permissions(dir_ + "/orvexcli", fs::perms::owner_exec, fs::perm_options::add);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct TRun {
    int Exit = -1;
    std::string Out;
  };
  TRun Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), {dir_ + "/orvexcli", "demo-db"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    TRun run;
    if (rc == 0) {
      char buf[4096];
      for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.Out.append(buf, static_cast<std::size_t>(n));
      int status = 0;
      waitpid(pid, &status, 0);
      run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return run;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(DemoDbCli, WritesTheDatabaseAndTheDataLinkFileBesideTheProgram) {
  const TRun run = Cli({"--patients", "40", "--date", "2025-11-12", "--seed", "3", "--write-udl", "--json",
                        "practice one.db"});
  ASSERT_EQ(run.Exit, 0) << run.Out;
  const std::string db = dir_ + "/practice one.db";
  EXPECT_EQ(Read(db).substr(0, 16), std::string("SQLite format 3\0", 16));
  // The blank in the name is quoted, as SOCI's SQLite backend reads it.
  EXPECT_EQ(Read(dir_ + "/Tindra.UDL"), "sqlite3://db=\"" + db + "\"\n");
  EXPECT_NE(run.Out.find("\"date\":\"2025-11-12\",\"seed\":3,\"patients\":40,"), std::string::npos) << run.Out;
  // Nothing else is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(DemoDbCli, KeepsExistingFilesUnlessForced) {
  ASSERT_EQ(Cli({"--patients", "20", "one.db"}).Exit, 0);
  const std::string first = Read(dir_ + "/one.db");
  EXPECT_EQ(Cli({"--patients", "30", "one.db"}).Exit, 1);
  EXPECT_EQ(Read(dir_ + "/one.db"), first);

  // A data-link file that points elsewhere is a practice's own: kept, and
  // nothing is written at all.
  { std::ofstream(dir_ + "/Tindra.UDL") << "Provider=SQLOLEDB.1;Data Source=server\n"; }
  EXPECT_EQ(Cli({"--patients", "20", "--write-udl", "two.db"}).Exit, 1);
  EXPECT_FALSE(fs::exists(dir_ + "/two.db"));
  EXPECT_EQ(Read(dir_ + "/Tindra.UDL"), "Provider=SQLOLEDB.1;Data Source=server\n");

  ASSERT_EQ(Cli({"--patients", "30", "--write-udl", "--force", "one.db"}).Exit, 0);
  EXPECT_NE(Read(dir_ + "/one.db"), first);
  EXPECT_EQ(Read(dir_ + "/Tindra.UDL"), "sqlite3://db=" + dir_ + "/one.db\n");
  // The same data-link text again is no conflict.
  ASSERT_EQ(Cli({"--patients", "30", "--write-udl", "--force", "one.db"}).Exit, 0);
}

TEST_F(DemoDbCli, DefaultsToTheClocksTodayAndRefusesBadArguments) {
  const TRun run = Cli({"--now", "2024-02-03T10:00:00", "--json", "--patients", "10", "a.db"});
  ASSERT_EQ(run.Exit, 0);
  EXPECT_NE(run.Out.find("\"date\":\"2024-02-03\""), std::string::npos) << run.Out;

  const std::vector<std::vector<std::string>> bad{
      {"--patients", "0", "b.db"},         {"--patients", "many", "b.db"}, {"--patients", "100001", "b.db"},
      {"--date", "2025-02-30", "b.db"},    {"--date", "12.11.2025", "b.db"}, {"--date", "1999-12-31", "b.db"},
      {"--seed", "-1", "b.db"},            {"--seed", "x", "b.db"},        {},
      {"b.db", "c.db"}};
  for (const auto& args : bad) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_NE(Cli(args).Exit, 0) << shown;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/b.db"));
}

}  // namespace
