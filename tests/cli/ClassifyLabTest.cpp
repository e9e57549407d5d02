#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct TRun {
  int Exit = -1;
  std::string Out;
};

// Runs the built orvexcli with the arguments as given (no shell) and
// collects its standard output; the log goes to standard error.
TRun RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORVEX_BIN_DIR "/orvexcli"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  TRun run;
  if (rc != 0) {
    close(fds[0]);
    return run;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.Out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ClassifyLab, PrintsOneTabSeparatedLinePerName) {
  const TRun run = RunCli({"classify-lab", "S-Kreatinin", "U-KREAT", "Høyde", "Ukjent prøve", "S-HDL-kolesterol"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "S-Kreatinin\t48\tS-Kreatinin\n"
            "U-KREAT\t7\tU-Unspec\n"
            "Høyde\t8\tHøyde\n"
            "Ukjent prøve\t0\t\n"
            "S-HDL-kolesterol\t37\tS-HDL-Kolesterol\n");
}

TEST(ClassifyLab, JsonListsObjects) {
  const TRun run = RunCli({"classify-lab", "--json", "KMI", "Tekst med \"anførsel\""});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "[{\"name\":\"KMI\",\"var\":10,\"nicename\":\"Kroppsmasseindeks\"},"
            "{\"name\":\"Tekst med \\\"anførsel\\\"\",\"var\":0,\"nicename\":\"\"}]\n");
}

TEST(ClassifyLab, WithoutNamesIsAUsageError) {
  const TRun run = RunCli({"classify-lab"});
  EXPECT_EQ(run.Exit, 2);
  EXPECT_EQ(run.Out, "");
}

}  // namespace
