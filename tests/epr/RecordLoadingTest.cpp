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
#include <map>
#include <memory>
#include <set>

#include "demo/DemoPractice.h"
#include "epr/OrvexDM.h"
#include "epr/OrvexLoad.h"
#include "general/HqClock.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"
#include "platform/SystemInfo.h"
#include "tests/epr/InfodocFileBuilders.h"
#include "tests/epr/TestEngines.h"
#include "tests/support/Scratch.h"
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
  // The saved program path is taken in the initializer list, before SetProgramPath replaces it, so
  // the destructor can put back whatever was current before this world.
  explicit TLoaderWorld(std::string_view name) : savedPath_(ProgramPath()) {
    Folder = testing::ScratchFolder(name);
    SetProgramPath(Folder + "orvex");
    // The classifier that LabClassificator() returns later is shared by the process, so each world
    // renews it and sets the main window's interest; lab names classified by an earlier test are
    // then not carried into this one.
    RenewLabClassificator().SetInterest(DefaultLabInterest());
  }
  // Restores the path saved at construction, so worlds created one after another unwind to the
  // path each one found.
  ~TLoaderWorld() { SetProgramPath(savedPath_); }
  // Copying is deleted because each copy's destructor would restore the saved path again, perhaps
  // after a later world had set its own.
  TLoaderWorld(const TLoaderWorld&) = delete;
  TLoaderWorld& operator=(const TLoaderWorld&) = delete;

  // Tests append file names to this folder directly, as in Folder + "Tindra.db"; the program path
  // is this folder plus "orvex".
  std::string Folder;

 private:
  // The program path that was current before construction.
  std::string savedPath_;
};

// A data module whose finder answers with one connection text.
void PointAt(TdmOrvex& dm, const std::string& text, const std::string& user = "", const std::string& password = "") {
  // Every finder hook ignores the EPR id it is given, so whichever EPR Connect asks for receives
  // this same connection text, user and password. The captures are by value, so the strings passed
  // in need not outlive the call.
  dm.Finder.ConnectionString = [text](EPRId, bool) { return text; };
  dm.Finder.DbUserName = [user](EPRId) { return user; };
  dm.Finder.DbPassword = [password](EPRId) { return password; };
  // AdoSupport answers 2 for every EPR. The Infodoc fixture answers 0 instead and gets the
  // INFODOC3 connection type, while the Infodoc SQL test keeps this 2 and gets MSSQL_ADO.
  dm.Finder.AdoSupport = [](EPRId) { return 2; };
  // EPRPath is empty here. Tests that read files from disk assign their own EPRPath after calling
  // PointAt, because calling PointAt later would overwrite it.
  dm.Finder.EPRPath = [](EPRId) { return std::string(); };
  dm.Finder.EPRLastUser = [](EPRId) { return std::string(); };
  // No ODBC driver name is given for any name it is asked about.
  dm.Finder.OdbcDriverFor = [](std::string_view) { return std::string(); };
}

// What the record holds, by kind.
template <class T>
std::vector<T*> EntriesOf(TVMR& vmr, int type, int source = -1) {
  // Walks every entry of the record in index order and keeps those of the given entry type. A
  // negative source, the default -1, accepts every source.
  std::vector<T*> out;
  for (int i = 0; i < vmr.Count(); ++i) {
    TVMREntry* e = vmr.Entry(i);
    // The static_cast is not checked, so the caller must pair T with the class that entries of
    // this type really have, such as TLabEntry with etLab.
    if (e->EntryType == type && (source < 0 || e->Source == source)) out.push_back(static_cast<T*>(e));
  }
  // The order is the record's own index order, so callers that need a fixed order sort the result
  // or look entries up by value.
  return out;
}

// Narrows the lab entries, optionally of one source, to those with the given variable id; all
// other VarIds are dropped.
std::vector<TLabEntry*> LabsOf(TVMR& vmr, int varId, int source = -1) {
  std::vector<TLabEntry*> out;
  for (TLabEntry* e : EntriesOf<TLabEntry>(vmr, etLab, source))
    if (e->VarId == varId) out.push_back(e);
  return out;
}

// Returns the first diagnosis whose stored code equals the text exactly, or nullptr. Codes are
// compared as the loader stored them, trimmed and upper-cased, so the fixture's "k86 " is found as
// "K86". Tests assert non-null before they dereference.
const TDxEntry* DxOf(TVMR& vmr, std::string_view code) {
  for (TDxEntry* e : EntriesOf<TDxEntry>(vmr, etDx))
    if (e->Code == code) return e;
  return nullptr;
}

// Works like DxOf for prescriptions, by the stored drug name. The loader upper-cases names, so
// tests ask for "METFORMIN" for a row that holds " Metformin ".
const TDrugEntry* DrugNamed(TVMR& vmr, std::string_view name) {
  for (TDrugEntry* e : EntriesOf<TDrugEntry>(vmr, etDrug))
    if (e->DrugName == name) return e;
  return nullptr;
}

// Notes handed to text mining, as the record's hook receives them.
struct TMinedNote {
  // The note text exactly as it was handed to the hook.
  std::string Text;
  // The hook receives the source as a byte; it is widened here so it compares directly with the
  // es* constants.
  int Source;
  // The date passed with the note.
  TDateTime Date;
};
// Replaces the record's OnNewText hook with one that appends each note to a vector and hands back
// an empty marked text. The vector is held both by the hook's shared_ptr and by a static list, so
// the returned reference stays valid after the patient and its hook are gone. Only notes added
// after this call are recorded, so call it before building.
std::vector<TMinedNote>& RecordMining(TPatient& patient) {
  auto notes = std::make_shared<std::vector<TMinedNote>>();
  patient.VMR().OnNewText = [notes](TVMR&, const std::string& text, std::string& marked, std::uint8_t source,
                                    TDateTime date) {
    // Every note is handed back with an empty marked text.
    marked.clear();
    notes->push_back({text, source, date});
  };
  // Nothing is ever removed from this list, so each call's vector lasts until the process ends.
  static std::vector<std::shared_ptr<std::vector<TMinedNote>>> keep;  // outlive the hook
  keep.push_back(notes);
  return *notes;
}

// ---- Tindra: a hand-made practice on SQLite and PostgreSQL -------------------------------

// The views as tables. The clock stands at 2024-06-15 10:30; rows dated
// after it must stay out of the record.
std::string TindraScript(std::string_view timestamp) {
  // Builds the fixture with two placeholders: {TS} becomes the engine's timestamp type (DATETIME
  // for SQLite, TIMESTAMP for PostgreSQL) and {LONG} becomes a 4100-character note. Patient 1
  // carries valid, future-dated, NULL, recodable and unclean rows. Patient 3 has quoted SQL in its
  // person number, name and doctor. Patient 4 is all NULLs apart from a last name. Patient 5 has
  // only two lab rows on the clock's own day, at 11:00 and 13:00.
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
INSERT INTO ViewOrvexLab VALUES (5,'2024-06-15 11:00:00',1,'5,1');
INSERT INTO ViewOrvexLab VALUES (5,'2024-06-15 13:00:00',1,'6,2');
CREATE TABLE ViewOrvexNoteFree (PersonId INTEGER, CreatedAt {TS}, NoteText VARCHAR(5000), CreatedBy VARCHAR(10));
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-01 11:00:00','Røyker 10 sigaretter daglig. BT 150/95.','LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-02 11:00:00','{LONG}','LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-05-03 11:00:00',NULL,'LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (1,'2024-06-16 11:00:00','Fremtidig notat','LEGE1');
CREATE TABLE ViewOrvexNoteCRF (PersonId INTEGER, EventTime {TS}, ItemText VARCHAR(400), CompUser VARCHAR(10));
INSERT INTO ViewOrvexNoteCRF VALUES (1,'2024-04-01 12:00:00','Skjema: vekt 80 kg','LEGE1');
CREATE TABLE ViewOrvexVisits (PersonId INTEGER, EventDate INTEGER);
)SQL";
  // Timestamps are replaced first. The long text holds only 'x', so neither replacement can create
  // the other's placeholder.
  script = StringReplace(script, "{TS}", timestamp);
  // 4100 characters is over the note limit, which the rich-text test puts between 4096 and 4098
  // characters. The build test expects "Skipping long note at row 2, length=4100".
  return StringReplace(script, "{LONG}", std::string(4100, 'x'));
}

// The two engines that each TindraLoading test runs on.
enum class TEngine { SQLite, PostgreSQL };

// Suffixes the instantiated test names with the engine, so a failure names SQLite or PostgreSQL.
std::string EngineName(const ::testing::TestParamInfo<TEngine>& info) {
  return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
}

// Each test here runs once per engine against the same script, so every expectation must hold on
// SQLite and on PostgreSQL alike.
class TindraLoading : public ::testing::TestWithParam<TEngine> {
 protected:
  // Runs after the members are constructed, so the clock and the scratch world are already in
  // place when the database is created and the module connects.
  void SetUp() override {
    if (GetParam() == TEngine::SQLite) {
      const std::string file = world_.Folder + "Tindra.db";
      testing::CreateSqliteDatabase(file, TindraScript("DATETIME"));
      PointAt(dm_, "sqlite3://db=" + file);
    } else {
      // PgServer gives nothing when the environment variables are not set. The ASSERT then fails
      // the test rather than skipping it.
      const auto server = testing::PgServer();
      ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
      server_ = *server;
      // The database gets its own role and password. The name that comes back is kept in database_
      // for the connection text.
      database_ = testing::CreatePgDatabase(server_, "load", "orvex_load", kPassword, TindraScript("TIMESTAMP"));
      PointAt(dm_, testing::PgConnectionText(server_, database_, "orvex_load", kPassword));
    }
    // Set before Connect so that the lab map is read from this EPR's lab list as part of
    // connecting. The lab expectations below depend on that map.
    dm_.OnNewEPR = [](TdmOrvex& dm) { dm.LabMapRead(); };
    // Connects with the user in lower case. Doctors read from rows come back upper-cased, as
    // "LEGE1".
    ASSERT_TRUE(dm_.Connect(eprTindra, "lege1"));
  }

  // Rows of the table as the engine now holds them.
  int RowCount(const std::string& table) {
    // The table name is pasted into the statement; only literal names from the tests reach here.
    std::string sql = "SELECT COUNT(*) FROM " + table;
    TDataset* ds = dm_.DatasetBySQL(sql);
    // COUNT(*) gives one row, and its first column is read as an integer.
    const int n = static_cast<int>(ds->AsInteger(0));
    // Closes the dataset so that the module's next query does not find it still open.
    ds->Close();
    return n;
  }

  // The password holds a semicolon, a quote and a brace. Connect succeeds only if the connection
  // text carries all three intact.
  static constexpr const char* kPassword = "Load;pw'1}";
  // Members are built in declaration order, so the clock (2024-06-15 10:30) and the scratch world
  // exist before dm_. On destruction dm_ goes first, and the world restores the program path after
  // it.
  TScopedClock clock_{EncodeDateTime(2024, 6, 15, 10, 30, 0)};
  TLoaderWorld world_{"load"};
  // Filled only for the PostgreSQL parameter.
  testing::TPgServer server_;
  std::string database_;
  TdmOrvex dm_;
};

TEST_P(TindraLoading, IdentifiesThePatientFromItsRow) {
  TPatient patient;
  patient.SetID("1");
  // Finds one row for key "1". The identification holds the name as "last, first", the birth date,
  // the gender and the Investor column as doctor.
  EXPECT_EQ(dm_.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.ID(), "1");
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1950, 1, 31));
  EXPECT_EQ(patient.GenderId(), 1);
  EXPECT_EQ(patient.Doctor(), "LEGE1");
  // SeenKeys lists each key that was identified, one per CRLF-terminated line.
  EXPECT_EQ(dm_.SeenKeys.Text(), "1\r\n");

  // The batch itself makes its patient current: the identity never lands on
  // the patient read before, nor is lost after a batch released it.
  TPatient second;
  second.SetID("2");
  // AddIdBatch identifies the patient it is given, so the first patient keeps key "1" and its name
  // afterwards.
  EXPECT_EQ(dm_.AddIdBatch(second), 1);
  EXPECT_EQ(second.StoredFullName(), "Ødegård, Åse");
  EXPECT_EQ(patient.ID(), "1");
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  // A later diagnosis batch on the first patient, then a fresh PatById batch for key "1", still
  // resolve to the right patient.
  dm_.AddDxBatch(patient, TQueryInstance::DxByPat);
  TPatient again;
  again.SetID("1");
  dm_.AddBatches(again, TQueryInstance::PatById);
  EXPECT_EQ(again.StoredFullName(), "Nordmann, Ola");

  // A row of NULLs gives an empty identification, not a failure.
  TPatient empty;
  // Patient 4 has only a last name; every other column is NULL.
  empty.SetID("4");
  EXPECT_EQ(dm_.AddIdentifications(empty), 1);
  // The NULL first name leaves an empty part after the comma, the NULL gender reads as 0 and the
  // NULL doctor as an empty string.
  EXPECT_EQ(empty.StoredFullName(), "Tomt, ");
  EXPECT_EQ(empty.GenderId(), 0);
  EXPECT_EQ(empty.Doctor(), "");
}

