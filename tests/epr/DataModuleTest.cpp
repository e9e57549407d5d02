// The data module against real engines: SQLite files, PostgreSQL through
// unixODBC, Firebird embedded and on a server, with the services that
// scripts/with-services starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "epr/ClassInfodocJournal.h"
#include "epr/ClassInfodocPersonalia.h"
#include "epr/OrvexDM.h"
#include "general/HqClock.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "tests/epr/TestEngines.h"

namespace orvex {
namespace {

// ---- fixtures ----------------------------------------------------------------------

// The Tindra views as plain tables, with values that look like SQL.
constexpr std::string_view kTindraScript = R"SQL(
CREATE TABLE ViewOrvexUser (UserId INTEGER, UserName VARCHAR(80));
INSERT INTO ViewOrvexUser VALUES (1,'LEGE1');
INSERT INTO ViewOrvexUser VALUES (2,'lege2');
INSERT INTO ViewOrvexUser VALUES (3,'$SYSTEM');
INSERT INTO ViewOrvexUser VALUES (4,'');
CREATE TABLE ViewOrvexPatient (PersonId INTEGER, DOB DATE, PersNo VARCHAR(80), GenderId INTEGER,
  FstName VARCHAR(80), LstName VARCHAR(80), Investor VARCHAR(80));
INSERT INTO ViewOrvexPatient VALUES (1,'1950-01-31','12345',1,'Ola','Nordmann','LEGE1');
INSERT INTO ViewOrvexPatient VALUES (2,'1972-03-15',NULL,2,'Åse','Ødegård','lege2');
INSERT INTO ViewOrvexPatient VALUES (3,'1980-07-01','x'' OR ''1''=''1',2,'Kari',
  'O''Brien; DROP TABLE ViewOrvexPatient --','O''Neil; DELETE FROM ViewOrvexUser');
CREATE TABLE ViewOrvexDx (PersonId INTEGER, DxDate DATE, DxCode VARCHAR(10), DxText VARCHAR(80),
  DxSystem INTEGER, StartDate DATE, StopDate DATE);
INSERT INTO ViewOrvexDx VALUES (1,'2020-05-01','T90','Diabetes',1,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (1,'2021-01-02','K86','Hypertensjon',1,NULL,NULL);
INSERT INTO ViewOrvexDx VALUES (2,'2019-01-01','T89','Diabetes type 1',1,NULL,NULL);
)SQL";

// SystemX's tables as far as the tests read them.
constexpr std::string_view kSystemXScript = R"SQL(
CREATE TABLE BRUKERE (USERID INTEGER, INIT VARCHAR(10), KORTNAVN VARCHAR(20), NAVN VARCHAR(40), BRKNIVAA CHAR(1));
INSERT INTO BRUKERE VALUES (1,'AB','ABE','Anne Berg','A');
INSERT INTO BRUKERE VALUES (2,'CD','CDO','Carl Dahl','A');
CREATE TABLE KARTOTEK (ID INTEGER, FDATO DATE, PERSNR VARCHAR(5), KJOENN CHAR(1), FNAVN VARCHAR(30),
  ENAVN VARCHAR(30), DOC_ID INTEGER, ASTATUS CHAR(1), PATHEIHT INTEGER, PATWIGHT INTEGER);
INSERT INTO KARTOTEK VALUES (10,'1950-01-31','12345','M','Ola','Nordmann',1,'A',180,80);
CREATE TABLE JOURNAL (ID INTEGER, NOTEDATE DATE, NOTE BLOB SUB_TYPE TEXT, DOC_ID INTEGER,
  ANAMNESIS BLOB SUB_TYPE TEXT, STATUS VARCHAR(100), EVALUATION VARCHAR(100), TREATMENT VARCHAR(100),
  ACTIONS VARCHAR(100));
INSERT INTO JOURNAL VALUES (10,'2024-01-02','Røyker 10 sig/dag',1,NULL,'BT 140/90',NULL,NULL,NULL);
)SQL";

// A data module whose finder answers from maps, with the clock pinned.
class TDataModuleFixture {
 public:
  // Every finder callback reads the fixture's maps with operator[], so an EPR a test never filled
  // in gets an empty connection text, user name and password, an AdoSupport of 0 and an empty
  // path. The last user and the ODBC driver name are fixed for every EPR.
  TDataModuleFixture() {
    // forAdo picks the map: provider-style texts come from AdoText, plain texts such as a Firebird
    // file or an Oracle data source name come from PlainText.
    dm.Finder.ConnectionString = [this](EPRId epr, bool forAdo) { return (forAdo ? AdoText : PlainText)[epr]; };
    dm.Finder.DbUserName = [this](EPRId epr) { return UserName[epr]; };
    dm.Finder.DbPassword = [this](EPRId epr) { return Password[epr]; };
    // A value of 2 for Infodoc sends it through SQL Server instead of its files. The default of 0
    // keeps the file readers.
    dm.Finder.AdoSupport = [this](EPRId epr) { return AdoSupport[epr]; };
    dm.Finder.EPRPath = [this](EPRId epr) { return Path[epr]; };
    dm.Finder.EPRLastUser = [](EPRId) { return std::string("LASTUSER"); };
    dm.Finder.OdbcDriverFor = [](std::string_view) { return std::string(); };
  }

  // Members are built in declaration order, so the clock is pinned at 2024-06-15 10:30 before dm
  // exists and outlives it. Defaults derived from "now" are then fixed. For example, DATE0 after a
  // connect is 2009-06-15, fifteen years before this moment.
  TScopedClock clock{EncodeDateTime(2024, 6, 15, 10, 30, 0)};
  std::map<EPRId, std::string> AdoText, PlainText, UserName, Password, Path;
  std::map<EPRId, int> AdoSupport;
  // Declared last, dm is destroyed first, so its finder lambdas, which capture this, never run
  // after the maps are gone.
  TdmOrvex dm;

  // Runs an instance and returns column `column` of every row as text.
  std::vector<std::string> Column(TQueryInstance instance, int column) {
    // DatasetByType can return nullptr, for example for instances the EPR does not support or when
    // data is read from Infodoc files. Drain turns that into an empty result.
    TDataset* ds = dm.DatasetByType(instance);
    return Drain(ds, column);
  }
  // The text is taken by value and handed on as a named string, so the caller's text is never the
  // one the module parses and rewrites.
  std::vector<std::string> ColumnOf(std::string sql, int column) { return Drain(dm.DatasetBySQL(sql), column); }

