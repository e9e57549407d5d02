#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Scratch.h"

namespace {

using orvex::testing::TRunResult;

// The log goes to standard error, which the tests read as Err.
TRunResult RunRecord(std::vector<std::string> args) {
  args.insert(args.begin(), "record");
  return orvex::testing::RunOrvexCli(std::move(args));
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
    const TRunResult run = RunRecord(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, expected);
  }
  // "-" reads the document from standard input.
  const TRunResult piped = orvex::testing::RunOrvexCli({"record", "-", "--now", "2010-06-15"},
                                                       {.Input = orvex::testing::ReadFile(kDocs + "patient.xml")});
  EXPECT_EQ(piped.Exit, 0) << piped.Err;
  EXPECT_EQ(piped.Out, expected);

}

TEST(RecordCommand, PrintsTheRecordAsHtml) {
  const TRunResult run = RunRecord({kDocs + "patient.xml", "--html", "--now", "2010-06-15"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out.rfind("<table bgcolor=\"white\" width=\"100%\">\n", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("Blodtrykk <span class=\"val\">152/94</span> mmHg"), std::string::npos);
  EXPECT_NE(run.Out.find("Røyker 10 sig/dag &amp; vil slutte &lt;snart&gt;"), std::string::npos);
  EXPECT_NE(run.Out.find("<b>K86</b> Hypertensjon"), std::string::npos);
  EXPECT_EQ(run.Out.substr(run.Out.size() - 9), "</table>\n");
}

TEST(RecordCommand, BadDocumentsAndArguments) {
  // Unbalanced: nothing half-printed, the reader's error on standard error
  // in its own words, without the parser's class name.
  TRunResult run = RunRecord({kDocs + "unbalanced.xml"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("unbalanced.xml is not a readable patient document: XML Stack error (mismatched open/close "
                         "tags)"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("THqXMLParser"), std::string::npos) << run.Err;

  // Addresses are fetched only with --online.
  run = RunRecord({"http://127.0.0.1:9/patient.xml"});
  EXPECT_EQ(run.Exit, 2);
  EXPECT_NE(run.Err.find("--online"), std::string::npos) << run.Err;

  // A key with path characters is a key like any other: printed, never a path.
  run = RunRecord({kDocs + "pathkey.xml", "--now", "2010-06-15"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_NE(run.Out.find("patid=\"../../etc/passwd\" patdob=\"1899-12-30\" patsex=\"0\" patname=\"Sti, Nøkkel\""),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("../../etc/passwd.xml"));

  EXPECT_EQ(RunRecord({kDocs + "patient.xml", "--xml", "--html"}).Exit, 2);
}

// Whatever is not a patient document fails and says so; it never becomes an
// invented patient.
TEST(RecordCommand, RefusesWhatIsNotAPatientDocument) {
  const orvex::testing::TScratchFolder scratch("record-cli");
  const std::string text = scratch.Write("notes.txt", "Røyker 10 sig/dag.\nBT 150/90\n");
  const std::string empty = scratch.Write("empty.xml", "");
  const std::string html = scratch.Write("page.html", "<html><body><p>Hei</p></body></html>");
  const struct {
    std::string File;
    std::string Says;
  } cases[] = {
      {text, text + " is not a patient document"},
      {empty, empty + " is not a patient document"},
      {html, html + " is not a patient document"},
      {"/etc/passwd", "/etc/passwd is not a patient document"},
      {kDocs + "missing.xml", kDocs + "missing.xml does not exist"},
      {scratch.Path(), "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TRunResult run = RunRecord({c.File});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("Person, 127"), std::string::npos);
    EXPECT_EQ(run.Err.find("basic_filebuf"), std::string::npos);
  }
}

// An error the reader logs and reads past (here a birth date that does not
// exist) reaches standard error and fails the run.
TEST(RecordCommand, ErrorsLoggedWhileReadingFailTheRun) {
  const TRunResult run = RunRecord({kDocs + "baddob.xml", "--now", "2010-06-15"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("baddob.xml: Error in patient data [20002]: \"1948-02-30\""), std::string::npos) << run.Err;
}

}  // namespace
