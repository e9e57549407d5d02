// Loading a patient's record from real engines: the Tindra templates on
// SQLite and on PostgreSQL through unixODBC (a hand-made fixture and the
// demo practice), SystemX on embedded Firebird, Plenario's journal chapters
// on PostgreSQL, and Infodoc's own files written by the tests.
#include <gtest/gtest.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "epr/DemoPractice.h"
#include "epr/OrvexDM.h"
#include "epr/OrvexLoad.h"
#include "general/HqClock.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"
#include "platform/SystemInfo.h"
#include "tests/epr/TestEngines.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

// ---- helpers ---------------------------------------------------------------------------

// The program folder in a scratch folder of the test's own, so that learned
// lab maps never come from another test or run; a fresh lab classifier with
// the main window's interest.
class TLoaderWorld {
 public:
  explicit TLoaderWorld(std::string_view name) : savedPath_(ProgramPath()) {
    Folder = testing::ScratchFolder(name);
    SetProgramPath(Folder + "orvex");
    RenewLabClassificator().SetInterest(DefaultLabInterest());
  }
  ~TLoaderWorld() { SetProgramPath(savedPath_); }
  TLoaderWorld(const TLoaderWorld&) = delete;
  TLoaderWorld& operator=(const TLoaderWorld&) = delete;

  std::string Folder;

 private:
  std::string savedPath_;
};

// A data module whose finder answers with one connection text.
void PointAt(TdmOrvex& dm, const std::string& text, const std::string& user = "", const std::string& password = "") {
  dm.Finder.ConnectionString = [text](EPRId, bool) { return text; };
  dm.Finder.DbUserName = [user](EPRId) { return user; };
  dm.Finder.DbPassword = [password](EPRId) { return password; };
  dm.Finder.AdoSupport = [](EPRId) { return 2; };
  dm.Finder.EPRPath = [](EPRId) { return std::string(); };
  dm.Finder.EPRLastUser = [](EPRId) { return std::string(); };
  dm.Finder.OdbcDriverFor = [](std::string_view) { return std::string(); };
}

// What the record holds, by kind.
template <class T>
std::vector<T*> EntriesOf(TVMR& vmr, int type, int source = -1) {
  std::vector<T*> out;
  for (int i = 0; i < vmr.Count(); ++i) {
    TVMREntry* e = vmr.Entry(i);
    if (e->EntryType == type && (source < 0 || e->Source == source)) out.push_back(static_cast<T*>(e));
  }
  return out;
}

std::vector<TLabEntry*> LabsOf(TVMR& vmr, int varId, int source = -1) {
  std::vector<TLabEntry*> out;
  for (TLabEntry* e : EntriesOf<TLabEntry>(vmr, etLab, source))
    if (e->VarId == varId) out.push_back(e);
  return out;
}

const TDxEntry* DxOf(TVMR& vmr, std::string_view code) {
  for (TDxEntry* e : EntriesOf<TDxEntry>(vmr, etDx))
    if (e->Code == code) return e;
  return nullptr;
}

const TDrugEntry* DrugNamed(TVMR& vmr, std::string_view name) {
  for (TDrugEntry* e : EntriesOf<TDrugEntry>(vmr, etDrug))
    if (e->DrugName == name) return e;
  return nullptr;
}

// Notes handed to text mining, as the record's hook receives them.
struct TMinedNote {
  std::string Text;
  int Source;
  TDateTime Date;
};
std::vector<TMinedNote>& RecordMining(TPatient& patient) {
  auto notes = std::make_shared<std::vector<TMinedNote>>();
  patient.VMR().OnNewText = [notes](TVMR&, const std::string& text, std::string& marked, std::uint8_t source,
                                    TDateTime date) {
    marked.clear();
    notes->push_back({text, source, date});
  };
  static std::vector<std::shared_ptr<std::vector<TMinedNote>>> keep;  // outlive the hook
  keep.push_back(notes);
  return *notes;
}

// ---- Tindra: a hand-made practice on SQLite and PostgreSQL -------------------------------

