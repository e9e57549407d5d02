// orvexcli patient, run as a program on a demo practice it wrote itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using orvex::testing::TRunResult;

// orvexcli copied into a scratch folder of its own, with a demo practice of
// 30 patients: the data-link file and the learned lab map go beside the program.
class PatientCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new orvex::testing::TScratchFolder("patient-cli");
    dir_ = new std::string(fs::canonical(scratch_->Path()).string());
    orvex::testing::CopyOrvexCli(*dir_);
    const TRunResult made = Cli({"demo-db", "--patients", "30", "--seed", "1", "--date", "2025-11-12",
                                 "--write-udl", *dir_ + "/demo.db"});
    ASSERT_EQ(made.Exit, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete scratch_;
  }

  // The log goes to standard error, which the tests leave alone.
  static TRunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), *dir_ + "/orvexcli");
    return orvex::testing::RunProgram(args, {.WorkDir = *dir_});
  }
  static TRunResult Patient(std::vector<std::string> args, bool withConn = true) {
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

  static orvex::testing::TScratchFolder* scratch_;
  static std::string* dir_;  // the scratch folder, without the trailing '/'
};
orvex::testing::TScratchFolder* PatientCli::scratch_ = nullptr;
std::string* PatientCli::dir_ = nullptr;

TEST_F(PatientCli, PrintsThePatientAsTestXmlHoldsIt) {
  int mined = 0, latin = 0;
  for (int id = 1001; id <= 1030; ++id) {
    SCOPED_TRACE(id);
    const TRunResult run = Patient({"--id", std::to_string(id)});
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
  const TRunResult byId = Patient({"--id", "1002"});
  ASSERT_EQ(byId.Exit, 0);
  const std::string dob = Attribute(byId.Out, "patdob");
  ASSERT_EQ(dob.size(), 10u);

  // Without --conn the program reaches the database through Tindra.UDL.
  const TRunResult udl = Patient({"--id", "1002"}, false);
  ASSERT_EQ(udl.Exit, 0);
  EXPECT_EQ(udl.Out, byId.Out);

  // By birth date: this patient, or several that share the date.
  const TRunResult byDob = Patient({"--dob", dob});
  if (byDob.Exit == 0)
    EXPECT_EQ(byDob.Out, byId.Out);
  else
    EXPECT_EQ(byDob.Exit, 4);
  // A person number is a value to search for, whatever it holds.
  const TRunResult hostile = Patient({"--dob", dob, "--pnr", "x' OR '1'='1"});
  EXPECT_EQ(hostile.Exit, 3);
  EXPECT_EQ(hostile.Out, "");
}

TEST_F(PatientCli, NotFoundAndUsageErrors) {
  const TRunResult missing = Patient({"--id", "999999"});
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
