#pragma once
// Real database engines for tests: SQLite files, databases on the throw-away
// PostgreSQL and Firebird servers that scripts/with-services starts, embedded
// Firebird files, and network ends that refuse or never answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The log capture the data-module tests use is the shared one.
#include "tests/support/LogCapture.h"

namespace orvex::testing {

// A fresh empty folder for one test, under ORVEX_TEST_SCRATCH when set.
std::string ScratchFolder(std::string_view name);

// Runs a program (found on PATH) with `input` on its standard input and extra
// environment entries ("NAME=value"); returns its exit code and, when asked,
// what it wrote to standard output and error.
int RunProgram(const std::vector<std::string>& argv, std::string_view input,
               const std::vector<std::string>& extraEnv = {}, std::string* output = nullptr);

// Creates a SQLite database file from a script; std::runtime_error on failure.
void CreateSqliteDatabase(const std::string& file, std::string_view script);

// The PostgreSQL server of scripts/with-services, nullopt when it is not running.
struct TPgServer {
  std::string Host, Port, Socket, Admin;
};
std::optional<TPgServer> PgServer();
// A new role with the password and a database it owns, filled by the script
// run as that role. Names are made unique per process; the database's name is returned.
std::string CreatePgDatabase(const TPgServer& server, std::string_view name, const std::string& role,
                             const std::string& password, std::string_view script);
// Runs SQL as the server's administrator in a database; returns psql's output.
std::string PgAdminQuery(const TPgServer& server, const std::string& database, std::string_view sql);
// The connection text of a database through the PostgreSQL ODBC driver.
std::string PgConnectionText(const TPgServer& server, const std::string& database, const std::string& user,
                       const std::string& password);
inline constexpr std::string_view kPgOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Creates an embedded Firebird database (UTF8) from a script.
void CreateFirebirdDatabase(const std::string& file, std::string_view script);

// The Firebird server of scripts/with-services, nullopt when it is not running.
struct TFbServer {
  std::string Host, Port, User, Password, DataFolder;
  // "host/port:file", the database name a client gives.
  std::string Service(const std::string& file) const { return Host + "/" + Port + ":" + file; }
};
std::optional<TFbServer> FbServer();
// Creates a database on the server from a script; returns its file.
std::string CreateFirebirdServerDatabase(const TFbServer& server, std::string_view name, std::string_view script);
// Runs a script on a server database as the server's login (isql).
void RunFirebirdServerScript(const TFbServer& server, const std::string& file, std::string_view script);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A port on 127.0.0.1 that accepts connections and never answers them.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace orvex::testing