// The views as tables. The clock stands at 2024-06-15 10:30; rows dated
// after it must stay out of the record.
std::string TindraScript(std::string_view timestamp) {
  std::string script = R"SQL(
CREATE TABLE ViewOrvexUser (UserId INTEGER, UserName VARCHAR(80));
INSERT INTO ViewOrvexUser VALUES (1,'LEGE1');
INSERT INTO ViewOrvexUser VALUES (2,'O''Neil; DELETE FROM ViewOrvexUser');
CREATE TABLE ViewOrvexLablist (ItemId INTEGER, ItemVarName VARCHAR(60));
INSERT INTO ViewOrvexLablist VALUES (1,'S-Kolesterol');
INSERT INTO ViewOrvexLablist VALUES (2,'B-HbA1c');
INSERT INTO ViewOrvexLablist VALUES (3,'U-Mikroalbumin');
INSERT INTO ViewOrvexLablist VALUES (4,'Blodtrykk');
INSERT INTO ViewOrvexLablist VALUES (5,'S-TSH');
INSERT INTO ViewOrvexLablist VALUES (6,'Hemolysert');
INSERT INTO ViewOrvexLablist VALUES (7,'U-Alb/Krea ratio');
CREATE TABLE ViewOrvexPatient (PersonId INTEGER, DOB DATE, PersNo VARCHAR(80), GenderId INTEGER,
  FstName VARCHAR(80), LstName VARCHAR(80), Investor VARCHAR(80));
INSERT INTO ViewOrvexPatient VALUES (1,'1950-01-31','12345',1,'Ola','Nordmann','LEGE1');
INSERT INTO ViewOrvexPatient VALUES (2,'1950-01-31','54321',2,'Åse','Ødegård','LEGE1');
INSERT INTO ViewOrvexPatient VALUES (3,'1980-07-01','x'' OR ''1''=''1',2,'Kari',
  'O''Brien; DROP TABLE ViewOrvexPatient --','O''Neil; DELETE FROM ViewOrvexUser');
INSERT INTO ViewOrvexPatient VALUES (4,'1990-02-02',NULL,NULL,NULL,'Tomt',NULL);
CREATE TABLE ViewOrvexDx (PersonId INTEGER, DxDate {TS}, DxCode VARCHAR(10), DxText VARCHAR(80),
  DxSystem INTEGER, StartDate DATE, StopDate DATE);
INSERT INTO ViewOrvexDx VALUES (1,'2024-05-01 09:00:00','T90','Diabetes type 2',7170,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (1,'2024-05-02 09:00:00','E11','Diabetes mellitus',7110,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (1,'2024-05-03 09:00:00','k86 ',' hypertensjon ',NULL,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (1,'2024-06-16 09:00:00','R74','Fremtidig',7170,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (1,'2024-01-01 09:00:00',NULL,'Uten kode',7170,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (2,'2024-01-01 09:00:00','T89','Diabetes type 1',7170,NULL,NULL);
CREATE TABLE ViewOrvexRx (PersonId INTEGER, CreatedAt {TS}, ATC VARCHAR(8), DrugName VARCHAR(60),
  Strength VARCHAR(30));
INSERT INTO ViewOrvexRx VALUES (1,'2024-05-01 10:00:00','a10ba02 ',' Metformin ','500 mg');
INSERT INTO ViewOrvexRx VALUES (1,'2024-05-02 10:00:00','C10AA01','Simvastatin','0');
INSERT INTO ViewOrvexRx VALUES (1,'2024-06-16 10:00:00','C09AA05','Ramipril','5 mg');
INSERT INTO ViewOrvexRx VALUES (1,'2024-03-01 10:00:00',NULL,'Paracet',NULL);
CREATE TABLE ViewOrvexLab (PersonId INTEGER, EventTime {TS}, ItemId INTEGER, ItemValue VARCHAR(20));
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-01 08:00:00',1,'5,4');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-02 08:00:00',7,'<3,0');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-03 08:00:00',7,'0');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-04 08:00:00',3,'neg');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-05 08:00:00',3,'pos');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-06 08:00:00',2,'hemolysert');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-07 08:00:00',4,'140/90');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-08 08:00:00',4,'ikke målt');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-09 08:00:00',5,'2,5');
INSERT INTO ViewOrvexLab VALUES (1,'2024-06-16 08:00:00',1,'9,9');
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-10 08:00:00',1,NULL);
INSERT INTO ViewOrvexLab VALUES (1,'2024-05-11 08:00:00',99,'7');
INSERT INTO ViewOrvexLab VALUES (2,'2024-05-01 08:00:00',2,'6,1');
CREATE TABLE ViewOrvexNoteFree (PersonId INTEGER, CreatedAt {TS}, NoteText VARCHAR(5000), CreatedBy VARCHAR(10));
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-01 11:00:00','Røyker 10 sigaretter daglig. BT 150/95.','LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-02 11:00:00','{LONG}','LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-03 11:00:00',NULL,'LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-06-16 11:00:00','Fremtidig notat','LEGE1');
CREATE TABLE ViewOrvexNoteCRF (PersonId INTEGER, EventTime {TS}, ItemText VARCHAR(400), CompUser VARCHAR(10));
INSERT INTO ViewOrvexNoteCRF VALUES (1,'2024-04-01 12:00:00','Skjema: vekt 80 kg','LEGE1');
CREATE TABLE ViewOrvexVisits (PersonId INTEGER, EventDate INTEGER);
)SQL";
  script = StringReplace(script, "{TS}", timestamp);
  return StringReplace(script, "{LONG}", std::string(4100, 'x'));
}