TEST_P(TindraLoading, BuildsEveryPartWithRowsSkippedAndRecodedAsTheyMust) {
  TPatient patient;
  // The mining hook is installed before Build, so every note the build adds is recorded.
  std::vector<TMinedNote>& mined = RecordMining(patient);
  patient.SetID("1");
  ASSERT_EQ(dm_.AddIdentifications(patient), 1);
  // The capture must exist before Build to see the build's log lines.
  testing::TLogCapture log;
  // Build returns 1 when it built the record of an identified key.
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
  // The name ' hypertensjon ' is stored trimmed and upper-cased.
  EXPECT_EQ(DxOf(vmr, "K86")->Name, "HYPERTENSJON");
  EXPECT_FALSE(DxOf(vmr, "R74"));
  EXPECT_EQ(dm_.DxSystemCount[dsICPC], 3);  // the row without a code was guessed too
  // ICD-10 counts only E11. ICPC's 3 are T90, K86 and the code-less row, so the future R74 reached
  // neither count.
  EXPECT_EQ(dm_.DxSystemCount[dsICD10], 1);

  // Prescriptions: codes and names trimmed and upper-cased, a strength "0"
  // dropped, tomorrow's skipped.
  EXPECT_EQ(EntriesOf<TDrugEntry>(vmr, etDrug).size(), 3u);
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->AtcCode, "A10BA02");
  // A real strength is kept as written, not upper-cased.
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Source, esRxData);
  ASSERT_TRUE(DrugNamed(vmr, "SIMVASTATIN"));
  EXPECT_EQ(DrugNamed(vmr, "SIMVASTATIN")->Strength, "");
  EXPECT_FALSE(DrugNamed(vmr, "RAMIPRIL"));
  // Paracet has a NULL ATC code, so the record is not fully coded.
  EXPECT_FALSE(vmr.AllDrugsCoded());
  // One row skipped out of four read gives 25,0%, printed with a decimal comma.
  EXPECT_TRUE(log.Contains("TdmOrvex.AddRxBatch: Added 3 prescriptions (total) ^g [skip=1 25,0%]"));

  // Lab values through the lab map learned from the lab list.
  const auto chol = LabsOf(vmr, kVarCholesterol, esLabdata);
  ASSERT_EQ(chol.size(), 1u);
  // The decimal comma of "5,4" is read as a decimal point.
  EXPECT_DOUBLE_EQ(chol[0]->Value(), 5.4);
  EXPECT_EQ(chol[0]->LabName, "S-Kolesterol");
  EXPECT_EQ(chol[0]->Date, EncodeDateTime(2024, 5, 1, 8, 0, 0));
  // "<3,0" is taken as half the limit; "0" is a value.
  std::map<std::string, double> acr;
  // Keyed by the raw text, because both entries share variable and source.
  for (const TLabEntry* e : LabsOf(vmr, kVarUAcr)) acr[e->RawData] = e->Value();
  ASSERT_EQ(acr.size(), 2u);
  // "<3,0" is recoded to half its limit: 3,0 / 2 = 1,5, and the recoding is logged.
  EXPECT_DOUBLE_EQ(acr["<3,0"], 1.5);
  EXPECT_DOUBLE_EQ(acr["0"], 0);
  EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Recoded U-Alb/Krea ratio=<3,0 to 1,5"));
  const auto albumin = LabsOf(vmr, kVarUMicroalbumin);
  ASSERT_EQ(albumin.size(), 1u);  // "neg" is 0, "pos" says nothing
  EXPECT_EQ(albumin[0]->RawData, "neg");
  EXPECT_DOUBLE_EQ(albumin[0]->Value(), 0);
  // "neg" is unclean but parses as 0, and it keeps its raw text.
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab U-Mikroalbumin=\"neg\" is unclean, parsed as 0 ^y"));
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab U-Mikroalbumin=\"pos\" is unclean, skipped ^y"));
  // Unclean text that cannot be read as a number is skipped. The log names the patient, the lab
  // and the text.
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleDirtyLab: Patient: 1, Lab B-HbA1c=\"hemolysert\" is unclean, skipped ^y"));
  EXPECT_TRUE(LabsOf(vmr, kVarHbA1c).empty());
  EXPECT_TRUE(LabsOf(vmr, kVarTsh).empty());  // outside the interest
  // A coded pressure becomes a pressure; one that reads as none is left out.
  const auto pressures = EntriesOf<TBPEntry>(vmr, etBP, esLabdata);
  ASSERT_EQ(pressures.size(), 1u);
  EXPECT_EQ(pressures[0]->Systolic, 140);
  EXPECT_EQ(pressures[0]->Diastolic, 90);
  // Sum=12 is every lab row that patient 1 has in the fixture, including the future, NULL and
  // unknown-item rows. It matches the LabByPat1 statistics checked at the end.
  EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Added 9 labs (total) ^g (NoInt=2,NoPat=0,Sum=12)"));

  // Notes: the free ones as CRF notes, the form texts as survey notes; the
  // over-long, empty and future ones are left out. Each goes to text mining.
  const auto free = EntriesOf<TTextEntry>(vmr, etText, esCRFNote);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0]->Text, "Røyker 10 sigaretter daglig. BT 150/95.");
  const auto forms = EntriesOf<TTextEntry>(vmr, etText, esSurvey);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]->Date, EncodeDateTime(2024, 4, 1, 12, 0, 0));
  // The row number counts the rows of the free-note statement, starting from 1.
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleNewNote: Skipping long note at row 2, length=4100"));
  // Mining sees the free note before the form note, so within Build the free-note batch runs
  // first.
  ASSERT_EQ(mined.size(), 2u);
  EXPECT_EQ(mined[0].Source, esCRFNote);
  EXPECT_EQ(mined[0].Text, free[0]->Text);
  EXPECT_EQ(mined[1].Source, esSurvey);

  EXPECT_TRUE(log.Contains("TdmOrvex.Build: completed in "));
  // One Build call so far on this module.
  EXPECT_EQ(dm_.BuildCount, 1);
  // Statistics is indexed by query instance. LabByPat1 ran once and returned all 12 lab rows of
  // patient 1.
  const TQueryStatistics& labs = dm_.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat1)];
  EXPECT_EQ(labs.Runs, 1);
  EXPECT_EQ(labs.Rows, 12);
}

TEST_P(TindraLoading, PatientWithoutIdIsNotBuilt) {
  TPatient patient;  // a cleared patient has only a placeholder key
  // -1 marks a build refused for want of a key, which is distinct from 0 or 1. Nothing enters the
  // record.
  EXPECT_EQ(dm_.Build(patient, bfAll), -1);
  EXPECT_TRUE(patient.VMR().Empty());
}

TEST_P(TindraLoading, AddPrescriptionsReadsOnlyDrugs) {
  TPatient patient;
  // No identification is read first; the prescription batch works from the key alone.
  patient.SetID("1");
  // Returns the number of prescriptions added, the three that pass the clock, and nothing else
  // enters the record.
  EXPECT_EQ(dm_.AddPrescriptions(patient), 3);
  EXPECT_EQ(patient.VMR().Count(), 3);
}

TEST_P(TindraLoading, IdentificationByBirthDateAndPersonNumber) {
  TPatient patient;
  TPatInfo info;
  // Patients 1 and 2 share this birth date.
  info.DOB = EncodeDate(1950, 1, 31);
  // Two patients share the birth date: counted, not built.
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 2);
  EXPECT_TRUE(patient.VMR().Empty());
  // With the person number it is one, and the record is read.
  info.PersonNumber = "54321";
  // Birth date and person number together select patient 2, and its record is then built.
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 1);
  EXPECT_EQ(patient.ID(), "2");
  EXPECT_EQ(patient.StoredFullName(), "Ødegård, Åse");
  EXPECT_EQ(patient.GenderId(), 2);
  EXPECT_TRUE(DxOf(patient.VMR(), "T89"));
  // Only patient 2's own diagnosis and HbA1c are read, none of patient 1's.
  EXPECT_EQ(EntriesOf<TDxEntry>(patient.VMR(), etDx).size(), 1u);
  EXPECT_EQ(LabsOf(patient.VMR(), kVarHbA1c).size(), 1u);
  // The person number is kept but the birth date changes, and nothing matches, so both values must
  // agree.
  info.DOB = EncodeDate(1950, 2, 1);
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 0);
}

// Keys, names and signatures come from outside; they change what is searched
// for and nothing else.
TEST_P(TindraLoading, HostileValuesChangeOnlyWhatIsSearchedFor) {
  {
    TPatient patient;
    // The key would widen an unquoted filter. As a value it matches no patient.
    patient.SetID("1) OR (1=1");
    testing::TLogCapture log;
    // No identification is found, but an AddIdBatch line is still logged.
    EXPECT_EQ(dm_.AddIdentifications(patient), 0);
    EXPECT_TRUE(log.Contains("TdmOrvex.AddIdBatch: "));
    // Build still returns 1 but adds nothing, since no row carries that key.
    EXPECT_EQ(dm_.Build(patient, bfAll), 1);
    EXPECT_TRUE(patient.VMR().Empty());
  }
  {
    // A person number is bound, never pasted: the quotes are part of the value.
    TPatient patient;
    TPatInfo info;
    info.DOB = EncodeDate(1980, 7, 1);
    // Patient 3's person number in the fixture is this very string, quotes included.
    info.PersonNumber = "x' OR '1'='1";
    EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 1);
    EXPECT_EQ(patient.ID(), "3");
    EXPECT_EQ(patient.StoredFullName(), "O'Brien; DROP TABLE ViewOrvexPatient --, Kari");
    // The doctor column comes back upper-cased, semicolon and all.
    EXPECT_EQ(patient.Doctor(), "O'NEIL; DELETE FROM VIEWORVEXUSER");
    info.DOB = EncodeDate(1950, 1, 31);
    // The same number with another birth date finds nobody, so the quotes did not loosen the
    // match.
    EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 0);
  }
  // A doctor's signature finds that doctor's patients only.
  dm_.MacroSet("DOCSIGN", "O'Neil; DELETE FROM ViewOrvexUser");
  // PatByDoc reads the DOCSIGN macro. Only patient 3 has this Investor text; patients 1 and 2 have
  // LEGE1.
  TDataset* ds = dm_.DatasetByType(TQueryInstance::PatByDoc);
  ASSERT_NE(ds, nullptr);
  std::vector<std::string> ids;
  // The first column of each row is a patient key.
  for (; !ds->Eof(); ds->Next()) ids.push_back(ds->AsString(0));
  ds->Close();
  EXPECT_EQ(ids, std::vector<std::string>{"3"});
  // A last name is a literal of its own.
  dm_.MacroSet("LASTNAME", "x') OR (1=1");
  ds = dm_.DatasetByType(TQueryInstance::PatByName);
  ASSERT_NE(ds, nullptr);
  // No last name equals that text, so the result is empty.
  EXPECT_TRUE(ds->Eof());
  ds->Close();
  // The fixture inserts four patients and two users. The counts show that no statement removed a
  // row.
  EXPECT_EQ(RowCount("ViewOrvexPatient"), 4);
  EXPECT_EQ(RowCount("ViewOrvexUser"), 2);
}

// A result of today counts once its time has passed, not from midnight and
// not until the day is over.
TEST_P(TindraLoading, ResultsOfTodayUpToTheClock) {
  // This inner clock takes the place of the fixture's 10:30 clock for the rest of the test.
  TScopedClock noon(EncodeDateTime(2024, 6, 15, 12, 0, 0));
  TPatient patient;
  patient.SetID("5");
  // Patient 5 has no patient row, and the lab batch reads by key alone. Its 11:00 row lies before
  // noon and loads; its 13:00 row does not.
  EXPECT_EQ(dm_.AddLabBatch(patient, TQueryInstance::LabByPat1), 1);
  const auto chol = LabsOf(patient.VMR(), kVarCholesterol);
  ASSERT_EQ(chol.size(), 1u);
  EXPECT_DOUBLE_EQ(chol[0]->Value(), 5.1);
  EXPECT_EQ(chol[0]->Date, EncodeDateTime(2024, 6, 15, 11, 0, 0));
}

// Runs each TEST_P twice, once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, TindraLoading, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

// A date only SQLite can hold in a date column: the row goes with its log
// line, the rows after it load.
TEST(TindraUnreadableDates, CostTheirRowAlone) {
  // The same clock as the fixture; the future-dated rows of the base script depend on it.
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("unreadable");
  const std::string file = world.Folder + "Tindra.db";
  // Patient 6 gets one row per table with the text 'ukjent' in the timestamp column, next to one
  // valid row. SQLite stores such text in a DATETIME column.
  testing::CreateSqliteDatabase(file, TindraScript("DATETIME") + R"SQL(
INSERT INTO ViewOrvexDx VALUES (6,'ukjent','K86','Hypertensjon',7170,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (6,'2024-05-01 09:00:00','T90','Diabetes type 2',7170,NULL,NULL);
INSERT INTO ViewOrvexRx VALUES (6,'ukjent','C09AA05','Ramipril','5 mg');
INSERT INTO ViewOrvexRx VALUES (6,'2024-05-01 10:00:00','A10BA02','Metformin','500 mg');
INSERT INTO ViewOrvexLab VALUES (6,'ukjent',1,'9,9');
INSERT INTO ViewOrvexLab VALUES (6,'2024-05-01 08:00:00',1,'5,4');
INSERT INTO ViewOrvexNoteFree VALUES (6,'ukjent','Tapt notat','LEGE1');
INSERT INTO ViewOrvexNoteFree VALUES (6,'2024-05-01 11:00:00','Godt notat','LEGE1');
)SQL");
  TdmOrvex dm;
  PointAt(dm, "sqlite3://db=" + file);
  // As in the fixture, the lab map is read as part of connecting.
  dm.OnNewEPR = [](TdmOrvex& m) { m.LabMapRead(); };
  ASSERT_TRUE(dm.Connect(eprTindra, "lege1"));
  TPatient patient;
  patient.SetID("6");
  testing::TLogCapture log;
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // Each unreadable row is lost on its own, and the valid row of the same table and patient loads.
  EXPECT_FALSE(DxOf(vmr, "K86"));
  EXPECT_TRUE(DxOf(vmr, "T90"));
  EXPECT_FALSE(DrugNamed(vmr, "RAMIPRIL"));
  EXPECT_TRUE(DrugNamed(vmr, "METFORMIN"));
  const auto chol = LabsOf(vmr, kVarCholesterol);
  ASSERT_EQ(chol.size(), 1u);
  EXPECT_DOUBLE_EQ(chol[0]->Value(), 5.4);
  const auto notes = EntriesOf<TTextEntry>(vmr, etText);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->Text, "Godt notat");

  // Each lost row is named in its batch's log line.
  EXPECT_EQ(log.Count("TdmOrvex.AddDxBatch: K86 Hypertensjon Error: "), 1);
  EXPECT_EQ(log.Count("TdmOrvex.AddRxBatch: C09AA05 Ramipril Error: "), 1);
  EXPECT_EQ(log.Count("TdmOrvex.AddLabBatch: S-Kolesterol=9,9 Error: "), 1);
  // The note line names the key and the row, not the note text.
  EXPECT_EQ(log.Count("TdmOrvex.AddNoteBatch:  ID=6, Row=1 Error="), 1);
  // One of two diagnosis rows skipped: 50,0%.
  EXPECT_TRUE(log.Contains("TdmOrvex.AddDxBatch: Added 1 diagnoses (total) ^g [skip=1 50,0%]"));
  EXPECT_TRUE(log.Contains("TdmOrvex.AddRxBatch: Added 1 prescriptions (total) ^g [skip=1 50,0%]"));
}

