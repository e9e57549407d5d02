/*
 * Tests for TPatient: the placeholder key and how a new key clears the record, how identity fields
 * show with and without anonymous display, values read from the record, stored values and
 * population fields, and the XML document. Each test runs with Norwegian format settings, a clock
 * fixed at kNow and a captured log, so ages, dates and log lines are predictable. Anonymous
 * display is switched with the free function SetAnonymousDisplay, not per patient, so the fixture
 * turns it off after every test. The XML tests build one filled patient in SetUp and compare its
 * output with fixture files.
 */
#include "vmr/HqPatient.h"

#include <gtest/gtest.h>

#include <string>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

// Fixed "now" for the scoped clock: ages such as "54 år" and "40 år" are counted from this date.
const TDateTime kNow = EncodeDateTime(2010, 6, 15, 12, 0, 0);

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Fixtures are read from the record folder under the test data directory given by ORVEX_TEST_DATA.
std::string ReadFixture(const std::string& name) {
  return testing::ReadFile(std::string(ORVEX_TEST_DATA) + "/record/" + name);
}

// Locale, clock and log capture are declared before patient_, so they are built before the patient
// and destroyed after it.
class PatientTest : public ::testing::Test {
 protected:
  // Nothing else resets the anonymous switch, so a test that turns it on would change the output
  // of later tests.
  void TearDown() override { SetAnonymousDisplay(false); }

  TScopedFormatSettings locale_{TFormatSettings::Norwegian()};
  TScopedClock clock_{kNow};
  testing::TLogCapture log_;
  TPatient patient_;
};

// ------------------------------------------------------------- the key

TEST_F(PatientTest, ClearedPatientHasAPlaceholderKey) {
  const std::string& id = patient_.ID();
  ASSERT_GE(id.size(), 2u);
  EXPECT_EQ(id[0], '#');
  // Searching from index 1 returns npos only if every character after '#' is a digit.
  EXPECT_EQ(id.find_first_not_of("0123456789", 1), std::string::npos);
  EXPECT_FALSE(patient_.Valid());
  EXPECT_EQ(patient_.PersonId(), 0);
  TPatient other;
  EXPECT_NE(other.ID(), id) << "two cleared patients are not the same patient (1 in 2^31 to fail)";
}

TEST_F(PatientTest, NewKeyClearsThePatient) {
  int changes = 0;
  // Events are only delivered once EventsEnabled is set, which happens after the setup calls
  // below, so those calls are not counted.
  patient_.OnChange = [&](TPatient& sender) {
    EXPECT_EQ(&sender, &patient_);
    ++changes;
  };
  patient_.SetID("100");
  patient_.SetFullName("Nordmann, Ola");
  patient_.SetStoredValue("A", "1");
  patient_.VMR().AddText("Notat", esNotes, D(2009, 1, 1));
  patient_.EventsEnabled = true;

  // Setting the same key again is a no-op: no event, and the record keeps its entry.
  patient_.SetID("100");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(patient_.VMR().Count(), 1);

  patient_.SetID("200");
  EXPECT_EQ(patient_.ID(), "200");
  EXPECT_EQ(patient_.VMR().Count(), 0);
  EXPECT_EQ(patient_.StoredFullName(), "");
  EXPECT_EQ(patient_.GetStoredValue("A"), "");
  EXPECT_EQ(changes, 2) << "once for the clearing, once for the key";
  // The log line names the old key, the new key and how many record entries were dropped.
  EXPECT_EQ(log_.Count("THqPatient.Set_ID: Clearing 100 for 200, VMR.Count=1"), 1);
  EXPECT_GE(log_.Count("THqPatient.TriggerChangeEvent"), 1);  // the log folds a repeated line
  EXPECT_TRUE(patient_.EventsEnabled);

  // The previous key change already emptied the record, so the count of "Clearing" lines stays at
  // 1.
  patient_.SetID("300");  // an empty record is cleared without a log line
  EXPECT_EQ(log_.Count("Clearing"), 1);

  patient_.VMR().AddText("Notat", esNotes, D(2009, 1, 1));
  // The integer writer sets the key text to "77" without clearing the record.
  patient_.SetPersonId(77);
  EXPECT_EQ(patient_.ID(), "77");
  EXPECT_EQ(patient_.VMR().Count(), 1) << "the integer writer does not clear";
}

