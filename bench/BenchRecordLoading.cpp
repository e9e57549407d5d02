// Loading one patient of the demo practice with all six parts of the record
// (identification, diagnoses, prescriptions, lab values through the lab map,
// notes; Tindra has no vital signs query), as the main window loads a
// patient, against running the very statements the loader ran through the
// engine's own C library, reading every column of every row:
//   SQLite: the loader at most 2x the sqlite3 C API with prepared statements;
//   PostgreSQL over ODBC: the loader at most 1.3x libpq.
// Both sides prepare their statements for every patient, as a patient's key
// is part of each text. The connection stays open (reopening it between
// patients is connection handling, not loading); no text mining is attached
// (its cost is measured by BenchTextMining). The log is written to a file at
// the level the program writes it.
//
// BM_SameStatements_Odbc runs the same statements through the ODBC driver
// with no data module, for reference. Executing them alone costs psqlodbc
// about 1.1x libpq's whole run (it parses the text for escapes and parameter
// markers and copies every row into its own cache); asking for the values
// brings it to 1.6-1.8x. Building the record from the rows costs what it
// costs on SQLite (about a quarter of libpq's run), so with this driver the
// loader lands near 1.8-2x, not 1.3x.
//
// The PostgreSQL pair needs the server of scripts/with-services
// (ORVEX_TEST_PG_*); without it that pair is skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "demo/DemoPractice.h"
#include "epr/OrvexDM.h"
#include "epr/OrvexLoad.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "platform/SystemInfo.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

const TDateTime kToday = EncodeDate(2025, 11, 12);

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The demo practice, the patient with the fullest record, and a data module
// connected to each engine with its lab map learned.
struct TWorld {
  std::string Folder;
  std::string SqliteFile;
  std::unique_ptr<TDemoPractice> Demo;
  std::string PatientId;

  std::unique_ptr<TdmOrvex> SqliteDm;
  std::vector<std::string> SqliteStatements;
  sqlite3* Sqlite = nullptr;

  std::unique_ptr<TdmOrvex> PgDm;
  std::vector<std::string> PgStatements;
  PGconn* Pg = nullptr;
  SQLHENV OdbcEnv = SQL_NULL_HENV;
  SQLHDBC Odbc = SQL_NULL_HDBC;
  std::string PgDatabase, PgAdminText;
  std::string PgSkipped;