  // Reads one column of every remaining row as text, then closes the set. A null set gives an
  // empty vector without touching the database.
  static std::vector<std::string> Drain(TDataset* ds, int column) {
    std::vector<std::string> values;
    if (!ds) return values;
    for (; !ds->Eof(); ds->Next()) values.push_back(ds->AsString(column));
    // The set must be closed. Otherwise the next statement finds it open and logs "somebody forgot
    // to close", as the forgotten-data-set test expects.
    ds->Close();
    return values;
  }
};

std::string QueryLogText(const TdmOrvex& dm) { return dm.QueryLog.Text(); }

// Binary mode writes the bytes exactly, with no newline translation, which the UTF-16 data-link
// file depends on.
void WriteFile(const std::string& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// A data-link file as the platform writes it: UTF-16 with a byte-order mark.
void WriteDataLinkFile(const std::string& file, std::string_view text) {
  // FF FE is the little-endian UTF-16 byte-order mark. Each following byte becomes a 16-bit unit
  // with a zero high byte, which is UTF-16LE for ASCII text: "[" is written as 5B 00.
  std::string bytes = "\xFF\xFE";
  // The header and comment line come first, then the connection text, all with CRLF endings.
  const std::string all = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + std::string(text) +
                          "\r\n";
  for (char c : all) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  WriteFile(file, bytes);
}

// ---- connection texts -----------------------------------------------------------------

TEST(ConnectionTexts, SociTextsBecomeReadOnlyTargets) {
  struct TCase {
    std::string_view text;
    TDbBackend backend;
    std::string_view expected;
  };
  // Each SOCI text must map to a backend and a rewritten text with the given timeout of 7. Worked
  // cases: the SQLite read-only flag is forced to readonly=1 and timeout=2 becomes timeout=7. An
  // ODBC text naming the SQLite3 driver becomes a sqlite3 target, with its spaced path quoted. The
  // PostgreSQL driver gains pqopt connect_timeout, FreeTDS gains Timeout, a DSN text is left as
  // written, and Firebird gains charset=UTF8.
  const TCase cases[] = {
      {"sqlite3://db=/p/demo.db timeout=2 readonly=0", TDbBackend::Sqlite3, "db=/p/demo.db readonly=1 timeout=7"},
      {"odbc://DRIVER=SQLite3;Database=/p/demo db.sqlite", TDbBackend::Sqlite3,
       "db=\"/p/demo db.sqlite\" readonly=1 timeout=7"},
      {"odbc://DRIVER=/x/psqlodbcw.so;SERVER=h;PWD={a;b}", TDbBackend::Odbc,
       "DRIVER=/x/psqlodbcw.so;SERVER=h;PWD={a;b};pqopt={connect_timeout=7}"},
      {"odbc://DRIVER={FreeTDS};SERVER=h;UID=u;PWD=p;", TDbBackend::Odbc, "DRIVER={FreeTDS};SERVER=h;UID=u;PWD=p;Timeout=7"},
      {"odbc://DSN=CinSoft;UID=u;PWD=p", TDbBackend::Odbc, "DSN=CinSoft;UID=u;PWD=p"},
      {"firebird://service=h:/p/x.fdb user=U password=\"p w\"", TDbBackend::Firebird,
       "service=h:/p/x.fdb user=U password=\"p w\" charset=UTF8"},
  };
  for (const TCase& c : cases) {
    // Labels each failure with the input text, because one loop checks every case.
    SCOPED_TRACE(c.text);
    const TDbTarget t = DbTarget(c.text, 7);
    EXPECT_EQ(t.Backend, c.backend);
    EXPECT_EQ(t.Text, c.expected);
  }
  // Secret is the bare password: the quotes around "p w" and the braces around {a;b} are removed.
  EXPECT_EQ(DbTarget("firebird://service=/p/x.fdb user=U password=\"p w\"", 7).Secret, "p w");
  EXPECT_EQ(DbTarget("odbc://DSN=x;PWD={a;b}", 7).Secret, "a;b");
  // Display is the loggable form and must not contain the password.
  EXPECT_EQ(DbTarget("odbc://DSN=x;PWD={a;b}", 7).Display.find("a;b"), std::string::npos);
  // Refused: an unknown scheme, a bare OLE DB provider text, and a sqlite3 text without a db key.
  EXPECT_THROW(DbTarget("mysql://db=x", 10), EDatabaseError);
  EXPECT_THROW(DbTarget("Provider=SQLOLEDB;Data Source=x", 10), EDatabaseError);
  EXPECT_THROW(DbTarget("sqlite3://timeout=5", 10), EDatabaseError);
}

TEST(ConnectionTexts, FirebirdAndOracleLogins) {
  const TDbTarget fb = FirebirdTarget("/p/x.fdb", "SYSDBA", "ge heim");
  EXPECT_EQ(fb.Text, "service=/p/x.fdb user=SYSDBA password=\"ge heim\" charset=UTF8");
  EXPECT_EQ(fb.Secret, "ge heim");
  EXPECT_EQ(fb.Display.find("heim"), std::string::npos);

  // host:port:service is direct mode. It becomes DRIVER plus DBQ=host:port/service, the last colon
  // turned into a slash. "2:PV" is a data source name instead, sent as DSN=2:PV, and a password
  // containing ';' is wrapped in braces.
  EXPECT_TRUE(OracleDirectMode("dbhost:1521:PV"));
  EXPECT_FALSE(OracleDirectMode("2:PV"));
  EXPECT_EQ(OracleTarget("dbhost:1521:PV", "pv", "pw", "Oracle 19").Text,
            "DRIVER=Oracle 19;DBQ=dbhost:1521/PV;UID=pv;PWD=pw");
  EXPECT_EQ(OracleTarget("2:PV", "pv", "p;w", "Oracle 19").Text, "DSN=2:PV;UID=pv;PWD={p;w}");
}

// ---- parameters, macros and statements ---------------------------------------------------

TEST(DataModuleParams, DatesDeriveTheirMacros) {
  TDataModuleFixture f;
  // With DateStyle 0, 2024-03-05 yields CPR "050324" (day, month, two-digit year), YMD "20240305"
  // and the quoted ISO literal '2024-03-05'. DOB 1950-01-31 yields DOBSWE "500131" (two-digit
  // year, month, day).
  f.dm.DateStyle = 0;
  f.dm.ParamSet(psDate1, TVariant::FromDate(EncodeDate(2024, 3, 5)));
  EXPECT_EQ(f.dm.MacroGet("DATE1CPR"), "050324");
  EXPECT_EQ(f.dm.MacroGet("DATE1YMD"), "20240305");
  EXPECT_EQ(f.dm.MacroGet("DATE1INT"), "45356");
  EXPECT_EQ(f.dm.MacroGet("DATE1"), "'2024-03-05'");
  f.dm.ParamSet(psDOB, TVariant::FromDate(EncodeDate(1950, 1, 31)));
  EXPECT_EQ(f.dm.MacroGet("DOBSWE"), "500131");

  // A slot without macros of its own keeps the value and says so, without raising.
  testing::TLogCapture log;
  // psNationalId has no derived macros. ParamSet still stores the value, logs "Unsupported
  // parameter" and does not throw.
  EXPECT_NO_THROW(f.dm.ParamSet(psNationalId, TVariant("500131-12345")));
  EXPECT_EQ(f.dm.Params[psNationalId], TVariant("500131-12345"));
  EXPECT_TRUE(log.Contains("TdmOrvex.ParamSet: Unsupported parameter :NATIONALID"));
}

TEST(DataModuleParams, DocSignDerivesDocFast) {
  TDataModuleFixture f;
  // DOCFAST is derived from DOCSIGN through UserSignToFast. An unknown sign ("XYZ") gives an empty
  // DOCFAST, and setting DOCFAST directly throws logic_error.
  f.dm.UserSignToFast.SetValue("ABE", "AB");
  f.dm.MacroSet("DOCSIGN", "ABE");
  EXPECT_EQ(f.dm.MacroGet("DOCFAST"), "AB");
  f.dm.MacroSet("DOCSIGN", "XYZ");
  EXPECT_EQ(f.dm.MacroGet("DOCFAST"), "");
  EXPECT_THROW(f.dm.MacroSet("DOCFAST", "AB"), std::logic_error);

  testing::TLogCapture log;
  // The stored sign stays "XYZ" and no MacroSet line is logged. A sign that differs only in case
  // is treated as unchanged.
  f.dm.MacroSet("DOCSIGN", "xyz");  // the same text but for case: nothing happens
  EXPECT_EQ(f.dm.MacroGet("DOCSIGN"), "XYZ");
  EXPECT_FALSE(log.Contains("TdmOrvex.MacroSet"));
}

TEST(DataModuleParams, ParserFindsParametersOutsideMacroValues) {
  TDataModuleFixture f;
  // ParseParameters is run on a Tindra statement set built directly, with no connection, because
  // parsing needs no database.
  f.dm.Sql = std::make_unique<TOrvexSQL>(eprTindra, true);
  f.dm.ParamSet(psDOB, TVariant::FromDate(EncodeDate(1950, 1, 31)));
  f.dm.ParamSet(psDate1, TVariant::FromDate(EncodeDateTime(2024, 3, 5, 10, 20, 30)));
  f.dm.MacroSet("PERSONIDS", "7, 8");
  // Two :params and two [macros]. After expansion the DATE1 literal contains ':20' and ':30', yet
  // the count stays 2, because colons inside a macro value are not taken as parameters.
  std::string sql = "SELECT X FROM T WHERE (DOB=:DOB) AND (ID IN ([PERSONIDS])) AND (D>[DATE1]) AND (P=:PROCESSCODE)";
  EXPECT_EQ(f.dm.ParseParameters(sql), 2);
  // Macros are replaced in place: "7, 8" becomes "7,8" and [DATE1] becomes a timestamp literal.
  // The :DOB and :PROCESSCODE placeholders stay in the text for binding.
  EXPECT_EQ(sql, "SELECT X FROM T WHERE (DOB=:DOB) AND (ID IN (7,8)) AND (D>'2024-03-05 10:20:30') AND (P=:PROCESSCODE)");
  // Names keep their order in the text. Each value comes from the slot of that name, and
  // PROCESSCODE has no slot, so it binds null.
  EXPECT_EQ(f.dm.ParamNames, (std::vector<std::string>{"DOB", "PROCESSCODE"}));
  EXPECT_EQ(f.dm.ParamValues[0], TVariant::FromDate(EncodeDate(1950, 1, 31)));
  EXPECT_TRUE(f.dm.ParamValues[1].IsNull());  // no slot of its own

  struct TCase {
    std::string_view sql, message;
  };
  // The three malformed texts are a parameter followed directly by another colon, a bracket opened
  // inside a macro, and a closing bracket with no macro open. Each has its exact message.
  const TCase errors[] = {
      {"SELECT A FROM T WHERE A=:DOB:DATE1", "Error in SQL syntax.  Already in param"},
      {"SELECT A FROM T WHERE A IN ([PERSONIDS[X]])", "Error in SQL syntax.  Already in macro"},
      {"SELECT A FROM T WHERE A=1]", "Error in SQL syntax.  Not in macro"},
  };
  for (const TCase& c : errors) {
    // A copy, because ParseParameters rewrites the text it is given.
    std::string text(c.sql);
    try {
      f.dm.ParseParameters(text);
      // Reached only if parsing accepted the malformed text.
      ADD_FAILURE() << c.sql;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(DataModuleParams, VariantLiteralsAsWrittenIntoText) {
  struct TCase {
    TVariant value;
    std::string_view literal;
  };
  // As these cases show, VariantLiteral drops single quotes rather than doubling them ("O'Brien%"
  // becomes 'OBrien%'). Blank strings, Null and the empty variant all give NULL, and numbers are
  // written bare. CRLF becomes a CHAR(13) concatenation, with the LF dropped.
  const TCase cases[] = {
      {TVariant("O'Brien%"), "'OBrien%'"},
      {TVariant("  "), "NULL"},
      {TVariant::Null(), "NULL"},
      {TVariant(), "NULL"},
      {TVariant(1.5), "1.5"},
      {TVariant(42), "42"},
      {TVariant("a\r\nb"), "'a' + CHAR(13) + 'b'"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TdmOrvex::VariantLiteral(c.value), c.literal);
  // AdoDataTypeOf picks the bound type from the variant's kind. A Null has no type and throws.
  EXPECT_EQ(TdmOrvex::AdoDataTypeOf(TVariant("x")), TFieldType::ftString);
  EXPECT_EQ(TdmOrvex::AdoDataTypeOf(TVariant(3)), TFieldType::ftInteger);
  EXPECT_EQ(TdmOrvex::AdoDataTypeOf(TVariant::FromDate(1)), TFieldType::ftDateTime);
  EXPECT_THROW(TdmOrvex::AdoDataTypeOf(TVariant::Null()), EDatabaseError);
}

// ---- connecting without a database -------------------------------------------------------

TEST(DataModuleConnect, DocumentEPRsNeedNoConnection) {
  // Brisel and Svea work without any database. Each round first makes a failed Tindra connect
  // leave a template statement set behind. The document EPR's connect must then clear Sql and
  // leave no active connection, yet still count as connected.
  for (EPRId epr : {eprBrisel, eprSvea}) {
    TDataModuleFixture f;
    f.AdoText[eprTindra] = "sqlite3://db=/nowhere/t.db";
    EXPECT_THROW(f.dm.Connect(eprTindra, "lege"), EDatabaseError);  // leaves a template set behind
    EXPECT_TRUE(f.dm.Connect(epr, "lege"));
    EXPECT_TRUE(f.dm.Connected());
    EXPECT_EQ(f.dm.Sql, nullptr);
    EXPECT_EQ(f.dm.EPR(), epr);
    EXPECT_EQ(f.dm.ActiveConnection(), nullptr);
  }
}

TEST(DataModuleConnect, ReleaseBeforeAnyConnectionDoesNothing) {
  TDataModuleFixture f;
  // Release with true before any connect must neither throw nor open anything.
  EXPECT_NO_THROW(f.dm.ConnectionRelease(true));
  EXPECT_FALSE(f.dm.Connected());
}

TEST(DataModuleConnect, UnsupportedTypeFailsAndLeavesTheModuleUsable) {
  TDataModuleFixture f;
  const std::string folder = testing::ScratchFolder("none");
  testing::CreateSqliteDatabase(folder + "t.db", kTindraScript);
  // Only Tindra gets a working ODBC text. It names the SQLite3 driver, which the target rewrites
  // to the sqlite3 backend.
  f.AdoText[eprTindra] = "odbc://DRIVER=SQLite3;Database=" + folder + "t.db";
  try {
    // DIPS maps to the connection type NONE. Connect throws, and Connected also throws while NONE
    // is the current type, rather than answering true or false.
    f.dm.Connect(eprDIPS, "lege");
    ADD_FAILURE() << "connected to DIPS";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "TdmOrvex.Connect: Unsupported ConnectionType: NONE");
  }
  try {
    (void)f.dm.Connected();
    ADD_FAILURE() << "DIPS counted as connected or not";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "TdmOrvex.Connected: Unsupported ConnectionType: NONE");
  }
  // After the DIPS failure, a Tindra connect must still work on the same module.
  EXPECT_TRUE(f.dm.Connect(eprTindra, "lege1"));
  EXPECT_TRUE(f.dm.Connected());

  // Closing such a set names the type and still frees it.
  EXPECT_THROW(f.dm.Connect(eprDIPS, "lege"), EDatabaseError);
  try {
    // ConnectionClose throws, naming the NONE type, but still frees the statement set and leaves
    // the module disconnected.
    f.dm.ConnectionClose();
    ADD_FAILURE() << "closed a DIPS set";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "TdmOrvex.ConnectionClose: Unsupported ConnectionType: NONE");
  }
  EXPECT_EQ(f.dm.Sql, nullptr);
  EXPECT_FALSE(f.dm.Connected());
}

TEST(DataModuleConnect, UnreadableProviderVersionRefusesAdoTypes) {
  TDataModuleFixture f;
  // AdoVersionOK holds with the default version. "0.00" makes every provider-backed EPR refuse
  // with the install message.
  EXPECT_TRUE(f.dm.AdoVersionOK());
  f.dm.AdoVersion = "0.00";
  f.AdoText[eprTindra] = "sqlite3://db=/nowhere/t.db";
  try {
    f.dm.Connect(eprTindra, "lege");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "You need to install the file MDAC_TYP.EXE.\r\nLook in Microsoft folder on distribution CD!");
  }
  // The refusal comes after the new EPR's template set is made, so Sql is set and the type reads
  // MSSQL_ADO.
  ASSERT_NE(f.dm.Sql, nullptr);  // the template set of the new EPR stays
  EXPECT_EQ(f.dm.ConnectionTypeName(), "MSSQL_ADO");

  // Every provider type is refused, before any connection text is looked at.
  for (EPRId epr : {eprWinMed, eprPROMED, eprCinSoft, eprCross}) {
    try {
      f.dm.Connect(epr, "lege");
      ADD_FAILURE() << EPRName(epr);
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("You need to install the file MDAC_TYP.EXE.")) << EPRName(epr);
    }
  }

  // The version is a number, not a text: "10.0" is newer than "2.5".
  const std::pair<std::string_view, bool> versions[] = {
      {"2.5", true}, {"2.8", true}, {"10.0", true}, {"4.0.3 (SOCI), unixODBC 03.52", true},
      {"2.49", false}, {"0.00", false}, {"", false}, {"x2.8", false}};
  for (const auto& [version, ok] : versions) {
    f.dm.AdoVersion = version;
    EXPECT_EQ(f.dm.AdoVersionOK(), ok) << version;
  }
}

TEST(DataModuleConnect, MissingConnectionTextIsNamed) {
  // With empty maps every finder returns an empty text, and the message names the EPR.
  for (EPRId epr : {eprTindra, eprSystemX, eprProfdocVision}) {
    TDataModuleFixture f;  // the finder knows no database for any EPR
    try {
      f.dm.Connect(epr, "lege");
      ADD_FAILURE() << EPRName(epr);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), "TdmOrvex.Connect: No connection text for " + std::string(EPRName(epr)));
    }
    EXPECT_FALSE(f.dm.Connected());
  }
}