// ---- what the loader makes of single rows, per EPR ---------------------------------------

// One statement's rows on an SQLite scratch database, read as the loader reads them.
class TRows {
 public:
  // Creates a scratch SQLite file with a table T that holds the integer 50615, so a case row can
  // select a column from T where a literal would not serve. The statement is opened at once,
  // leaving the dataset on its first row.
  explicit TRows(const std::string& sql) : connection_("Rows") {
    const std::string file = testing::ScratchFolder("rows") + "rows.db";
    testing::CreateSqliteDatabase(file, "CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (50615);");
    // The second argument is passed as given.
    connection_.SetTarget(DbTarget("sqlite3://db=" + file, 5));
    connection_.Open();
    connection_.Query().Open(sql, {}, 0);
  }
  // Dereferencing gives the connection's query dataset, the form RowToPatInfo and JoinNoteRows
  // take.
  TDataset& operator*() { return connection_.Query(); }
  TDataset* operator->() { return &connection_.Query(); }

 private:
  // Owns the connection and with it the dataset, which is valid only while this TRows lives.
  TDbConnection connection_;
};

TEST(RecordLoadingRows, PatientRowsByEPR) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  // One patient row per EPR, with the parse expected from it.
  struct TCase {
    EPRId Epr;
    std::string Row;  // the seven columns of a patient query
    TDateTime DOB;
    int Sex;
    // Expected full, first and last name, and doctor.
    std::string Full, First, Last, Doctor;
  };
  // Ganglion: the 11th character of '010170-1235' is 5, odd, so sex 1; in '010170-1236' it is 6,
  // so 2; '010170-123' is one character short and gives sex 0 while still reading 1970-01-01.
  // ProfdocJ3: '991231' reads 1999 because 2099 lies ahead; '051301' has month 13, so the date is
  // 0; X is T's 50615, read as 2005-06-15; 'Per  Arne Hansen' gives first "Per Arne" with the
  // blanks collapsed, while the full name keeps both.
  const TCase cases[] = {
      // Ganglion: the CPR key tells birth date and sex (odd 11th digit: male).
      {eprGanglion, "'010170-1235','010170-1235','010170-1235','010170-1235','Ole','Olsen','AB'",
       EncodeDate(1970, 1, 1), 1, "Olsen, Ole", "Ole", "Olsen", "AB"},
      {eprGanglion, "'010170-1236','','','','Eva','Ek',NULL", EncodeDate(1970, 1, 1), 2, "Ek, Eva", "Eva", "Ek", ""},
      {eprGanglion, "'010170-123','','','','Eva','Ek',NULL", EncodeDate(1970, 1, 1), 0, "Ek, Eva", "Eva", "Ek", ""},
      // ProfdocJ3: YYMMDD in the last century when this one lies ahead; the
      // last word is the family name; the doctor code becomes a signature.
      {eprProfdocJ3, "12,'991231','12345','M','Per  Arne Hansen','Per  Arne Hansen','D1'", EncodeDate(1999, 12, 31),
       1, "Per  Arne Hansen", "Per Arne", "Hansen", "ABE"},
      {eprProfdocJ3, "13,'051301','','K','Kari','Kari','XX'", 0, 2, "Kari", "", "Kari", ""},
      {eprProfdocJ3, "14,X,'','2','A B','A B','' FROM T", EncodeDate(2005, 6, 15), 2, "A B", "A", "B", ""},
      // IMxLege: one name column, the family name first.
      {eprIMxLege, "'P1','450615','123','F','Hansen Per Arne',NULL,' dr '", EncodeDate(1945, 6, 15), 2,
       "Hansen Per Arne", "Per Arne", "Hansen", "dr"},
      // Cross splits its name although the second column holds a copy.
      {eprCross, "5,'1960-03-04','1234','1','Berg Anne','BERG','D'", EncodeDate(1960, 3, 4), 1, "Berg Anne", "Anne",
       "Berg", "D"},
      // Tindra without a last name: the full name is split too.
      {eprTindra, "7,'1980-07-01',NULL,'k',' Kari  Nordmann ',NULL,NULL", EncodeDate(1980, 7, 1), 2,
       "Kari  Nordmann", "Nordmann", "Kari", ""},
  };
  // A fresh module per case. IMxLege's '450615' reads as 1945 because 2045 lies after the clock,
  // and its doctor ' dr ' is trimmed. The Tindra row with a NULL last name is trimmed and split
  // with the first word as the last name.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    TdmOrvex dm;
    dm.Sql = std::make_unique<TOrvexSQL>(c.Epr, true);
    // Maps the ProfdocJ3 doctor code D1 to ABE. XX has no entry and gives an empty doctor.
    dm.UserFastToSign.SetValue("D1", "ABE");
    TRows rows("SELECT " + c.Row);
    ASSERT_FALSE(rows->Eof());
    // Reads the current row in the column order of the EPR's patient query.
    const TPatInfo info = dm.RowToPatInfo(*rows);
    EXPECT_EQ(info.DOB, c.DOB);
    EXPECT_EQ(info.Sex, c.Sex);
    EXPECT_EQ(info.FullName, c.Full);
    EXPECT_EQ(info.FirstName, c.First);
    EXPECT_EQ(info.LastName, c.Last);
    EXPECT_EQ(info.Doctor, c.Doctor);
  }
}

TEST(RecordLoadingRows, ProfdocJ3NationalIdJoinsBirthDateAndNumber) {
  TdmOrvex dm;
  dm.Sql = std::make_unique<TOrvexSQL>(eprProfdocJ3, true);
  TPatient patient;
  // Makes this patient the target of PatInfoToPatient.
  dm.HandleSender(patient);
  TPatInfo info;
  info.ID = "12";
  info.DOB = EncodeDate(1999, 12, 31);
  info.PersonNumber = "12345";
  dm.PatInfoToPatient(info);
  // The national id joins the birth date as YYMMDD and the person number with a dash.
  EXPECT_EQ(patient.NationalId, "991231-12345");
  dm.Sql = std::make_unique<TOrvexSQL>(eprTindra, true);
  dm.PatInfoToPatient(info);
  // The same info under eprTindra templates leaves the national id empty.
  EXPECT_EQ(patient.NationalId, "");
}

TEST(RecordLoadingRows, NoteRowsOfOneNoteAreJoined) {
  // key, date, text, author, keyword, sub-keyword, note id, row
  TRows rows(
      "SELECT 1,0,'line1','D','KEYWORD','A',10,1 UNION ALL SELECT 1,0,'line2','D','KEYWORD',' A ',10,2 "
      "UNION ALL SELECT 1,0,'line3','D','KEYWORD','B',10,3 UNION ALL SELECT 1,0,'  ','D','KEYWORD','C',10,4 "
      "UNION ALL SELECT 1,0,'Neste..notat','D','',NULL,11,1 UNION ALL SELECT 1,0,'slutt.','D','',NULL,11,2 "
      "UNION ALL SELECT 1,0,'',NULL,'Tom',NULL,12,1");
  // Each call consumes the rows of one note id and returns their joined text.
  TdmOrvex dm;
  // For note 10 the keyword heads the text and each sub-keyword starts a section after a separator
  // sequence. ' A ' trims to A, so line2 joins line1's section; the blank-text row under C adds
  // nothing.
  EXPECT_EQ(dm.JoinNoteRows(*rows), "KEYWORD: . \xC2\xB6 A: line1 line2. \xC2\xB6 B: line3");
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->AsString(6), "11");  // left on the next note
  // Note 11 has no keyword: its lines are joined with a blank, and the doubled full stop is
  // reduced to one.
  EXPECT_EQ(dm.JoinNoteRows(*rows), "Neste.notat slutt.");
  // Note 12's only row has empty text, so the result is empty and the dataset is left at its end.
  EXPECT_EQ(dm.JoinNoteRows(*rows), "");
  EXPECT_TRUE(rows->Eof());
}

TEST(RecordLoadingRows, CodingSystemGuesses) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  struct TCase {
    EPRId Epr;
    std::string Text;
    int System;
  };
  // The same text maps differently per EPR: "0" is ICD-10 for eprSystemX but ICPC for eprTindra,
  // and "7170" is ICD-10 for eprCross but ICPC for eprTindra. Unknown or empty text falls to ICPC
  // for eprTindra.
  const TCase cases[] = {
      {eprTindra, "7110", dsICD10}, {eprTindra, "7170", dsICPC}, {eprTindra, "x", dsICPC},
      {eprTindra, "", dsICPC},      {eprTindra, "10", dsICD10},  {eprTindra, "9", dsICD9},
      {eprSystemX, "0", dsICD10},   {eprTindra, "0", dsICPC},    {eprPlenario, "2", dsICD10},
      {eprTindra, "2", dsICPC},     {eprWinMed, "3", dsICD10},   {eprProfdocVision, "3", dsICD9},
      {eprProfdocVision, "4", dsICD9}, {eprProfdocVision, "5", dsICD10}, {eprCinSoft, "1", dsICD10},
      {eprProfdocJ3, "1", dsICD10}, {eprCross, "7170", dsICD10},
  };
  for (const TCase& c : cases) {
    // A fresh module per case, so DxSystemCount from one case cannot steer another.
    TdmOrvex dm;
    dm.Sql = std::make_unique<TOrvexSQL>(c.Epr, true);
    // The second argument is a date. The WinMed guess below shows it in the log line.
    EXPECT_EQ(dm.DxSystemGuess(c.Text, 0), c.System) << EPRName(c.Epr) << " " << c.Text;
  }
  // WinMed's "0" follows what the practice coded most, and is not counted itself.
  TdmOrvex dm;
  dm.Sql = std::make_unique<TOrvexSQL>(eprWinMed, true);
  testing::TLogCapture log;
  // With nothing counted yet, the "0" guess falls to ICPC.
  EXPECT_EQ(dm.DxSystemGuess("0", EncodeDate(2024, 1, 2)), dsICPC);
  EXPECT_TRUE(log.Contains("TdmOrvex.DxSystemGuess 0=1 based on freq(0,0) 02.01.2024 {y}"));
  // An explicit "10" counts one ICD-10 code, so the next "0" follows ICD-10.
  dm.DxSystemGuess("10", 0);
  EXPECT_EQ(dm.DxSystemGuess("0", 0), dsICD10);
  // Neither "0" guess added to the counts.
  EXPECT_EQ(dm.DxSystemCount[dsICPC], 0);
  EXPECT_EQ(dm.DxSystemCount[dsICD10], 1);
}