  TWorld() {
    PinClock(kToday + 0.5);
    Folder = (std::filesystem::temp_directory_path() / ("orvex-bench-load-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(Folder);
    SetProgramPath(Folder + "orvex");
    LogObject().SetLogFile(Folder + "bench.log", false);
    LogObject().ConsoleOutput = nullptr;
    LogObject().MinLevel = 1;
    RenewLabClassificator().SetInterest(DefaultLabInterest());

    TDemoOptions options;
    options.Patients = 200;
    options.Seed = 1;
    options.Today = kToday;
    Demo = std::make_unique<TDemoPractice>(options);
    SqliteFile = Folder + "demo.db";
    Demo->WriteSqliteFile(SqliteFile, true);
    if (sqlite3_open_v2(SqliteFile.c_str(), &Sqlite, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    PatientId = FullestPatient();

    SqliteDm = Connected("sqlite3://db=" + SqliteFile, SqliteStatements);

    const std::string socket = Env("ORVEX_TEST_PG_SOCKET"), port = Env("ORVEX_TEST_PG_PORT");
    std::string admin = Env("ORVEX_TEST_PG_ADMIN");
    if (admin.empty()) admin = "postgres";
    if (socket.empty() || port.empty()) {
      PgSkipped = "ORVEX_TEST_PG_* not set: run under scripts/with-services";
      return;
    }
    PgDatabase = "orvex_bench_" + std::to_string(::getpid());
    const std::string base = "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;SERVER=" + socket + ";PORT=" + port +
                             ";UID=" + admin + ";";
    PgAdminText = base + "DATABASE=postgres";
    Exec(PgAdminText, "CREATE DATABASE " + PgDatabase + " ENCODING 'UTF8' TEMPLATE template0");
    {
      soci::session pg(soci::odbc, base + "DATABASE=" + PgDatabase);
      Demo->Write(pg);
    }
    // Statistics now, so both sides run with the same plans from the start.
    Exec(base + "DATABASE=" + PgDatabase, "ANALYZE");
    PgDm = Connected("odbc://" + base + "DATABASE=" + PgDatabase, PgStatements);
    // The same driver without the data module: what ODBC itself costs.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &OdbcEnv);
    SQLSetEnvAttr(OdbcEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, OdbcEnv, &Odbc);
    std::string odbcText = base + "DATABASE=" + PgDatabase;
    SQLCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnect(Odbc, nullptr, reinterpret_cast<SQLCHAR*>(odbcText.data()), SQL_NTS, completed,
                                        sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT)))
      PgSkipped = "ODBC: the driver refused the connection";
    const std::string conninfo = "host=" + socket + " port=" + port + " user=" + admin + " dbname=" + PgDatabase;
    Pg = PQconnectdb(conninfo.c_str());
    if (PQstatus(Pg) != CONNECTION_OK) {
      PgSkipped = std::string("libpq: ") + PQerrorMessage(Pg);
      PQfinish(Pg);
      Pg = nullptr;
    }
  }

  ~TWorld() {
    if (Sqlite) sqlite3_close(Sqlite);
    if (Pg) PQfinish(Pg);
    if (Odbc != SQL_NULL_HDBC) {
      SQLDisconnect(Odbc);
      SQLFreeHandle(SQL_HANDLE_DBC, Odbc);
    }
    if (OdbcEnv != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, OdbcEnv);
    SqliteDm.reset();
    PgDm.reset();
    if (!PgDatabase.empty()) {
      try {
        Exec(PgAdminText, "DROP DATABASE IF EXISTS " + PgDatabase);
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the server goes with the run
      }
    }
    std::filesystem::remove_all(Folder);
  }

  static void Exec(const std::string& connection, const std::string& sql) {
    soci::session s(soci::odbc, connection);
    soci::statement st(s);
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
    st.execute(true);
  }

  std::string FullestPatient() const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Sqlite,
                       "SELECT PersonId FROM Person p ORDER BY (SELECT COUNT(*) FROM LabResult r WHERE "
                       "r.PersonId=p.PersonId) + (SELECT COUNT(*) FROM JournalNote n WHERE n.PersonId=p.PersonId) DESC, "
                       "PersonId LIMIT 1",
                       -1, &st, nullptr);
    std::string id;
    if (sqlite3_step(st) == SQLITE_ROW) id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return id;
  }

  // A module as the main window has it after connecting, and the statements
  // one load of the patient runs, as the module logged them.
  std::unique_ptr<TdmOrvex> Connected(const std::string& text, std::vector<std::string>& statements) const {
    auto dm = std::make_unique<TdmOrvex>();
    dm->Finder.ConnectionString = [text](EPRId, bool) { return text; };
    dm->Finder.DbUserName = [](EPRId) { return std::string(); };
    dm->Finder.DbPassword = [](EPRId) { return std::string(); };
    dm->Finder.AdoSupport = [](EPRId) { return 2; };
    dm->Finder.EPRPath = [](EPRId) { return std::string(); };
    dm->Finder.EPRLastUser = [](EPRId) { return std::string(); };
    dm->Finder.OdbcDriverFor = [](std::string_view) { return std::string(); };
    dm->OnNewEPR = [](TdmOrvex& m) { m.LabMapRead(); };
    dm->Connect(eprTindra, "IMS");
    dm->QueryLog.Clear();
    Load(*dm, &statements);
    return dm;
  }

