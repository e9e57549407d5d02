// orvexcli patient, run as a program on a demo practice it wrote itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// orvexcli copied into a scratch folder of its own, with a demo practice of
// 30 patients: the data-link file and the learned lab map go beside the program.
class PatientCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* root = std::getenv("ORVEX_TEST_SCRATCH");
    dir_ = new std::string((fs::path(root && *root ? root : fs::current_path().string()) /
                            ("patient-cli-" + std::to_string(::getpid())))
                               .string());
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    fs::copy_file(ORVEX_BIN_DIR "/orvexcli", *dir_ + "/orvexcli");
    fs::permissions(*dir_ + "/orvexcli", fs::perms::owner_exec, fs::perm_options::add);
    const TRun made = Cli({"demo-db", "--patients", "30", "--seed", "1", "--date", "2025-11-12", "--write-udl",
                           *dir_ + "/demo.db"});
    ASSERT_EQ(made.Exit, 0);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  struct TRun {
    int Exit = -1;
    std::string Out;
  };
  static TRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), *dir_ + "/orvexcli");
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
    posix_spawn_file_actions_addchdir_np(&actions, dir_->c_str());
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
  static TRun Patient(std::vector<std::string> args, bool withConn = true) {
    args.insert(args.begin(), {"patient", "--epr", "Tindra", "--now", "2025-11-12T12:00:00"});
    if (withConn) args.insert(args.end(), {"--conn", "sqlite3://db=" + *dir_ + "/demo.db"});
    return Cli(args);
  }
  static int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static std::string Attribute(const std::string& xml, const std::string& name) {
    const std::size_t at = xml.find(" " + name + "=\"");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 3;
    return xml.substr(from, xml.find('"', from) - from);
  }

  static std::string* dir_;
};
std::string* PatientCli::dir_ = nullptr;

TEST_F(PatientCli, PrintsThePatientAsTestXmlHoldsIt) {
  int mined = 0, latin = 0;
  for (int id = 1001; id <= 1030; ++id) {
    SCOPED_TRACE(id);
    const TRun run = Patient({"--id", std::to_string(id)});
    ASSERT_EQ(run.Exit, 0);
    const std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<row type=\"0\" patid=\"" +
                               std::to_string(id) + "\" ";
    ASSERT_EQ(run.Out.compare(0, header.size(), header), 0) << run.Out.substr(0, 200);
    // Every row is this patient's; notes are left out; nothing lies after now.
    const int rows = CountOf(run.Out, "<row ");
    EXPECT_EQ(CountOf(run.Out, "patid=\"" + std::to_string(id) + "\""), rows);
    EXPECT_EQ(CountOf(run.Out, "<row type=\"6\""), 0);
    EXPECT_EQ(CountOf(run.Out, "date=\"2025-11-12"), 0);
    EXPECT_EQ(CountOf(run.Out, "date=\"2025-11-13"), 0);
    // ISO-8859-1 bytes: no UTF-8 sequences for the Norwegian letters.
    for (const char* utf8 : {"\xC3\xA6", "\xC3\xB8", "\xC3\xA5", "\xC3\x98", "\xC3\x85", "\xC3\x86"})
      EXPECT_EQ(run.Out.find(utf8), std::string::npos);
    for (unsigned char c : run.Out) latin += c >= 0xC0;
    // Smoking is told in the notes only, so a status row is text mining's work.
    mined += CountOf(run.Out, "labcode=\"138\"") > 0;
  }
  EXPECT_GT(mined, 5);
  EXPECT_GT(latin, 10);
}

TEST_F(PatientCli, FindsByBirthDateAndUsesTheDataLinkFileBesideTheProgram) {
  const TRun byId = Patient({"--id", "1002"});
  ASSERT_EQ(byId.Exit, 0);
  const std::string dob = Attribute(byId.Out, "patdob");
  ASSERT_EQ(dob.size(), 10u);

  // Without --conn the program reaches the database through Tindra.UDL.
  const TRun udl = Patient({"--id", "1002"}, false);
  ASSERT_EQ(udl.Exit, 0);
  EXPECT_EQ(udl.Out, byId.Out);

  // By birth date: this patient, or several that share the date.
  const TRun byDob = Patient({"--dob", dob});
  if (byDob.Exit == 0)
    EXPECT_EQ(byDob.Out, byId.Out);
  else
    EXPECT_EQ(byDob.Exit, 4);
  // A person number is a value to search for, whatever it holds.
  const TRun hostile = Patient({"--dob", dob, "--pnr", "x' OR '1'='1"});
  EXPECT_EQ(hostile.Exit, 3);
  EXPECT_EQ(hostile.Out, "");
}

TEST_F(PatientCli, NotFoundAndUsageErrors) {
  const TRun missing = Patient({"--id", "999999"});
  EXPECT_EQ(missing.Exit, 3);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(Patient({"--id", "1) OR (1=1"}).Exit, 3);
  EXPECT_EQ(Patient({}).Exit, 2);
  EXPECT_EQ(Patient({"--id", "1002", "--dob", "1950-01-01"}).Exit, 2);
  EXPECT_EQ(Patient({"--dob", "1950-13-01"}).Exit, 2);
  EXPECT_EQ(Cli({"patient", "--epr", "Nowhere", "--id", "1"}).Exit, 2);
  EXPECT_EQ(Cli({"patient", "--epr", "Tindra", "--id", "1", "--conn", "sqlite3://db=" + *dir_ + "/none.db"}).Exit, 1);
}

}  // namespace