TEST(DataModuleConnect, InfodocFilesAreFoundInTheEPRFolder) {
  TDataModuleFixture f;
  const std::string folder = testing::ScratchFolder("infodoc");
  const std::string fallback = testing::ScratchFolder("infodoc_default");
  f.Path[eprInfodoc] = folder;
  f.dm.InfodocDefaultDir = fallback;
  int parsers = 0;
  // Counts each Infodoc parser the module hands to the hook.
  f.dm.OnInfodocParser = [&](TInfodocParser&) { ++parsers; };
  {
    // A folder without Infodoc's files: the default folder is tried, and named.
    testing::TLogCapture log;
    try {
      f.dm.Connect(eprInfodoc, "lege");
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), "Infodoc database i katalogen \"" + fallback + "\"");
    }
    EXPECT_TRUE(log.Contains("TdmOrvex.Connect: Infodoc default fallback ^y"));
  }
  // The type stays INFODOC3 after the failure, and ConnectionClose still drops the journal reader.
  EXPECT_EQ(f.dm.ConnectionTypeName(), "INFODOC3");
  EXPECT_FALSE(f.dm.Connected());
  f.dm.ConnectionClose();
  EXPECT_EQ(f.dm.InfodocJournal, nullptr);

  // A 256-byte zero-filled 01AINFO.IS in the EPR folder is enough for the connect to succeed. The
  // readers then point at that folder, and the hook count has reached two over the two connect
  // attempts.
  WriteFile(folder + "01AINFO.IS", std::string(256, '\0'));
  EXPECT_TRUE(f.dm.Connect(eprInfodoc, "lege"));
  EXPECT_TRUE(f.dm.Connected());
  ASSERT_NE(f.dm.InfodocPersonalia, nullptr);
  EXPECT_EQ(f.dm.InfodocPersonalia->Directory(), folder);
  ASSERT_NE(f.dm.InfodocParser, nullptr);
  EXPECT_EQ(parsers, 2);
  // No SQL set exists for a file-based Infodoc, so instances come back null.
  EXPECT_EQ(f.dm.DatasetByType(TQueryInstance::PatById), nullptr);  // read from the files instead
  f.dm.ConnectionClose();
  EXPECT_EQ(f.dm.InfodocJournal, nullptr);
  EXPECT_EQ(f.dm.InfodocParser, nullptr);

  // With Infodoc Plenario installed the same EPR goes through SQL Server; the
  // old journal stays in the files, so their readers are made all the same.
  TDataModuleFixture g;
  // AdoSupport 2 sends Infodoc through SQL Server. The database path is unusable, so Connect
  // throws, but the file readers already exist and point at the EPR folder.
  g.AdoSupport[eprInfodoc] = 2;
  g.AdoText[eprInfodoc] = "sqlite3://db=/nowhere/p.db";
  g.Path[eprInfodoc] = folder;
  EXPECT_THROW(g.dm.Connect(eprInfodoc, "lege"), EDatabaseError);
  EXPECT_EQ(g.dm.ConnectionTypeName(), "MSSQL_ADO");
  ASSERT_NE(g.dm.InfodocJournal, nullptr);
  EXPECT_EQ(g.dm.InfodocJournal->Directory(), folder);
  ASSERT_NE(g.dm.InfodocPersonalia, nullptr);
  EXPECT_EQ(g.dm.InfodocPersonalia->Directory(), folder);
  EXPECT_NE(g.dm.InfodocParser, nullptr);
}

