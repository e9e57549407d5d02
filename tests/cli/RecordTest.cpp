#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct TRecordRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Runs the built orvexcli (no shell) with standard output through a pipe
// and standard error into a file.
TRecordRun RunRecord(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORVEX_BIN_DIR "/orvexcli", "record"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string errFile = (std::filesystem::current_path() / "record-stderr.txt").string();

  TRecordRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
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
  std::ifstream err(errFile, std::ios::binary);
  std::stringstream text;
  text << err.rdbuf();
  run.Err = text.str();
  return run;
}

const std::string kDocs = ORVEX_TEST_DATA "/documents/";

TEST(RecordCommand, PrintsThePatientAsTheRecordWritesIt) {
  // A Latin-1 document: names converted, the pressure in a lab result found,
  // the note taken from content, the row dated after --now left out.
  const std::string expected =
      "<row type=\"0\" patid=\"20001\" patdob=\"1948-03-09\" patsex=\"1\" patname=\"Sæther, Øyvind\" docid=\"LH\"/>\r\n"
      "<row type=\"8\" patid=\"20001\" date=\"2009-11-02\" procid=\"2\"/>\r\n"
      "<row type=\"6\" patid=\"20001\" date=\"2009-11-02\" note=\"Røyker 10 sig/dag &amp; vil slutte &lt;snart&gt;\"/>\r\n"
      "<row type=\"7\" patid=\"20001\" date=\"2009-11-02\" sbp=\"152\" dbp=\"94\"/>\r\n"
      "<row type=\"2\" patid=\"20001\" date=\"2009-11-02\" labcode=\"14\" labname=\"SBP\" labresult=\"152\"/>\r\n"
      "<row type=\"2\" patid=\"20001\" date=\"2009-11-02\" labcode=\"14\" labname=\"SysBT\" labresult=\"152\"/>\r\n"
      "<row type=\"2\" patid=\"20001\" date=\"2009-11-02\" labcode=\"15\" labname=\"DBP\" labresult=\"94\"/>\r\n"
      "<row type=\"2\" patid=\"20001\" date=\"2009-11-02\" labcode=\"15\" labname=\"DiaBT\" labresult=\"94\"/>\r\n"
      "<row type=\"2\" patid=\"20001\" date=\"2009-11-02\" labcode=\"44\" labname=\"HBA1C\" labresult=\"7,4\"/>\r\n"
      "<row type=\"4\" patid=\"20001\" date=\"2009-10-01\" rxcode=\"C10AA01\" rxname=\"Simvastatin\" "
      "rxstrength=\"20 mg\" rxongoing=\"1\"/>\r\n"
      "<row type=\"5\" patid=\"20001\" date=\"2007-02-01\" dxcode=\"K86\" dxsystem=\"1\" dxname=\"Hypertensjon\"/>\r\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{kDocs + "patient.xml", "--now", "2010-06-15"},
                                              std::vector<std::string>{"--xml", kDocs + "patient.xml", "--now=2010-06-15"}}) {
    const TRecordRun run = RunRecord(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, expected);
  }

}

TEST(RecordCommand, PrintsTheRecordAsHtml) {
  const TRecordRun run = RunRecord({kDocs + "patient.xml", "--html", "--now", "2010-06-15"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out.rfind("<table bgcolor=\"white\" width=\"100%\">\n", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("Blodtrykk <span class=\"val\">152/94</span> mmHg"), std::string::npos);
  EXPECT_NE(run.Out.find("Røyker 10 sig/dag &amp; vil slutte &lt;snart&gt;"), std::string::npos);
  EXPECT_NE(run.Out.find("<b>K86</b> Hypertensjon"), std::string::npos);
  EXPECT_EQ(run.Out.substr(run.Out.size() - 9), "</table>\n");
}

TEST(RecordCommand, BadDocumentsAndArguments) {
  // Unbalanced: nothing half-printed, the reader's error on standard error.
  TRecordRun run = RunRecord({kDocs + "unbalanced.xml"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("THqXMLParser: XML Stack error (mismatched open/close tags)"), std::string::npos) << run.Err;

  run = RunRecord({kDocs + "missing.xml"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_EQ(run.Out, "");

  // Addresses are fetched only with --online.
  run = RunRecord({"http://127.0.0.1:9/patient.xml"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Err.find("forced"), std::string::npos) << run.Err;

  // A key with path characters is a key like any other: printed, never a path.
  run = RunRecord({kDocs + "pathkey.xml", "--now", "2010-06-15"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_NE(run.Out.find("patid=\"../../etc/passwd\" patdob=\"1899-12-30\" patsex=\"0\" patname=\"Sti, Nøkkel\""),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("../../etc/passwd.xml"));

  EXPECT_EQ(RunRecord({}).Exit, 2);
  EXPECT_EQ(RunRecord({kDocs + "patient.xml", "--xml", "--html"}).Exit, 2);
}

}  // namespace