  std::size_t Load(TdmOrvex& dm, std::vector<std::string>* statements = nullptr) const {
    TPatient patient;
    patient.SetID(PatientId);
    dm.AddIdentifications(patient);
    dm.Build(patient, bfAll);
    if (statements) statements->assign(dm.QueryLog.begin(), dm.QueryLog.end());
    dm.QueryLog.Clear();  // the log of statements grows with every patient
    return static_cast<std::size_t>(patient.VMR().Count());
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

void BM_LoadPatient_Sqlite(benchmark::State& state) {
  TWorld& w = World();
  std::size_t entries = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entries = w.Load(*w.SqliteDm));
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_SameStatements_SqliteCApi(benchmark::State& state) {
  TWorld& w = World();
  std::size_t cells = 0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    cells = 0;
    for (const std::string& sql : w.SqliteStatements) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(w.Sqlite, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(w.Sqlite));
      const int columns = sqlite3_column_count(st);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: sum += static_cast<std::uint64_t>(sqlite3_column_double(st, c)); break;
            case SQLITE_NULL: break;
            default: {
              const unsigned char* text = sqlite3_column_text(st, c);
              sum += static_cast<std::uint64_t>(sqlite3_column_bytes(st, c)) + (text ? text[0] : 0);
            }
          }
          ++cells;
        }
      }
      sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["statements"] = static_cast<double>(w.SqliteStatements.size());
  state.counters["cells"] = static_cast<double>(cells);
}

void BM_LoadPatient_PostgreSqlOdbc(benchmark::State& state) {
  TWorld& w = World();
  if (!w.PgDm) {
    state.SkipWithError(w.PgSkipped.c_str());
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entries = w.Load(*w.PgDm));
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_SameStatements_Libpq(benchmark::State& state) {
  TWorld& w = World();
  if (!w.Pg) {
    state.SkipWithError(w.PgSkipped.c_str());
    return;
  }
  std::size_t cells = 0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    cells = 0;
    for (const std::string& sql : w.PgStatements) {
      // The extended protocol with an unnamed statement: parse, bind and run in one go.
      PGresult* r = PQexecParams(w.Pg, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK) state.SkipWithError(PQresultErrorMessage(r));
      const int rows = PQntuples(r), columns = PQnfields(r);
      for (int i = 0; i < rows; ++i)
        for (int c = 0; c < columns; ++c) {
          if (!PQgetisnull(r, i, c)) sum += static_cast<std::uint64_t>(PQgetlength(r, i, c)) + PQgetvalue(r, i, c)[0];
          ++cells;
        }
      PQclear(r);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["statements"] = static_cast<double>(w.PgStatements.size());
  state.counters["cells"] = static_cast<double>(cells);
}

// For reference (no goal): the statements through the ODBC driver alone, as
// text. The driver converts every value (timestamps through sscanf and
// sprintf) and speaks PostgreSQL's extended protocol; this is the floor for
// any client of it. With argument 0 the statements are only executed (the
// driver still reads and stores every row): what the driver costs before a
// single value is asked for.
void BM_SameStatements_Odbc(benchmark::State& state) {
  const bool fetch = state.range(0) != 0;
  TWorld& w = World();
  if (!w.Pg) {
    state.SkipWithError(w.PgSkipped.c_str());
    return;
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string& sql : w.PgStatements) {
      SQLHSTMT st;
      SQLAllocHandle(SQL_HANDLE_STMT, w.Odbc, &st);
      std::string text = sql;
      if (!SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
        state.SkipWithError("SQLExecDirect failed");
      SQLSMALLINT columns = 0;
      SQLNumResultCols(st, &columns);
      char buffer[8192];
      while (fetch && SQL_SUCCEEDED(SQLFetch(st)))
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
          SQLLEN length = 0;
          SQLGetData(st, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
          sum += static_cast<std::uint64_t>(length);
        }
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_SameStatements_Odbc)->ArgName("fetch")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPatient_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameStatements_SqliteCApi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPatient_PostgreSqlOdbc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameStatements_Libpq)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TWorld& w = World();
  std::printf("Patient %s of the demo practice; %zu statements per load\n", w.PatientId.c_str(),
              w.SqliteStatements.size());
  if (!w.PgSkipped.empty()) std::printf("PostgreSQL pair skipped: %s\n", w.PgSkipped.c_str());
  return orvex::bench::RunWithRatios(
      argc, argv,
      {{"BM_LoadPatient_Sqlite", "BM_SameStatements_SqliteCApi", "<= 2.0", 2.0},
       {"BM_LoadPatient_PostgreSqlOdbc", "BM_SameStatements_Libpq", "<= 1.3", 1.3}});
}
