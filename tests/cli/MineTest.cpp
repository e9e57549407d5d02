#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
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

// Runs the built orvexcli (no shell) with the input on its standard input
// and collects its standard output; the log goes to /dev/null.
TRun RunMine(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {ORVEX_BIN_DIR "/orvexcli", "mine"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int out[2], in[2];
  if (pipe(out) != 0) return {};
  if (pipe(in) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  TRun run;
  if (rc != 0) {
    close(out[0]);
    close(in[1]);
    return run;
  }
  signal(SIGPIPE, SIG_IGN);
  for (std::size_t sent = 0; sent < input.size();) {
    const ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(in[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.Out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Mine, PrintsOneLinePerFinding) {
  const TRun run = RunMine({"--date", "2026-03-02", "Vekt ca 84,5 kg. BT 150/90. Røyker ikke. Mål BT 135/85."});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "9\t84.5\t0\tVekt\tVekt ca 84,5\n"
            "14\t150\t0\tSysBT\t\n"
            "15\t90\t0\tDiaBT\t\n"
            "139\t0\t0\tSMOKER\tRøyker ikke\n"
            "14\t135\t1\t\tMål BT 135/85.\n"
            "15\t85\t1\t\tMål BT 135/85.\n");
}

// Notes narrow what is read; laboratory texts read every variable.
TEST(Mine, SourceDecidesWhatIsRead) {
  EXPECT_EQ(RunMine({"S-Ferritin 12. Vekt 80"}).Out, "9\t80\t0\tVekt\tVekt 80\n");
  EXPECT_EQ(RunMine({"--source", "1", "S-Ferritin 12. Vekt 80"}).Out,
            "76\t12\t0\tS-Ferritin\tS-Ferritin 12\n9\t80\t0\tVekt\tVekt 80\n");
  EXPECT_EQ(RunMine({"--source", "5", "Vekt 80. Røyker ikke"}).Out, "139\t0\t0\tSMOKER\tRøyker ikke\n");
  const TRun calculated = RunMine({"--source", "14", "Vekt 80"});
  EXPECT_EQ(calculated.Exit, 0);
  EXPECT_EQ(calculated.Out, "");
}

TEST(Mine, JsonAndStandardInput) {
  const TRun run = RunMine({"--json", "-"}, "Mål BT 135/85.\r\nVekt \"80\" kg\n");
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "[{\"var\":14,\"value\":135,\"intention\":true,\"labname\":\"\",\"rawdata\":\"Mål BT 135/85\"},"
            "{\"var\":15,\"value\":85,\"intention\":true,\"labname\":\"\",\"rawdata\":\"Mål BT 135/85\"},"
            "{\"var\":9,\"value\":80,\"intention\":false,\"labname\":\"Vekt\",\"rawdata\":\"Vekt \\\"80\\\"\"}]\n");
  EXPECT_EQ(RunMine({"--json", "Ingen funn"}).Out, "[]\n");
}

// Text from elsewhere may be Windows-1252 rather than UTF-8.
TEST(Mine, NonUtf8InputIsReadAsWindows1252) {
  EXPECT_EQ(RunMine({"-"}, "R\xF8yker ikke.").Out, "139\t0\t0\tSMOKER\tRøyker ikke\n");
  EXPECT_EQ(RunMine({"-"}, std::string("\0\xFF\xFE Vekt 80", 11)).Out, "9\t80\t0\tVekt\tVekt 80\n");
}

TEST(Mine, BadArgumentsAreUsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--date", "2026-02-30", "x"}, {"--date", "i går", "x"}, {"--source", "20", "x"}, {"--source", "x", "y"}}) {
    const TRun run = RunMine(args);
    EXPECT_EQ(run.Exit, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.Out, "");
  }
}

}  // namespace