// ---- the Tindra schema on SQLite and on PostgreSQL ---------------------------------------

enum class TEngine { SQLite, PostgreSQL };

// Gives the parameterised cases readable suffixes instead of indices.
std::string EngineName(const ::testing::TestParamInfo<TEngine>& info) {
  return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
}

class TindraOnEngine : public ::testing::TestWithParam<TEngine> {
 protected:
  // SQLite gets a fresh scratch file and an ODBC text with the SQLite3 driver. PostgreSQL needs a
  // server from the environment, and the ASSERT in SetUp stops the case when none is set. A
  // database and user are created with the hostile password.
  void SetUp() override {
    if (GetParam() == TEngine::SQLite) {
      const std::string folder = testing::ScratchFolder("tindra");
      File = folder + "Tindra.db";
      testing::CreateSqliteDatabase(File, kTindraScript);
      f.AdoText[eprTindra] = "odbc://DRIVER=SQLite3;Database=" + File;
    } else {
      const auto server = testing::PgServer();
      ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
      Server = *server;
      Database = testing::CreatePgDatabase(Server, "tindra", "orvex_tindra", kPassword, kTindraScript);
      f.AdoText[eprTindra] = testing::PgConnectionText(Server, Database, "orvex_tindra", kPassword);
    }
  }

  // A password made of what breaks naive connection texts and SQL.
  static constexpr const char* kPassword = "Pw;d'9}x=\"q";
  TDataModuleFixture f;
  std::string File, Database;
  testing::TPgServer Server;
};

TEST_P(TindraOnEngine, ConnectsReadsUsersAndWalksRows) {
  // Users are loaded at connect. "$SYSTEM" and the empty name are skipped, and the login "lege1"
  // yields the sign "LEGE1", the user table's spelling.
  EXPECT_TRUE(f.dm.Connect(eprTindra, "lege1"));
  EXPECT_TRUE(f.dm.Connected());
  EXPECT_EQ(f.dm.ConnectionTypeName(), "MSSQL_ADO");
  EXPECT_EQ(f.dm.UserFasts.Text(), "LEGE1\r\nlege2\r\n");  // "$SYSTEM" and the empty name are skipped
  EXPECT_EQ(f.dm.MacroGet("DOCSIGN"), "LEGE1");
  EXPECT_EQ(f.dm.MacroGet("DOCFAST"), "LEGE1");

  // PERSONIDS takes two keys out of order, and the log must show them as given.
  f.dm.MacroSet("PERSONIDS", "2,1");
  TDataset* ds = f.dm.DatasetByType(TQueryInstance::PatById);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->FieldCount(), 7);
  // PostgreSQL gives the names in lower case; names are looked up either way.
  EXPECT_EQ(ds->FieldIndex("PersonId"), 0);
  EXPECT_EQ(ds->FieldIndex("persno"), 2);
  EXPECT_EQ(ds->FieldIndex("Missing"), -1);
  EXPECT_THROW(ds->FieldByName("Missing"), EDatabaseError);
  EXPECT_EQ(ds->DataType(1), TFieldType::ftDateTime);
  // Rows are collected by PersonId, because row order is not fixed by the instance.
  std::map<std::int64_t, std::vector<std::string>> rows;
  for (; !ds->Eof(); ds->Next()) {
    const std::int64_t id = ds->AsInteger(ds->FieldByName("PERSONID"));
    // DateToStr writes day.month.year, as the expected "31.01.1950" shows. The null PersNo of
    // patient 2 is checked with IsNull first.
    rows[id] = {DateToStr(ds->AsDateTime(1)), ds->IsNull(2) ? "NULL" : ds->AsString(2), ds->AsString(4),
                ds->AsString(5), IntToStr(ds->AsInteger(3))};
  }
  ds->Close();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"31.01.1950", "12345", "Ola", "Nordmann", "1"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"15.03.1972", "NULL", "Åse", "Ødegård", "2"}));
  EXPECT_NE(QueryLogText(f.dm).find("PersonId IN (2,1)"), std::string::npos);

  // COUNT(*) is text on SQLite and a big integer on PostgreSQL; both read as a number.
  ds = f.dm.DatasetByType(TQueryInstance::PatCount);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->AsInteger(0), 3);
  EXPECT_EQ(ds->AsString(0), "3");
  ds->Close();

  // Diagnoses are selected by a code list, and the third column (DxCode) holds the matched codes.
  f.dm.MacroSet("DXCODES", "T90,T89");
  EXPECT_EQ(f.Column(TQueryInstance::DxByCodes, 2), (std::vector<std::string>{"T90", "T89"}));
}

TEST_P(TindraOnEngine, DatesAreBoundAsDates) {
  f.dm.Connect(eprTindra, "lege1");
  // Binding 1972-03-15 as a date finds only patient 2.
  f.dm.ParamSet(psDOB, TVariant::FromDate(EncodeDate(1972, 3, 15)));
  EXPECT_EQ(f.Column(TQueryInstance::PatByDOB, 0), std::vector<std::string>{"2"});
  f.dm.ParamSet(psDate1, TVariant::FromDate(EncodeDate(2020, 1, 1)));
  // The connect set DATE0 to 2009-06-15, fifteen years before the pinned clock, so DxDate >
  // 2020-01-01 AND DxDate < 2009-06-15 can match nothing.
  EXPECT_EQ(f.ColumnOf("SELECT DxCode FROM ViewOrvexDx WHERE DxDate>:DATE1 AND DxDate<:DATE0 ORDER BY DxDate", 0),
            std::vector<std::string>{});
  f.dm.ParamSet(psDate0, TVariant::FromDate(EncodeDate(2024, 1, 1)));
  // With DATE0 at 2024-01-01, only the 2020 and 2021 diagnoses fall between the dates. T89 from
  // 2019 is before DATE1.
  EXPECT_EQ(f.ColumnOf("SELECT DxCode FROM ViewOrvexDx WHERE DxDate>:DATE1 AND DxDate<:DATE0 ORDER BY DxDate", 0),
            (std::vector<std::string>{"T90", "K86"}));
}