// The table pins the parser: "255" is the only valid key; hex-looking keys such as "FF" and "12a"
// come back negated (-255, -0x12a = -298); "-5" keeps -5 but "-1" gives 0; a number too large for
// an int gives 0.
TEST_F(PatientTest, PersonIdAndValid) {
  struct Case {
    const char* id;
    int personId;
    bool valid;
  } cases[] = {
      {"255", 255, true}, {"FF", -255, false},     {"ff", -255, false}, {"#12345", 0, false},
      {"-1", 0, false},   {"-5", -5, false},       {"0", 0, false},     {"12a", -0x12a, false},
      {"", 0, false},     {"99999999999", 0, false},
  };
  for (const Case& c : cases) {
    patient_.SetID(c.id);
    EXPECT_EQ(patient_.PersonId(), c.personId) << c.id;
    EXPECT_EQ(patient_.Valid(), c.valid) << c.id;
    // The IPatient getter must agree with PersonId for every case.
    EXPECT_EQ(static_cast<IPatient&>(patient_).GetPersonId(), c.personId);
  }
}

// ------------------------------------------------------------- identity display

TEST_F(PatientTest, SexCodes) {
  int changes = 0;
  patient_.EventsEnabled = true;
  patient_.OnChange = [&](TPatient&) { ++changes; };
  // Code 7 is out of range and maps to 0; the gender is already 0, so no event fires.
  patient_.SetGenderId(7);
  EXPECT_EQ(patient_.GenderId(), 0);
  EXPECT_EQ(patient_.SexStr(), "Person");
  EXPECT_EQ(changes, 0) << "still 0: no change";
  patient_.SetGenderId(2);
  EXPECT_EQ(patient_.SexStr(), "Kvinne");
  // Repeating 2 fires nothing, so only the changes to 2 and to 1 are counted.
  patient_.SetGenderId(2);
  patient_.SetGenderId(1);
  EXPECT_EQ(patient_.SexStr(), "Mann");
  EXPECT_EQ(changes, 2);
}

TEST_F(PatientTest, Names) {
  patient_.SetID("77");
  patient_.SetGenderId(1);
  // TDateTime counts days, so this is about 54.4 years before kNow, shown as the whole age 54.
  patient_.SetDOB(kNow - 54.4 * 365.25);
  struct Case {
    const char* stored;
    bool anonymous;
    const char* full;
    const char* first;
    const char* last;
  } cases[] = {
      {"", false, "Mann, 54 år", "", ""},
      {" Nordmann, Ola ", false, "Nordmann, Ola", "Ola", "Nordmann"},
      {"Nordmann,Ola Jakob,jr", false, "Nordmann,Ola Jakob,jr", "Ola Jakob", "Nordmann"},
      {"Ola Nordmann", false, "Ola Nordmann", "Ola", "Nordmann"},
      {" Ola Jakob\tNordmann ", false, "Ola Jakob\tNordmann", "Ola", "Nordmann"},
      {"   ", false, "ID77", "", ""},  // blanks only: nothing else to show
      {"Nordmann, Ola", true, "Mann, 54 år", "54 år", "Mann"},
  };
  for (const Case& c : cases) {
    SetAnonymousDisplay(c.anonymous);
    patient_.SetFullName(c.stored);
    EXPECT_EQ(patient_.FullName(), c.full) << c.stored;
    EXPECT_EQ(patient_.FirstName(), c.first) << c.stored;
    EXPECT_EQ(patient_.LastName(), c.last) << c.stored;
  }
  SetAnonymousDisplay(true);
  // RevealIdentity overrides anonymous display for this patient.
  patient_.RevealIdentity = true;
  EXPECT_EQ(patient_.FullName(), "Nordmann, Ola");
  EXPECT_EQ(patient_.StoredFullName(), "Nordmann, Ola") << "anonymous display never changes stored data";
}