TEST(RecordLoadingRows, SmallReaders) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  // "1", "M" and "mann" give 1; "2", "F", "f", "K" and "kvinne" give 2; empty, "0", "x" and "3"
  // give 0.
  for (const auto& [text, code] : std::vector<std::pair<std::string, int>>{
           {"", 0}, {"0", 0}, {"1", 1}, {"M", 1}, {"mann", 1}, {"2", 2}, {"F", 2}, {"K", 2}, {"kvinne", 2},
           {"f", 2}, {"x", 0}, {"3", 0}})
    EXPECT_EQ(SexCodeOf(text), code) << text;
  // A YYMMDD date takes the century that keeps it no later than the clock (2024-06-15): "240614"
  // is yesterday in 2024, while "240616" would be tomorrow and becomes 1924.
  EXPECT_EQ(YYMMDDToDate("991231"), EncodeDate(1999, 12, 31));
  EXPECT_EQ(YYMMDDToDate("240614"), EncodeDate(2024, 6, 14));
  EXPECT_EQ(YYMMDDToDate("240616"), EncodeDate(1924, 6, 16));
  // Wrong length, a non-digit or a day that does not exist (30 February) gives 0.
  for (const char* bad : {"", "99123", "9912311", "99-231", "990230"}) EXPECT_EQ(YYMMDDToDate(bad), 0) << bad;

  std::string line = "01.02.2024 BT 140/90";
  TDateTime date = 0;
  // A date at the very start of the line is read day first and cut off together with the blank
  // after it.
  EXPECT_TRUE(CutLeadingDate(line, date));
  EXPECT_EQ(date, EncodeDate(2024, 2, 1));
  EXPECT_EQ(line, "BT 140/90");
  // A dash or a slash may also separate the parts, and a tab may follow the date.
  for (std::string other : {"02-03-2024\tx", "3/4/2024"}) EXPECT_TRUE(CutLeadingDate(other, date)) << other;
  // The date holds the last one read: "3/4/2024" is day 3, month 4.
  EXPECT_EQ(date, EncodeDate(2024, 4, 3));
  // No date at the start, a year running into a fifth digit, 31 February or a leading blank all
  // give false, and the line is left as it was.
  for (std::string no : {"BT 140/90", "140/90 mmHg", "01.02.20245 x", "31.02.2024 x", " 01.02.2024"}) {
    const std::string before = no;
    EXPECT_FALSE(CutLeadingDate(no, date)) << before;
    EXPECT_EQ(no, before);
  }

  const std::string sql = "SELECT J.TEXT FROM JOURNAL\\JCONTACT JC,JOURNAL\\JOURNAL J WHERE 1=1";
  // Pass 0 leaves the statement alone.
  EXPECT_EQ(JournalPassStatement(sql, 0), sql);
  // Pass 3 appends its digit to the JOURNAL\JOURNAL table only; JOURNAL\JCONTACT keeps its name.
  EXPECT_EQ(JournalPassStatement(sql, 3), "SELECT J.TEXT FROM JOURNAL\\JCONTACT JC,JOURNAL\\JOURNAL3 J WHERE 1=1");
  // A statement without that table gives an empty string for a later pass.
  EXPECT_EQ(JournalPassStatement("SELECT 1 FROM NOTES", 1), "");
}

// Rich-text notes of SystemX and Ganglion, and Ganglion's dated lines.
TEST(RecordLoadingRows, RichTextAndDatedLines) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TdmOrvex dm;
  TPatient patient;
  std::vector<TMinedNote>& mined = RecordMining(patient);
  dm.Sql = std::make_unique<TOrvexSQL>(eprGanglion, false);
  // Notes go to this patient's record from here on.
  dm.HandleSender(patient);
  // The note is dated 2024-02-03, but its lines carry dates of their own.
  dm.HandleNewNote(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 01.02.2024 R\\'f8yker 10 sig/dag\\par BT 140/90\\par "
      "03.02.2024 Kontroll\\par x\\par 01.07.2024 Fremtidig\\par}",
      esNotes, EncodeDate(2024, 2, 3));
  std::vector<std::pair<TDateTime, std::string>> lines;
  for (TTextEntry* e : EntriesOf<TTextEntry>(patient.VMR(), etText)) lines.emplace_back(e->Date, e->Text);
  // Entry order is not asserted, so the lines are sorted by date, then text.
  std::sort(lines.begin(), lines.end());
  // Dated lines take their date, and the undated "BT 140/90" takes the date of the line above it.
  // The one-letter line and the 2024-07-01 line, which lies after the clock, give no entry.
  const std::vector<std::pair<TDateTime, std::string>> expected{{EncodeDate(2024, 2, 1), "BT 140/90"},
                                                                {EncodeDate(2024, 2, 1), "Røyker 10 sig/dag"},
                                                                {EncodeDate(2024, 2, 3), "Kontroll"}};
  EXPECT_EQ(lines, expected);
  // Each line kept went to mining on its own.
  EXPECT_EQ(mined.size(), 3u);

  // SystemX: the plain text of the note; broken RTF is stripped as far as it goes.
  TPatient other;
  dm.Sql = std::make_unique<TOrvexSQL>(eprSystemX, false);
  // SystemX notes go to the second patient.
  dm.HandleSender(other);
  // \par becomes CRLF and the hex escape becomes the letter seen in the expected text.
  dm.HandleNewNote("{\\rtf1\\ansi R\\'f8yker\\par ikke}", esNotes, EncodeDate(2024, 2, 3));
  // RTF that breaks off inside a group and inside an escape.
  dm.HandleNewNote("{\\rtf1 \\b uavsluttet {gruppe \\'f", esNotes, EncodeDate(2024, 2, 4));
  // Text that does not open as RTF is kept as it is, braces included.
  dm.HandleNewNote("Vanlig tekst {med klammer}", esNotes, EncodeDate(2024, 2, 5));
  const auto notes = EntriesOf<TTextEntry>(other.VMR(), etText);
  ASSERT_EQ(notes.size(), 3u);
  // The indices run against the order of adding: the note dated 2024-02-05 is at index 0, the one
  // of 2024-02-03 at index 2.
  EXPECT_EQ(notes[2]->Text, "Røyker\r\nikke");
  // The broken note keeps no backslash.
  EXPECT_EQ(notes[1]->Text.find("\\"), std::string::npos);
  EXPECT_EQ(notes[0]->Text, "Vanlig tekst {med klammer}");

  // Over-long notes are left out with a log line, whatever the EPR.
  testing::TLogCapture log;
  // Gives the row number printed in the skip log line.
  dm.NoteRowCount = 7;
  // 4096 one-byte characters pass.
  dm.HandleNewNote(std::string(4096, 'a'), esNotes, EncodeDate(2024, 2, 6));
  std::string letters;  // characters are counted, not bytes
  for (int i = 0; i < 2049; ++i) letters += "ø";
  // 2049 two-byte characters, 4098 bytes, also pass.
  dm.HandleNewNote(letters, esNotes, EncodeDate(2024, 2, 6));
  // The three earlier notes plus these two make 5.
  EXPECT_EQ(EntriesOf<TTextEntry>(other.VMR(), etText).size(), 5u);
  EXPECT_FALSE(log.Contains("Skipping long note"));
  dm.HandleNewNote(letters + letters, esNotes, EncodeDate(2024, 2, 6));
  // 4098 characters are over the limit, and the note is not added.
  EXPECT_TRUE(log.Contains("TdmOrvex.HandleNewNote: Skipping long note at row 7, length=4098"));
  EXPECT_EQ(EntriesOf<TTextEntry>(other.VMR(), etText).size(), 5u);
}
// ---- the demo practice on SQLite and on PostgreSQL ----------------------------------------

// A count computed by the engine itself, through SOCI directly.
int CountOf(soci::session& s, const std::string& sql) {
  // Prepares the statement, binds one int and executes with a fetch of the first row; it is meant
  // for COUNT(*), which gives exactly one row.
  int n = 0;
  soci::statement st(s);
  st.alloc();
  st.prepare(sql);
  st.exchange(soci::into(n));
  st.define_and_bind();
  st.execute(true);
  return n;
}

std::vector<int> PersonIds(soci::session& s) {
  std::vector<int> ids;
  int id = 0;
  soci::statement st(s);
  st.alloc();
  st.prepare("SELECT PersonId FROM Person ORDER BY PersonId");
  st.exchange(soci::into(id));
  st.define_and_bind();
  // execute(false) runs without fetching. Each fetch then refills id until the rows run out, in
  // PersonId order.
  st.execute(false);
  while (st.fetch()) ids.push_back(id);
  return ids;
}

// The record's rows, sorted: two engines may hand equal rows over in another order.
std::vector<std::string> SortedLines(const std::string& xml) {
  TStringList lines;
  // SetText splits the XML into lines, and sorting gives an order that does not depend on the
  // engine.
  lines.SetText(xml);
  std::vector<std::string> out(lines.begin(), lines.end());
  std::sort(out.begin(), out.end());
  return out;
}

class DemoPracticeLoading : public ::testing::Test {
 protected:
  // Runs once for the suite: a 40-patient demo practice from seed 5, dated kToday, written once to
  // a scratch SQLite file that both tests read.
  static void SetUpTestSuite() {
    TDemoOptions options;
    options.Patients = 40;
    options.Seed = 5;
    options.Today = kToday;
    // Heap objects, because the suite's statics are made here and freed in TearDownTestSuite.
    demo_ = new TDemoPractice(options);
    file_ = new std::string(testing::ScratchFolder("demo") + "demo.db");
    demo_->WriteSqliteFile(*file_, true);
  }
  static void TearDownTestSuite() {
    delete demo_;
    delete file_;
  }

  // Counts of one patient's record by kind, plus its XML for comparing whole records.
  struct TLoaded {
    std::string Xml;
    // Labs leaves out systolic and diastolic values; Pressures counts TBPEntry entries.
    int Dx = 0, Drugs = 0, Labs = 0, Pressures = 0, FreeNotes = 0, FormNotes = 0, Mined = 0;
  };
  // Every patient of the practice, loaded as the main window loads one.
  std::map<int, TLoaded> LoadAll(const std::string& connection, const std::vector<int>& ids) {
    // A new scratch world per load, so each engine's load starts with a renewed lab classifier.
    TLoaderWorld world("demo-load");
    TdmOrvex dm;
    PointAt(dm, connection);
    dm.OnNewEPR = [](TdmOrvex& m) { m.LabMapRead(); };
    // EXPECT rather than ASSERT, because ASSERT_* cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(dm.Connect(eprTindra, "lege"));
    std::map<int, TLoaded> out;
    for (int id : ids) {
      TPatient patient;
      std::vector<TMinedNote>& mined = RecordMining(patient);
      patient.SetID(std::to_string(id));
      dm.ConnectionRelease(true);
      EXPECT_EQ(dm.AddIdentifications(patient), 1) << id;
      EXPECT_EQ(dm.Build(patient, bfAll), 1) << id;
      dm.ConnectionRelease(false);
      TVMR& vmr = patient.VMR();
      // operator[] creates this id's slot.
      TLoaded& l = out[id];
      l.Xml = patient.AsXML(2);
      l.Dx = static_cast<int>(EntriesOf<TDxEntry>(vmr, etDx, esDxData).size());
      l.Drugs = static_cast<int>(EntriesOf<TDrugEntry>(vmr, etDrug, esRxData).size());
      for (TLabEntry* e : EntriesOf<TLabEntry>(vmr, etLab, esLabdata))
        l.Labs += e->VarId != kVarSystolic && e->VarId != kVarDiastolic;
      l.Pressures = static_cast<int>(EntriesOf<TBPEntry>(vmr, etBP, esLabdata).size());
      l.FreeNotes = static_cast<int>(EntriesOf<TTextEntry>(vmr, etText, esCRFNote).size());
      l.FormNotes = static_cast<int>(EntriesOf<TTextEntry>(vmr, etText, esSurvey).size());
      // mined stays valid after the patient is gone, because RecordMining keeps it.
      l.Mined = static_cast<int>(mined.size());
    }
    return out;
  }

  static constexpr TDateTime kToday = 45973;  // 2025-11-12
  // kToday plus half a day.
  TScopedClock clock_{kToday + 0.5};
  // Owned by the suite, and null outside it.
  static TDemoPractice* demo_;
  static std::string* file_;
};
TDemoPractice* DemoPracticeLoading::demo_ = nullptr;
std::string* DemoPracticeLoading::file_ = nullptr;

TEST_F(DemoPracticeLoading, EveryPatientHoldsWhatItsRowsSay) {
  // Confirms that the serial kToday is the date named beside it.
  ASSERT_EQ(EncodeDate(2025, 11, 12), kToday);
  // Opened read-only, so the checks cannot change the file the loader reads.
  soci::session s(soci::sqlite3, "db=" + *file_ + " readonly=1");
  const std::vector<int> ids = PersonIds(s);
  ASSERT_EQ(ids.size(), 40u);
  const std::map<int, TLoaded> loaded = LoadAll("sqlite3://db=" + *file_, ids);
  // Lab items the main window takes an interest in (cholesterol .. eGFR, the
  // albumin ratio, INR); 19 is the coded blood pressure.
  const std::string interesting = "(1,2,3,4,5,6,7,8,9,10,15)";
  int labs = 0, notes = 0;
  for (int id : ids) {
    SCOPED_TRACE(id);
    const TLoaded& l = loaded.at(id);
    // The id comes from the Person table and is pasted in as an integer.
    const std::string of = " WHERE PersonId=" + std::to_string(id);
    EXPECT_EQ(l.Dx, CountOf(s, "SELECT COUNT(*) FROM Diagnosis" + of));
    EXPECT_EQ(l.Drugs, CountOf(s, "SELECT COUNT(*) FROM Prescription" + of));
    EXPECT_EQ(l.Labs, CountOf(s, "SELECT COUNT(*) FROM LabResult" + of + " AND ItemId IN " + interesting));
    EXPECT_EQ(l.Pressures, CountOf(s, "SELECT COUNT(*) FROM LabResult" + of + " AND ItemId=19"));
    EXPECT_EQ(l.FreeNotes, CountOf(s, "SELECT COUNT(*) FROM JournalNote" + of));
    EXPECT_EQ(l.FormNotes, CountOf(s, "SELECT COUNT(*) FROM FormEntry" + of));
    // Each free note and each form note went through mining once.
    EXPECT_EQ(l.Mined, l.FreeNotes + l.FormNotes);
    labs += l.Labs;
    notes += l.FreeNotes;
  }
  // Totals over 100 show the comparison is not met only by counts that are all zero.
  EXPECT_GT(labs, 100);
  EXPECT_GT(notes, 100);

  // One patient by hand: the identity row and the first diagnosis in the database.
  const std::string xml = loaded.at(ids[1]).Xml;
  std::string first, last, sign, dob;
  {
    soci::statement st(s);
    st.alloc();
    st.prepare("SELECT p.FstName, p.LstName, u.Signature, substr(p.DOB,1,10) FROM Person p JOIN Users u ON "
               "u.UserId=p.RegularGP WHERE p.PersonId=" + std::to_string(ids[1]));
    st.exchange(soci::into(first));
    st.exchange(soci::into(last));
    st.exchange(soci::into(sign));
    st.exchange(soci::into(dob));
    st.define_and_bind();
    // execute(true) fetches the one row. False would mean that the patient has no row joined to a
    // regular GP.
    ASSERT_TRUE(st.execute(true));
  }
  // The name reads "last, first". The start of the XML is printed on failure.
  EXPECT_NE(xml.find("patname=\"" + last + ", " + first + "\""), std::string::npos) << xml.substr(0, 200);
  // substr(DOB,1,10) keeps the YYYY-MM-DD part that patdob holds.
  EXPECT_NE(xml.find("patdob=\"" + dob + "\""), std::string::npos);
  EXPECT_NE(xml.find("docid=\"" + AnsiUpperCase(sign) + "\""), std::string::npos);
}