// A value that looks like SQL finds the row that holds exactly that value,
// and nothing else happens.
TEST_P(TindraOnEngine, HostileValuesOnlyChangeWhatIsSearched) {
  f.dm.Connect(eprTindra, "lege1");
  const std::string byNumber = "SELECT PersonId FROM ViewOrvexPatient WHERE PersNo=:PERSONNUMBER";
  struct TParamCase {
    std::string value;
    std::vector<std::string> ids;
  };
  // The person number is bound, not spliced. "x' OR '1'='1" matches patient 3, whose PersNo is
  // literally that text, and the two injection shapes built on 12345 match nothing.
  for (const TParamCase& c : {TParamCase{"x' OR '1'='1", {"3"}}, TParamCase{"12345' OR 'a'='a", {}},
                              TParamCase{"12345; DELETE FROM ViewOrvexUser", {}}, TParamCase{"12345", {"1"}}}) {
    SCOPED_TRACE(c.value);
    f.dm.ParamSet(psPersonNumber, TVariant(c.value));
    EXPECT_EQ(f.ColumnOf(byNumber, 0), c.ids);
  }

  struct TMacroCase {
    std::string_view macro, value;
    TQueryInstance instance;
    std::vector<std::string> ids;
  };
  // Patient 3's Investor and LstName hold the hostile texts. DOCSIGN equal to the Investor value
  // finds patient 3, and "%; DROP TABLE%" finds it as a LIKE pattern. The other three values match
  // nothing.
  const TMacroCase macros[] = {
      {"DOCSIGN", "O'Neil; DELETE FROM ViewOrvexUser", TQueryInstance::PatByDoc, {"3"}},
      {"DOCSIGN", "LEGE1' OR '1'='1", TQueryInstance::PatByDoc, {}},
      {"LASTNAME", "%; DROP TABLE%", TQueryInstance::PatByName, {"3"}},
      {"LASTNAME", "x' OR 1=1 --", TQueryInstance::PatByName, {}},
      {"DXCODES", "T90') OR ('1'='1", TQueryInstance::DxByCodes, {}},
  };
  for (const TMacroCase& c : macros) {
    SCOPED_TRACE(c.value);
    f.dm.MacroSet(c.macro, c.value);
    EXPECT_EQ(f.Column(c.instance, 0), c.ids);
  }

  // A list of keys that is not a list of keys never reaches the database.
  f.dm.MacroSet("PERSONIDS", "1) OR (1=1");
  const int logged = f.dm.QueryLog.Count();
  EXPECT_THROW(f.dm.DatasetByType(TQueryInstance::PatById), EDatabaseError);
  EXPECT_EQ(f.dm.QueryLog.Count(), logged + 1);  // the refusal only

  f.dm.MacroSet("PERSONIDS", "1,2,3");
  EXPECT_EQ(f.Column(TQueryInstance::PatById, 0).size(), 3u);
  // Four users remain, so none of the DELETE texts above ran.
  EXPECT_EQ(f.ColumnOf("SELECT COUNT(*) FROM ViewOrvexUser", 0), std::vector<std::string>{"4"});
}

TEST_P(TindraOnEngine, PatternParameterIsWrittenIntoTheText) {
  f.dm.Connect(eprTindra, "lege1");
  // Compared with LIKE, the parameter is written into the text as a literal ('Nord%' in the log),
  // while :DOB stays a bound placeholder.
  f.dm.ParamSet(psPersonNumber, TVariant("Nord%"));
  f.dm.ParamSet(psDOB, TVariant::FromDate(EncodeDate(1950, 1, 31)));
  EXPECT_EQ(f.ColumnOf("SELECT PersonId FROM ViewOrvexPatient WHERE LstName LIKE :PERSONNUMBER AND DOB=:DOB", 0),
            std::vector<std::string>{"1"});
  EXPECT_NE(QueryLogText(f.dm).find("LstName LIKE 'Nord%' AND DOB=:DOB"), std::string::npos);
  // VariantLiteral drops the quote, so the pattern becomes 'OBr%', which does not match O'Brien,
  // and the literal stays closed.
  f.dm.ParamSet(psPersonNumber, TVariant("O'Br%"));  // the quote cannot end the literal
  EXPECT_EQ(f.ColumnOf("SELECT PersonId FROM ViewOrvexPatient WHERE LstName LIKE :PERSONNUMBER", 0),
            std::vector<std::string>{});
}

TEST_P(TindraOnEngine, WritesAreRefused) {
  f.dm.Connect(eprTindra, "lege1");
  // DatasetBySQL refuses writing statements. ExecuteDirect on the connection itself also fails for
  // DROP, and the row counts show both tables unchanged.
  for (std::string sql : {std::string("DELETE FROM ViewOrvexUser"),
                          std::string("INSERT INTO ViewOrvexUser VALUES (9,'X')"),
                          std::string("UPDATE ViewOrvexPatient SET LstName='X'")}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(f.dm.DatasetBySQL(sql), EDatabaseError);
  }
  EXPECT_THROW(f.dm.ActiveConnection()->ExecuteDirect("DROP TABLE ViewOrvexDx"), EDatabaseError);
  EXPECT_EQ(f.ColumnOf("SELECT COUNT(*) FROM ViewOrvexUser", 0), std::vector<std::string>{"4"});
  EXPECT_EQ(f.ColumnOf("SELECT COUNT(*) FROM ViewOrvexDx", 0), std::vector<std::string>{"3"});
}

TEST_P(TindraOnEngine, MissingTableIsLoggedAndRaised) {
  f.dm.Connect(eprTindra, "lege1");
  testing::TLogCapture log;
  std::string sql = "SELECT X FROM NoSuchTable WHERE Y=:DOB";
  try {
    // Fails on the missing table. The message names the table, and the same text becomes the last
    // query-log entry.
    f.dm.DatasetBySQL(sql);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(ContainsText(e.what(), "nosuchtable")) << e.what();
    EXPECT_EQ(f.dm.QueryLog[f.dm.QueryLog.Count() - 1], e.what());
  }
  // The statement is logged as written, placeholder included, with the ^r tag.
  EXPECT_TRUE(log.Contains("SELECT X FROM NoSuchTable WHERE Y=:DOB ^r"));
  // The module goes on with the next statement.
  EXPECT_EQ(f.Column(TQueryInstance::PatCount, 0), std::vector<std::string>{"3"});
}

TEST_P(TindraOnEngine, ReleasedConnectionReopens) {
  f.dm.Connect(eprTindra, "lege1");
  // Release(false) closes the connection and Release(true) reopens it. A statement on a released
  // connection reopens it too, and ConnectionClose also frees the statement set.
  f.dm.ConnectionRelease(false);
  EXPECT_FALSE(f.dm.Connected());
  f.dm.ConnectionRelease(true);
  EXPECT_TRUE(f.dm.Connected());
  EXPECT_EQ(f.Column(TQueryInstance::PatCount, 0), std::vector<std::string>{"3"});
  // A statement on a released connection opens it again.
  f.dm.ConnectionRelease(false);
  EXPECT_EQ(f.Column(TQueryInstance::PatCount, 0), std::vector<std::string>{"3"});
  EXPECT_TRUE(f.dm.Connected());
  f.dm.ConnectionClose();
  EXPECT_EQ(f.dm.Sql, nullptr);
  EXPECT_FALSE(f.dm.Connected());
}

TEST_P(TindraOnEngine, ForgottenDataSetIsClosedByTheNext) {
  f.dm.Connect(eprTindra, "lege1");
  testing::TLogCapture log;
  // Left open deliberately. The next open of the same instance closes it and logs the warning.
  ASSERT_NE(f.dm.DatasetByType(TQueryInstance::PatCount), nullptr);
  EXPECT_EQ(f.Column(TQueryInstance::PatCount, 0), std::vector<std::string>{"3"});
  EXPECT_TRUE(log.Contains("was open (somebody forgot to close) ^r"));
}

TEST_P(TindraOnEngine, NotSupportedQueriesNeverReachTheDatabase) {
  f.dm.Connect(eprTindra, "lege1");
  const int logged = f.dm.QueryLog.Count();
  // Instances without a Tindra statement return null and add nothing to the query log.
  EXPECT_EQ(f.dm.DatasetByType(TQueryInstance::ProcessByCode), nullptr);
  EXPECT_EQ(f.dm.DatasetByType(TQueryInstance::DxByRowId), nullptr);
  EXPECT_EQ(f.dm.QueryLog.Count(), logged);
}

// Every TindraOnEngine case runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, TindraOnEngine, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

// ---- failures of a real server, and no password in the log --------------------------------

