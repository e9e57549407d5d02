/*
 * Builds real database fixtures for tests, either through the SQLite library or by running the
 * psql and isql-fb client programs. RunProgram is the base: it spawns a program with a pipe on its
 * standard input and one pipe that collects both standard output and error. RunOrThrow turns a
 * nonzero exit into std::runtime_error that carries that output. The PostgreSQL and Firebird
 * server helpers read their connection details from environment variables and give nullopt when a
 * required one is empty, so tests can skip. Folder, database and file names get a process id and
 * counter suffix so that parallel test processes never share one.
 */
#include "tests/epr/TestEngines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "general/HqStrUtils.h"

extern char** environ;

namespace orvex::testing {

namespace {

// An unset variable gives an empty string, so callers treat unset and empty alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The counter is shared by every caller in the process and is atomic, so concurrent calls still
// get distinct numbers, e.g. "4242_1", then "4242_2" in process 4242.
std::string UniqueSuffix() {
  static std::atomic<int> counter{0};
  return std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A text inside single quotes in SQL.
std::string SqlQuoted(std::string_view text) { return "'" + StringReplace(text, "'", "''") + "'"; }

// The output is handed back before the throw, so a caller that asked for it sees what a failing
// program printed. The message holds the program name and the exit code, which is -1 when spawning
// failed or the child did not exit normally.
void RunOrThrow(const std::vector<std::string>& argv, std::string_view input, const std::vector<std::string>& env,
                std::string* output = nullptr) {
  std::string out;
  const int rc = RunProgram(argv, input, env, &out);
  if (output) *output = out;
  if (rc != 0) throw std::runtime_error(argv[0] + " failed (" + std::to_string(rc) + "): " + out);
}

}  // namespace

// Any leftover folder of the same name is removed first, so the result is always empty. The
// trailing slash lets callers append file names directly, e.g. name "sqlite" gives
// "<base>/dm_sqlite_4242_1/".
std::string ScratchFolder(std::string_view name) {
  std::string base = Env("ORVEX_TEST_SCRATCH");
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  const std::filesystem::path dir =
      std::filesystem::path(base) / ("dm_" + std::string(name) + "_" + UniqueSuffix());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The Firebird server may run as another user and must write there too.
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  return dir.string() + "/";
}

// Standard output and error are both duplicated onto the same pipe, so their text arrives
// interleaved in one string. The result is -1 when a pipe or the spawn fails, or when the child
// ends by a signal.
int RunProgram(const std::vector<std::string>& argv, std::string_view input, const std::vector<std::string>& extraEnv,
               std::string* output) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The child closes the parent's ends. It then sees end of input once the parent closes in[1],
  // and the parent's reads end once the child exits.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const std::string& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> envp, args;
  // These pointers point into envStrings and argCopy, so those vectors must not change size
  // afterwards. argv is copied because the spawn call takes non-const char pointers.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp looks up args[0] on PATH.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the child's pipe ends. If it still held out[1], the read loop
  // below would never see end of file.
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return -1;
  }
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(in[1], input.data() + written, input.size() - written);
    // A short write is resumed from where it stopped; an error stops feeding input.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Closing the write end is how the child learns its input is complete.
  close(in[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    // An interrupted read is retried; zero means every write end is closed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  // A normal exit gives its status, e.g. 3 for exit(3); a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file is removed first, so the script always runs against an empty database that sqlite3_open
// creates. sqlite3_exec runs every statement in the script in turn.
void CreateSqliteDatabase(const std::string& file, std::string_view script) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open can hand back a handle even when it fails, so it is closed before throwing.
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + file);
  }
  char* error = nullptr;
  const std::string sql(script);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The error text is copied before sqlite3_free releases it.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQLite script failed: " + message);
}

std::optional<TPgServer> PgServer() {
  TPgServer s{Env("ORVEX_TEST_PG_HOST"), Env("ORVEX_TEST_PG_PORT"), Env("ORVEX_TEST_PG_SOCKET"),
              Env("ORVEX_TEST_PG_ADMIN")};
  // Socket is optional; Host, Port and Admin are required.
  if (s.Host.empty() || s.Port.empty() || s.Admin.empty()) return std::nullopt;
  return s;
}

// The admin step connects through the socket folder when one is set, otherwise through the host.
// It drops any old database, creates the role only if missing, resets its password and creates a
// UTF8 database owned by the role. ON_ERROR_STOP makes psql exit nonzero on the first failing
// statement, so RunOrThrow throws. E.g. name "dm" gives "dm_4242_3".
std::string CreatePgDatabase(const TPgServer& server, std::string_view name, const std::string& role,
                             const std::string& password, std::string_view script) {
  const std::string database = std::string(name) + "_" + UniqueSuffix();
  const std::string host = server.Socket.empty() ? server.Host : server.Socket;
  const std::string admin =
      "DROP DATABASE IF EXISTS " + database + ";\n" + "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname=" +
      SqlQuoted(role) + ") THEN CREATE ROLE \"" + role + "\" LOGIN; END IF; END$$;\n" + "ALTER ROLE \"" + role +
      "\" PASSWORD " + SqlQuoted(password) + ";\n" + "CREATE DATABASE " + database + " OWNER \"" + role +
      "\" ENCODING 'UTF8';\n";
  RunOrThrow({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", server.Port, "-U", server.Admin, "-d",
              "postgres"},
             admin, {});
  // The script runs as the owner over TCP, so the password is proven to work too.
  RunOrThrow({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", server.Host, "-p", server.Port, "-U", role, "-d",
              database},
             script, {"PGPASSWORD=" + password});
  return database;
}