TEST_F(DemoPracticeLoading, PostgreSqlOverOdbcGivesTheSameRecords) {
  const auto server = testing::PgServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
  const std::string password = "demo'pw;1";
  // An empty database; the demo tables come from Write below.
  const std::string db = testing::CreatePgDatabase(*server, "demo", "orvex_demo", password, "SELECT 1;");
  const std::string text = testing::PgConnectionText(*server, db, "orvex_demo", password);
  {
    soci::session pg(soci::odbc, text.substr(std::string("odbc://").size()));
    demo_->Write(pg);
  }
  soci::session s(soci::sqlite3, "db=" + *file_ + " readonly=1");
  const std::vector<int> ids = PersonIds(s);
  // Both loads use the same ids, read from the SQLite file.
  const std::map<int, TLoaded> onSqlite = LoadAll("sqlite3://db=" + *file_, ids);
  const std::map<int, TLoaded> onPg = LoadAll(text, ids);
  for (int id : ids) {
    SCOPED_TRACE(id);
    // Compared line by line after sorting, since the engines may return equal rows in another
    // order.
    EXPECT_EQ(SortedLines(onPg.at(id).Xml), SortedLines(onSqlite.at(id).Xml));
    EXPECT_EQ(onPg.at(id).Mined, onSqlite.at(id).Mined);
  }
}
// ---- SystemX on Firebird ---------------------------------------------------------------------

// SystemX's tables with the columns its templates read.
constexpr std::string_view kSystemXTables = R"SQL(
CREATE TABLE BRUKERE (USERID INTEGER, INIT VARCHAR(10), KORTNAVN VARCHAR(20), NAVN VARCHAR(40), BRKNIVAA CHAR(1));
INSERT INTO BRUKERE VALUES (1,'AB','ABE','Anne Berg','A');
INSERT INTO BRUKERE VALUES (2,'CD','$SYS','System','A');
CREATE TABLE KARTOTEK (ID INTEGER, FDATO DATE, PERSNR VARCHAR(5), KJOENN CHAR(1), FNAVN VARCHAR(30),
  ENAVN VARCHAR(30), DOC_ID INTEGER, ASTATUS CHAR(1), PATHEIHT INTEGER, PATWIGHT INTEGER, FLEGE VARCHAR(10));
INSERT INTO KARTOTEK VALUES (10,'1950-01-31','12345','K','Kari','Nordmann',1,'A',165,70,'AB');
INSERT INTO KARTOTEK VALUES (11,'1960-02-02','22222','M','Per','Hansen',NULL,'A',NULL,NULL,NULL);
CREATE TABLE DIAGNOSE (RECNR INTEGER, ID INTEGER, DATO DATE, ICPCNR VARCHAR(10), DIAGN VARCHAR(80), LIST INTEGER,
  DOC_ID INTEGER, KRONISK CHAR(1), OBSDIA CHAR(1));
INSERT INTO DIAGNOSE VALUES (1,10,'2024-01-02','T90','Diabetes type 2',1,1,'J','N');
INSERT INTO DIAGNOSE VALUES (2,10,'2024-02-03','E11.9','Diabetes mellitus',0,1,'J','N');
INSERT INTO DIAGNOSE VALUES (3,11,'2024-02-03','K86','Hypertensjon',1,1,'J','N');
CREATE TABLE MEDLEXT (MEDLNUMB INTEGER, ATCCODE VARCHAR(10));
INSERT INTO MEDLEXT VALUES (1,'A10BA02');
INSERT INTO MEDLEXT VALUES (2,'B01AC06');
INSERT INTO MEDLEXT VALUES (3,'N05BA04');
CREATE TABLE MEDT (RECNR INTEGER, ID INTEGER, DATO DATE, MEDLNUMB INTEGER, MED VARCHAR(60), STYRKE VARCHAR(20));
INSERT INTO MEDT VALUES (1,10,'2024-03-01',1,'Metformin','500 mg');
INSERT INTO MEDT VALUES (2,10,'2024-07-01',1,'Metformin','1000 mg');
CREATE TABLE MEDFASTE (ID INTEGER, DATO DATE, MEDLNUMB INTEGER, MED VARCHAR(60), STYRKE VARCHAR(20), SEPDATE DATE);
INSERT INTO MEDFASTE VALUES (10,'2023-01-01',2,'Albyl-E','75 mg',NULL);
INSERT INTO MEDFASTE VALUES (10,'2023-01-01',3,'Sobril','10 mg','2023-06-01');
CREATE TABLE JOURNAL (RECNR INTEGER, ID INTEGER, NOTEDATE DATE, NOTE BLOB SUB_TYPE TEXT, DOC_ID INTEGER,
  ANAMNESIS BLOB SUB_TYPE TEXT, STATUS VARCHAR(100), EVALUATION VARCHAR(100), TREATMENT VARCHAR(100),
  ACTIONS VARCHAR(100));
INSERT INTO JOURNAL VALUES (1,10,'2024-01-02',
  '{\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 R\''f8yker 10 sig/dag\par BT 140/90}',1,NULL,'Pulm: normal',NULL,NULL,NULL);
INSERT INTO JOURNAL VALUES (2,10,'2024-01-03','{\rtf1 \b uavsluttet {gruppe',1,'Vanlig anamnese',NULL,NULL,NULL,
  NULL);
CREATE TABLE ANALISTE (ANANR INTEGER, ANALYSIS VARCHAR(40), ANANAME VARCHAR(60));
INSERT INTO ANALISTE VALUES (1,'HbA1c',NULL);
INSERT INTO ANALISTE VALUES (2,'','S-Kolesterol');
INSERT INTO ANALISTE VALUES (3,'RITUALTEST','');
CREATE TABLE LABANA (RECNR INTEGER, ID INTEGER, DATO DATE, ANANR INTEGER, ANARESULT VARCHAR(20), SIGNINGID INTEGER);
INSERT INTO LABANA VALUES (1,10,'2024-03-01',1,'7,2',1);
INSERT INTO LABANA VALUES (2,10,'2024-03-01',2,'5,1',1);
)SQL";

// The fixture gives patient 10 two diagnoses (LIST 1 and 0), a prescription before and one after
// the clock, two standing drugs (one with a SEPDATE), two journal notes and two labs. Patient 11
// has only a diagnosis.
TEST(SystemXLoading, FirebirdRecordWithRichTextFixedMedicationAndVitals) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("systemx");
  const std::string file = world.Folder + "SYSTEMX.FDB";
  testing::CreateFirebirdDatabase(file, kSystemXTables);
  TdmOrvex dm;
  // The file path itself is the connection text, with SYSDBA as the user.
  PointAt(dm, file, "SYSDBA", "embedded checks none");
  dm.OnNewEPR = [](TdmOrvex& m) { m.LabMapRead(); };
  ASSERT_TRUE(dm.Connect(eprSystemX, "abe"));
  // Firebird connects under the INTERBASE type name.
  EXPECT_EQ(dm.ConnectionTypeName(), "INTERBASE");
  // The lab list names a test in its second column, else in its third.
  EXPECT_EQ(LabClassificator().VarOfKey("1"), kVarHbA1c);
  // ANALISTE row 2 has an empty ANALYSIS, so its ANANAME names the test.
  EXPECT_EQ(LabClassificator().VarOfKey("2"), kVarCholesterol);

  TPatient patient;
  std::vector<TMinedNote>& mined = RecordMining(patient);
  patient.SetID("10");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Kari");
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1950, 1, 31));
  // KJOENN 'K' gives 2.
  EXPECT_EQ(patient.GenderId(), 2);
  // The doctor comes from FLEGE.
  EXPECT_EQ(patient.Doctor(), "AB");
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // SystemX's list "0" is ICD-10.
  ASSERT_TRUE(DxOf(vmr, "T90"));
  // LIST 1 is ICPC.
  EXPECT_EQ(DxOf(vmr, "T90")->System, dsICPC);
  ASSERT_TRUE(DxOf(vmr, "E11.9"));
  EXPECT_EQ(DxOf(vmr, "E11.9")->System, dsICD10);
  EXPECT_EQ(EntriesOf<TDxEntry>(vmr, etDx).size(), 2u);

  // Prescriptions and the standing medication still in use.
  const auto drugs = EntriesOf<TDrugEntry>(vmr, etDrug);
  // Metformin of 2024-03-01 and the standing Albyl-E. The 2024-07-01 row lies after the clock, and
  // the standing drug with a SEPDATE is absent.
  ASSERT_EQ(drugs.size(), 2u);
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  // Read from MEDT, so not standing.
  EXPECT_FALSE(DrugNamed(vmr, "METFORMIN")->Fixed);
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  ASSERT_TRUE(DrugNamed(vmr, "ALBYL-E"));
  EXPECT_TRUE(DrugNamed(vmr, "ALBYL-E")->Fixed);
  // The ATC code comes from MEDLEXT through MEDLNUMB.
  EXPECT_EQ(DrugNamed(vmr, "ALBYL-E")->AtcCode, "B01AC06");

  ASSERT_EQ(LabsOf(vmr, kVarHbA1c).size(), 1u);
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarHbA1c)[0]->Value(), 7.2);
  EXPECT_EQ(LabsOf(vmr, kVarHbA1c)[0]->LabName, "HbA1c");
  ASSERT_EQ(LabsOf(vmr, kVarCholesterol).size(), 1u);

  // Height and weight from the patient card, dated by the last diagnosis; no pressure.
  const auto height = LabsOf(vmr, kVarHeight, esVital);
  ASSERT_EQ(height.size(), 1u);
  EXPECT_DOUBLE_EQ(height[0]->Value(), 165);
  // 2024-02-03 is patient 10's latest diagnosis date.
  EXPECT_EQ(height[0]->Date, EncodeDate(2024, 2, 3));
  ASSERT_EQ(LabsOf(vmr, kVarWeight, esVital).size(), 1u);
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarWeight, esVital)[0]->Value(), 70);
  // The card has no pressure column, so there is no TBPEntry.
  EXPECT_TRUE(EntriesOf<TBPEntry>(vmr, etBP).empty());

  // The rich-text note as plain text, and every column after the author as a note.
  std::set<std::string> notes;
  for (TTextEntry* e : EntriesOf<TTextEntry>(vmr, etText, esNotes)) notes.insert(e->Text);
  // Four notes: the two NOTE texts (the second's broken RTF stripped), the STATUS text and the
  // ANAMNESIS text. NULL columns give none.
  EXPECT_EQ(notes.size(), 4u);
  EXPECT_TRUE(notes.count("Røyker 10 sig/dag\r\nBT 140/90"));
  EXPECT_TRUE(notes.count("Pulm: normal"));
  EXPECT_TRUE(notes.count("Vanlig anamnese"));
  EXPECT_EQ(mined.size(), 4u);
}
// ---- Infodoc's own files ----------------------------------------------------------------------

using testing::RegisterFile;
using testing::TJournalFile;
using testing::WriteFile;

// One journal record: separator, type, "DD.MM.YY" ("#" for the 2000s) and the text.
std::string Record(unsigned char type, std::string_view date, std::string_view text) {
  // Concatenates the separator byte, the type byte cast to char, the date text and the note text,
  // with no terminator; callers end the data with a zero byte.
  return std::string("\xFF") + static_cast<char>(type) + std::string(date) + std::string(text);
}

class InfodocLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    // The register holds two patients, numbers 0001 and 0005, with birth date, doctor, name and
    // sex; the tests find them as 01A0001 and 01A0005.
    WriteFile(world_.Folder + "01PINFO.ISD",
              RegisterFile({{"010150", "ABC", "0001", "", "Hansen, Per", "M"},
                            {"010150", "LIS", "0005", "", "Dalen, Kari", "K"}}));
    // Each chain begins with this six-character prefix, followed by its records.
    std::string data = "010190";
    data += Record(0x86, "15.03#24", "DK: T90 D: Diabetes type 2");
    data += Record(0x85, "16.03#24", "RP: Metformin tabl. 500 mg ATC: A10BA02");
    data += Record(0x80, "17.03#24", "R|yker 10 sig/dag~: ABC");
    data += Record(0x81, "18.03#24", "BT 140/90");
    data += Record(0x82, "19.03#24", "Hb 13,5");
    data += Record(0x83, "20.03#24", "EKG: normal");
    data += Record(0x87, "21.03#24", "Ikke lest");
    // Day 32 of month 13 is no date, so this note is left out.
    data += Record(0x80, "32.13#24", "Feil dato");
    // Tomorrow's records stay out of the record.
    data += Record(0x86, "16.06#24", "DK: R74 D: Fremtidig");
    data += Record(0x85, "16.06#24", "RP: Ramipril 5 mg");
    data += Record(0x80, "16.06#24", "Fremtidig notat");
    // A zero byte ends the stream of records.
    data += std::string(1, '\0');
    // The data must fit into the four blocks chained next.
    ASSERT_LE(data.size(), 4u * 124);
    TJournalFile journal;
    // Chains blocks 1 to 4 in that order and spreads the data over them.
    journal.Chain({1, 2, 3, 4}, data);
    // The second patient's chain names a block beyond the end of the file.
    journal.Block(5, 700, "010190" + Record(0x80, "01.02#24", "Skadet kjede"));
    WriteFile(world_.Folder + "01AINFO.IS", journal.Bytes());

    // AdoSupport 0 and the world's folder as EPR path make Connect read Infodoc's own files, shown
    // by the INFODOC3 type name.
    dm_.Finder.AdoSupport = [](EPRId) { return 0; };
    // Captures this. dm_ is declared last, so it is destroyed before world_.
    dm_.Finder.EPRPath = [this](EPRId) { return world_.Folder; };
    dm_.Finder.EPRLastUser = [](EPRId) { return std::string(); };
    ASSERT_TRUE(dm_.Connect(eprInfodoc, "abc"));
    ASSERT_EQ(dm_.ConnectionTypeName(), "INFODOC3");
  }

  // 10:30 on 2024-06-15, so records dated 16.06 lie in the future.
  TScopedClock clock_{EncodeDateTime(2024, 6, 15, 10, 30, 0)};
  TLoaderWorld world_{"infodoc"};
  TdmOrvex dm_;
};