// The log of a failed or successful connect never holds the password.
void ExpectNoPassword(const testing::TLogCapture& log, const std::string& message, const std::string& password) {
  // Both the captured log and the error message are searched for the password.
  EXPECT_EQ(log.Text().find(password), std::string::npos) << log.Text();
  EXPECT_EQ(message.find(password), std::string::npos) << message;
}

// Returns the connect error text. If Connect succeeds instead, it records a failure and returns an
// empty text.
std::string ConnectError(TdmOrvex& dm, EPRId epr) {
  try {
    dm.Connect(epr, "lege1");
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "connected";
  return {};
}

TEST(PostgreSQLFailures, LoginServerDownAndSilenceAreReported) {
  const auto server = testing::PgServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
  const std::string password = "Secret;4711'pw";
  const std::string db = testing::CreatePgDatabase(*server, "fail", "orvex_fail", password, kTindraScript);

  {
    SCOPED_TRACE("success");
    TDataModuleFixture f;
    f.AdoText[eprTindra] = testing::PgConnectionText(*server, db, "orvex_fail", password);
    testing::TLogCapture log;
    EXPECT_TRUE(f.dm.Connect(eprTindra, "lege1"));
    // The successful connect logs its target with the password masked as ***.
    EXPECT_TRUE(log.Contains("PWD=***"));
    ExpectNoPassword(log, "", password);
  }
  {
    SCOPED_TRACE("wrong password");
    TDataModuleFixture f;
    // The wrong password contains the real one, so the check below also shows that the whole wrong
    // password is masked, not just a known value.
    f.AdoText[eprTindra] = testing::PgConnectionText(*server, db, "orvex_fail", "Wrong;" + password);
    testing::TLogCapture log;
    const std::string message = ConnectError(f.dm, eprTindra);
    EXPECT_TRUE(ContainsText(message, "password authentication failed")) << message;
    ExpectNoPassword(log, message, password);
    EXPECT_FALSE(f.dm.Connected());
  }
  {
    SCOPED_TRACE("server down");
    TDataModuleFixture f;
    testing::TPgServer down = *server;
    // Nothing listens on this port, so the connect is refused at once.
    down.Port = std::to_string(testing::ClosedPort());
    f.AdoText[eprTindra] = testing::PgConnectionText(down, db, "orvex_fail", password);
    testing::TLogCapture log;
    const std::string message = ConnectError(f.dm, eprTindra);
    EXPECT_TRUE(ContainsText(message, "refused")) << message;
    ExpectNoPassword(log, message, password);
  }
  {
    SCOPED_TRACE("no answer");
    TDataModuleFixture f;
    testing::TSilentListener silent;
    testing::TPgServer mute = *server;
    mute.Port = std::to_string(silent.Port());
    // The listener accepts but never answers. With a one-second timeout the connect must end with
    // a time-out message instead of hanging.
    f.dm.ConnectTimeoutSeconds = 1;
    f.AdoText[eprTindra] = testing::PgConnectionText(mute, db, "orvex_fail", password);
    const std::string message = ConnectError(f.dm, eprTindra);
    EXPECT_TRUE(ContainsText(message, "time-out") || ContainsText(message, "timeout")) << message;
  }
}

// ---- SystemX on Firebird ---------------------------------------------------------------------

TEST(FirebirdEmbedded, SystemXUsersRowsBlobsAndReadOnly) {
  const std::string folder = testing::ScratchFolder("systemx");
  const std::string file = folder + "SYSTEMX.FDB";
  testing::CreateFirebirdDatabase(file, kSystemXScript);
  TDataModuleFixture f;
  // Firebird uses the plain text, here a file path, with the user name and password from the
  // finder.
  f.PlainText[eprSystemX] = file;
  f.UserName[eprSystemX] = "SYSDBA";
  f.Password[eprSystemX] = "embedded checks none";

  // The login "abe" is matched to the sign "ABE". SystemX's map reads the sign from KORTNAVN and
  // the doctor code from INIT, both ways round.
  ASSERT_TRUE(f.dm.Connect(eprSystemX, "abe"));
  EXPECT_EQ(f.dm.ConnectionTypeName(), "INTERBASE");
  // SystemX: the signature is the third column, the doctor code the second.
  EXPECT_EQ(f.dm.UserSignToFast.Values("ABE"), "AB");
  EXPECT_EQ(f.dm.UserFastToSign.Values("CD"), "CDO");
  EXPECT_EQ(f.dm.MacroGet("DOCSIGN"), "ABE");
  EXPECT_EQ(f.dm.MacroGet("DOCFAST"), "AB");

  f.dm.MacroSet("PERSONIDS", "10");
  TDataset* ds = f.dm.DatasetByType(TQueryInstance::PatById);
  ASSERT_NE(ds, nullptr);
  ASSERT_FALSE(ds->Eof());
  EXPECT_EQ(ds->AsDateTime(1), EncodeDate(1950, 1, 31));
  // The row carries an INIT column, read through a lower-case name: AB, the user with USERID 1,
  // which is the patient's DOC_ID.
  EXPECT_EQ(ds->AsString(ds->FieldByName("init")), "AB");
  ds->Close();

  ds = f.dm.DatasetByType(TQueryInstance::NoteByPat1);
  ASSERT_NE(ds, nullptr);
  ASSERT_FALSE(ds->Eof());
  // The text BLOB reads as a string, with its non-ASCII letter intact. A NULL BLOB reads as null,
  // and there is exactly one note.
  EXPECT_EQ(ds->DataType(2), TFieldType::ftBlob);
  EXPECT_EQ(ds->AsString(2), "Røyker 10 sig/dag");
  EXPECT_TRUE(ds->IsNull(4));
  EXPECT_EQ(ds->AsString(5), "BT 140/90");
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  ds->Close();

  // A placeholder the parser does not know would take a value meant for another.
  std::string odd = "SELECT INIT FROM BRUKERE WHERE INIT=? OR KORTNAVN=:PERSONNUMBER";
  try {
    f.dm.DatasetBySQL(odd);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    // The driver counts the '?' and the named parameter, while the parser found only one. Binding
    // by position would shift values, so the module refuses on the mismatch.
    EXPECT_STREQ(e.what(), "Parameter count mismatch: Query had 2, parsing found 1");
  }

  std::string insert = "INSERT INTO BRUKERE (USERID, INIT) VALUES (3, 'EF')";
  EXPECT_THROW(f.dm.DatasetBySQL(insert), EDatabaseError);
  EXPECT_EQ(f.ColumnOf("SELECT COUNT(*) FROM BRUKERE", 0), std::vector<std::string>{"2"});

  // After Release(false), a free SQL statement here raises instead of reopening the connection.
  // Release(true) restores it.
  f.dm.ConnectionRelease(false);
  EXPECT_FALSE(f.dm.Connected());
  std::string count = "SELECT COUNT(*) FROM BRUKERE";
  EXPECT_THROW(f.dm.DatasetBySQL(count), EDatabaseError);
  f.dm.ConnectionRelease(true);
  EXPECT_EQ(f.ColumnOf("SELECT COUNT(*) FROM BRUKERE", 0), std::vector<std::string>{"2"});
}

// Firebird's own column types as the data sets read them, and every kind of
// parameter value bound to a placeholder of another type.
TEST(FirebirdEmbedded, ColumnTypesAndParameterKinds) {
  const std::string file = testing::ScratchFolder("fbtypes") + "TYPES.FDB";
  testing::CreateFirebirdDatabase(file, R"SQL(
CREATE TABLE V (C_ID SMALLINT, C_BIG BIGINT, C_PRICE NUMERIC(9,2), C_RATE NUMERIC(18,4), C_DBL DOUBLE PRECISION,
  C_FLT FLOAT, C_STAMP TIMESTAMP, C_DAY DATE, C_FLAG BOOLEAN, C_CODE CHAR(3), C_NAME VARCHAR(20));
INSERT INTO V VALUES (1, 9000000000, -12.34, 0.0005, 2.5, 0.5, '2024-02-29 13:45:10', '1900-03-01', TRUE, 'K', 'Bø');
INSERT INTO V VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)SQL");
  // A bare Firebird connection without the data module, to check type mapping and binding
  // directly.
  TDbConnection connection("Firebird");
  connection.SetTarget(FirebirdTarget(file, "SYSDBA", "embedded checks none"));
  connection.Open();
  TDataset& ds = connection.Query();

  // Each parameter is bound to a column of another kind: text "1" to a SMALLINT, a date to DATE, a
  // double, and a null in an IS NULL test.
  ds.Open("SELECT * FROM V WHERE C_ID = :p1 AND C_NAME = :p2 AND C_DAY = :p3 AND C_DBL > :p4 AND :p5 IS NULL",
          {TVariant("1"), TVariant("Bø"), TVariant::FromDate(EncodeDate(1900, 3, 1)), TVariant(2.25), TVariant::Null()},
          0);
  ASSERT_FALSE(ds.Eof());
  struct TColumnRow {
    const char* Name;
    TFieldType Type;
    TVariant Value;
  };
  // The expected mapping: SMALLINT and BOOLEAN give ftInteger (TRUE reads 1), BIGINT gives
  // ftLargeint, and NUMERIC, FLOAT and DOUBLE give ftFloat. TIMESTAMP and DATE give ftDateTime.
  // The values sit on calendar edges: 29 February 2024, and 1 March 1900, the day after 28
  // February in a year with no 29th.
  const TColumnRow rows[] = {
      {"C_ID", TFieldType::ftInteger, TVariant(1)},
      {"C_BIG", TFieldType::ftLargeint, TVariant(std::int64_t{9000000000})},
      {"C_PRICE", TFieldType::ftFloat, TVariant(-12.34)},
      {"C_RATE", TFieldType::ftFloat, TVariant(0.0005)},
      {"C_DBL", TFieldType::ftFloat, TVariant(2.5)},
      {"C_FLT", TFieldType::ftFloat, TVariant(0.5)},
      {"C_STAMP", TFieldType::ftDateTime, TVariant::FromDate(EncodeDateTime(2024, 2, 29, 13, 45, 10))},
      {"C_DAY", TFieldType::ftDateTime, TVariant::FromDate(EncodeDate(1900, 3, 1))},
      {"C_FLAG", TFieldType::ftInteger, TVariant(1)},
      {"C_NAME", TFieldType::ftString, TVariant("Bø")},
  };
  for (const TColumnRow& r : rows) {
    SCOPED_TRACE(r.Name);
    const int i = ds.FieldByName(r.Name);
    EXPECT_EQ(ds.DataType(i), r.Type);
    EXPECT_FALSE(ds.IsNull(i));
    EXPECT_EQ(ds.Value(i), r.Value);
  }
  // CHAR comes padded, as the client library delivers it.
  EXPECT_EQ(Trim(ds.AsString(ds.FieldByName("C_CODE"))), "K");
  ds.Next();
  EXPECT_TRUE(ds.Eof());

  // Integers and dates bound to a text column, and nulls read back.
  ds.Open("SELECT C_ID, C_BIG, C_PRICE, C_STAMP, C_NAME FROM V WHERE C_ID = :p1 AND CAST(:p2 AS TIMESTAMP) > '2000-01-01'",
          {TVariant(2), TVariant::FromDate(EncodeDateTime(2024, 1, 1, 8, 0, 0))}, 0);
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.AsInteger(0), 2);
  for (int i = 1; i < ds.FieldCount(); ++i) EXPECT_TRUE(ds.IsNull(i)) << ds.FieldName(i);
  EXPECT_EQ(ds.AsString(4), "");
}