TEST_F(PatientTest, VisualIdAndDisplayLine) {
  patient_.SetFullName("Nordmann, Ola");
  patient_.SetDOB(D(1970, 1, 1));
  patient_.NationalId = "01017012345";
  // The national ID is split after its six date digits; without it the Norwegian dd.mm.yyyy date
  // is used.
  EXPECT_EQ(patient_.VisualId(), "010170 12345 - Nordmann, Ola");
  patient_.NationalId.clear();
  EXPECT_EQ(patient_.VisualId(), "01.01.1970 - Nordmann, Ola");
  EXPECT_EQ(patient_.DisplayLine(false, ' '), "01.01.1970 Nordmann, Ola");
  EXPECT_EQ(patient_.DisplayLine(true, '|'), "1970-01-01|Nordmann, Ola");
  patient_.SetDOB(EncodeDateTime(1970, 1, 1, 10, 30, 5));
  // The ISO form adds the time only when the date of birth has one.
  EXPECT_EQ(patient_.DisplayLine(true, '|'), "1970-01-01 10:30:05|Nordmann, Ola");

  SetAnonymousDisplay(true);
  patient_.SetGenderId(1);
  // Anonymous display keeps only the year and replaces the name with sex and age: 1970-01-01 to
  // 2010-06-15 is 40 years.
  EXPECT_EQ(patient_.DisplayLine(true, '|'), "1970|Mann, 40 år");
}

TEST_F(PatientTest, AnonymousDateOfBirthKeepsYearAndMonth) {
  patient_.SetDOB(D(1956, 2, 10));
  SetAnonymousDisplay(true);
  bool differed = false;
  // The day is drawn again on each read, so 200 reads are enough to see at least one differ;
  // February 1956 is a leap month, hence day 29 at most.
  for (int i = 0; i < 200; ++i) {
    const TDateTime dob = patient_.DOB();
    EXPECT_EQ(YearOf(dob), 1956);
    EXPECT_EQ(MonthOf(dob), 2);
    EXPECT_LE(DayOf(dob), 29);
    differed |= dob != D(1956, 2, 10);
  }
  EXPECT_TRUE(differed);
  EXPECT_EQ(patient_.StoredDOB(), D(1956, 2, 10));
  EXPECT_EQ(patient_.GetDOB(), D(1956, 2, 10)) << "calculations see the real date";
  patient_.SetDOB(0);
  EXPECT_EQ(patient_.DOB(), 0) << "an unknown date stays unknown";
}

TEST_F(PatientTest, DoctorFromTheRecordWhenNotGiven) {
  // The given doctor is trimmed and uppercased; an empty one falls back to DocIds from the record.
  patient_.SetDoctor(" ab ");
  EXPECT_EQ(patient_.Doctor(), "AB");
  patient_.SetDoctor("");
  EXPECT_EQ(patient_.Doctor(), "");
  auto old = std::make_unique<TLabEntry>(nullptr, esLabdata, kNow - 3651);
  old->DocId = "gammel";
  old->VarId = kVarWeight;
  old->SetValue(80);
  patient_.VMR().Add(std::move(old));
  EXPECT_EQ(patient_.Doctor(), "") << "only the last ten years count";
  auto recent = std::make_unique<TDrugEntry>(nullptr, esRxData, kNow - 30);
  recent->DocId = " xy";
  patient_.VMR().Add(std::move(recent));
  EXPECT_EQ(patient_.Doctor(), "XY");
}

// ------------------------------------------------------------- values from the record