enum class TEngine { SQLite, PostgreSQL };

std::string EngineName(const ::testing::TestParamInfo<TEngine>& info) {
  return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
}

class TindraLoading : public ::testing::TestWithParam<TEngine> {
 protected:
  void SetUp() override {
    if (GetParam() == TEngine::SQLite) {
      const std::string file = world_.Folder + "Tindra.db";
      testing::CreateSqliteDatabase(file, TindraScript("DATETIME"));
      PointAt(dm_, "sqlite3://db=" + file);
    } else {
      const auto server = testing::PgServer();
      ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
      server_ = *server;
      database_ = testing::CreatePgDatabase(server_, "load", "orvex_load", kPassword, TindraScript("TIMESTAMP"));
      PointAt(dm_, testing::PgConnectionText(server_, database_, "orvex_load", kPassword));
    }
    dm_.OnNewEPR = [](TdmOrvex& dm) { dm.LabMapRead(); };
    ASSERT_TRUE(dm_.Connect(eprTindra, "lege1"));
  }

  // Rows of the table as the engine now holds them.
  int RowCount(const std::string& table) {
    std::string sql = "SELECT COUNT(*) FROM " + table;
    TDataset* ds = dm_.DatasetBySQL(sql);
    const int n = static_cast<int>(ds->AsInteger(0));
    ds->Close();
    return n;
  }

  static constexpr const char* kPassword = "Load;pw'1}";
  TScopedClock clock_{EncodeDateTime(2024, 6, 15, 10, 30, 0)};
  TLoaderWorld world_{"load"};
  testing::TPgServer server_;
  std::string database_;
  TdmOrvex dm_;
};

TEST_P(TindraLoading, IdentifiesThePatientFromItsRow) {
  TPatient patient;
  patient.SetID("1");
  EXPECT_EQ(dm_.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.ID(), "1");
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1950, 1, 31));
  EXPECT_EQ(patient.GenderId(), 1);
  EXPECT_EQ(patient.Doctor(), "LEGE1");
  EXPECT_EQ(dm_.SeenKeys.Text(), "1\r\n");

  // A row of NULLs gives an empty identification, not a failure.
  TPatient empty;
  empty.SetID("4");
  EXPECT_EQ(dm_.AddIdentifications(empty), 1);
  EXPECT_EQ(empty.StoredFullName(), "Tomt, ");
  EXPECT_EQ(empty.GenderId(), 0);
  EXPECT_EQ(empty.Doctor(), "");
}

