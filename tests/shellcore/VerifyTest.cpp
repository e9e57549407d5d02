/*
 * Drives the verifier end to end: a reference document lists expected patient values, and a host
 * object answers each patient request by reading a small row document from the scratch folder. The
 * fixture pins the clock, switches date and number formatting to the Norwegian settings and
 * captures the log at level 1 and up, so every expected log line, counter and accuracy figure is
 * reproducible. The first test walks one reference through settings, contexts, known and
 * unexpected failures, skipped and missing patients and an unknown tag. The second checks a run
 * with no differences, that a second run starts its counts anew, and the two ways reading the
 * reference itself fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "general/HqClock.h"
#include "general/HqFormatSettings.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "shell/core/ClassPatientListParser.h"
#include "shell/core/HqQAVerifyPatient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"
#include "vmr/HqPatient.h"

namespace orvex {
namespace {

using orvex::testing::TLogCapture;
using orvex::testing::TScratchFolder;

// A host that loads each patient from its own patient document in a folder,
// as the file exchange would.
class TDocumentHost {
 public:
  // Holds the folder that PatientDocumentName combines with each requested key; the tests write
  // one document per patient id there.
  explicit TDocumentHost(std::string folder) : folder_(std::move(folder)) {}

  // Both lambdas capture this, so the host must outlive every Verify call on that verifier; each
  // callback appends to the public vectors the test compares after the run.
  void Attach(THqVerify& verify) {
    // Stored as "epr/user" so the test can compare the whole list of connections with one vector
    // literal.
    verify.OnConnect = [this](const std::string& epr, const std::string& user) {
      Connects.push_back(epr + "/" + user);
    };
    // Returns the address of the single patient_ member, so each load overwrites the patient
    // handed out by the previous call; nullptr leaves the key without a patient, and the tests
    // expect "Missing" lines for keys that get one.
    verify.OnGetPatient = [this](const std::string& key) -> TPatient* {
      // Recorded before any lookup, so keys that end up without a patient still appear in
      // Requested.
      Requested.push_back(key);
      // Samples the log's level while the verifier is loading; the first test expects 3 for every
      // sample although the fixture set 1.
      MinLevelDuringLoad.push_back(LogObject().MinLevel);
      const std::string name = PatientDocumentName(folder_, key);
      // An empty name or an absent file gives nullptr without trying to read anything.
      if (name.empty() || !FileExists(name)) return nullptr;
      // Cleared first so rows of the patient loaded before cannot carry over into this one.
      patient_.Clear();
      // A document that fails to read counts as a missing patient instead of ending the run.
      try {
        ReadPatientDocument(patient_, name);
      } catch (const std::exception&) {
        return nullptr;
      }
      return &patient_;
    };
  }

  std::vector<std::string> Connects;
  std::vector<std::string> Requested;
  std::vector<int> MinLevelDuringLoad;

 private:
  std::string folder_;
  TPatient patient_;
};

// The later HbA1c row of 9 lies past the reference's valid cut-off and must be ignored, and the
// earlier 7,04 is what the reference expects as 7,0; the systolic 154 differs from the reference's
// 150 within tolerance.
const char* kPatient1001 =
    "<row type=\"0\" patid=\"1001\" patdob=\"1950-06-15\" patsex=\"1\" patname=\"Hansen, Per\" docid=\"AB\"/>\r\n"
    "<row type=\"5\" patid=\"1001\" date=\"2005-01-01\" dxcode=\"K74\" dxsystem=\"1\" dxname=\"Angina\"/>\r\n"
    "<row type=\"5\" patid=\"1001\" date=\"2005-01-01\" dxcode=\"K86\" dxsystem=\"1\" dxname=\"Hypertensjon\"/>\r\n"
    "<row type=\"5\" patid=\"1001\" date=\"2005-01-01\" dxcode=\"P17\" dxsystem=\"1\" dxname=\"Røyker\"/>\r\n"
    "<row type=\"2\" patid=\"1001\" date=\"2009-05-01\" labname=\"S-Kolesterol\" labresult=\"5,2\"/>\r\n"
    "<row type=\"2\" patid=\"1001\" date=\"2009-05-01\" labname=\"S-HDL-Kolesterol\" labresult=\"1,1\"/>\r\n"
    "<row type=\"2\" patid=\"1001\" date=\"2009-05-01\" labname=\"HbA1c\" labresult=\"7,04\"/>\r\n"
    "<row type=\"2\" patid=\"1001\" date=\"2010-03-01\" labname=\"HbA1c\" labresult=\"9\"/>\r\n"
    "<row type=\"7\" patid=\"1001\" date=\"2009-05-01\" sbp=\"154\" dbp=\"95\" weight=\"81,5\" height=\"182\"/>\r\n"
    "<row type=\"4\" patid=\"1001\" date=\"2009-03-01\" rxcode=\"B01AC06\" rxname=\"Albyl-E\" rxstrength=\"75 mg\"/>\r\n";

// Stored with sex 2 and systolic 150 where the reference expects 1 and 160; the reference lists
// HBA1C and sex as expected to fail, so those two are known failures and SBP is an unexpected one.
const char* kPatient1002 =
    "<row type=\"0\" patid=\"1002\" patdob=\"1960-01-01\" patsex=\"2\" patname=\"Berg, Kari\" docid=\"CD\"/>\r\n"
    "<row type=\"5\" patid=\"1002\" date=\"2006-01-01\" dxcode=\"K77\" dxsystem=\"1\" dxname=\"Hjertesvikt\"/>\r\n"
    "<row type=\"2\" patid=\"1002\" date=\"2009-05-01\" labname=\"HbA1c\" labresult=\"7,04\"/>\r\n"
    "<row type=\"7\" patid=\"1002\" date=\"2009-05-01\" sbp=\"150\" dbp=\"90\"/>\r\n";

// No date of birth and no sex, so the verifier finds a zero date, shown as 30.12.1899, and sex 0,
// both against empty reference values.
const char* kPatient1003 = "<row type=\"0\" patid=\"1003\" patname=\"Uten dato\"/>\r\n";

// Exercises each element kind the first test checks: settings, an invalid and then a valid cut-off
// context, connect, comment, patients followed by issues counts, a group, a stop/restart pair
// hiding a patient and an issues count, keys with no patient document, a patient without id and an
// unknown tag.
const char* kReference =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<!-- reference for three patients -->\r\n"
    "<reference>\r\n"
    "<settings ShortDateFormat=\"dd.mm.yy\" DateSeparator=\".\" IgnoreDx=\"A\"/>\r\n"
    "<context cutoff=\"32.13.2009\"/>\r\n"
    "<context cutoff=\"31.12.2009\"/>\r\n"
    "<connect EPRName=\"Tindra\" UserName=\"lege1\"/>\r\n"
    "<comment text=\"f\xF8rste pasient\"/>\r\n"
    "<patient id=\"1001\" name=\"Hansen, Per\" dob=\"15.06.1950\" sex=\"1\" sign=\"AB\" sel=\"kh\" MALB=\"-1\""
    " CHOL=\"5,2\" HDL=\"1,1\" SBP=\"150\" DBP=\"95\" HBA1C=\"7,0\" SMKCLAS=\"2\" ASA=\"01.03.2009\" C10A=\"N\""
    " WT=\"81,5\" HT=\"182\" BMI=\"24,60\"/>\r\n"
    "<issues minor=\"1\" major=\"0\"/>\r\n"
    "<issues minor=\"1\" major=\"1\"/>\r\n"
    "<group name=\"failures\">\r\n"
    "<patient id=\"1002\" dob=\"01.01.1960\" sex=\"1\" sel=\"D\" HBA1C=\"7,1\" SBP=\"160\""
    " ExpectedToFail=\"HBA1C, sex\"/>\r\n"
    "<patient id=\"1003\"/>\r\n"
    "</group>\r\n"
    "<stop/>\r\n"
    "<patient id=\"9999\" dob=\"01.01.2000\"/>\r\n"
    "<issues minor=\"99\"/>\r\n"
    "<restart/>\r\n"
    "<patient id=\"../1001\"/>\r\n"
    "<patient id=\"4040\"/>\r\n"
    "<patient name=\"uten id\"/>\r\n"
    "<unknown/>\r\n"
    "<issues minor=\"0\" major=\"7\"/>\r\n"
    "</reference>\r\n";

// Members are constructed in declaration order and destroyed in reverse, so the clock, the format
// settings with their decimal comma and the log capture are all in force for the whole body of
// each test.
class VerifyTest : public ::testing::Test {
 protected:
  TScopedClock clock_{EncodeDateTime(2010, 6, 15, 12, 0, 0)};
  TScopedFormatSettings locale_{TFormatSettings::Norwegian()};
  TScratchFolder scratch_;
  TLogCapture log_{{.MinLevel = 1}};
};

// Verify returns false here because major differences are found; the host's recorded calls and the
// verifier's counters are then checked against the reference.
TEST_F(VerifyTest, ChecksEveryPatientOfTheReferenceAndCountsTheDifferences) {
  scratch_.Write("1001.xml", kPatient1001);
  scratch_.Write("1002.xml", kPatient1002);
  scratch_.Write("1003.xml", kPatient1003);
  const std::string reference = scratch_.Write("reference.xml", kReference);

  THqVerify verify;
  TDocumentHost host(scratch_.Path());
  host.Attach(verify);
  EXPECT_FALSE(verify.Verify(reference));
  const std::string all = log_.Text();

  EXPECT_EQ(host.Connects, (std::vector<std::string>{"Tindra/lege1"}));
  // Requests follow document order; the patient between stop and restart and the element without
  // an id are never requested.
  EXPECT_EQ(host.Requested, (std::vector<std::string>{"1001", "1002", "1003", "../1001", "4040"}));
  // Every load ran at level 3; the last check of the test shows the level back at the fixture's 1
  // after the run.
  for (int level : host.MinLevelDuringLoad) EXPECT_EQ(level, 3);
  EXPECT_EQ(verify.TagCount, 6);
  EXPECT_EQ(verify.MajorCount, 7);
  EXPECT_EQ(verify.MinorCount, 1);
  EXPECT_EQ(verify.KnownCount, 2);
  EXPECT_EQ(verify.FailureCount, 5);
  // Each patient that was loaded is listed once, in order; "../1001" and "4040", logged as
  // missing, are not in it.
  EXPECT_EQ(verify.Verified.CommaText(), "1001,1002,1003");

  // Run frame, settings and context.
  EXPECT_TRUE(log_.Has("RESULTAT AV VALIDERING", 1));
  // An invalid cut-off is echoed in quotes rather than applied; the valid one that follows is the
  // one reported as ignoring later data.
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: \"32.13.2009\" ", 1)) << all;
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: Data etter 31.12.2009 ignorert", 1)) << all;
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: [      ] første pasient", 1)) << all;
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: [1001] Hansen, Per ^b", 1));

  // Patient 1001 matches except for a systolic pressure inside its tolerance;
  // the HbA1c after the cut-off is not seen, 7,04 is 7,0 with one decimal.
  EXPECT_TRUE(log_.Has("THqVerify.VerifyLab: Avrunding    [  1001] SBP differs: Gold=\"150\" <> Found=\"154\" "
                       "Text=\"20090501|FIND|SYSBT|SYSBT|154\"",
                       3))
      << all;
  // Neither HbA1c of patient 1001 counts as a difference: the later one is cut off and 7,04 rounds
  // to the expected 7,0.
  EXPECT_FALSE(log_.Has("[  1001] HBA1C"));
  EXPECT_EQ(log_.Count("MinorIssueCount mismatch: 1"), 1);  // only the last "issues" differs

  // Patient 1002: known and unexpected failures.
  EXPECT_TRUE(log_.Has("THqVerify.VerifyAttr: $ [  1002] sex failed: Gold=\"1\" <> Found=\"2\"", 3)) << all;
  EXPECT_TRUE(log_.Has("THqVerify.VerifyLab: Kjent feil   [  1002] HBA1C failed: Gold=\"7,1\" <> Found=\"7,04\"", 3))
      << all;
  EXPECT_TRUE(log_.Has("THqVerify.VerifyLab: Uventet feil [  1002] SBP failed: Gold=\"160\" <> Found=\"150\"", 4));
  EXPECT_TRUE(log_.Has("THqVerify.VerifyDx: Diagnose [  1002] problem with D Falsk negativ", 4));
  EXPECT_TRUE(log_.Has("THqVerify.VerifyDx: Diagnose [  1002] problem with S Falsk positiv", 4));
  // Patient 1003 has no date of birth in the reference: dob and sex both fail.
  EXPECT_TRUE(log_.Has("THqVerify.VerifyAttr: [  1003] dob failed: Gold=\"\" <> Found=\"30.12.1899\"", 4));
  EXPECT_TRUE(log_.Has("THqVerify.VerifyAttr: [  1003] sex failed: Gold=\"\" <> Found=\"0\"", 4));

  // Skipped, missing, unkeyed and unknown elements.
  EXPECT_FALSE(log_.Has("9999"));
  EXPECT_FALSE(log_.Has("MinorIssueCount mismatch: 99"));
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: Missing  [../1001]", 1));
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: Missing  [  4040]", 1));
  // A patient element without an id logs an error at level 4, with the method name appearing twice
  // in the line as asserted.
  EXPECT_TRUE(log_.Has("THqVerify.VerifyPatient: THqVerify.VerifyPatient: PasientId mangler.", 4));
  EXPECT_TRUE(log_.Has("Unhandled tag: unknown", 1));
  EXPECT_TRUE(log_.Has("MinorIssueCount mismatch: 1", 3));
  EXPECT_TRUE(log_.Has("ProblemCount mismatch: 0", 3));
  EXPECT_FALSE(log_.Has("ProblemCount mismatch: 7"));

  // The accuracy table.
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: LABS B-HbA1c                     =  50,00% nøyaktig (  1 feil av 2   )", 1))
      << all;
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: LABS SysBT                       =   0,00% nøyaktig (  2 feil av 2   )", 1))
      << all;
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: DIAG Atrial fibrillation         = 100,00% nøyaktig (  0 feil av 2   )", 1))
      << all;
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: DIAG Diabetes Mellitus           =   0,00% nøyaktig (  1 feil av 1   )", 1));
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: DRUG ASA                         = 100,00% nøyaktig (  0 feil av 1   )", 1));
  EXPECT_TRUE(log_.Has("THqVerify.LogResult: ABST MALB                        = 100,00% nøyaktig (  0 feil av 1   )", 1));
  EXPECT_EQ(verify.LabStats[kVarSmokingStatus].Right, 1);
  EXPECT_EQ(verify.DrugStats[1].Right, 1);  // no statin, as expected
  // The summary adds MajorCount 7 and MinorCount 1 to 8, and shows KnownCount 2 as expected and
  // FailureCount 5 as new.
  EXPECT_TRUE(log_.Has("Fant 8 feil hvorav 7 store (ventet 2) 5 nye og 1 små.", 3));
  EXPECT_TRUE(log_.Has(std::string(70, '='), 1));
  // The run leaves DialogLevel at 2; the capture puts the saved value back only when the fixture
  // is destroyed.
  EXPECT_EQ(LogObject().DialogLevel, 2);
  EXPECT_EQ(LogObject().MinLevel, 1);
}

// Both patient elements name the same id, and the success line counts 1 patient, so repeated ids
// are verified as one patient.
TEST_F(VerifyTest, ACleanRunAndAnUnreadableReference) {
  scratch_.Write("1001.xml", kPatient1001);
  const std::string clean = scratch_.Write(
      "clean.xml",
      "<context cutoff=\"31.12.2009\"/><patient id=\"1001\" dob=\"15.06.1950\" sex=\"1\" HBA1C=\"7,0\" CHOL=\"5,2\"/>"
      "<patient id=\"1001\" dob=\"15.06.1950\" sex=\"1\"/>");
  THqVerify verify;
  TDocumentHost host(scratch_.Path());
  host.Attach(verify);
  EXPECT_TRUE(verify.Verify(clean));
  EXPECT_EQ(verify.MajorCount, 0);
  EXPECT_TRUE(log_.Has("Validering gjennomført uten feil for 1 pasienter.", 2)) << log_.Text();

  // A second run starts its counts anew; an unbalanced document ends it.
  const std::string broken = scratch_.Write("broken.xml", "<patient id=\"1001\" sex=\"2\"/>\r\n<a></b>\r\n");
  EXPECT_FALSE(verify.Verify(broken));
  EXPECT_EQ(verify.MajorCount, 2);  // dob and sex, read before the error
  EXPECT_TRUE(log_.Has("THqVerify.Verify: THqXMLParser: XML Stack error (mismatched open/close tags)", 4));
  // A path with no file behind it ends the run with a Cannot open file line at level 4.
  EXPECT_FALSE(verify.Verify(scratch_.Path() + "missing.xml"));
  EXPECT_TRUE(log_.Has("THqVerify.Verify: Cannot open file", 4));
}

}  // namespace
}  // namespace orvex