// -A and -t print bare values, one row per line with fields joined by "|". The trimmed result of
// SELECT count(*) is then just the number, e.g. "3".
std::string PgAdminQuery(const TPgServer& server, const std::string& database, std::string_view sql) {
  const std::string host = server.Socket.empty() ? server.Host : server.Socket;
  std::string out;
  RunOrThrow({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", server.Port, "-U",
              server.Admin, "-d", database},
             sql, {}, &out);
  return Trim(out);
}

// The password is braced and each "}" is doubled, so "a}b" becomes PWD={a}}b}. Host is used even
// when a socket is set.
std::string PgConnectionText(const TPgServer& server, const std::string& database, const std::string& user,
                             const std::string& password) {
  return "odbc://DRIVER=" + std::string(kPgOdbcDriver) + ";SERVER=" + server.Host + ";PORT=" + server.Port +
         ";DATABASE=" + database + ";UID=" + user + ";PWD={" + StringReplace(password, "}", "}}") + "}";
}

// Any old file is removed first. The script is preceded by CREATE DATABASE and followed by COMMIT,
// so its changes persist. -b makes isql stop on the first error with a nonzero exit.
void CreateFirebirdDatabase(const std::string& file, std::string_view script) {
  std::filesystem::remove(file);
  const std::string sql = "CREATE DATABASE " + SqlQuoted(file) + " USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n" +
                          std::string(script) + "\nCOMMIT;\n";
  RunOrThrow({"isql-fb", "-b", "-q"}, sql, {});
}

std::optional<TFbServer> FbServer() {
  TFbServer s{Env("ORVEX_TEST_FB_HOST"), Env("ORVEX_TEST_FB_PORT"), Env("ORVEX_TEST_FB_USER"),
              Env("ORVEX_TEST_FB_PASSWORD"), Env("ORVEX_TEST_FB_DATA")};
  // Password may be empty; the other four are required.
  if (s.Host.empty() || s.Port.empty() || s.User.empty() || s.DataFolder.empty()) return std::nullopt;
  return s;
}

// The returned value is the plain file path, not the service string. Callers such as
// RunFirebirdServerScript wrap it with Service again, e.g. "<DataFolder>/fb_4242_5.fdb".
std::string CreateFirebirdServerDatabase(const TFbServer& server, std::string_view name, std::string_view script) {
  const std::string file = server.DataFolder + "/" + std::string(name) + "_" + UniqueSuffix() + ".fdb";
  const std::string sql = "CREATE DATABASE " + SqlQuoted(server.Service(file)) + " USER " + SqlQuoted(server.User) +
                          " PASSWORD " + SqlQuoted(server.Password) + " DEFAULT CHARACTER SET UTF8;\n" +
                          std::string(script) + "\nCOMMIT;\n";
  RunOrThrow({"isql-fb", "-b", "-q"}, sql, {});
  return file;
}

void RunFirebirdServerScript(const TFbServer& server, const std::string& file, std::string_view script) {
  // Here the credentials are isql options, because the script does not open the database itself.
  RunOrThrow({"isql-fb", "-b", "-q", "-user", server.User, "-password", server.Password, server.Service(file)},
             std::string(script) + "\nCOMMIT;\n", {});
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. Without
// listen nothing accepts there.
int ClosedPort() {
  // Bind a port, then let it go: nothing listens there afterwards.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

// The socket listens but never accepts, so the kernel completes the handshake and queues up to
// about 16 clients. They connect but never receive data.
TSilentListener::TSilentListener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
    throw std::runtime_error("cannot listen");
  socklen_t length = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
}

TSilentListener::~TSilentListener() {
  // Closing the socket ends the listening and drops queued connections.
  if (fd_ >= 0) close(fd_);
}

}  // namespace orvex::testing

// The database clients keep caches for the life of the process (character-set
// converters, driver handles) that the leak checker of sanitizer builds would
// report as ours.
extern "C" const char* __lsan_default_suppressions() {
  // Each line is a leak-checker suppression: "leak:" followed by a library or function name that
  // matches a frame of a reported leak.
  return "leak:libfbclient.so\n"
         "leak:libtommath.so\n"
         "leak:psqlodbcw.so\n"
         "leak:libsqlite3odbc\n"
         "leak:__gconv_lookup_cache\n"
         "leak:iconv_open\n";
}