TEST_P(TindraLoading, BuildsEveryPartWithRowsSkippedAndRecodedAsTheyMust) {
  TPatient patient;
  std::vector<TMinedNote>& mined = RecordMining(patient);
  patient.SetID("1");
  ASSERT_EQ(dm_.AddIdentifications(patient), 1);
  testing::TLogCapture log;
  ASSERT_EQ(dm_.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // Diagnoses: ICPC by 7170, ICD-10 by 7110, ICPC when the system is missing;
  // tomorrow's and the one without a code are not there.
  EXPECT_EQ(EntriesOf<TDxEntry>(vmr, etDx).size(), 3u);
  ASSERT_TRUE(DxOf(vmr, "T90"));
  EXPECT_EQ(DxOf(vmr, "T90")->System, dsICPC);
  EXPECT_EQ(DxOf(vmr, "T90")->Source, esDxData);
  EXPECT_EQ(DxOf(vmr, "T90")->Date, EncodeDateTime(2024, 5, 1, 9, 0, 0));
  ASSERT_TRUE(DxOf(vmr, "E11"));
  EXPECT_EQ(DxOf(vmr, "E11")->System, dsICD10);
  ASSERT_TRUE(DxOf(vmr, "K86"));
  EXPECT_EQ(DxOf(vmr, "K86")->Name, "HYPERTENSJON");
  EXPECT_FALSE(DxOf(vmr, "R74"));
  EXPECT_EQ(dm_.DxSystemCount[dsICPC], 3);  // the row without a code was guessed too
  EXPECT_EQ(dm_.DxSystemCount[dsICD10], 1);

  // Prescriptions: codes and names trimmed and upper-cased, a strength "0"
  // dropped, tomorrow's skipped.
  EXPECT_EQ(EntriesOf<TDrugEntry>(vmr, etDrug).size(), 3u);
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->AtcCode, "A10BA02");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Source, esRxData);
  ASSERT_TRUE(DrugNamed(vmr, "SIMVASTATIN"));
  EXPECT_EQ(DrugNamed(vmr, "SIMVASTATIN")->Strength, "");
  EXPECT_FALSE(DrugNamed(vmr, "RAMIPRIL"));
  EXPECT_FALSE(vmr.AllDrugsCoded());
  EXPECT_TRUE(log.Contains("TdmOrvex.AddRxBatch: Added 3 prescriptions (total) ^g [skip=1 25,0%]"));

  // Lab values through the lab map learned from the lab list.
  const auto chol = LabsOf(vmr, kVarCholesterol, esLabdata);
  ASSERT_EQ(chol.size(), 1u);
  EXPECT_DOUBLE_EQ(chol[0]->Value(), 5.4);
  EXPECT_EQ(chol[0]->LabName, "S-Kolesterol");
  EXPECT_EQ(chol[0]->Date, EncodeDateTime(2024, 5, 1, 8, 0, 0));
  // "<3,0" is taken as half the limit; "0" is a value.
  std::map<std::string, double> acr;
  for (const TLabEntry* e : LabsOf(vmr, kVarUAcr)) acr[e->RawData] = e->Value();
  ASSERT_EQ(acr.size(), 2u);
  EXPECT_DOUBLE_EQ(acr["<3,0"], 1.5);
  EXPECT_DOUBLE_EQ(acr["0"], 0);
  EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Recoded U-Alb/Krea ratio=<3,0 to 1,5"));
  const auto albumin = LabsOf(vmr, kVarUMicroalbumin);
  ASSERT_EQ(albumin.size(), 1u);  // "neg" is 0, "pos" says nothing
  EXPECT_EQ(albumin[0]->RawData, "neg");
  EXPECT_DOUBLE_EQ(albumin[0]->Value(), 0);
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab U-Mikroalbumin=\"neg\" is unclean, parsed as 0 ^y"));
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab U-Mikroalbumin=\"pos\" is unclean, skipped ^y"));
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab B-HbA1c=\"hemolysert\" is unclean, skipped ^y"));
  EXPECT_TRUE(LabsOf(vmr, kVarHbA1c).empty());
  EXPECT_TRUE(LabsOf(vmr, kVarTsh).empty());  // outside the interest
  // A coded pressure becomes a pressure; one that reads as none is left out.
  const auto pressures = EntriesOf<TBPEntry>(vmr, etBP, esLabdata);
  ASSERT_EQ(pressures.size(), 1u);
  EXPECT_EQ(pressures[0]->Systolic, 140);
  EXPECT_EQ(pressures[0]->Diastolic, 90);
  EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Added 9 labs (total) ^g (NoInt=2,NoPat=0,Sum=12)"));

  // Notes: the free ones as CRF notes, the form texts as survey notes; the
  // over-long, empty and future ones are left out. Each goes to text mining.
  const auto free = EntriesOf<TTextEntry>(vmr, etText, esCRFNote);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0]->Text, "Røyker 10 sigaretter daglig. BT 150/95.");
  const auto forms = EntriesOf<TTextEntry>(vmr, etText, esSurvey);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]->Date, EncodeDateTime(2024, 4, 1, 12, 0, 0));
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleNewNote: Skipping long note at row 2, length=4100"));
  ASSERT_EQ(mined.size(), 2u);
  EXPECT_EQ(mined[0].Source, esCRFNote);
  EXPECT_EQ(mined[0].Text, free[0]->Text);
  EXPECT_EQ(mined[1].Source, esSurvey);

  EXPECT_TRUE(log.Contains("TdmOrvex.Build: completed in "));
  EXPECT_EQ(dm_.BuildCount, 1);
  const TQueryStatistics& labs = dm_.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat1)];
  EXPECT_EQ(labs.Runs, 1);
  EXPECT_EQ(labs.Rows, 12);
}

