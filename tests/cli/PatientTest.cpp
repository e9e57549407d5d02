// orvexcli patient, run as a program on a demo practice it wrote itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "platform/TextEncoding.h"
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
    // Twins in the register: 1003 is given 1002's birth date and person number.
    fs::copy_file(*dir_ + "/demo.db", *dir_ + "/twins.db");
    soci::session db(soci::sqlite3, "db=" + *dir_ + "/twins.db");
    db << "UPDATE Person SET DOB=(SELECT DOB FROM Person WHERE PersonId=1002), "
          "PersNo=(SELECT PersNo FROM Person WHERE PersonId=1002) WHERE PersonId=1003";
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
  static TRunResult Patient(std::vector<std::string> args, bool withConn = true, const std::string& db = "demo.db") {
    args.insert(args.begin(), {"patient", "--epr", "Tindra", "--now", "2025-11-12T12:00:00"});
    if (withConn) args.insert(args.end(), {"--conn", "sqlite3://db=" + *dir_ + "/" + db});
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
    const std::string out = *dir_ + "/test.xml";
    const TRunResult written = Patient({"--id", std::to_string(id), "--out", out});
    ASSERT_EQ(written.Exit, 0) << written.Err;
    EXPECT_EQ(written.Out, "");
    const std::string file = orvex::testing::ReadFile(out);
    const std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<row type=\"0\" patid=\"" +
                               std::to_string(id) + "\" ";
    ASSERT_EQ(file.compare(0, header.size(), header), 0) << file.substr(0, 200);
    // Every row is this patient's; notes are left out; nothing lies after now.
    const int rows = CountOf(file, "<row ");
    EXPECT_EQ(CountOf(file, "patid=\"" + std::to_string(id) + "\""), rows);
    EXPECT_EQ(CountOf(file, "<row type=\"6\""), 0);
    EXPECT_EQ(CountOf(file, "date=\"2025-11-12"), 0);
    EXPECT_EQ(CountOf(file, "date=\"2025-11-13"), 0);
    // ISO-8859-1 bytes: no UTF-8 sequences for the Norwegian letters.
    for (const char* utf8 : {"\xC3\xA6", "\xC3\xB8", "\xC3\xA5", "\xC3\x98", "\xC3\x85", "\xC3\x86"})
      EXPECT_EQ(file.find(utf8), std::string::npos);
    for (unsigned char c : file) latin += c >= 0xC0;
    // Smoking is told in the notes only, so a status row is text mining's work.
    mined += CountOf(file, "labcode=\"138\"") > 0;

    // Standard output carries the same document in UTF-8.
    const TRunResult printed = Patient({"--id", std::to_string(id)});
    ASSERT_EQ(printed.Exit, 0);
    EXPECT_EQ(printed.Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
                               orvex::ToUtf8(file.substr(file.find("<row")), orvex::TCodePage::Latin1));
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
  EXPECT_NE(missing.Err.find("999999"), std::string::npos) << missing.Err;
  EXPECT_EQ(Patient({}).Exit, 2);
  EXPECT_EQ(Patient({"--id", "1002", "--dob", "1950-01-01"}).Exit, 2);
  EXPECT_EQ(Patient({"--dob", "1950-13-01"}).Exit, 2);
  EXPECT_EQ(Patient({"--id", "1002", "--pnr", "12345"}).Exit, 2);
  EXPECT_EQ(Cli({"patient", "--epr", "Nowhere", "--id", "1"}).Exit, 2);
  const TRunResult noDb =
      Cli({"patient", "--epr", "Tindra", "--id", "1", "--conn", "sqlite3://db=" + *dir_ + "/none.db"});
  EXPECT_EQ(noDb.Exit, 1);
  EXPECT_NE(noDb.Err.find("cannot connect to Tindra's database"), std::string::npos) << noDb.Err;
  // An output that cannot be written is refused before anything is loaded.
  for (const std::string& out : {*dir_, *dir_ + "/no/such/folder/test.xml"}) {
    const TRunResult run = Patient({"--id", "1002", "--out", out});
    EXPECT_EQ(run.Exit, 2) << out;
    EXPECT_NE(run.Err.find("--out"), std::string::npos) << run.Err;
  }
}

// --id names one patient: what the data module would read as several keys
// or every patient is refused, and a key that still finds several is
// ambiguous, never the last of them.
TEST_F(PatientCli, OneKeyFindsOnePatient) {
  const struct {
    std::string Key;
    int Exit;
  } cases[] = {
      {"1002,1003", 2}, {"*", 2}, {"1002 1003", 2}, {"\"1002\",1003", 2}, {"1%", 2}, {"1) OR (1=1", 2},
      // A birth date and person number where the EPR has no search by them
      // is a key like any other, not a search of every patient.
      {"19330220-08356", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    const TRunResult run = Patient({"--id", c.Key}, true, "twins.db");
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_EQ(Patient({"--id", "1003"}, true, "twins.db").Exit, 0);
}

TEST_F(PatientCli, SeveralPatientsForABirthDateAreAmbiguous) {
  const TRunResult byDob = Patient({"--dob", "1933-02-20"}, true, "twins.db");
  EXPECT_EQ(byDob.Exit, 4);
  EXPECT_EQ(byDob.Out, "");
  EXPECT_NE(byDob.Err.find("2 patients"), std::string::npos) << byDob.Err;
  EXPECT_NE(byDob.Err.find("--pnr"), std::string::npos) << byDob.Err;
  // Twins down to the person number: still two.
  EXPECT_EQ(Patient({"--dob", "1933-02-20", "--pnr", "08356"}, true, "twins.db").Exit, 4);
  // In the practice without twins the birth date is one patient's.
  EXPECT_EQ(Patient({"--dob", "1933-02-20"}).Exit, 0);
}

// February 29th exists in leap years only, and a century is one only when
// divisible by 400.
TEST_F(PatientCli, BirthDatesOfLeapDays) {
  const struct {
    std::string Dob;
    bool Exists;
  } cases[] = {{"1900-02-29", false}, {"2000-02-29", true}, {"2024-02-29", true}, {"2100-02-29", false},
               {"2023-02-29", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dob);
    const TRunResult run = Patient({"--dob", c.Dob});
    if (c.Exists) {
      EXPECT_EQ(run.Exit, 3) << run.Err;  // a valid day that no patient of the practice was born on
    } else {
      EXPECT_EQ(run.Exit, 2);
      EXPECT_NE(run.Err.find("the day " + c.Dob + " does not exist"), std::string::npos) << run.Err;
    }
  }
}

}  // namespace
