#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Process.h"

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
  // Unbalanced: nothing half-printed, the reader's error on standard error.
  TRunResult run = RunRecord({kDocs + "unbalanced.xml"});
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