TEST(FirebirdServer, LoginServerDownSilenceAndFreshRows) {
  const auto server = testing::FbServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_FB_* not set: run the tests under scripts/with-services";
  const std::string file = testing::CreateFirebirdServerDatabase(*server, "systemx", kSystemXScript);
  // Each fixture lives on the heap, because its finder lambdas capture this. Moving it would leave
  // them pointing at the old object.
  auto fixture = [&](const std::string& service, const std::string& password) {
    auto f = std::make_unique<TDataModuleFixture>();
    f->PlainText[eprSystemX] = service;
    f->UserName[eprSystemX] = server->User;
    f->Password[eprSystemX] = password;
    return f;
  };
  {
    SCOPED_TRACE("wrong password");
    auto f = fixture(server->Service(file), "Wrong" + server->Password);
    testing::TLogCapture log;
    const std::string message = ConnectError(f->dm, eprSystemX);
    EXPECT_TRUE(ContainsText(message, "user name and password are not defined")) << message;
    ExpectNoPassword(log, message, server->Password);
  }
  {
    SCOPED_TRACE("server down");
    // host/port:file is the Firebird service form. A closed port gives a network request error.
    auto f = fixture(server->Host + "/" + std::to_string(testing::ClosedPort()) + ":" + file, server->Password);
    const std::string message = ConnectError(f->dm, eprSystemX);
    EXPECT_TRUE(ContainsText(message, "network request")) << message;
  }
  {
    SCOPED_TRACE("no answer");
    testing::TSilentListener silent;
    auto f = fixture(server->Host + "/" + std::to_string(silent.Port()) + ":" + file, server->Password);
    f->dm.ConnectTimeoutSeconds = 1;
    const std::string message = ConnectError(f->dm, eprSystemX);
    EXPECT_TRUE(ContainsText(message, "time-out")) << message;
  }
  {
    SCOPED_TRACE("success");
    auto f = fixture(server->Service(file), server->Password);
    testing::TLogCapture log;
    // The reverse map turns the sign CDO into the doctor code CD. A row committed by another
    // connection is then counted without reconnecting.
    ASSERT_TRUE(f->dm.Connect(eprSystemX, "cdo"));
    ExpectNoPassword(log, "", server->Password);
    EXPECT_EQ(f->dm.MacroGet("DOCFAST"), "CD");
    EXPECT_EQ(f->ColumnOf("SELECT COUNT(*) FROM BRUKERE", 0), std::vector<std::string>{"2"});
    // Rows committed elsewhere are seen without reconnecting.
    testing::RunFirebirdServerScript(*server, file, "INSERT INTO BRUKERE (USERID, INIT) VALUES (3, 'EF');");
    EXPECT_EQ(f->ColumnOf("SELECT COUNT(*) FROM BRUKERE", 0), std::vector<std::string>{"3"});
  }
}

// ---- more EPRs: switching, two databases, an Oracle data source ----------------------------

TEST(DataModuleConnect, SameEPRKeepsLabMapAndNewEPRIsAnnounced) {
  const std::string folder = testing::ScratchFolder("switch");
  testing::CreateSqliteDatabase(folder + "Tindra.db", kTindraScript);
  testing::CreateSqliteDatabase(folder + "IMx.db", "CREATE TABLE P1PERSON (P1PID1 INTEGER);");
  TDataModuleFixture f;
  f.AdoText[eprTindra] = "odbc://DRIVER=SQLite3;Database=" + folder + "Tindra.db";
  f.AdoText[eprIMxLege] = "sqlite3://db=" + folder + "IMx.db";
  int announced = 0;
  // The hook runs once per EPR change, with the module connected when it is called.
  f.dm.OnNewEPR = [&](TdmOrvex& sender) {
    EXPECT_EQ(&sender, &f.dm);
    EXPECT_TRUE(sender.Connected());
    ++announced;
  };
  f.dm.Connect(eprTindra, "lege1");
  EXPECT_EQ(announced, 1);
  f.dm.LabMapLoaded = true;
  f.dm.AbortRequested = true;
  testing::TLogCapture log;
  // Reconnecting to the same EPR closes first (logged). It does not announce, keeps LabMapLoaded,
  // clears AbortRequested, takes the new user's sign and resets DATE0.
  f.dm.Connect(eprTindra, "lege2");
  EXPECT_TRUE(log.Contains("TdmOrvex.ConnectionClose: Called"));
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(f.dm.LabMapLoaded);
  EXPECT_FALSE(f.dm.AbortRequested);
  EXPECT_EQ(f.dm.MacroGet("DOCSIGN"), "lege2");
  EXPECT_EQ(f.dm.Params[psDate0], TVariant::FromDate(EncodeDate(2009, 6, 15)));

  // A new EPR is announced and drops the lab map. IMx runs on the ODBC_ADO type.
  f.dm.Connect(eprIMxLege, "lege2");
  EXPECT_EQ(announced, 2);
  EXPECT_FALSE(f.dm.LabMapLoaded);
  EXPECT_EQ(f.dm.ConnectionTypeName(), "ODBC_ADO");
  EXPECT_EQ(f.dm.EPRName(), "IMxLege");
}