TEST_F(InfodocLoading, RegisterAndJournalMakeTheRecord) {
  TPatient patient;
  std::vector<TMinedNote>& mined = RecordMining(patient);
  patient.SetID("01A0001");
  EXPECT_EQ(dm_.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.ID(), "01A0001");
  EXPECT_EQ(patient.StoredFullName(), "Hansen, Per");
  // The register's 010150 reads as 1950-01-01.
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1950, 1, 1));
  EXPECT_EQ(patient.GenderId(), 1);
  EXPECT_EQ(patient.Doctor(), "ABC");

  ASSERT_EQ(dm_.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();
  ASSERT_TRUE(DxOf(vmr, "T90"));
  EXPECT_EQ(DxOf(vmr, "T90")->System, dsICPC);
  // "15.03#24" reads as 2024-03-15.
  EXPECT_EQ(DxOf(vmr, "T90")->Date, EncodeDate(2024, 3, 15));
  // The name is the text after "D:", upper-cased.
  EXPECT_EQ(DxOf(vmr, "T90")->Name, "DIABETES TYPE 2");
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->AtcCode, "A10BA02");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Date, EncodeDate(2024, 3, 16));
  EXPECT_EQ(EntriesOf<TDxEntry>(vmr, etDx).size(), 1u);
  EXPECT_EQ(EntriesOf<TDrugEntry>(vmr, etDrug).size(), 1u);

  // Every record of the types read is a note too, its source by kind; the
  // signature is cut off and the old terminal letters converted.
  std::map<std::string, int> notes;
  for (TTextEntry* e : EntriesOf<TTextEntry>(vmr, etText)) notes[e->Text] = e->Source;
  // Six notes. The 0x87 record and the record with a bad date are absent. The 0x81 record is a
  // vital note and the 0x82 record a lab note. "R|yker ... ~: ABC" loses everything from the tilde
  // on, and its bar is converted.
  const std::map<std::string, int> expected{{"DK: T90 D: Diabetes type 2", esNotes},
                                            {"RP: Metformin tabl. 500 mg ATC: A10BA02", esNotes},
                                            {"Røyker 10 sig/dag", esNotes},
                                            {"BT 140/90", esVital},
                                            {"Hb 13,5", esLabdata},
                                            {"EKG: normal", esNotes}};
  EXPECT_EQ(notes, expected);
  // Every note went to mining.
  EXPECT_EQ(mined.size(), expected.size());
}

TEST_F(InfodocLoading, SearchByNameAndBirthDateBuildsTheOneFound) {
  TPatient patient;
  TPatInfo info;
  // Given in lower case, it still matches the register's name.
  info.FullName = "hansen, per";
  info.LastName = "Hansen";
  info.FirstName = "Per";
  info.DOB = EncodeDate(1950, 1, 1);
  // One match, and its record is built.
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 1);
  EXPECT_EQ(patient.ID(), "01A0001");
  EXPECT_EQ(patient.StoredFullName(), "Hansen, Per");
  EXPECT_EQ(patient.GenderId(), 1);
  EXPECT_TRUE(DxOf(patient.VMR(), "T90"));
  // The same birth date with another first name finds nothing.
  info.FullName = "Hansen, Pål";
  EXPECT_EQ(dm_.BuildByPatInfo(info, patient, bfAll), 0);
}

TEST_F(InfodocLoading, DamagedChainEndsTheWalkWithWhatWasRead) {
  TPatient patient;
  patient.SetID("01A0005");
  EXPECT_EQ(dm_.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Dalen, Kari");
  // The chain's block beyond the end of the file ends the walk. The note read from block 5 stays,
  // and Build still returns 1.
  EXPECT_EQ(dm_.Build(patient, bfAll), 1);
  const auto notes = EntriesOf<TTextEntry>(patient.VMR(), etText);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->Text, "Skadet kjede");

  // A key the register does not know is no patient.
  TPatient unknown;
  unknown.SetID("01A0009");
  // No identification, yet Build returns 1 with an empty record, as for the hostile key.
  EXPECT_EQ(dm_.AddIdentifications(unknown), 0);
  EXPECT_EQ(dm_.Build(unknown, bfAll), 1);
  EXPECT_TRUE(unknown.VMR().Empty());
}
// ---- Plenario's journal on PostgreSQL ------------------------------------------------------------

constexpr std::string_view kPlenarioTables = R"SQL(
CREATE SCHEMA IDSYS;
CREATE TABLE IDSYS.REGKONTAKT (RegKontaktId INTEGER, FodtDato DATE, PersonNummer VARCHAR(5), Kjonn VARCHAR(1),
  ForNavn VARCHAR(40), EtterNavn VARCHAR(40));
INSERT INTO IDSYS.REGKONTAKT VALUES (7,'1950-01-31','12345','M','Ola','Nordmann');
CREATE TABLE IDSYS.JOUKART (JouKartID INTEGER, RegKontaktID INTEGER, JourId INTEGER, OldJourID VARCHAR(10));
INSERT INTO IDSYS.JOUKART VALUES (70,7,700,'X31A0001');
CREATE TABLE IDSYS.JOUKARTA (JouKartID INTEGER, PAL VARCHAR(10));
INSERT INTO IDSYS.JOUKARTA VALUES (70,'ABC');
CREATE TABLE IDSYS.OEKFAKTURA (Signatur VARCHAR(10), RegKontaktId INTEGER, OrdreDato DATE, OldJourId VARCHAR(10));
INSERT INTO IDSYS.OEKFAKTURA VALUES ('ABC',7,'2024-01-01','X31A0001');
CREATE TABLE IDSYS.JouHend (JouHendId INTEGER, HendDateTm TIMESTAMP, Jou_Id INTEGER);
INSERT INTO IDSYS.JouHend VALUES (1,'2024-03-01 10:00',700), (2,'2024-06-16 10:00',700), (3,'1990-01-01 10:00',700);
CREATE TABLE IDSYS.JouNotat (jouNotatId INTEGER, JouHend_Id INTEGER);
INSERT INTO IDSYS.JouNotat VALUES (11,1), (12,2), (13,3);
CREATE TABLE IDSYS.JouDiagnose (Value VARCHAR(10), ValueText VARCHAR(80), Classification_JouInfType_Id INTEGER,
  JouNotat_Id INTEGER);
INSERT INTO IDSYS.JouDiagnose VALUES ('K86','Hypertensjon',1,11), ('I10','Essensiell hypertensjon',2,11),
  ('A01','For gammel',1,13);
CREATE TABLE IDSYS.JouRp (ATC VARCHAR(10), Name VARCHAR(60), Strength VARCHAR(20), SepositDateTm TIMESTAMP,
  RpType INTEGER, JouNotat_Id INTEGER);
INSERT INTO IDSYS.JouRp VALUES ('C09AA05','Ramipril','5 mg',NULL,1,11), ('J01CE02','Apocillin','660 mg',
  '2024-03-11',0,11);
CREATE TABLE IDSYS.JouChaptersInDefinition (JouChaptersInDefinitionId INTEGER, JouChapterDefinition_Id INTEGER);
INSERT INTO IDSYS.JouChaptersInDefinition VALUES (101,1), (102,2), (103,3), (106,6), (108,8);
CREATE TABLE IDSYS.JouText (Tekst VARCHAR(400), JouNotat_Id INTEGER, JouChaptersInDefinition_Id INTEGER);
INSERT INTO IDSYS.JouText VALUES ('Pasienten røyker ikke.',11,101), ('Hb 13,5',11,102),
  ('RP: Metformin tabl. 500 mg ATC: A10BA02',11,103), ('Kontroll om 3 mnd',11,106),
  ('DK: T90 D: Diabetes type 2',11,108), ('DK: T89 D: Fremtidig',12,108);
)SQL";

TEST(PlenarioLoading, ChaptersAreReadOnceAndParsed) {
  // The fixture gives patient 7 journal 700 with three events: 2024-03-01, 2024-06-16 (after the
  // clock) and 1990 (before :DATE0). Texts hang on chapter definitions 1, 2, 3, 6 and 8.
  const auto server = testing::PgServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("plenario");
  const std::string password = "plenario-pw";
  const std::string db = testing::CreatePgDatabase(*server, "plenario", "orvex_plenario", password, kPlenarioTables);
  TdmOrvex dm;
  PointAt(dm, testing::PgConnectionText(*server, db, "orvex_plenario", password));
  ASSERT_TRUE(dm.Connect(eprPlenario, "abc"));
  // The DOCSIGN macro holds the user upper-cased.
  EXPECT_EQ(dm.MacroGet("DOCSIGN"), "ABC");

  TPatient patient;
  patient.SetID("7");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  // The doctor comes from JOUKARTA's PAL.
  EXPECT_EQ(patient.Doctor(), "ABC");
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // Coded diagnoses (classification 2 is ICD-10) and the diagnosis chapter's
  // text; tomorrow's chapter and what lies before :DATE0 stay out.
  ASSERT_TRUE(DxOf(vmr, "K86"));
  // Classification 1 is ICPC.
  EXPECT_EQ(DxOf(vmr, "K86")->System, dsICPC);
  ASSERT_TRUE(DxOf(vmr, "I10"));
  EXPECT_EQ(DxOf(vmr, "I10")->System, dsICD10);
  ASSERT_TRUE(DxOf(vmr, "T90"));
  // T90 comes from the chapter-8 text of the first event and takes that event's time.
  EXPECT_EQ(DxOf(vmr, "T90")->Date, EncodeDateTime(2024, 3, 1, 10, 0, 0));
  EXPECT_FALSE(DxOf(vmr, "T89"));
  // T89 belongs to the event after the clock, and A01 to the 1990 event.
  EXPECT_FALSE(DxOf(vmr, "A01"));
  EXPECT_EQ(EntriesOf<TDxEntry>(vmr, etDx).size(), 3u);

  // Prescriptions, standing medication and the prescription chapter.
  EXPECT_EQ(EntriesOf<TDrugEntry>(vmr, etDrug).size(), 4u);
  int fixedRamipril = 0;
  // Adding the bools shows that exactly one Ramipril entry is standing.
  for (TDrugEntry* e : EntriesOf<TDrugEntry>(vmr, etDrug)) fixedRamipril += e->DrugName == "RAMIPRIL" && e->Fixed;
  EXPECT_EQ(fixedRamipril, 1);
  ASSERT_TRUE(DrugNamed(vmr, "APOCILLIN"));
  // The stop date comes from SepositDateTm.
  EXPECT_EQ(DrugNamed(vmr, "APOCILLIN")->Stop, EncodeDate(2024, 3, 11));
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  // Metformin comes from the chapter-3 text.
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");

  // Free chapters are notes; the lab chapter is a note of the lab source; chapter 6 is read as a free note only.
  std::map<std::string, int> notes;
  for (TTextEntry* e : EntriesOf<TTextEntry>(vmr, etText)) notes[e->Text] = e->Source;
  const std::map<std::string, int> expected{
      {"Pasienten røyker ikke.", esNotes}, {"Kontroll om 3 mnd", esNotes}, {"Hb 13,5", esLabdata}};
  EXPECT_EQ(notes, expected);

  // Within one build the chapters are not read again.
  const int count = vmr.Count();
  EXPECT_EQ(dm.AddSemistructured(patient, bfPrescriptions | bfDiagnoses | bfLabs, ""), 0);
  // Only the first lab instance stands for the chapters; the others go the
  // ordinary way, to statements that are never run.
  {
    testing::TLogCapture log;
    dm.AddBatches(patient, TQueryInstance::LabByPat2);
    dm.AddBatches(patient, TQueryInstance::LabByPat3);
    EXPECT_EQ(dm.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat2)].Runs, 1);
    EXPECT_EQ(dm.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat3)].Runs, 1);
    EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Returned nothing"));
    EXPECT_FALSE(log.Contains("TdmOrvex.AddSemistructured: Start"));
  }
  // The two further lab instances added nothing.
  EXPECT_EQ(vmr.Count(), count);
  // Read outside a build, prescriptions return three and add three entries.
  EXPECT_EQ(dm.AddPrescriptions(patient), 3);
  EXPECT_EQ(vmr.Count(), count + 3);
}
// ---- Infodoc with its SQL Server edition, on PostgreSQL ------------------------------------------