TEST_P(TindraLoading, PatientWithoutIdIsNotBuilt) {
  TPatient patient;  // a cleared patient has only a placeholder key
  EXPECT_EQ(dm_.Build(patient, bfAll), -1);
  EXPECT_TRUE(patient.VMR().Empty());
}

TEST_P(TindraLoading, AddPrescriptionsReadsOnlyDrugs) {
  TPatient patient;
  patient.SetID("1");
  EXPECT_EQ(dm_.AddPrescriptions(patient), 3);
  EXPECT_EQ(patient.VMR().Count(), 3);
}

TEST_P(TindraLoading, IdentificationByBirthDateAndPersonNumber) {
  TPatient patient;
  TPatInfo info;
  info.DOB = EncodeDate(1950, 1, 31);
  // Two patients share the birth date: counted, not built.
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 2);
  EXPECT_TRUE(patient.VMR().Empty());
  // With the person number it is one, and the record is read.
  info.PersonNumber = "54321";
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 1);
  EXPECT_EQ(patient.ID(), "2");
  EXPECT_EQ(patient.StoredFullName(), "Ødegård, Åse");
  EXPECT_EQ(patient.GenderId(), 2);
  EXPECT_TRUE(DxOf(patient.VMR(), "T89"));
  EXPECT_EQ(EntriesOf<TDxEntry>(patient.VMR(), etDx).size(), 1u);
  EXPECT_EQ(LabsOf(patient.VMR(), kVarHbA1c).size(), 1u);
  info.DOB = EncodeDate(1950, 2, 1);
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 0);
}

// Keys, names and signatures come from outside; they change what is searched
// for and nothing else.
TEST_P(TindraLoading, HostileValuesChangeOnlyWhatIsSearchedFor) {
  {
    TPatient patient;
    patient.SetID("1) OR (1=1");
    testing::TLogCapture log;
    EXPECT_EQ(dm_.AddIdentifications(patient), 0);
    EXPECT_TRUE(log.Contains("TdmOrvex.AddIdBatch: "));
    EXPECT_EQ(dm_.Build(patient, bfAll), 1);
    EXPECT_TRUE(patient.VMR().Empty());
  }
  {
    // A person number is bound, never pasted: the quotes are part of the value.
    TPatient patient;
    TPatInfo info;
    info.DOB = EncodeDate(1980, 7, 1);
    info.PersonNumber = "x' OR '1'='1";
    EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 1);
    EXPECT_EQ(patient.ID(), "3");
    EXPECT_EQ(patient.StoredFullName(), "O'Brien; DROP TABLE ViewOrvexPatient --, Kari");
    EXPECT_EQ(patient.Doctor(), "O'NEIL; DELETE FROM VIEWORVEXUSER");
    info.DOB = EncodeDate(1950, 1, 31);
    EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 0);
  }
  // A doctor's signature finds that doctor's patients only.
  dm_.MacroSet("DOCSIGN", "O'Neil; DELETE FROM ViewOrvexUser");
  TDataset* ds = dm_.DatasetByType(TQueryInstance::PatByDoc);
  ASSERT_NE(ds, nullptr);
  std::vector<std::string> ids;
  for (; !ds->Eof(); ds->Next()) ids.push_back(ds->AsString(0));
  ds->Close();
  EXPECT_EQ(ids, std::vector<std::string>{"3"});
  // A last name is a literal of its own.
  dm_.MacroSet("LASTNAME", "x') OR (1=1");
  ds = dm_.DatasetByType(TQueryInstance::PatByName);
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(ds->Eof());
  ds->Close();
  EXPECT_EQ(RowCount("ViewOrvexPatient"), 4);
  EXPECT_EQ(RowCount("ViewOrvexUser"), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, TindraLoading, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

}  // namespace
}  // namespace orvex