TEST_F(PatientTest, BodyMassIndex) {
  TVMR& vmr = patient_.VMR();
  patient_.SetGenderId(1);
  patient_.SetDOB(D(1980, 1, 1));
  // -1 means no index could be found.
  EXPECT_EQ(patient_.BMI(kAnyDate), -1);

  vmr.AddLab(kVarHeight, "H", -1, esVital, "", 1.50, D(1995, 1, 1));  // before adulthood: not used
  vmr.AddLab(kVarHeight, "H", -1, esVital, "", 1.80, D(2005, 1, 1));  // metres, stored as 180 cm
  vmr.AddLab(kVarWeight, "W", -1, esVital, "", 81, D(2009, 1, 1));
  // 81 / (1.80 × 1.80) = 81 / 3.24 = 25, using the adult height and ignoring the one from age 15.
  EXPECT_DOUBLE_EQ(patient_.BMI(kAnyDate), 25);
  EXPECT_EQ(patient_.BMI(D(2008, 12, 31)), -1) << "no weight yet";

  vmr.AddLab(kVarBmi, "BMI", -1, esVital, "", 24, D(2009, 1, 1) - 20);
  EXPECT_DOUBLE_EQ(patient_.BMI(kAnyDate), 24) << "a recorded index at most 30 days older wins";
  EXPECT_DOUBLE_EQ(patient_.BMI(D(2008, 12, 31)), 24) << "and stands alone before the weight";
  vmr.AddLab(kVarWeight, "W", -1, esVital, "", 90, D(2009, 1, 1) + 11);
  // Weight now 11 days after the index makes the index 31 days older, one day past the limit, so
  // 90 / 3.24 is used.
  EXPECT_NEAR(patient_.BMI(kAnyDate), 90 / (1.8 * 1.8), 1E-9) << "31 days older: computed from the weight";

  // A boy of seventeen: heights within half a year of the weight.
  TPatient child;
  child.SetGenderId(1);
  child.SetDOB(D(1993, 1, 1));
  TVMR& c = child.VMR();
  c.AddLab(kVarHeight, "H", -1, esVital, "", 160, D(2008, 1, 1));
  c.AddLab(kVarHeight, "H", -1, esVital, "", 150, D(2009, 7, 1));
  c.AddLab(kVarHeight, "H", -1, esVital, "", 145, D(2010, 6, 1));  // after weight + 180 days
  c.AddLab(kVarWeight, "W", -1, esVital, "", 45, D(2009, 12, 1));
  // Only the 150 cm height is within 180 days of the weight (153 days before): 45 / 1.5² = 20.
  EXPECT_DOUBLE_EQ(child.BMI(D(2010, 1, 1)), 20);
  // A girl of seventeen is grown up (16 years): any height since then.
  child.SetGenderId(2);
  EXPECT_DOUBLE_EQ(child.BMI(D(2010, 1, 1)), 45 / (1.45 * 1.45));
  child.SetGenderId(1);
  c.AddLab(kVarWeight, "W", -1, esVital, "", 45, D(2007, 1, 1));
  // The nearest height is a year after this weight, too far for a boy who is not yet grown.
  EXPECT_EQ(child.BMI(D(2007, 6, 1)), -1) << "no height near that weight";
}

TEST_F(PatientTest, RecordValues) {
  EXPECT_EQ(patient_.LabValue(kVarHbA1c), -1);
  EXPECT_EQ(patient_.GoalValue(kVarHbA1c), -1);
  EXPECT_EQ(patient_.SmokingStatus(kAnyDate), ssUnknown);
  auto odd = std::make_unique<TLabEntry>(nullptr, esLabdata, D(2009, 1, 1));
  odd->VarId = kVarHbA1c;
  odd->SetValue(30);  // outside the range: LabValue does not check it
  patient_.VMR().Add(std::move(odd));
  patient_.VMR().AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7, D(2008, 1, 1));
  patient_.VMR().AddGoal(kVarHbA1c, "mål", -1, esAnalysis, "", 6.5, D(2008, 1, 1));
  patient_.VMR().AddLab(kVarDailySmoker, "x", -1, esLabdata, "", 1, D(2008, 1, 1));
  // The newest entry (2009) wins over the 2008 one.
  EXPECT_EQ(patient_.LabValue(kVarHbA1c), 30);
  EXPECT_EQ(patient_.GoalValue(kVarHbA1c), 6.5);
  // A daily smoker value of 1 reads as ssCurrent.
  EXPECT_EQ(patient_.SmokingStatus(kAnyDate), ssCurrent);
}

