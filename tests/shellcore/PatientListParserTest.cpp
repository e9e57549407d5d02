/*
 * Tests TPatientListParser, which reads an XML-like patient document into the TPatient set as its
 * Target. Row elements, chosen by their type attribute, and named elements such as lab, autodate,
 * clear, STOP/Start, stored_value and check each add to or change the patient's record. The Read
 * helper sets the target and NoteFromContent, hands over the text and only then calls Go. The
 * fixture pins the clock to 2010-06-15 12:00, which decides which dates lie in the future and what
 * Now() returns, and captures the log so tests can check what the parser reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqUtils.h"
#include "general/HqWinInet.h"
#include "shell/core/ClassPatientListParser.h"
#include "tests/support/LogCapture.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex {
namespace {

using orvex::testing::TLogCapture;

// A date with no time of day; the tests compare stored dates with it through EXPECT_DOUBLE_EQ, so
// any time part left on a read date would fail them.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Reads the text into the patient as the file exchange does.
void Read(TPatient& patient, const std::string& text, bool noteFromContent = true) {
  // Go throws EPatientListParserError when no Target is set, so the target must be assigned before
  // Go runs. With NoteFromContent false, the content of a note row is not turned into a text
  // entry.
  TPatientListParser reader;
  reader.Target = &patient;
  reader.NoteFromContent = noteFromContent;
  reader.SetText(text);
  reader.Go();
}

// Scans every entry and counts those of one kind, because several tests check how many entries of
// a kind were added rather than looking one up.
int CountType(TPatient& p, int type) {
  int n = 0;
  for (int i = 0; i < p.VMR().Count(); ++i)
    if (p.VMR().Entry(i)->EntryType == type) ++n;
  return n;
}

class PatientListParserTest : public ::testing::Test {
 protected:
  // With the clock at 2010-06-15, a row dated 2010-06-16 counts as tomorrow, and a dateless TEXT
  // element is dated exactly at this instant.
  TScopedClock clock_{EncodeDateTime(2010, 6, 15, 12, 0, 0)};
  TLogCapture log_;
};

// A record holding every kind of entry the record writes, with the
// sources and names the reader gives each kind.
void FillRecord(TPatient& p) {
  p.SetID("12345");
  p.SetFullName("Nordmann, Kari");
  p.SetGenderId(2);
  p.SetDOB(EncodeDateTime(1950, 6, 15, 10, 30, 0));
  // Written in lower case but read back as "AB", so the reader upper-cases the doctor.
  p.SetDoctor("ab");
  TVMR& vmr = p.VMR();
  vmr.AddDx("K74", "Angina pectoris", esDxData, dsICPC, D(2007, 5, 1));
  vmr.AddDx("k86 ", "Hypertensjon?", esDxData, dsICPC, D(2007, 5, 2));
  vmr.AddDx("E11", "Diabetes type 2", esDxData, dsICD10, D(2006, 1, 1));
  TDrugEntry* zocor = vmr.AddDrug("C10AA01", "Zocor", esRxData, true, 0, D(2008, 1, 1), "20 mg", D(2008, 2, 1));
  zocor->PrescriptionNo = "77";
  zocor->Reference = "R<1>";
  zocor->ReiterationText = "3";
  zocor->Dose = "1 x 1";
  TDrugEntry* albyl = vmr.AddDrug("B01AC06", "Albyl-E tabl", esRxData, false, D(2009, 1, 1), 0, "75 mg", D(2008, 12, 1));
  albyl->StoppedBefore = D(2008, 12, 24);
  vmr.AddLab(kVarHbA1c, "HBA1C", -1, esLabdata, "", 7.2, D(2008, 3, 1));
  // The result text "<0,9" is kept beside the value 0.9, and both must survive the XML escaping of
  // the written document.
  vmr.AddLab(kVarHdl, "S-HDL-KOLESTEROL", -1, esLabdata, "<0,9", 0.9, D(2008, 3, 1));
  vmr.AddLab(kVarWeight, "VEKT", -1, esLabdata, "", 81.5, D(2008, 3, 2));
  vmr.AddLab(0, "UKJENT PRVE", -1, esLabdata, "pos", 1, D(2008, 3, 2));
  vmr.AddGoal(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7, D(2008, 4, 1));
  vmr.AddBP(140, 90, esVital, D(2008, 4, 1));
  vmr.AddBP(150, 95, esVital, D(2008, 5, 1));
  // The angle brackets, ampersand, quotes, dash and Norwegian letters all need escaping or
  // multi-byte UTF-8, so this text tests both on the way out and back in.
  vmr.AddText("Røyker ikke. BT <140/90> & \"fin\" – æøå", esNotes, D(2008, 4, 1));
  vmr.AddProcedure("0002AD", esProcess, D(2008, 4, 1));
  vmr.SetEntryDocId(*vmr.AddDx("T90", "Diabetes", esDxData, dsICPC, D(2006, 2, 1)), "LEGE\"A&B");
  vmr.SetEntryDocId(*vmr.AddBP(130, 80, esVital, D(2007, 6, 1)), "AB");
}

TEST_F(PatientListParserTest, ADocumentTheRecordWroteReadsBackIntoAnEqualPatientAndRecord) {
  TPatient original;
  FillRecord(original);
  const std::string document = original.AsXML(2);

  TPatient copy;
  Read(copy, document);
  EXPECT_EQ(copy.ID(), "12345");
  EXPECT_EQ(copy.StoredFullName(), "Nordmann, Kari");
  EXPECT_EQ(copy.GenderId(), 2);
  EXPECT_EQ(copy.Doctor(), "AB");
  EXPECT_DOUBLE_EQ(copy.StoredDOB(), original.StoredDOB());
  EXPECT_EQ(copy.VMR().Count(), original.VMR().Count());
  // Writing the copy again must give byte for byte the same document, so every field the writer
  // emits has to be read back into the same place.
  EXPECT_EQ(copy.AsXML(2), document);
  EXPECT_EQ(copy.VMR().DocIds().CommaText(), original.VMR().DocIds().CommaText());
  EXPECT_EQ(CountType(copy, etProcedure), 1);

  // What the queries see: a stopped drug stays stopped, a goal stays a goal.
  const TDrugEntry* albyl = copy.VMR().FindDrug("B01AC06");
  ASSERT_NE(albyl, nullptr);
  EXPECT_TRUE(albyl->IsStoppedAt(D(2009, 6, 1)));
  EXPECT_DOUBLE_EQ(copy.VMR().LatestGoalValue(kVarHbA1c), 7);
  int systolic = 0, diastolic = 0;
  // LatestBP returns the date of the newest pressure and fills its two values through the
  // references: here 150/95 of 2008-05-01 beats 140/90 of 2008-04-01.
  EXPECT_DOUBLE_EQ(copy.VMR().LatestBP(systolic, diastolic), D(2008, 5, 1));
  EXPECT_EQ(systolic, 150);
  // A pressure also stores its systolic and diastolic values as their own variables, so they can
  // be looked up by date.
  EXPECT_EQ(copy.VMR().LabValueOn(kVarSystolic, D(2008, 4, 1)), 140);

  // The stored-value form, and a Latin-1 document with a declaration.
  original.SetStoredValue("LastVisit", "2010-06-01");
  original.SetStoredValue("Note", "a<b & \"c\"");
  TPatient values;
  Read(values, original.AsXML(0));
  EXPECT_EQ(values.AsXML(0), original.AsXML(0));
  TPatient latin;
  // The same record written as Latin-1 bytes behind an ISO-8859-1 declaration must decode to the
  // UTF-8 document written above.
  Read(latin, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n" + original.AsXML(2, TXmlEncoding::Latin1));
  EXPECT_EQ(latin.AsXML(2), document);
}

TEST_F(PatientListParserTest, ReadsTheFixtureTheRecordWrote) {
  TPatient p;
  // ReadPatientDocument reads a file by path; the fixture holds one pressure, so HbA1c and the
  // pressure's two values give three lab entries.
  ReadPatientDocument(p, ORVEX_TEST_DATA "/record/patient-mode2.xml");
  EXPECT_EQ(p.ID(), "12345");
  EXPECT_EQ(p.StoredFullName(), "Nordmann, Kari");
  EXPECT_DOUBLE_EQ(p.StoredDOB(), D(1950, 6, 15));
  EXPECT_DOUBLE_EQ(p.LabValue(kVarHbA1c), 7.2);
  EXPECT_EQ(CountType(p, etBP), 1);
  EXPECT_EQ(CountType(p, etLab), 3);  // HbA1c and the pressure's two values, once each
  ASSERT_NE(p.VMR().FindDx("K74", dsICPC), nullptr);
  EXPECT_TRUE(log_.Has("TPatientListParser.Go: TargetClass=TPatient", 1));
  EXPECT_TRUE(log_.Has("TPatientListParser.SelectPatient: [12345] selected ^l", 1));
  EXPECT_TRUE(log_.Has("TPatientListParser.HandleRow: row", 0));
}

TEST_F(PatientListParserTest, ALabResultHoldingAPlausiblePressureAddsThePressure) {
  struct {
    const char* Result;
    int Systolic;  // 0: no pressure
    int Diastolic;
  } cases[] = {
      {"140/85", 140, 85},          {"BT 99/60 og 150/90 mmHg", 150, 90},
      {"90/60", 0, 0},              {"120/130", 0, 0},
      {"12345/80", 0, 0},           {"/", 0, 0},
      {"249/129", 249, 129},        {"250/90", 0, 0},
  };
  // A plausible pressure needs a systolic between 90 and 250 (90/60 and 250/90 fail, 249/129
  // passes) and a diastolic below its systolic (120/130 fails). In the second case 99/60 adds
  // nothing and 150/90 is the one pressure added.
  for (const auto& c : cases) {
    TPatient p;
    Read(p, std::string("<row type=\"2\" patid=\"1\" date=\"2008-01-01\" labname=\"BT\" labcode=\"BT\" labresult=\"") +
                c.Result + "\"/>");
    int s = -1, d = -1;
    const TDateTime date = p.VMR().LatestBP(s, d);
    if (c.Systolic == 0) {
      EXPECT_EQ(CountType(p, etBP), 0) << c.Result;
    } else {
      EXPECT_DOUBLE_EQ(date, D(2008, 1, 1)) << c.Result;
      EXPECT_EQ(s, c.Systolic) << c.Result;
      EXPECT_EQ(d, c.Diastolic) << c.Result;
      // The pressure's own two values plus "SBP" and "DBP".
      EXPECT_EQ(CountType(p, etLab), 4) << c.Result;
    }
  }
  // 90/60 is read as the number 9060, which no variable allows.
  EXPECT_TRUE(log_.Has("TVMR.AddNumericEntry: Invalid value"));
}

TEST_F(PatientListParserTest, DatesOfRowsAndNamedElements) {
  TPatient p;
  // Rows dated after the fixed clock are skipped, but the lab element dated 2010-06-16 is kept, so
  // the skip applies to rows only.
  Read(p,
       "<row type=\"0\" patid=\"7\"/>\r\n"
       "<row type=\"2\" patid=\"7\" date=\"2010-06-16\" labname=\"HbA1c\" labresult=\"8,1\"/>\r\n"
       "<lab date=\"2010-06-16\" labname=\"HbA1c\" labresult=\"8,2\"/>\r\n"
       "<autodate value=\"2004-01-01\"/>\r\n"
       "<lab labname=\"Vekt\" labresult=\"80\"/><lab labname=\"Vekt\" labresult=\"81\"/>"
       "<lab labname=\"Vekt\" labresult=\"82\"/>\r\n"
       "<row type=\"5\" patid=\"7\" date=\"15.06.2008\" dxcode=\"K74\" dxsystem=\"1\"/>\r\n");
  EXPECT_DOUBLE_EQ(p.LabValue(kVarHbA1c), 8.2);  // the row dated tomorrow was skipped
  // HbA1c 8,2 plus the three weights.
  EXPECT_EQ(CountType(p, etLab), 4);
  // Autodate dates each following undated lab element and moves one day on per element: 80 on
  // 2004-01-01, 81 on 2004-01-02 and 82 on 2004-01-03.
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarWeight, D(2004, 1, 1)), 80);
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarWeight, D(2004, 1, 2)), 81);
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarWeight, D(2004, 1, 3)), 82);
  const TDxEntry* dx = p.VMR().FindDx("K74", dsICPC);
  ASSERT_NE(dx, nullptr);
  EXPECT_DOUBLE_EQ(dx->Date, D(2008, 6, 15));  // not ISO: read in the user's date form
}

TEST_F(PatientListParserTest, VitalSignRowsAddWhatTheyCarry) {
  TPatient p;
  Read(p,
       "<row type=\"7\" patid=\"3\" date=\"2009-01-01\" weight=\"80\"/>\r\n"
       "<row type=\"7\" patid=\"3\" date=\"2009-02-01\" height=\"180\"/>\r\n"
       "<row type=\"7\" patid=\"3\" date=\"2009-03-01\" sbp=\"150\" dbp=\"95\" hr=\"72\" height=\"1,82\"/>\r\n");
  // Each vital-sign row adds only the attributes it carries, dated by the row; only the third row
  // has sbp and dbp, so there is one pressure.
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarWeight, kAnyDate), 80);
  EXPECT_EQ(p.VMR().LatestLab(kVarWeight)->Date, D(2009, 1, 1));
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarHeight, D(2009, 2, 1)), 180);
  EXPECT_DOUBLE_EQ(p.VMR().LabValueOn(kVarHeight, D(2009, 3, 1)), 182);  // metres become centimetres
  EXPECT_DOUBLE_EQ(p.LabValue(kVarPulse), 72);
  EXPECT_EQ(CountType(p, etBP), 1);
  EXPECT_EQ(p.VMR().LatestLab(kVarPulse)->LabName, LabClassificator().NiceName(kVarPulse));
  EXPECT_TRUE(log_.Has("GetVitals: 3 BP 0/0 P0 H0,00 W80,00", 0));
  EXPECT_TRUE(log_.Has("GetVitals: 3 BP 150/95 P72 H1,82 W0,00", 0));
}

TEST_F(PatientListParserTest, ThePressureValuesAfterAPressureRowAreNotAddedTwice) {
  TPatient p;
  // The first SysBT and DiaBT rows of 2009-03-01 repeat the values the pressure row already stored
  // and add nothing.
  Read(p,
       "<row type=\"7\" patid=\"3\" date=\"2009-03-01\" sbp=\"150\" dbp=\"95\"/>\r\n"
       "<row type=\"2\" patid=\"3\" date=\"2009-03-01\" labcode=\"14\" labname=\"SysBT\" labresult=\"150\"/>\r\n"
       "<row type=\"2\" patid=\"3\" date=\"2009-03-01\" labcode=\"15\" labname=\"DiaBT\" labresult=\"95\"/>\r\n"
       "<row type=\"2\" patid=\"3\" date=\"2009-03-01\" labcode=\"14\" labname=\"SBP\" labresult=\"150\"/>\r\n"
       "<row type=\"2\" patid=\"3\" date=\"2009-03-01\" labcode=\"14\" labname=\"SysBT\" labresult=\"150\"/>\r\n"
       "<row type=\"2\" patid=\"3\" date=\"2009-03-02\" labcode=\"15\" labname=\"DiaBT\" labresult=\"95\"/>\r\n");
  // 150 and 95 from the pressure; "SBP", a second SysBT and the next day's value are measurements of their own.
  EXPECT_EQ(CountType(p, etLab), 5);
}

TEST_F(PatientListParserTest, NoteTextsFromAttributesAndContent) {
  TPatient p;
  Read(p,
       "<row type=\"6\" patid=\"5\" date=\"2009-01-01\" note=\"\">  Røyker\r\n   20 sig/dag,\t BT 150/95  </row>\r\n"
       "<row type=\"6\" patid=\"5\" date=\"2009-01-02\" note=\"Fra attributt\"/>\r\n"
       "<TEXT>Fritekst &amp; mer</TEXT><text>ignorert</text>\r\n");
  // The lower-case text element is ignored while TEXT is read, and &amp; in its content is
  // decoded.
  ASSERT_EQ(CountType(p, etText), 3);
  // Leading blanks are dropped and the line break, tab and runs of blanks inside the content each
  // become one blank; the stored text ends in '$'.
  EXPECT_NE(p.VMR().FindEntry("Røyker 20 sig/dag, BT 150/95$", TEntryTypes{etText}, 1), nullptr);
  EXPECT_NE(p.VMR().FindEntry("Fra attributt", TEntryTypes{etText}, 1), nullptr);
  const TVMREntry* free = p.VMR().FindEntry("Fritekst & mer", TEntryTypes{etText}, 1);
  ASSERT_NE(free, nullptr);
  // A TEXT element has no date attribute, so it is dated Now(), the fixed clock.
  EXPECT_DOUBLE_EQ(free->Date, Now());

  TPatient without;
  Read(without, "<row type=\"6\" patid=\"5\" date=\"2009-01-01\" note=\"\">Innhold</row>", false);
  EXPECT_EQ(CountType(without, etText), 0);
}

// A note whose text is the row's content is mined with that text, not with
// the placeholder it carried while its content was still unread.
TEST_F(PatientListParserTest, ANoteFromContentIsMinedWithItsText) {
  std::vector<std::string> mined;
  // The new-text hook is process-wide, so the default is saved here and put back after reading.
  const TVMR::TNewTextEvent saved = TVMR::DefaultOnNewText();
  // The hook sees each text as it is mined and sets the marked form that the entry keeps.
  TVMR::SetDefaultOnNewText([&](TVMR&, const std::string& text, std::string& marked, std::uint8_t, TDateTime) {
    mined.push_back(text);
    marked = "[" + text + "]";
  });
  TPatient p;
  Read(p, "<row type=\"6\" patid=\"5\" date=\"2009-01-01\" note=\"\">Røyker 20 sig/dag.</row>\r\n"
          "<row type=\"6\" patid=\"5\" date=\"2009-01-02\" note=\"Fra attributt\"/>\r\n");
  TVMR::SetDefaultOnNewText(saved);
  // A count of one shows the content note is mined once, with its real text and not with the empty
  // placeholder as well.
  EXPECT_EQ(std::count(mined.begin(), mined.end(), "Røyker 20 sig/dag."), 1);
  EXPECT_EQ(std::count(mined.begin(), mined.end(), "Fra attributt"), 1);
  const auto* note = static_cast<const TTextEntry*>(p.VMR().FindEntry("Røyker", TEntryTypes{etText}, 1));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->MarkedText, "[Røyker 20 sig/dag.]");
}

TEST_F(PatientListParserTest, StopStartClearAndStoredValues) {
  TPatient p;
  // The patient element sets identity, sex, birth date, status and national id. Clear empties the
  // record, so HbA1c 7 goes; everything between STOP and Start is ignored, including the HbA1c 9,
  // the second clear, the bad autodate and the diagnosis row.
  Read(p,
       "<patient patid=\"9\" patname=\"Hansen, Per\" patsex=\"1\" patdob=\"1940-02-03\" patstatus=\"4\""
       " nationalid=\"03024012345\"/>\r\n"
       "<lab date=\"2009-01-01\" labname=\"HbA1c\" labresult=\"7\"/>\r\n"
       "<clear/>\r\n"
       "<lab date=\"2009-01-02\" labname=\"HbA1c\" labresult=\"7,5\"/>\r\n"
       "<STOP/>\r\n"
       "<lab date=\"2009-01-03\" labname=\"HbA1c\" labresult=\"9\"/><clear/><autodate value=\"bad\"/>\r\n"
       "<row type=\"5\" patid=\"9\" date=\"2009-01-03\" dxcode=\"T90\" dxsystem=\"1\"/>\r\n"
       "<Start/>\r\n"
       "<stored_value patid=\"9\" name=\"Sist\" value=\"x&lt;y\"/>\r\n");
  EXPECT_EQ(p.ID(), "9");
  EXPECT_EQ(p.StoredFullName(), "Hansen, Per");
  EXPECT_EQ(p.GenderId(), 1);
  EXPECT_EQ(p.Status, 4);
  EXPECT_EQ(p.NationalId, "03024012345");
  EXPECT_DOUBLE_EQ(p.StoredDOB(), D(1940, 2, 3));
  // Only HbA1c 7,5 remains; the stored value is not a record entry.
  EXPECT_EQ(p.VMR().Count(), 1);
  EXPECT_DOUBLE_EQ(p.LabValue(kVarHbA1c), 7.5);
  EXPECT_EQ(p.GetStoredValue("Sist"), "x<y");
  EXPECT_TRUE(log_.Has("TPatientListParser: Clearing VMR ^o", 1));
}

TEST_F(PatientListParserTest, ARowOfAnotherPatientReKeysAndClearsThePatient) {
  TPatient p;
  // A row of patient 2 re-keys the patient and clears what patient 1 had: the name and the note
  // go, and only the diagnosis stays. The loose text after it adds no entry.
  Read(p,
       "<row type=\"0\" patid=\"1\" patname=\"En\"/>\r\n"
       "<row type=\"6\" patid=\"1\" date=\"2009-01-01\" note=\"\">første</row>\r\n"
       "<row type=\"5\" patid=\"2\" date=\"2009-01-01\" dxcode=\"K74\" dxsystem=\"1\"/>\r\n"
       "tekst etter skifte\r\n");
  EXPECT_EQ(p.ID(), "2");
  EXPECT_EQ(p.StoredFullName(), "");
  EXPECT_EQ(p.VMR().Count(), 1);
  EXPECT_TRUE(log_.Has("TPatientListParser.SelectPatient: [2] selected ^l", 1));
}

TEST_F(PatientListParserTest, BadRowsAreLoggedAndSkipped) {
  TPatient p;
  // The patient row fails on the impossible birth date after reading the name, doctor and sex;
  // patstatus comes after it and is never set, so Status stays 0.
  Read(p,
       "<row type=\"0\" patid=\"8\" patname=\"Berg, Ola\" docid=\"xy\" patsex=\"2\" patdob=\"1950-13-45\""
       " patstatus=\"3\"/>\r\n"
       "<row type=\"99\" patid=\"8\" date=\"2009-01-01\" note=\"ukjent\"/>\r\n"
       "<row type=\"abc\" patid=\"8\" date=\"2009-01-01\"/>\r\n"
       "<row type=\"4\" patid=\"8\" date=\"2009-01-01\" rxcode=\"C10AA01\" rxname=\"Zocor\" rxstoppedbefore=\"snart\"/>\r\n"
       "<row type=\"2\" patid=\"8\" date=\"2009-01-01\" labname=\"HbA1c\" labresult=\"250\"/>\r\n"
       "<row type=\"5\" patid=\"8\" date=\"2009-01-01\" dxcode=\"X1\" dxsystem=\"300\"/>\r\n"
       "<row type=\"5\" patid=\"8\" date=\"2009-01-01\" dxcode=\"  \" dxsystem=\"1\"/>\r\n"
       "<row type=\"8\" patid=\"8\" date=\"2009-01-01\" procid=\"00042\"/>\r\n");
  // The patient row keeps what it read before the bad date.
  EXPECT_EQ(p.StoredFullName(), "Berg, Ola");
  EXPECT_EQ(p.Doctor(), "XY");
  EXPECT_EQ(p.GenderId(), 2);
  EXPECT_EQ(p.Status, 0);
  EXPECT_TRUE(log_.Has("Error in patient data [8]: ", 1));
  // The drug was added before its bad date failed the row.
  EXPECT_TRUE(log_.Has("Parse error OnNewRow 2: ", 4));
  EXPECT_TRUE(log_.Has(" Row type:4", 4));  // the log shows the line break as a blank
  // Unknown and non-numeric row types add nothing; the drug was added before its stop date failed.
  EXPECT_EQ(CountType(p, etDrug), 1);
  EXPECT_EQ(CountType(p, etLab), 0);  // HbA1c 250 is out of range
  // Of the two diagnosis rows one is kept, under dsName.
  ASSERT_EQ(CountType(p, etDx), 1);
  EXPECT_EQ(p.VMR().Diagnoses()[0]->System, dsName);
  ASSERT_EQ(CountType(p, etProcedure), 1);
  // The procedure id "00042" is stored without its leading zeros.
  EXPECT_EQ(static_cast<TProcedureEntry*>(p.VMR().FindEntry("42", TEntryTypes{etProcedure}, 1))->ProcedureText, "42");
  EXPECT_EQ(p.VMR().Count(), 3);
}

TEST_F(PatientListParserTest, FailuresThatEndTheReadingKeepWhatWasRead) {
  struct {
    std::string Tail;
    std::string Message;
  } cases[] = {
      {"</row>", "THqXMLParser: XML Stack error (empty on close)"},
      {"<a></b>", "THqXMLParser: XML Stack error (mismatched open/close tags)"},
      {"<lab date=\"2009-02-30\" labname=\"HbA1c\" labresult=\"8\"/>", ""},
      {"<row type=\"2\" patid=\"4\" date=\"2009-01-0", ""},
  };
  // Each tail makes Go throw; the lab of 2009-01-01 read before it stays, and the HbA1c 9 after it
  // is never reached, so the value is still 7.
  for (const auto& c : cases) {
    TPatient p;
    const std::string head =
        "<row type=\"0\" patid=\"4\"/>\r\n<row type=\"2\" patid=\"4\" date=\"2009-01-01\" labname=\"HbA1c\""
        " labresult=\"7\"/>\r\n";
    try {
      Read(p, head + c.Tail + "\r\n<row type=\"2\" patid=\"4\" date=\"2009-01-05\" labname=\"HbA1c\" labresult=\"9\"/>");
      ADD_FAILURE() << c.Tail;
    } catch (const std::exception& e) {
      if (!c.Message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.Message);
      }
    }
    EXPECT_EQ(p.ID(), "4") << c.Tail;
    EXPECT_DOUBLE_EQ(p.LabValue(kVarHbA1c), 7) << c.Tail;
  }

  // A reader with no target fails at Go, before reading any row.
  TPatientListParser reader;
  reader.SetText("<row/>");
  try {
    reader.Go();
    FAIL();
  } catch (const EPatientListParserError& e) {
    EXPECT_STREQ(e.what(), "TPatientListParser.Go: No target object for parsing");
  }
}

TEST_F(PatientListParserTest, AddressesAreFetchedOnlyWhenAllowed) {
  TPatient p;
  // ReadPatientDocument refuses the http address with EHqInternetForced, and so does a reader set
  // to ForceOffline for https; a missing local file instead raises EFOpenError.
  EXPECT_THROW(ReadPatientDocument(p, "http://127.0.0.1:9/patient.xml"), EHqInternetForced);
  TPatientListParser reader;
  reader.ForceOffline = true;
  EXPECT_THROW(reader.LoadFromFile("https://127.0.0.1:9/x.xml"), EHqInternetForced);
  EXPECT_THROW(ReadPatientDocument(p, "/nonexistent/folder/Orvex.xml"), EFOpenError);
}

TEST_F(PatientListParserTest, CheckElementsCompareClassificationAndRecord) {
  TPatient p;
  // A type 3 row maps a lab code to a name in the shared LabClassificator, which is why VarOfKey
  // finds the code afterwards. Check elements compare names and latest values and only log: ^g for
  // a match, ^y for a mismatch, and they add no entries.
  Read(p,
       "<row type=\"3\" labcode=\"NPU27300\" labname=\"B-HbA1c\"/>\r\n"
       "<lab date=\"2009-01-01\" labname=\"HbA1c\" labresult=\"7,1\"/>\r\n"
       "<check lab=\"HbA1c\" var=\"B-HbA1c\" last=\"7,1\" comment=\"siste\"/>\r\n"
       "<check lab=\"HbA1c\" var=\"Vekt\" last=\"6\"/>\r\n");
  EXPECT_EQ(p.VMR().Count(), 1);
  const std::string nice = LabClassificator().NiceName(kVarHbA1c);
  EXPECT_TRUE(log_.Has("TPatientListParser.VerifyLab: HbA1c = " + nice + " = " + nice + " ^g", 1));
  EXPECT_TRUE(log_.Has("TPatientListParser.VerifyLab: HbA1c = " + nice + " <> Vekt ^y", 1));
  EXPECT_TRUE(log_.Has("TPatientListParser.VerifyLab: HbA1c [" + nice + "] = \"7,1\" [OK] Comment: \"siste\" ^g", 1));
  EXPECT_TRUE(log_.Has("TPatientListParser.VerifyLab: HbA1c [" + nice + "] Found \"7,1\" <> Expected \"6\"  ^y", 1));
  EXPECT_EQ(LabClassificator().VarOfKey("NPU27300"), kVarHbA1c);

  // The smoking status exists only once the record has derived it from the amount.
  TPatient smoker;
  const std::string status = LabClassificator().NiceName(kVarSmokingStatus);
  // The check passes with "2" only once the record has derived the smoking status from the 20 g a
  // day.
  Read(smoker,
       "<lab date=\"2009-01-01\" labname=\"Tobakk g/dag\" labresult=\"20\"/>\r\n"
       "<check lab=\"" + status + "\" last=\"2\"/>\r\n");
  EXPECT_TRUE(log_.Has("TPatientListParser.VerifyLab: " + status + " [" + status + "] = \"2\" [OK]  ^g", 1))
      << log_.Text();
}

TEST(PatientDocumentName, RefusesKeysThatAreNoFileName) {
  TLogCapture log;
  // A key becomes the folder joined with key plus ".xml"; keys holding a separator, "..", a line
  // break, or nothing at all give an empty name and are logged as refused.
  EXPECT_EQ(PatientDocumentName("/data/docs", "12345"), "/data/docs/12345.xml");
  for (const char* key : {"../etc/passwd", "a/b", "..", "", "x\ny"}) {
    EXPECT_EQ(PatientDocumentName("/data/docs", key), "") << key;
  }
  EXPECT_TRUE(log.Has("PatientDocumentName: Refused patient key \"../etc/passwd\" as a file name ^r", 4));
}

}  // namespace
}  // namespace orvex