// A connect that fails leaves the EPR taken over; the first success must
// still be announced, or the EPR's settings and lab map are never read.
TEST(DataModuleConnect, FirstSuccessAfterAFailureIsAnnounced) {
  const std::string folder = testing::ScratchFolder("retry");
  testing::CreateSqliteDatabase(folder + "Tindra.db", kTindraScript);
  const std::string good = "sqlite3://db=" + folder + "Tindra.db";
  const std::string missing = "sqlite3://db=" + folder + "missing.db";
  TDataModuleFixture f;
  int announced = 0;
  f.dm.OnNewEPR = [&](TdmOrvex&) { ++announced; };
  f.AdoText[eprTindra] = missing;
  // The failed connect takes over Tindra without announcing it.
  EXPECT_THROW(f.dm.Connect(eprTindra, "lege1"), EDatabaseError);
  EXPECT_EQ(announced, 0);
  f.AdoText[eprTindra] = good;
  // The first success is announced. A later failure followed by a success on the same EPR is not.
  EXPECT_TRUE(f.dm.Connect(eprTindra, "lege1"));
  EXPECT_EQ(announced, 1);
  // Once announced, losing the server for a while announces nothing new.
  f.AdoText[eprTindra] = missing;
  EXPECT_THROW(f.dm.Connect(eprTindra, "lege1"), EDatabaseError);
  f.AdoText[eprTindra] = good;
  EXPECT_TRUE(f.dm.Connect(eprTindra, "lege1"));
  EXPECT_EQ(announced, 1);
}

TEST(DataModuleConnect, DateLiteralsFollowTheNewEPRsStyle) {
  const std::string folder = testing::ScratchFolder("style");
  testing::CreateSqliteDatabase(folder + "Tindra.db", kTindraScript);
  TDataModuleFixture f;
  f.AdoText[eprTindra] = "odbc://DRIVER=SQLite3;Database=" + folder + "Tindra.db";
  // Style 8 writes #mm/dd/yyyy# with a trailing space. The connect switches to the Tindra style,
  // the quoted ISO literal, and DATE0 follows it.
  f.dm.DateStyle = 8;
  f.dm.ParamSet(psDate1, TVariant::FromDate(EncodeDate(2024, 3, 5)));
  EXPECT_EQ(f.dm.MacroGet("DATE1"), "#03/05/2024# ");
  f.dm.Connect(eprTindra, "lege1");
  EXPECT_EQ(f.dm.MacroGet("DATE1"), "'2024-03-05'");
  EXPECT_EQ(f.dm.MacroGet("DATE0"), "'2009-06-15'");
}

// Cross keeps patients, diagnoses and notes in a second database named by a
// data-link file beside the program.
TEST(DataModuleConnect, CrossReadsFromTwoDatabases) {
  const std::string folder = testing::ScratchFolder("cross");
  testing::CreateSqliteDatabase(folder + "klinik.db", R"SQL(
    CREATE TABLE PERSON (PID INTEGER, BIRTHDATE DATE, PERSONNO TEXT, SEX INTEGER, NAME TEXT, NAMEVER TEXT,
      DISTRICT TEXT, STATUS TEXT);
    INSERT INTO PERSON VALUES (5, '1960-02-29', '29026012345', 1, 'Per Hansen', 'HANSEN', 'D1', '1');)SQL");
  testing::CreateSqliteDatabase(folder + "cross.db", R"SQL(
    CREATE TABLE LABTESTS (TESTID INTEGER, ORDERDEPTID INTEGER, TESTNAME TEXT);
    CREATE TABLE LABTESTVALUE (PID INTEGER, CDATE DATE, TESTID INTEGER, ADDRESSID INTEGER, VALUENUM REAL);
    INSERT INTO LABTESTS VALUES (1, 7, 'HbA1c');
    INSERT INTO LABTESTVALUE VALUES (5, '2024-01-10', 1, 7, 6.5);)SQL");
  // The patient database is named by a UTF-16 data-link file beside the program. Cross's own file
  // is plain text with LF endings, and both forms are read.
  WriteDataLinkFile(folder + "KLINIK.UDL", "odbc://Driver=SQLite3;Database=" + folder + "klinik.db");
  WriteFile(folder + "Cross.UDL", "[oledb]\n; comment\nsqlite3://db=" + folder + "cross.db\n");
  const std::string savedProgram = ProgramPath();
  // Points the program path into the scratch folder, so files "beside the program" are looked for
  // there. It is restored at the end.
  SetProgramPath(folder + "orvex");

  TDataModuleFixture f;
  // "FILE NAME=" makes the connection text a reference to the data-link file.
  f.AdoText[eprCross] = "FILE NAME=" + folder + "Cross.UDL";
  EXPECT_TRUE(f.dm.Connect(eprCross, "lege"));
  EXPECT_EQ(f.dm.ConnectionTypeName(), "DB2_ADO");
  f.dm.MacroSet("PERSONIDS", "5");
  // The third column of PatById comes from the patient database, not from cross.db.
  EXPECT_EQ(f.Column(TQueryInstance::PatById, 2), std::vector<std::string>{"2345"});
  TDataset* ds = f.dm.DatasetByType(TQueryInstance::LabByPat1);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->AsString(2), "HbA1c");
  EXPECT_DOUBLE_EQ(ds->AsFloat(3), 6.5);
  // AsString writes the lab value with a decimal comma, while AsFloat returns 6.5.
  EXPECT_EQ(ds->AsString(3), "6,5");
  ds->Close();
  f.dm.ConnectionClose();
  SetProgramPath(savedProgram);
}

// ProfdocVision through an ODBC data source (client mode): the session's date
// format is set on every connect. PostgreSQL does not know the Oracle
// statement, so its refusal shows that it was sent after the login succeeded.
TEST(DataModuleConnect, OracleSessionGetsItsDateFormat) {
  const auto server = testing::PgServer();
  ASSERT_TRUE(server) << "ORVEX_TEST_PG_* not set: run the tests under scripts/with-services";
  const std::string db = testing::CreatePgDatabase(*server, "pv", "orvex_pv", "pv-secret", "SELECT 1;");
  const std::string folder = testing::ScratchFolder("oracle");
  // unixODBC reads data sources from the file named by ODBCINI. The previous value is saved and
  // put back afterwards, or removed if none was set.
  WriteFile(folder + "odbc.ini", "[PVTEST]\nDriver=" + std::string(testing::kPgOdbcDriver) + "\nServername=" +
                                     server->Host + "\nPort=" + server->Port + "\nDatabase=" + db + "\n");
  const char* saved = std::getenv("ODBCINI");
  const std::string savedValue = saved ? saved : "";
  setenv("ODBCINI", (folder + "odbc.ini").c_str(), 1);

  TDataModuleFixture f;
  // "PVTEST" has no host:port:service form, so the module uses client mode through the DSN.
  f.PlainText[eprProfdocVision] = "PVTEST";
  f.UserName[eprProfdocVision] = "orvex_pv";
  f.Password[eprProfdocVision] = "pv-secret";
  testing::TLogCapture log;
  const std::string message = ConnectError(f.dm, eprProfdocVision);
  // PostgreSQL rejects the Oracle ALTER SESSION. Getting that error instead of a login error shows
  // the login worked and the date-format statement followed it.
  EXPECT_TRUE(ContainsText(message, "syntax error at or near \"SESSION\"")) << message;
  EXPECT_TRUE(log.Contains("TdmOrvex.Connect: Oracle client mode, odbc://DSN=PVTEST;UID=orvex_pv;PWD=***"));
  EXPECT_TRUE(log.Contains("ALTER SESSION SET NLS_DATE_FORMAT='YYYY-MM-DD'"));
  ExpectNoPassword(log, message, "pv-secret");
  EXPECT_EQ(f.dm.ConnectionTypeName(), "ORACLE");

  if (saved)
    setenv("ODBCINI", savedValue.c_str(), 1);
  else
    unsetenv("ODBCINI");
}

TEST(DataModuleStatistics, OpeningAndRowsAreCountedPerInstance) {
  TDataModuleFixture f;
  const long double start = HighResMilliseconds();
  // Going by the expectations, the two calls with a second argument of 0 each count a run (Runs
  // 2), and the call with 1 adds its 12 rows.
  f.dm.CountStatistics(TQueryInstance::LabByPat1, 0, 0, start);
  f.dm.CountStatistics(TQueryInstance::LabByPat1, 1, 12, start);
  f.dm.CountStatistics(TQueryInstance::LabByPat1, 0, 0, start);
  const TQueryStatistics& s = f.dm.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat1)];
  EXPECT_EQ(s.Runs, 2);
  EXPECT_EQ(s.Rows, 12);
  EXPECT_GE(s.OpenMs, 0);
  // ResetStatistics sets the counters of every instance back to zero.
  f.dm.ResetStatistics();
  EXPECT_EQ(f.dm.Statistics[static_cast<std::size_t>(TQueryInstance::LabByPat1)].Runs, 0);
}

}  // namespace
}  // namespace orvex