TEST_F(PatientTest, StoredValuesAndPopulationFields) {
  IPatient& ip = patient_;
  patient_.SetStoredValue("Siste", "1");
  patient_.SetStoredValue("Siste", "2");
  // Keys match without regard to case, and the second write replaces the first, so only one value
  // is stored.
  EXPECT_EQ(ip.GetStoredValue("siste"), "2");
  EXPECT_EQ(ip.GetStoredValue("Annen"), "");
  EXPECT_EQ(patient_.StoredValues.Count(), 1);

  patient_.SetExclusionReason(4);
  patient_.SetExclusionReason(2);
  EXPECT_EQ(patient_.ExclusionReason(), 4) << "the first reason sticks";
  patient_.SelectionNote = "valgt";
  // Clear empties stored values but keeps the exclusion reason and selection note; only
  // ResetExclusionReason lets a new reason in.
  patient_.Clear();
  EXPECT_EQ(patient_.ExclusionReason(), 4);
  EXPECT_EQ(patient_.SelectionNote, "valgt");
  EXPECT_EQ(patient_.StoredValues.Count(), 0);
  patient_.ResetExclusionReason();
  patient_.SetExclusionReason(2);
  EXPECT_EQ(patient_.ExclusionReason(), 2);

  TPatient other;
  try {
    patient_.AssignTo(other);
    FAIL() << "copying a patient must raise";
  } catch (const EPatientError& e) {
    EXPECT_STREQ(e.what(), "PleaseVerify TPatient.Assign");
  }
}

// ------------------------------------------------------------- the document

class PatientXmlTest : public PatientTest {
 protected:
  // One entry of each kind, plus values with <, >, & and quotes, so the fixtures cover every entry
  // writer and the escaping.
  void SetUp() override {
    PatientTest::SetUp();
    patient_.SetID("12345");
    patient_.SetDOB(D(1950, 6, 15));
    patient_.SetGenderId(2);
    patient_.SetFullName("Nordmann, Kari");
    patient_.SetDoctor("ab");
    patient_.SetStoredValue("LastVisit", "2010-06-01");
    patient_.SetStoredValue("Note", "a<b");
    TVMR& vmr = patient_.VMR();
    vmr.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7.2, D(2008, 3, 1));
    vmr.AddDrug("c10aa01", "Zocor tabl", esRxData, true, 0, D(2008, 1, 1), "20 mg", D(2008, 2, 1))->PrescriptionNo = "77";
    vmr.AddDx("k74", "Angina pectoris", esDxData, dsICPC, D(2007, 5, 1))->DocId = "AB";
    vmr.AddText("Røyker ikke. BT <140/90> & \"fin\"", esNotes, D(2008, 4, 1));
    vmr.AddBP(140, 90, esVital, D(2008, 4, 1))->DocId = "AB";
    vmr.AddProcedure("0002AD", esProcess, D(2008, 4, 1));
    vmr.AddGoal(kVarHbA1c, "mål", -1, esAnalysis, "", 7, D(2008, 4, 1));
  }
};

// The three modes are compared byte for byte with their fixture files.
TEST_F(PatientXmlTest, DocumentInEachMode) {
  EXPECT_EQ(patient_.AsXML(0), ReadFixture("patient-mode0.xml"));
  EXPECT_EQ(patient_.AsXML(1), ReadFixture("patient-mode1.xml"));
  EXPECT_EQ(patient_.AsXML(2), ReadFixture("patient-mode2.xml"));
}

TEST_F(PatientXmlTest, Latin1DocumentAndEscapedPatientValues) {
  const std::string latin1 = patient_.AsXML(2, TXmlEncoding::Latin1);
  EXPECT_NE(latin1.find("note=\"R\xF8yker ikke."), std::string::npos);
  // "ø" is the only letter that changes size: two bytes in the UTF-8 fixture, the single byte 0xF8
  // here.
  EXPECT_EQ(latin1.size() + 1, ReadFixture("patient-mode2.xml").size()) << "one two-byte letter became one byte";

  patient_.SetFullName("O\"Brien & <Co>");
  patient_.SetDOB(EncodeDateTime(1950, 6, 15, 8, 5, 0));
  // The first line, up to CRLF, is the type 0 patient row: the name is escaped, the time appears
  // because the date of birth now has one, and docid is the uppercased "ab".
  EXPECT_EQ(patient_.AsXML(0).substr(0, patient_.AsXML(0).find("\r\n")),
            "<row type=\"0\" patid=\"12345\" patdob=\"1950-06-15 08:05:00\" patsex=\"2\" "
            "patname=\"O&quot;Brien &amp; &lt;Co&gt;\" docid=\"AB\"/>");
}

}  // namespace
}  // namespace orvex