// The patients are in SQL; the old journal is still in Infodoc's own files,
// filed under the old journal number that JOUKART keeps for each patient.
TEST(InfodocSqlLoading, OldJournalIsReadFromTheFilesUnderItsOldNumber) {
  const auto server = testing::PgServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("infodoc_sql");
  // A diagnosis, a blood pressure and a diagnosis dated after the clock.
  std::string data = "010190";
  data += Record(0x86, "15.03#24", "DK: T90 D: Diabetes type 2");
  data += Record(0x81, "18.03#24", "BT 140/90");
  data += Record(0x86, "16.06#24", "DK: R74 D: Fremtidig");
  data += std::string(1, '\0');
  testing::TJournalFile journal;
  journal.Chain({1, 2}, data);
  WriteFile(world.Folder + "01AINFO.IS", journal.Bytes());

  const std::string password = "infodoc-pw";
  const std::string db = testing::CreatePgDatabase(*server, "infodocsql", "orvex_infodocsql", password,
                                                   StringReplace(kPlenarioTables, "X31A0001", "X01A0001"));
  TdmOrvex dm;
  PointAt(dm, testing::PgConnectionText(*server, db, "orvex_infodocsql", password));
  // PointAt sets EPRPath to empty, so the world's folder has to be set after it.
  dm.Finder.EPRPath = [&world](EPRId) { return world.Folder; };
  ASSERT_TRUE(dm.Connect(eprInfodoc, "abc"));
  // With AdoSupport 2 from PointAt, the connection is of the MSSQL_ADO type.
  ASSERT_EQ(dm.ConnectionTypeName(), "MSSQL_ADO");

  TPatient patient;
  patient.SetID("7");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  // The key stays the SQL key 7, not the old journal number.
  EXPECT_EQ(patient.ID(), "7");
  TVMR& vmr = patient.VMR();
  ASSERT_TRUE(DxOf(vmr, "T90"));
  EXPECT_EQ(DxOf(vmr, "T90")->Date, EncodeDate(2024, 3, 15));
  // R74 is dated 2024-06-16, after the clock.
  EXPECT_FALSE(DxOf(vmr, "R74"));
  // The 0x81 record again gives a vital note.
  const auto vitals = EntriesOf<TTextEntry>(vmr, etText, esVital);
  ASSERT_EQ(vitals.size(), 1u);
  EXPECT_EQ(vitals[0]->Text, "BT 140/90");
}

// ---- WinMed and ProfdocJ3 tables on SQLite ---------------------------------------------------
// Their user queries need FoxPro functions and their table names FoxPro
// folders, which SQLite has not: the module connects as Tindra to a database
// that holds both EPRs' tables, and then takes the other EPR's templates
// (ProfdocJ3's folder separators made underscores).

void TakeTemplates(TdmOrvex& dm, EPRId epr, bool folderTables) {
  // Replaces the module's templates with those of epr and sets CurrentEPR. With folderTables, it
  // turns every backslash in the field lists and filters into an underscore, so JOURNAL\JOURNAL
  // names the SQLite table JOURNAL_JOURNAL. The tests call it after Connect as eprTindra, and the
  // replacement holds for every batch that follows.
  dm.Sql = std::make_unique<TOrvexSQL>(epr, true);
  if (folderTables) {
    for (std::string& f : dm.Sql->FieldLists) f = StringReplace(f, "\\", "_");
    for (std::string& f : dm.Sql->Filters) f = StringReplace(f, "\\", "_");
  }
  dm.CurrentEPR = epr;
}

// Patient 1 gets diagnoses with KODEVERK 3 and 0, two prescriptions of which ID 1 has a stop row,
// one standing drug, five vitals rows, a note, a history row, a cholesterol result and three INR
// rows.
constexpr std::string_view kWinMedTables = R"SQL(
CREATE TABLE ViewOrvexUser (UserId INTEGER, UserName VARCHAR(80));
CREATE TABLE TBL00015 (ID INTEGER, FDATO DATE, PERSNR VARCHAR(5), KJØNN VARCHAR(1), FORNAVN VARCHAR(30),
  ETTERNAVN VARCHAR(30), FASTLEGE VARCHAR(10));
INSERT INTO TBL00015 VALUES (1,'1950-01-31','12345','M','Ola','Nordmann','OLA');
CREATE TABLE TBL00004 (PASIENTID INTEGER, DATO DATE, ICPCNR VARCHAR(10), BESKR VARCHAR(80), KODEVERK INTEGER);
INSERT INTO TBL00004 VALUES (1,'2024-01-02','E11','Diabetes mellitus',3);
INSERT INTO TBL00004 VALUES (1,'2024-01-03','T90','Diabetes',0);
CREATE TABLE TBL00018 (ID INTEGER, PASIENTID INTEGER, DATO DATE, ATCNR VARCHAR(10), MEDIKAMENT VARCHAR(60),
  STYRKE VARCHAR(20));
INSERT INTO TBL00018 VALUES (1,1,'2024-02-01','A10BA02','Metformin','500 mg');
INSERT INTO TBL00018 VALUES (2,1,'2024-02-01','C10AA01','Simvastatin','20 mg');
CREATE TABLE TBL00106 (ID INTEGER, PASIENTID INTEGER, DATO DATE);
INSERT INTO TBL00106 VALUES (1,1,'2024-05-01');
CREATE TABLE TBL00092 (ID INTEGER, PASIENTID INTEGER, DATO DATE, ATCNR VARCHAR(10), MEDIKAMENT VARCHAR(60),
  STYRKE VARCHAR(20));
INSERT INTO TBL00092 VALUES (3,1,'2023-01-01','B01AC06','Albyl-E','75 mg');
CREATE TABLE TBL00060 (PASIENTID INTEGER, PRØVEDATO DATE, SYSTOLISK INTEGER, DIASTOLISK INTEGER, PULS INTEGER,
  HØYDE INTEGER, VEKT INTEGER);
INSERT INTO TBL00060 VALUES (1,'ukjent',120,80,NULL,170,70);
INSERT INTO TBL00060 VALUES (1,'2024-03-01',150,95,70,180,82);
INSERT INTO TBL00060 VALUES (1,'2024-03-02',NULL,NULL,NULL,'x',NULL);
INSERT INTO TBL00060 VALUES (1,'2024-03-03',300,20,NULL,NULL,NULL);
INSERT INTO TBL00060 VALUES (1,'2024-07-01',140,90,NULL,NULL,NULL);
CREATE TABLE TBL00013 (PASIENTID INTEGER, NOTATDATO DATE, NOTAT VARCHAR(400), SIGNATUR VARCHAR(10));
INSERT INTO TBL00013 VALUES (1,'2024-01-02','Røyker 10 sig/dag','OLA');
CREATE TABLE TBL00005 (PASIENTID INTEGER, ENDRDATO DATE, PREVANNET VARCHAR(200), ENDRSIGN VARCHAR(10),
  FAMSOS VARCHAR(200), TIDLSYKD VARCHAR(200), STIMULI VARCHAR(200));
INSERT INTO TBL00005 VALUES (1,'2024-01-03','Tidligere røyker','OLA','Far hjerteinfarkt 50 år','Appendektomi',NULL);
CREATE TABLE TBL00020 (ID INTEGER, NAVN VARCHAR(40));
INSERT INTO TBL00020 VALUES (1,'S-Kolesterol');
CREATE TABLE TBL00023 (PASIENTID INTEGER, DATOSVAR DATE, PRØVEID INTEGER, SVAR VARCHAR(20));
INSERT INTO TBL00023 VALUES (1,'2024-04-01',1,'5,0');
CREATE TABLE TBL00081 (PASIENTID INTEGER, DATOSVAR DATE, PRØVEID INTEGER, SVAR VARCHAR(20));
CREATE TABLE TBL00076 (PASIENTID INTEGER, DATOSVAR DATE, PRØVEID INTEGER, SVAR VARCHAR(20));
CREATE TABLE TBL00103 (PASIENTID INTEGER, DATO DATE, TT REAL);
INSERT INTO TBL00103 VALUES (1,'ukjent',3.0);
INSERT INTO TBL00103 VALUES (1,'2024-04-01',2.5);
INSERT INTO TBL00103 VALUES (1,'2024-04-02',NULL);
)SQL";

TEST(WinMedLoading, VitalsINRHistoryAndCodingSystemsByFrequency) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("winmed");
  const std::string file = world.Folder + "winmed.db";
  testing::CreateSqliteDatabase(file, kWinMedTables);
  TdmOrvex dm;
  PointAt(dm, "sqlite3://db=" + file);
  // Connected as eprTindra; the WinMed templates are swapped in afterwards.
  ASSERT_TRUE(dm.Connect(eprTindra, "ola"));
  TakeTemplates(dm, eprWinMed, false);
  // No OnNewEPR is set here, so the lab map is read explicitly, with the WinMed templates already
  // in place.
  dm.LabMapRead();

  TPatient patient;
  patient.SetID("1");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Nordmann, Ola");
  EXPECT_EQ(patient.GenderId(), 1);
  testing::TLogCapture log;
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // Code system 0 follows the practice's most used system so far.
  EXPECT_EQ(DxOf(vmr, "E11")->System, dsICD10);
  // KODEVERK 0 on T90 followed the one ICD-10 code counted from E11, which came before it.
  EXPECT_EQ(DxOf(vmr, "T90")->System, dsICD10);
  EXPECT_TRUE(log.Contains("TdmOrvex.DxSystemGuess 0=4 based on freq(0,1) 03.01.2024 {y}"));

  // The stop date comes from the stop table; the fixed list is standing medication.
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  // TBL00106 holds ID 1, the ID of the Metformin prescription.
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Stop, EncodeDate(2024, 5, 1));
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  // No stop row for ID 2 gives 0.
  EXPECT_EQ(DrugNamed(vmr, "SIMVASTATIN")->Stop, 0);
  ASSERT_TRUE(DrugNamed(vmr, "ALBYL-E"));
  EXPECT_TRUE(DrugNamed(vmr, "ALBYL-E")->Fixed);

  // Vitals: one plausible pressure with height and weight; an unreadable
  // date, NULLs, a text height, an impossible pressure and tomorrow's row add nothing.
  const auto pressures = EntriesOf<TBPEntry>(vmr, etBP, esVital);
  // Only the 2024-03-01 row gives a pressure. The 'ukjent' row is logged and lost with its height
  // and weight, the next row has NULLs and a text height, 300/20 is rejected, and 2024-07-01 lies
  // after the clock.
  ASSERT_EQ(pressures.size(), 1u);
  EXPECT_EQ(pressures[0]->Systolic, 150);
  EXPECT_EQ(pressures[0]->Diastolic, 95);
  ASSERT_EQ(LabsOf(vmr, kVarHeight, esVital).size(), 1u);
  // The height of 180 comes from the same row as the pressure.
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarHeight, esVital)[0]->Value(), 180);
  ASSERT_EQ(LabsOf(vmr, kVarWeight, esVital).size(), 1u);

  // INR from its own table; a test without result is no value, nor one of an unreadable date.
  const auto inr = LabsOf(vmr, kVarInr);
  ASSERT_EQ(inr.size(), 1u);
  EXPECT_DOUBLE_EQ(inr[0]->Value(), 2.5);
  // INR entries carry the lab name AK-INR.
  EXPECT_EQ(inr[0]->LabName, "AK-INR");
  EXPECT_TRUE(log.Contains("TdmOrvex.AddVitalsBatch: Row 1 Error: 'ukjent' is not a valid date ^y"));
  EXPECT_TRUE(log.Contains("TdmOrvex.AddINR: Row 1 Error: 'ukjent' is not a valid date ^y"));
  // The cholesterol row of TBL00023, through the lab map.
  EXPECT_EQ(LabsOf(vmr, kVarCholesterol).size(), 1u);

  // The history card: every text column a note of its own.
  std::set<std::string> history;
  for (TTextEntry* e : EntriesOf<TTextEntry>(vmr, etText, esHistory)) history.insert(e->Text);
  EXPECT_EQ(history, (std::set<std::string>{"Tidligere røyker", "Far hjerteinfarkt 50 år", "Appendektomi"}));
  // The single journal note.
  EXPECT_EQ(EntriesOf<TTextEntry>(vmr, etText, esNotes).size(), 1u);

  // The INR statement carries the key in its text: only a number goes there.
  TPatient hostile;
  hostile.SetID("1 OR 1=1");
  // A key that is not a number gives -1 and a log line.
  EXPECT_EQ(dm.AddINR(hostile), -1);
  EXPECT_TRUE(log.Contains("TdmOrvex.AddINR: The patient key \"1 OR 1=1\" is no number {r}"));
}

// The ProfdocJ3 tables, with underscores where the templates' folder separators were, to match
// TakeTemplates.
constexpr std::string_view kProfdocJ3Tables = R"SQL(
CREATE TABLE ViewOrvexUser (UserId INTEGER, UserName VARCHAR(80));
CREATE TABLE KARTOTEK_KARTOTEK (ID VARCHAR(10), FDATO VARCHAR(6), PERSNR VARCHAR(5), KJOENN VARCHAR(1),
  NAVN VARCHAR(60), FLEGE VARCHAR(10));
INSERT INTO KARTOTEK_KARTOTEK VALUES ('12','991231','12345','M','Per Arne Hansen','D1');
CREATE TABLE GEMENSAM_DIAGNOSE (ID VARCHAR(10), DATE DATE, NR VARCHAR(10), DIAGN VARCHAR(80), LISTA INTEGER);
INSERT INTO GEMENSAM_DIAGNOSE VALUES ('12','2024-01-02','E11','Diabetes',1);
CREATE TABLE MEDICIN_druglist (ID VARCHAR(10), ordid INTEGER, PNMN VARCHAR(60), STRNUM VARCHAR(10),
  STRENH VARCHAR(10), varuid INTEGER);
INSERT INTO MEDICIN_druglist VALUES ('12',1,'Metformin','500','mg',100);
CREATE TABLE MEDICIN_dosedit (ordid INTEGER, DATUM DATE, UDATUM DATE, STATUS VARCHAR(1), USTATUS VARCHAR(1));
INSERT INTO MEDICIN_dosedit VALUES (1,'2024-02-01',NULL,'S','');
CREATE TABLE MEDICIN_varureg (varuid INTEGER, ATCKOD VARCHAR(10));
INSERT INTO MEDICIN_varureg VALUES (100,'A10BA02');
CREATE TABLE JOURNAL_JCONTACT (ID VARCHAR(10), JCONTID INTEGER, NOTDATE DATE);
INSERT INTO JOURNAL_JCONTACT VALUES ('12',1,'2024-01-05');
CREATE TABLE JOURNAL_JNOTAT (JCONTID INTEGER, JNOTID INTEGER, DOC_ID2 VARCHAR(10));
INSERT INTO JOURNAL_JNOTAT VALUES (1,10,'D1');
INSERT INTO JOURNAL_JNOTAT VALUES (1,11,'D1');
CREATE TABLE JOURNAL_JOURNAL (JNOTID INTEGER, ROW INTEGER, TEXT VARCHAR(200), KEYWORD VARCHAR(40), SUBKEYW VARCHAR(40));
INSERT INTO JOURNAL_JOURNAL VALUES (11,1,'Annet notat','',NULL);
INSERT INTO JOURNAL_JOURNAL VALUES (10,3,'line3','Keyword','B');
INSERT INTO JOURNAL_JOURNAL VALUES (10,1,'line1','Keyword','A');
INSERT INTO JOURNAL_JOURNAL VALUES (10,2,'line2','Keyword','A');
CREATE TABLE LAB_LREQUIS (REQID INTEGER, ID VARCHAR(10), TAKENDATE DATE);
INSERT INTO LAB_LREQUIS VALUES (1,'12','2024-03-01');
CREATE TABLE LAB_LANALYS (REQID INTEGER, ANALYSIS VARCHAR(40), RESULT VARCHAR(20));
INSERT INTO LAB_LANALYS VALUES (1,'Vekt','80 kg L 180');
INSERT INTO LAB_LANALYS VALUES (1,'HbA1c','7,1');
)SQL";

TEST(ProfdocJ3Loading, TextKeysSplitNamesJoinedNotesAndWeightWithHeight) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("profdocj3");
  const std::string file = world.Folder + "j3.db";
  testing::CreateSqliteDatabase(file, kProfdocJ3Tables);
  TdmOrvex dm;
  PointAt(dm, "sqlite3://db=" + file);
  ASSERT_TRUE(dm.Connect(eprTindra, "abe"));
  TakeTemplates(dm, eprProfdocJ3, true);
  // Maps the doctor code D1 to the signature ABE.
  dm.UserFastToSign.SetValue("D1", "ABE");
  // ProfdocJ3 has no lab list: its names are classified as they come.
  LabClassificator().VarOf("HbA1c");

  TPatient patient;
  patient.SetID("12");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  // The full name is one column and is kept as it is.
  EXPECT_EQ(patient.StoredFullName(), "Per Arne Hansen");
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1999, 12, 31));
  EXPECT_EQ(patient.Doctor(), "ABE");
  // Birth date and person number, joined.
  EXPECT_EQ(patient.NationalId, "991231-12345");
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  EXPECT_EQ(DxOf(vmr, "E11")->System, dsICD10);
  const auto drugs = EntriesOf<TDrugEntry>(vmr, etDrug);
  // The one druglist row gives two entries, both with STRNUM and STRENH joined by a blank.
  ASSERT_EQ(drugs.size(), 2u);
  for (const TDrugEntry* d : drugs) {
    EXPECT_EQ(d->AtcCode, "A10BA02");
    EXPECT_EQ(d->Strength, "500 mg");
  }
  // One of the two is standing and one is not.
  EXPECT_NE(drugs[0]->Fixed, drugs[1]->Fixed);

  ASSERT_EQ(LabsOf(vmr, kVarWeight).size(), 1u);
  // "80 kg L 180" gives weight 80 and, from the part after "L", height 180 under the lab name
  // HEIGHT#.
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarWeight)[0]->Value(), 80);
  ASSERT_EQ(LabsOf(vmr, kVarHeight).size(), 1u);
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarHeight)[0]->Value(), 180);
  EXPECT_EQ(LabsOf(vmr, kVarHeight)[0]->LabName, "HEIGHT#");
  ASSERT_EQ(LabsOf(vmr, kVarHbA1c).size(), 1u);

  std::set<std::string> notes;
  for (TTextEntry* e : EntriesOf<TTextEntry>(vmr, etText, esNotes)) notes.insert(e->Text);
  // Note 10's rows were inserted as 3, 1, 2 but are joined in ROW order, and the keyword is
  // upper-cased.
  EXPECT_EQ(notes, (std::set<std::string>{"KEYWORD: . \xC2\xB6 A: line1 line2. \xC2\xB6 B: line3", "Annet notat"}));

  // A key written as birth date and person number finds the patient by both.
  TPatient byNumber;
  // A key written as a four-digit-year birth date and a person number.
  byNumber.SetID("19991231-12345");
  EXPECT_EQ(dm.AddIdentifications(byNumber), 1);
  EXPECT_EQ(byNumber.ID(), "12");
  // DOBSWE holds that date as YYMMDD.
  EXPECT_EQ(dm.MacroGet("DOBSWE"), "991231");
  byNumber.SetID("19991230-12345");
  // A day off finds nothing.
  EXPECT_EQ(dm.AddIdentifications(byNumber), 0);
}
// ---- Cross on SQLite, both of its databases in one file ---------------------------------------

constexpr std::string_view kCrossTables = R"SQL(
CREATE TABLE PERSON (PID INTEGER, BIRTHDATE DATE, PERSONNO TEXT, SEX INTEGER, NAME TEXT, NAMEVER TEXT,
  DISTRICT TEXT, STATUS TEXT);
INSERT INTO PERSON VALUES (5,'1960-02-29','29026012345',1,'Hansen Per','HANSEN','D1','1');
INSERT INTO PERSON VALUES (6,'1945-06-15','450615-1234',2,'Berg Anne','BERG','D1','1');
CREATE TABLE NOTEHEADER (NOTEID INTEGER, NOTETIME DATETIME, PID INTEGER, SIGNID TEXT, NOTETYPEID INTEGER,
  CATEGORYID INTEGER);
INSERT INTO NOTEHEADER VALUES (19,'ukjent',5,'D1',1,3);
INSERT INTO NOTEHEADER VALUES (20,'2024-03-01 10:00:00',5,'D1',1,3);
INSERT INTO NOTEHEADER VALUES (21,'2024-03-02 10:00:00',5,'D1',1,3);
INSERT INTO NOTEHEADER VALUES (22,'2024-03-03 10:00:00',5,'D1',1,3);
INSERT INTO NOTEHEADER VALUES (30,'2024-04-01 10:00:00',5,'D1',2,4);
CREATE TABLE DIAGPROB (PID INTEGER, CODE TEXT, TEXT TEXT, NOTEID INTEGER);
INSERT INTO DIAGPROB VALUES (5,'E11','Diabetes mellitus type 2',30);
CREATE TABLE OPPRESCRIPTION (PID INTEGER, PRESCSTARTDATE DATE, ATC TEXT, DRUGNAME TEXT, DRUGSTRENGTH TEXT,
  PRESCSTOPDATE DATE);
INSERT INTO OPPRESCRIPTION VALUES (5,'2024-01-05','A10BA02','Metformin','500 mg','2024-06-01');
CREATE TABLE NOTETYPE (NOTETYPEID INTEGER, NOTETYPETEXT TEXT);
INSERT INTO NOTETYPE VALUES (1,'Måling'), (2,'Konsultasjon');
CREATE TABLE NOTES (NOTEID INTEGER, TEXT TEXT, SORTORDER INTEGER);
INSERT INTO NOTES VALUES (30,'Lunger normale.',2), (30,'Hoste i 3 dager.',1);
CREATE TABLE LABTESTS (TESTID INTEGER, ORDERDEPTID INTEGER, TESTNAME TEXT);
INSERT INTO LABTESTS VALUES (1,7,'HbA1c');
CREATE TABLE LABTESTVALUE (PID INTEGER, CDATE DATE, TESTID INTEGER, ADDRESSID INTEGER, VALUENUM REAL);
INSERT INTO LABTESTVALUE VALUES (5,'2024-01-10',1,7,6.5);
CREATE TABLE FIELDCATALOG (FIELDID INTEGER, FIELDTEXT TEXT);
INSERT INTO FIELDCATALOG VALUES (1,'Systolisk'), (2,'Diastolisk'), (3,'Vekt');
CREATE TABLE NOTEVALUE (NOTEID INTEGER, FIELDID INTEGER, VALUE REAL, TYPE INTEGER);
INSERT INTO NOTEVALUE VALUES (19,1,130,1), (20,1,140,1), (20,2,85,2), (20,3,82,3), (21,1,150,1), (22,2,90,2);
)SQL";

TEST(CrossLoading, NoteValuesMakePressuresAndNotesAreJoined) {
  TScopedClock clock(EncodeDateTime(2024, 6, 15, 10, 30, 0));
  TLoaderWorld world("cross");
  const std::string file = world.Folder + "cross.db";
  // Both of the EPR's databases are in this one file.
  testing::CreateSqliteDatabase(file, kCrossTables);
  // Patients, diagnoses, notes and note values come through the second database.
  WriteFile(world.Folder + "KLINIK.UDL", "[oledb]\n; Everything after this line is a connection text\nsqlite3://db=" +
                                             file + "\n");
  TdmOrvex dm;
  PointAt(dm, "sqlite3://db=" + file);
  ASSERT_TRUE(dm.Connect(eprCross, "d1"));
  // Cross has no lab list: its test names are classified as they come.
  LabClassificator().VarOf("HbA1c");

  TPatient patient;
  patient.SetID("5");
  ASSERT_EQ(dm.AddIdentifications(patient), 1);
  EXPECT_EQ(patient.StoredFullName(), "Hansen Per");
  // The leap day 1960-02-29 reads correctly.
  EXPECT_EQ(patient.StoredDOB(), EncodeDate(1960, 2, 29));
  EXPECT_EQ(patient.Doctor(), "D1");
  testing::TLogCapture log;
  ASSERT_EQ(dm.Build(patient, bfAll), 1);
  TVMR& vmr = patient.VMR();

  // E11 from DIAGPROB; eprCross's guess gives ICD-10.
  EXPECT_EQ(DxOf(vmr, "E11")->System, dsICD10);
  ASSERT_TRUE(DrugNamed(vmr, "METFORMIN"));
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Strength, "500 mg");
  EXPECT_EQ(DrugNamed(vmr, "METFORMIN")->Stop, EncodeDate(2024, 6, 1));
  ASSERT_EQ(LabsOf(vmr, kVarHbA1c).size(), 1u);
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarHbA1c)[0]->Value(), 6.5);

  // A systolic and a diastolic value of one note time make a pressure;
  // halves of different times do not; a value of an unreadable time is lost alone.
  const auto pressures = EntriesOf<TBPEntry>(vmr, etBP, esVital);
  // Note 20 has 140 and 85 at one time. Note 21 has only a systolic value and note 22 only a
  // diastolic one. Note 19's 130 is logged for its 'ukjent' time.
  ASSERT_EQ(pressures.size(), 1u);
  EXPECT_EQ(pressures[0]->Systolic, 140);
  EXPECT_EQ(pressures[0]->Diastolic, 85);
  EXPECT_EQ(pressures[0]->Date, EncodeDateTime(2024, 3, 1, 10, 0, 0));
  EXPECT_TRUE(log.Contains("TdmOrvex.AddLabBatch: Systolisk=130 Error: 'ukjent' is not a valid date ^y"));
  ASSERT_EQ(LabsOf(vmr, kVarWeight).size(), 1u);
  // Weight is FIELDID 3 of note 20.
  EXPECT_DOUBLE_EQ(LabsOf(vmr, kVarWeight)[0]->Value(), 82);

  const auto notes = EntriesOf<TTextEntry>(vmr, etText, esNotes);
  ASSERT_EQ(notes.size(), 1u);
  // Only note 30 has NOTES rows. Its type text heads the note, its category 4 labels the section,
  // and SORTORDER puts the SORTORDER 1 row first.
  EXPECT_EQ(notes[0]->Text, "KONSULTASJON: . \xC2\xB6 4: Hoste i 3 dager. Lunger normale.");

  // The window gives the person number; the row found by it gives the key.
  TPatient byNumber;
  // Given as a four-digit-year birth date and a number.
  byNumber.SetID("19450615-1234");
  ASSERT_EQ(dm.AddIdentifications(byNumber), 1);
  EXPECT_EQ(byNumber.ID(), "6");
  EXPECT_EQ(byNumber.StoredDOB(), EncodeDate(1945, 6, 15));
  EXPECT_EQ(byNumber.StoredFullName(), "Berg Anne");
  // The national id parameter holds the PERSONNO form, with a two-digit year and a dash.
  EXPECT_EQ(dm.Params[psNationalId], TVariant("450615-1234"));
  byNumber.SetID("19450615-9999");
  // An unknown number finds nothing.
  EXPECT_EQ(dm.AddIdentifications(byNumber), 0);
}
}  // namespace
}  // namespace orvex
