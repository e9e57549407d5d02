#include "epr/OrvexDB.h"

#include <soci/firebird/soci-firebird.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/version.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "general/HqFormat.h"
#include "epr/OrvexEPRSources.h"
#include "epr/OrvexFirebird.h"
#include "general/HqStrUtils.h"

namespace orvex {

namespace {

// ---- SOCI's backends -----------------------------------------------------------------
// The engine's own handle, from the public member of the backend's public
// header, for what SOCI does not offer itself (read-only modes, time-outs,
// the engine's error texts, fast reading). The backends do not export their
// type information, so the sanitizer cannot check these casts; the backend's
// name is checked instead.
#define ORVEX_BACKEND_ACCESS __attribute__((no_sanitize("vptr")))

// get_backend returns the base class, so this name check is what lets the static_casts below pick
// the right backend type; a mismatch throws EDatabaseError instead.
auto* Backend(soci::session& s, std::string_view name) {
  if (s.get_backend_name() != name)
    throw EDatabaseError("Not a " + std::string(name) + " connection: " + s.get_backend_name());
  return s.get_backend();
}
ORVEX_BACKEND_ACCESS sqlite_api::sqlite3* SqliteHandle(soci::session& s) {
  return static_cast<soci::sqlite3_session_backend*>(Backend(s, "sqlite3"))->conn_;
}
ORVEX_BACKEND_ACCESS SQLHDBC OdbcConnectionHandle(soci::session& s) {
  return static_cast<soci::odbc_session_backend*>(Backend(s, "odbc"))->hdbc_;
}
ORVEX_BACKEND_ACCESS soci::odbc_session_backend::database_product OdbcProduct(soci::session& s) {
  return static_cast<soci::odbc_session_backend*>(Backend(s, "odbc"))->get_database_product();
}
// Returns the member's address, the form TFbTransaction takes the database handle in.
ORVEX_BACKEND_ACCESS isc_db_handle* FirebirdDatabaseHandle(soci::session& s) {
  return &static_cast<soci::firebird_session_backend*>(Backend(s, "firebird"))->dbhp_;
}

// ---- dates -----------------------------------------------------------------------


TDateTime FromTm(const std::tm& t) {
  // An invalid date gives 0, and an invalid time drops only the time. Before day zero the time is
  // subtracted: date -1 at 06:00 (0.25) gives -1.25, so the fraction's magnitude still holds the
  // time of day.
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, date)) return 0;
  if (!TryEncodeTime(t.tm_hour, t.tm_min, t.tm_sec, 0, time)) time = 0;
  return date < 0 ? date - time : date + time;
}

// Reads exactly count digits from pos and leaves pos after them. On a non-digit or at the end it
// returns false, with pos at that place and value partly built.
bool ReadDigits(std::string_view s, std::size_t& pos, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
    value = value * 10 + (s[pos] - '0');
  }
  return true;
}

// "YYYY-MM-DD", optionally followed by "T" or a blank and "hh:nn[:ss[.zzz]]":
// how SQLite keeps dates and how drivers write them as text.
bool TryIsoToDateTime(std::string_view text, TDateTime& out) {
  // Seconds and a fraction are optional. Fraction digits past the third are read but ignored, and
  // fewer are scaled up: ".5" gives 500 ms and ".12345" gives 123. Leftover text, or a separator
  // other than a blank or T, fails; a date alone yields midnight.
  std::string t = Trim(text);
  std::string_view s = t;
  std::size_t pos = 0;
  int year, month, day;
  if (!ReadDigits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' || !ReadDigits(s, pos, 2, month) ||
      pos >= s.size() || s[pos++] != '-' || !ReadDigits(s, pos, 2, day))
    return false;
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) return false;
  int hour = 0, min = 0, sec = 0, msec = 0;
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    if (!ReadDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' || !ReadDigits(s, pos, 2, min)) return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!ReadDigits(s, pos, 2, sec)) return false;
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (digits < 3) msec = msec * 10 + (s[pos] - '0');
          ++digits;
          ++pos;
        }
        for (; digits < 3; ++digits) msec *= 10;
      }
    }
    if (pos != s.size()) return false;
  }
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time)) return false;
  out = date + time;
  return true;
}

TDateTime TextToDateTime(std::string_view text) {
  TDateTime value;
  // ISO text is tried first, then the locale's date format.
  if (TryIsoToDateTime(text, value) || TryStrToDate(Trim(text), value)) return value;
  throw EConvertError(Format("'%s' is not a valid date", {text}));
}

std::int64_t TextToInteger(std::string_view text) {
  std::int64_t value;
  if (TryStrToInt64(Trim(text), value)) return value;
  throw EConvertError(Format("'%s' is not a valid integer value", {text}));
}

double TextToFloat(std::string_view text) {
  // The locale's format is tried first. On failure each '.' becomes the locale's decimal
  // separator, so with a comma separator "3.5" is read as "3,5".
  const std::string t = Trim(text);
  double value;
  if (TryStrToFloat(t, value)) return value;
  // Engines write numbers with a point whatever the locale.
  std::string local = t;
  for (char& c : local)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  if (TryStrToFloat(local, value)) return value;
  throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
}

}  // namespace

// ---- TVariant ----------------------------------------------------------------------

TVariant TVariant::Null() {
  // Null is a kind distinct from a default-built Unassigned value. Both read as empty text, and
  // both make AsDate, AsInteger and AsFloat throw.
  TVariant v;
  v.kind_ = TKind::Null;
  return v;
}

TVariant TVariant::FromDate(TDateTime date) {
  // The value is stored as a double like Float; only the kind differs, so AsText formats it as a
  // date and TypeName reports Date.
  TVariant v(date);
  v.kind_ = TKind::Date;
  return v;
}

std::string TVariant::AsText() const {
  switch (kind_) {
    case TKind::Unassigned:
    case TKind::Null: return {};
    case TKind::Text: return std::get<std::string>(value_);
    case TKind::Integer: return IntToStr(std::get<std::int64_t>(value_));
    case TKind::Float: return FloatToStr(std::get<double>(value_));
    case TKind::Date: return DateTimeToStr(std::get<double>(value_));
  }
  return {};
}

TDateTime TVariant::AsDate() const {
  switch (kind_) {
    // Text goes through ISO or locale parsing and throws EConvertError when neither reads it; an
    // Integer is taken as a day count.
    case TKind::Text: return TextToDateTime(std::get<std::string>(value_));
    case TKind::Integer: return static_cast<TDateTime>(std::get<std::int64_t>(value_));
    case TKind::Float:
    case TKind::Date: return std::get<double>(value_);
    default: break;
  }
  throw EConvertError("Could not convert variant of type (" + std::string(TypeName()) + ") into type (Date)");
}

std::int64_t TVariant::AsInteger() const {
  switch (kind_) {
    case TKind::Text: return TextToInteger(std::get<std::string>(value_));
    case TKind::Integer: return std::get<std::int64_t>(value_);
    case TKind::Float:
    // llrint rounds in the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2, 3.5 gives 4.
    case TKind::Date: return std::llrint(std::get<double>(value_));
    default: break;
  }
  throw EConvertError("Could not convert variant of type (" + std::string(TypeName()) + ") into type (Int64)");
}

double TVariant::AsFloat() const {
  switch (kind_) {
    case TKind::Text: return TextToFloat(std::get<std::string>(value_));
    case TKind::Integer: return static_cast<double>(std::get<std::int64_t>(value_));
    case TKind::Float:
    case TKind::Date: return std::get<double>(value_);
    default: break;
  }
  throw EConvertError("Could not convert variant of type (" + std::string(TypeName()) + ") into type (Double)");
}

// These names appear in the conversion errors, e.g. "Could not convert variant of type (Null) into
// type (Int64)".
std::string_view TVariant::TypeName() const {
  switch (kind_) {
    case TKind::Unassigned: return "Empty";
    case TKind::Null: return "Null";
    case TKind::Text: return "String";
    case TKind::Integer: return "Int64";
    case TKind::Float: return "Double";
    case TKind::Date: return "Date";
  }
  return "Unknown";
}

std::string_view FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown: return "ftUnknown";
    case TFieldType::ftString: return "ftString";
    case TFieldType::ftInteger: return "ftInteger";
    case TFieldType::ftLargeint: return "ftLargeint";
    case TFieldType::ftFloat: return "ftFloat";
    case TFieldType::ftDateTime: return "ftDateTime";
    case TFieldType::ftBlob: return "ftBlob";
  }
  return "ftUnknown";
}

// ---- connection texts --------------------------------------------------------------

namespace {

// Written in place of the password wherever an engine's message repeats it.
constexpr std::string_view kMask = "***";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct TSociItem {
  std::string Key;
  std::string Value;
};

// The blank-separated "key=value" items of SOCI's own backends; values may be
// enclosed in double or single quotes.
std::vector<TSociItem> SociItems(std::string_view text) {
  // For `db="/a b.db" timeout=5` this yields db with /a b.db and timeout with 5. An unclosed quote
  // takes the rest of the text, and a key without '=' gets an empty value. An item with an empty
  // key, such as "=x", is dropped.
  std::vector<TSociItem> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t keyBegin = i;
    while (i < text.size() && text[i] != '=' && !IsBlank(text[i])) ++i;
    TSociItem item{std::string(text.substr(keyBegin, i - keyBegin)), {}};
    if (i < text.size() && text[i] == '=') {
      ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        const std::size_t close = text.find(quote, i);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        item.Value = text.substr(i, end - i);
        i = end == text.size() ? end : end + 1;
      } else {
        const std::size_t begin = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        item.Value = text.substr(begin, i - begin);
      }
    }
    if (!item.Key.empty()) items.push_back(std::move(item));
  }
  return items;
}

// Returns the first item whose key matches, ignoring case; an absent key and an empty value both
// give empty text.
std::string SociItemValue(const std::vector<TSociItem>& items, std::string_view key) {
  for (const TSociItem& item : items)
    if (SameText(item.Key, key)) return item.Value;
  return {};
}

std::string OdbcItemValue(const std::vector<std::pair<std::string, std::string>>& items, std::string_view key) {
  for (const auto& [name, value] : items)
    if (SameText(name, key)) return value;
  return {};
}

std::string Quoted(std::string_view value, std::string_view what) {
  std::string out;
  // When SociValue reports that it cannot write the value, the error names what was being written.
  if (!SociValue(value, out))
    throw EDatabaseError(Format("The database %s holds both kinds of quotes and a blank", {what}));
  return out;
}

TDbTarget SqliteTarget(std::string database, std::vector<TSociItem> options, int timeoutSeconds) {
  // "file:/p/x.db?mode=ro" as the ODBC driver takes it
  if (StartsText("file:", database)) database.erase(0, 5);
  if (const std::size_t q = database.find('?'); q != std::string::npos) database.resize(q);
  if (database.empty()) throw EDatabaseError("The SQLite connection text names no database");
  TDbTarget t;
  t.Backend = TDbBackend::Sqlite3;
  t.Database = database;
  t.Text = "db=" + Quoted(database, "file name");
  for (const TSociItem& o : options)
    if (!SameText(o.Key, "db") && !SameText(o.Key, "dbname") && !SameText(o.Key, "readonly") &&
        !SameText(o.Key, "timeout"))
      t.Text += " " + o.Key + "=" + Quoted(o.Value, "option");
  t.Text += " readonly=1 timeout=" + std::to_string(timeoutSeconds);
  t.Display = MaskConnectionText("sqlite3://" + t.Text);
  return t;
}

}  // namespace

TDbTarget DbTarget(std::string_view connectionText, int timeoutSeconds) {
  const std::string text = Trim(connectionText);
  const std::string backend = ConnectionBackend(text);
  const std::string params = backend.empty() ? std::string() : text.substr(backend.size() + 3);
  if (backend == "sqlite3" || backend == "sqlite") {
    const std::vector<TSociItem> items = SociItems(params);
    std::string db = SociItemValue(items, "db");
    if (db.empty()) db = SociItemValue(items, "dbname");
    return SqliteTarget(db, items, timeoutSeconds);
  }
  if (backend == "odbc") {
    const auto items = SplitConnectionItems(params);
    const std::string driver = OdbcItemValue(items, "DRIVER");
    // An ODBC text naming a SQLite driver becomes a native SQLite target, and its other ODBC items
    // are not carried over.
    if (ContainsText(driver, "sqlite")) {
      std::string db = OdbcItemValue(items, "Database");
      if (db.empty()) db = OdbcItemValue(items, "Data Source");
      return SqliteTarget(db, {}, timeoutSeconds);
    }
    TDbTarget t;
    t.Backend = TDbBackend::Odbc;
    t.Text = params;
    // SOCI sets no login time-out; these drivers take one as a keyword.
    const std::string seconds = std::to_string(timeoutSeconds);
    // Appended only when the text sets no such item, with a ';' only if the text lacks a closing
    // one. For example, "DRIVER=psqlodbc;SERVER=s" with 10 seconds gets
    // ";pqopt={connect_timeout=10}".
    if ((ContainsText(driver, "psqlodbc") || ContainsText(driver, "postgres")) &&
        OdbcItemValue(items, "pqopt").empty())
      t.Text += (t.Text.ends_with(";") ? "" : ";") + std::string("pqopt={connect_timeout=") + seconds + "}";
    if ((ContainsText(driver, "freetds") || ContainsText(driver, "tdsodbc")) && OdbcItemValue(items, "Timeout").empty())
      t.Text += (t.Text.ends_with(";") ? "" : ";") + std::string("Timeout=") + seconds;
    // The password is kept only to mask engine messages; PWD is looked up before Password.
    t.Secret = OdbcItemValue(items, "PWD");
    if (t.Secret.empty()) t.Secret = OdbcItemValue(items, "Password");
    t.Display = MaskConnectionText("odbc://" + t.Text);
    return t;
  }
  if (backend == "firebird") {
    const std::vector<TSociItem> items = SociItems(params);
    TDbTarget t;
    t.Backend = TDbBackend::Firebird;
    t.Text = params;
    // Filled from service; unlike SQLite's database, Open does not check it as a file.
    t.Database = SociItemValue(items, "service");
    t.Secret = SociItemValue(items, "password");
    if (SociItemValue(items, "charset").empty()) t.Text += " charset=UTF8";  // else letters arrive as raw bytes
    t.Display = MaskConnectionText("firebird://" + t.Text);
    return t;
  }
  // An empty backend and an unknown one are told apart, so the message says which.
  if (backend.empty()) throw EDatabaseError("The connection text names no database backend");
  throw EDatabaseError(Format("No database backend \"%s\" on this system", {backend}));
}

TDbTarget FirebirdTarget(std::string_view database, std::string_view user, std::string_view password) {
  // Values are quoted so blanks in a path or password survive item parsing. The 0 below has no
  // effect, since DbTarget's Firebird branch does not use a time-out.
  std::string text = "service=" + Quoted(Trim(database), "name");
  if (!user.empty()) text += " user=" + Quoted(user, "user name");
  if (!password.empty()) text += " password=" + Quoted(password, "password");
  return DbTarget("firebird://" + text + " charset=UTF8", 0);
}

bool OracleDirectMode(std::string_view server) {
  // Three colon-separated parts with a non-empty third mean a direct connection; anything else is
  // taken as a DSN name.
  const std::vector<std::string> parts = SplitString(server, ':');
  return parts.size() >= 3 && !Trim(parts[2]).empty();
}

TDbTarget OracleTarget(std::string_view server, std::string_view user, std::string_view password,
                       std::string_view odbcDriver) {
  std::string text;
  if (OracleDirectMode(server)) {
    const std::vector<std::string> parts = SplitString(server, ':');
    // "host:port:svc" becomes DBQ=host:port/svc, with each part trimmed.
    text = "DRIVER=" + OdbcValue(odbcDriver) + ";DBQ=" + OdbcValue(Trim(parts[0]) + ":" + Trim(parts[1]) + "/" + Trim(parts[2]));
  } else {
    text = "DSN=" + OdbcValue(Trim(server));
  }
  if (!user.empty()) text += ";UID=" + OdbcValue(user);
  if (!password.empty()) text += ";PWD=" + OdbcValue(password);
  return DbTarget("odbc://" + text, 0);
}

std::string ProviderVersionText() {
  // SOCI_VERSION packs major × 100000 + minor × 100 + patch, and division and remainder take the
  // parts back out. The driver manager's version is asked of a connection handle that is allocated
  // but never connected. Any failed step just leaves that part out, and each handle allocated is
  // freed, connection before environment.
  std::string text = Format("%d.%d.%d (SOCI)", {SOCI_VERSION / 100000, SOCI_VERSION / 100 % 1000, SOCI_VERSION % 100});
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
      SQLCHAR version[64] = {};
      SQLSMALLINT length = 0;
      if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DM_VER, version, sizeof version, &length)))
        text += ", unixODBC " + std::string(reinterpret_cast<const char*>(version));
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  return text;
}

// ---- connection ------------------------------------------------------------------------

namespace {

// A message from an engine, with the password taken out should a driver ever
// repeat it.
std::string Clean(std::string message, const std::string& secret) {
  // Every occurrence of the secret is replaced, then trailing blanks and line ends are cut.
  if (!secret.empty()) message = StringReplace(message, secret, kMask);
  while (!message.empty() && IsBlank(message.back())) message.pop_back();
  return message;
}

// Opens a session on a thread of its own and waits at most `seconds` for it.
// A connection attempt that does not answer is left to end by itself; what it
// opens late is closed again at once.
std::unique_ptr<soci::session> OpenWatched(const soci::backend_factory& factory, const std::string& text,
                                           int seconds) {
  struct TJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::unique_ptr<soci::session> session;
    std::exception_ptr error;
  };
  // The job sits in a shared_ptr held by both threads, so it outlives whichever side leaves first.
  // The mutex settles the race. If the wait times out, abandoned is set under the lock, and a
  // thread finishing later sees it and lets its session be destroyed. If the thread finished
  // first, the predicate is already true. factory is captured by reference, so it must outlive the
  // thread; both callers pass SOCI's global factory objects.
  auto job = std::make_shared<TJob>();
  std::thread([job, &factory, text] {
    std::unique_ptr<soci::session> session;
    std::exception_ptr error;
    try {
      session = std::make_unique<soci::session>(factory, text);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(job->mutex);
    if (job->abandoned) return;  // the late session closes here
    job->session = std::move(session);
    job->error = error;
    job->finished = true;
    job->done.notify_one();
  }).detach();

  std::unique_lock lock(job->mutex);
  // A time-out of zero or less waits one second.
  if (!job->done.wait_for(lock, std::chrono::seconds(seconds > 0 ? seconds : 1), [&] { return job->finished; })) {
    job->abandoned = true;
    throw EDatabaseError(Format("Connection time-out: the database did not answer within %d seconds", {seconds}));
  }
  if (job->error) std::rethrow_exception(job->error);
  return std::move(job->session);
}

}  // namespace

struct TDbConnection::TImpl {
  std::unique_ptr<soci::session> session;
  std::unique_ptr<TFbTransaction> transaction;  // Firebird's, ended before the session detaches

  void Reset() {
    transaction.reset();
    session.reset();
  }
};

TDbConnection::TDbConnection(std::string name)
    : name_(std::move(name)), impl_(std::make_unique<TImpl>()), query_(*this, name_ + "Query") {}

TDbConnection::~TDbConnection() {
  try {
    // Any exception from Close is swallowed, since it must not leave a destructor.
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to at destruction
  }
}

void TDbConnection::Open() {
  // Close runs first, so reopening drops the old session and its query. SQLite opens directly from
  // a local file, while ODBC and Firebird go through OpenWatched with ConnectTimeoutSeconds. Any
  // failure resets the half-built session and transaction before the message, cleaned of the
  // password, is thrown again.
  Close();
  const std::string& secret = target_.Secret;
  try {
    switch (target_.Backend) {
      case TDbBackend::None: throw EDatabaseError("No database to connect to");
      case TDbBackend::Sqlite3:
        // Without the check SQLite would create an empty database.
        if (!FileExists(target_.Database))
          throw EDatabaseError(Format("Cannot open database \"%s\": no such file", {target_.Database}));
        impl_->session = std::make_unique<soci::session>(soci::sqlite3, target_.Text);
        break;
      case TDbBackend::Odbc: {
        impl_->session = OpenWatched(soci::odbc, target_.Text, ConnectTimeoutSeconds);
        // A hint that drivers honour as far as their engine can.
        SQLSetConnectAttr(OdbcConnectionHandle(*impl_->session), SQL_ATTR_ACCESS_MODE,
                          reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        // These statements set the session read-only on engines that have such a setting; other
        // products keep only the access-mode hint. A failing statement aborts the open like a
        // failed connection.
        switch (OdbcProduct(*impl_->session)) {
          case soci::odbc_session_backend::prod_postgresql:
            *impl_->session << "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
            break;
          case soci::odbc_session_backend::prod_mysql: *impl_->session << "SET SESSION TRANSACTION READ ONLY"; break;
          case soci::odbc_session_backend::prod_sqlite: *impl_->session << "PRAGMA query_only = 1"; break;
          default: break;
        }
        break;
      }
      case TDbBackend::Firebird:
        impl_->session = OpenWatched(soci::firebird, target_.Text, ConnectTimeoutSeconds);
        impl_->transaction = std::make_unique<TFbTransaction>(FirebirdDatabaseHandle(*impl_->session));
        // The transaction starts here, once per connection; ExecuteDirect and every Firebird
        // dataset run inside it.
        impl_->transaction->Start();
        break;
    }
  } catch (const std::exception& e) {
    impl_->Reset();
    throw EDatabaseError(Clean(e.what(), secret));
  }
}

void TDbConnection::Close() {
  // The query goes first, since its statements were made on this session's handles and must be
  // freed before the session is.
  query_.Close();
  impl_->Reset();
}

bool TDbConnection::Connected() const { return impl_->session != nullptr; }

std::string TDbConnection::DbmsName() const {
  if (!impl_->session) return {};
  // SQLite and Firebird are named from the backend; ODBC asks the driver, and a failing driver
  // call gives empty text.
  switch (target_.Backend) {
    case TDbBackend::Sqlite3: return "SQLite";
    case TDbBackend::Firebird: return "Firebird";
    case TDbBackend::Odbc: {
      SQLCHAR name[128] = {};
      SQLSMALLINT length = 0;
      if (SQL_SUCCEEDED(SQLGetInfo(OdbcConnectionHandle(*impl_->session), SQL_DBMS_NAME, name, sizeof name, &length)))
        return reinterpret_cast<const char*>(name);
      return {};
    }
    case TDbBackend::None: break;
  }
  return {};
}

void TDbConnection::ExecuteDirect(const std::string& sql) {
  if (!impl_->session) throw EDatabaseError("Database not open");
  try {
    // On Firebird the text runs in the connection's own transaction, elsewhere through SOCI;
    // either way errors are rethrown with the password masked.
    if (impl_->transaction) {
      impl_->transaction->ExecuteImmediate(sql);
    } else {
      *impl_->session << sql;
    }
  } catch (const std::exception& e) {
    throw EDatabaseError(Clean(e.what(), target_.Secret));
  }
}

// ---- data set ------------------------------------------------------------------------------

namespace {

// One column of the current row: the member matching SociType holds the ODBC or Firebird value,
// and Ind holds its null mark. SQLite reads values straight from its statement, so there only Name
// and the types are filled.
struct TColumn {
  std::string Name;
  soci::data_type SociType = soci::dt_string;
  TFieldType Type = TFieldType::ftUnknown;
  soci::indicator Ind = soci::i_ok;
  std::string Text;
  int Int = 0;
  long long Long = 0;
  double Float = 0;
  std::tm Tm{};
};

// Storage for one bound parameter. The engines read bound values when the statement runs, so each
// Open path sizes its vector of these once before binding and never again, keeping every bound
// address valid until Reset.
struct TUse {
  std::string Text;
  long long Long = 0;
  double Float = 0;
  SQL_TIMESTAMP_STRUCT Timestamp{};  // an ODBC parameter's date
  SQLLEN Length = 0;                 // an ODBC parameter's length or null mark
};

// Maps SOCI's types to the field types callers see; dt_xml reads as a string.
TFieldType FieldTypeOf(soci::data_type type) {
  switch (type) {
    case soci::dt_string:
    case soci::dt_xml: return TFieldType::ftString;
    case soci::dt_integer: return TFieldType::ftInteger;
    case soci::dt_long_long:
    case soci::dt_unsigned_long_long: return TFieldType::ftLargeint;
    case soci::dt_double: return TFieldType::ftFloat;
    case soci::dt_date: return TFieldType::ftDateTime;
    case soci::dt_blob: return TFieldType::ftBlob;
  }
  return TFieldType::ftUnknown;
}

}  // namespace

// SQLite's statements run on SQLite's own interface, under the session SOCI
// opened: SOCI would copy every value of a row into a cache of texts and
// convert numbers and dates back from them, which costs more than reading
// the rows. The column types are those SOCI gives the declared types.
namespace {

namespace lite = sqlite_api;

soci::data_type SqliteDeclaredType(const char* declared) {
  if (!declared) return soci::dt_string;
  // Text from '(' on is dropped before matching, so "VARCHAR(20)" becomes "varchar" and
  // "NUMERIC(10,2)" becomes "numeric", which gives dt_double. A column with no declared type, such
  // as an expression, and any unlisted type read as strings.
  std::string t = LowerCase(Trim(std::string_view(declared).substr(0, std::string_view(declared).find('('))));
  if (t == "date" || t == "datetime" || t == "time") return soci::dt_date;
  if (t == "decimal" || t == "double" || t == "double precision" || t == "float" || t == "number" ||
      t == "numeric" || t == "real")
    return soci::dt_double;
  if (t == "boolean" || t == "int" || t == "integer" || t == "int2" || t == "mediumint" || t == "smallint" ||
      t == "tinyint")
    return soci::dt_integer;
  if (t == "bigint" || t == "int8") return soci::dt_long_long;
  if (t == "unsigned big int") return soci::dt_unsigned_long_long;
  if (t == "blob") return soci::dt_blob;
  return soci::dt_string;
}

}  // namespace

// At most one of the three statement members is set at a time, and Active tests all three. recNo
// counts rows from 1 and is 0 when there is no current row.
struct TDataset::TImpl {
  lite::sqlite3_stmt* lite = nullptr;  // a statement of an SQLite connection
  SQLHSTMT odbc = SQL_NULL_HSTMT;      // a statement of an ODBC connection
  std::unique_ptr<TFbStatement> firebird;  // a statement of a Firebird connection
  std::vector<TColumn> columns;
  std::vector<TUse> uses;
  bool eof = true;
  std::int64_t recNo = 0;

  // Frees whichever statement is held and returns the dataset to its closed state.
  void Reset() {
    if (lite) lite::sqlite3_finalize(lite);
    lite = nullptr;
    if (odbc != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, odbc);
    odbc = SQL_NULL_HSTMT;
    firebird.reset();
    columns.clear();
    uses.clear();
    eof = true;
    recNo = 0;
  }
};

TDataset::TDataset(TDbConnection& connection, std::string name)
    : connection_(connection), name_(std::move(name)), impl_(std::make_unique<TImpl>()) {}

TDataset::~TDataset() = default;

void TDataset::Open(const std::string& sql, const std::vector<TVariant>& params, int commandTimeoutSeconds) {
  // OpenSqlite throws its own cleaned errors, so only the ODBC and Firebird paths are wrapped
  // here. Close first releases the previous statement.
  Close();
  if (!connection_.impl_->session) throw EDatabaseError("Database not open");
  switch (connection_.Backend()) {
    case TDbBackend::Sqlite3: OpenSqlite(sql, params); return;
    case TDbBackend::Odbc: break;
    case TDbBackend::Firebird: break;
    case TDbBackend::None: throw EDatabaseError("Database not open");
  }
  try {
    if (connection_.Backend() == TDbBackend::Odbc)
      OpenOdbc(sql, params, commandTimeoutSeconds);
    else
      OpenFirebird(sql, params);
  } catch (const std::exception& e) {
    impl_->Reset();
    throw EDatabaseError(Clean(e.what(), connection_.Target().Secret));
  }
}

void TDataset::OpenSqlite(const std::string& sql, const std::vector<TVariant>& params) {
  TImpl& d = *impl_;
  lite::sqlite3* db = SqliteHandle(*connection_.impl_->session);
  auto fail = [&](std::string_view what) {
    const std::string message = std::string(what) + ": " + lite::sqlite3_errmsg(db) + " while running \"" + sql + "\"";
    d.Reset();
    throw EDatabaseError(Clean(message, connection_.Target().Secret));
  };
  // Only the first statement of the text is prepared, since the tail is not asked for.
  if (lite::sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &d.lite, nullptr) != SQLITE_OK)
    fail("Cannot prepare the statement");
  if (!d.lite) {  // a text without a statement
    d.eof = true;
    return;
  }
  d.uses.resize(params.size());  // SQLite reads the bound texts where they lie
  for (std::size_t i = 0; i < params.size(); ++i) {
    const TVariant& v = params[i];
    TUse& u = d.uses[i];
    // Parameters are matched by name: params[i] binds to ":p(i+1)", and a parameter with no such
    // placeholder in the text is skipped.
    const int index = lite::sqlite3_bind_parameter_index(d.lite, (":p" + std::to_string(i + 1)).c_str());
    if (index == 0) continue;
    int rc = SQLITE_OK;
    switch (v.Kind()) {
      case TVariant::TKind::Unassigned:
      case TVariant::TKind::Null: rc = lite::sqlite3_bind_null(d.lite, index); break;
      case TVariant::TKind::Text:
        u.Text = v.AsText();
        rc = lite::sqlite3_bind_text(d.lite, index, u.Text.data(), static_cast<int>(u.Text.size()), SQLITE_STATIC);
        break;
      case TVariant::TKind::Integer: rc = lite::sqlite3_bind_int64(d.lite, index, v.AsInteger()); break;
      case TVariant::TKind::Float: rc = lite::sqlite3_bind_double(d.lite, index, v.AsFloat()); break;
      case TVariant::TKind::Date: {
        // SQLite keeps dates as ISO texts; a whole day is written without a time.
        const TDateTime date = v.AsDate();
        // The fraction below a second is not written.
        u.Text = FormatDateTime(date == std::floor(date) ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", date);
        rc = lite::sqlite3_bind_text(d.lite, index, u.Text.data(), static_cast<int>(u.Text.size()), SQLITE_STATIC);
        break;
      }
    }
    if (rc != SQLITE_OK) fail("Cannot bind a parameter");
  }
  const int count = lite::sqlite3_column_count(d.lite);
  d.columns.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TColumn& c = d.columns[static_cast<std::size_t>(i)];
    const char* name = lite::sqlite3_column_name(d.lite, i);
    c.Name = name ? name : "";
    c.SociType = SqliteDeclaredType(lite::sqlite3_column_decltype(d.lite, i));
    c.Type = FieldTypeOf(c.SociType);
  }
  // The first step runs here, so a statement without result columns has already run when Open
  // returns.
  const int rc = lite::sqlite3_step(d.lite);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("Cannot run the statement");
  // A statement with no columns counts as ended even though its step ran; with a row, record 1 is
  // current.
  d.eof = count == 0 || rc != SQLITE_ROW;
  d.recNo = d.eof ? 0 : 1;
}


namespace {

// The types SOCI gives ODBC's column types.
soci::data_type OdbcColumnType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return soci::dt_date;
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_NUMERIC: return soci::dt_double;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return soci::dt_integer;
    case SQL_BIGINT: return soci::dt_long_long;
    // Character, binary and every other type are read as text.
    default: return soci::dt_string;
  }
}

// The placeholders ":p1", ":p2" ... as ODBC and Firebird take them: "?", in
// order. A "?" of the text itself would take a value too and is counted
// with them.
std::string PositionalSql(const std::string& sql, std::size_t& placeholders) {
  std::string text;
  text.reserve(sql.size());
  placeholders = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '?') ++placeholders;
    if (!quoted && c == ':' && i + 2 < sql.size() && sql[i + 1] == 'p' && std::isdigit(static_cast<unsigned char>(sql[i + 2])) &&
        (i == 0 || sql[i - 1] != ':')) {
      i += 2;
      while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) ++i;
      text += '?';
      ++placeholders;
      continue;
    }
    text += c;
  }
  return text;
}

[[noreturn]] void ThrowOdbc(SQLHSTMT statement, const std::string& what) {
  // SOCI's ODBC error reads the statement's diagnostics into its message.
  throw soci::odbc_soci_error(SQL_HANDLE_STMT, statement, what);
}

}  // namespace

// ODBC's statements run on ODBC's own interface, under the connection SOCI
// opened: run at once and described afterwards (SOCI describes a statement
// before it runs, which costs PostgreSQL's driver a round trip to the
// server), values read as they are asked for in each row.
void TDataset::OpenOdbc(const std::string& sql, const std::vector<TVariant>& params, int commandTimeoutSeconds) {
  TImpl& d = *impl_;
  std::size_t placeholders = 0;
  std::string text = PositionalSql(sql, placeholders);
  // The placeholder count is checked before any handle is allocated.
  if (placeholders != params.size())
    throw EDatabaseError(Format("Parameter count mismatch: Query had %d, parsing found %d",
                                {static_cast<int>(placeholders), static_cast<int>(params.size())}));

  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, OdbcConnectionHandle(*connection_.impl_->session), &d.odbc))) {
    d.odbc = SQL_NULL_HSTMT;
    throw EDatabaseError("Cannot allocate an ODBC statement");
  }
  if (commandTimeoutSeconds > 0)
    SQLSetStmtAttr(d.odbc, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(commandTimeoutSeconds)), 0);
  d.uses.resize(params.size());  // the driver reads the values where they lie
  for (std::size_t i = 0; i < params.size(); ++i) {
    const TVariant& v = params[i];
    TUse& u = d.uses[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_SUCCESS;
    switch (v.Kind()) {
      case TVariant::TKind::Unassigned:
      case TVariant::TKind::Null:
        // A null is bound as a one-character VARCHAR whose length slot holds SQL_NULL_DATA, so its
        // buffer's contents do not matter.
        u.Length = SQL_NULL_DATA;
        rc = SQLBindParameter(d.odbc, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, u.Text.data(), 0,
                              &u.Length);
        break;
      case TVariant::TKind::Text:
        u.Text = v.AsText();
        u.Length = static_cast<SQLLEN>(u.Text.size());
        // The column size must be at least 1, so an empty text is declared one wide while its
        // length stays 0.
        rc = SQLBindParameter(d.odbc, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              std::max<SQLULEN>(1, u.Text.size()), 0, u.Text.data(), u.Length, &u.Length);
        break;
      case TVariant::TKind::Integer:
        u.Long = v.AsInteger();
        rc = SQLBindParameter(d.odbc, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &u.Long, 0, nullptr);
        break;
      case TVariant::TKind::Float:
        u.Float = v.AsFloat();
        rc = SQLBindParameter(d.odbc, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &u.Float, 0, nullptr);
        break;
      case TVariant::TKind::Date: {
        const std::tm t = DateTimeToTm(v.AsDate());
        u.Timestamp.year = static_cast<SQLSMALLINT>(t.tm_year + 1900);
        u.Timestamp.month = static_cast<SQLUSMALLINT>(t.tm_mon + 1);
        u.Timestamp.day = static_cast<SQLUSMALLINT>(t.tm_mday);
        u.Timestamp.hour = static_cast<SQLUSMALLINT>(t.tm_hour);
        u.Timestamp.minute = static_cast<SQLUSMALLINT>(t.tm_min);
        u.Timestamp.second = static_cast<SQLUSMALLINT>(t.tm_sec);
        // 19 is the length of "yyyy-mm-dd hh:mm:ss"; the fraction field stays 0, so dates are sent
        // to the second.
        rc = SQLBindParameter(d.odbc, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                              &u.Timestamp, 0, nullptr);
        break;
      }
    }
    if (!SQL_SUCCEEDED(rc)) ThrowOdbc(d.odbc, "Cannot bind parameter " + std::to_string(i + 1));
  }
  const SQLRETURN rc = SQLExecDirect(d.odbc, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
  // SQL_NO_DATA, which a statement affecting no rows can return, is not an error. The first row is
  // then fetched, so Eof and the values are ready when Open returns.
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) ThrowOdbc(d.odbc, "Error running \"" + sql + "\"");
  DescribeOdbc();
  FetchOdbc();
  d.recNo = d.eof ? 0 : 1;
}

void TDataset::DescribeOdbc() {
  TImpl& d = *impl_;
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(d.odbc, &count))) ThrowOdbc(d.odbc, "Cannot count the result's columns");
  d.columns.resize(static_cast<std::size_t>(count));
  for (SQLSMALLINT i = 1; i <= count; ++i) {
    TColumn& c = d.columns[static_cast<std::size_t>(i - 1)];
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(d.odbc, static_cast<SQLUSMALLINT>(i), name, sizeof name, &nameLength, &sqlType,
                                      &size, &digits, &nullable)))
      ThrowOdbc(d.odbc, "Cannot describe the result's columns");
    // nameLength reports the full name even when it was cut, so the copy is capped at the buffer's
    // 255 bytes.
    c.Name.assign(reinterpret_cast<const char*>(name),
                  static_cast<std::size_t>(std::min<SQLSMALLINT>(nameLength, sizeof name - 1)));
    c.SociType = OdbcColumnType(sqlType);
    c.Type = FieldTypeOf(c.SociType);
  }
  // A result of zero columns marks the dataset as ended.
  d.eof = count == 0;
}

// The next row, every value of it read (texts of any length, in pieces).
void TDataset::FetchOdbc() {
  TImpl& d = *impl_;
  // Without columns nothing is fetched, and eof stays as DescribeOdbc set it. Columns are read in
  // ascending order, as SQLGetData requires of drivers that do not allow any order.
  if (d.columns.empty()) return;
  const SQLRETURN rc = SQLFetch(d.odbc);
  if (rc == SQL_NO_DATA) {
    d.eof = true;
    return;
  }
  if (!SQL_SUCCEEDED(rc)) ThrowOdbc(d.odbc, "Cannot fetch a row");
  d.eof = false;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    TColumn& c = d.columns[i];
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN indicator = 0;
    SQLRETURN got = SQL_SUCCESS;
    switch (c.SociType) {
      case soci::dt_integer: {
        SQLINTEGER v = 0;
        got = SQLGetData(d.odbc, column, SQL_C_SLONG, &v, 0, &indicator);
        c.Int = v;
        break;
      }
      case soci::dt_long_long: {
        SQLBIGINT v = 0;
        got = SQLGetData(d.odbc, column, SQL_C_SBIGINT, &v, 0, &indicator);
        c.Long = v;
        break;
      }
      case soci::dt_double: got = SQLGetData(d.odbc, column, SQL_C_DOUBLE, &c.Float, 0, &indicator); break;
      case soci::dt_date: {
        SQL_TIMESTAMP_STRUCT ts{};
        got = SQLGetData(d.odbc, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
        c.Tm = std::tm{};
        c.Tm.tm_year = ts.year - 1900;
        c.Tm.tm_mon = ts.month - 1;
        c.Tm.tm_mday = ts.day;
        c.Tm.tm_hour = ts.hour;
        c.Tm.tm_min = ts.minute;
        c.Tm.tm_sec = ts.second;
        break;
      }
      default: {
        c.Text.clear();
        char buffer[4096];
        for (;;) {
          got = SQLGetData(d.odbc, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
          if (got == SQL_NO_DATA) {
            got = SQL_SUCCESS;
            break;
          }
          if (!SQL_SUCCEEDED(got) || indicator == SQL_NULL_DATA) break;
          // A piece that did not fit fills the buffer but for its closing zero.
          const bool more = got == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL ||
                                                             indicator >= static_cast<SQLLEN>(sizeof buffer));
          c.Text.append(buffer, more ? sizeof buffer - 1 : static_cast<std::size_t>(indicator));
          if (!more) break;
        }
        break;
      }
    }
    if (!SQL_SUCCEEDED(got)) ThrowOdbc(d.odbc, "Cannot read the value of column " + c.Name);
    // Ind comes from the last indicator, so a null in any column type shows as i_null, and its
    // member keeps an earlier value that goes unread.
    c.Ind = indicator == SQL_NULL_DATA ? soci::i_null : soci::i_ok;
  }
}

void TDataset::OpenFirebird(const std::string& sql, const std::vector<TVariant>& params) {
  TImpl& d = *impl_;
  std::size_t placeholders = 0;
  // This relies on the transaction Open starts for every Firebird connection. The statement is
  // prepared and its columns are described before it runs.
  d.firebird = std::make_unique<TFbStatement>(*connection_.impl_->transaction, PositionalSql(sql, placeholders));
  // The engine's own count of the placeholders must be ours, else values
  // would land in the wrong places.
  if (d.firebird->ParameterCount() != static_cast<int>(params.size()))
    throw EDatabaseError(Format("Parameter count mismatch: Query had %d, parsing found %d",
                                {d.firebird->ParameterCount(), static_cast<int>(params.size())}));
  d.columns.resize(static_cast<std::size_t>(d.firebird->ColumnCount()));
  for (int i = 0; i < d.firebird->ColumnCount(); ++i) {
    TColumn& c = d.columns[static_cast<std::size_t>(i)];
    c.Name = d.firebird->ColumnName(i);
    c.SociType = d.firebird->ColumnType(i);
    c.Type = FieldTypeOf(c.SociType);
  }
  // The first row is fetched at once, as on the other backends.
  d.firebird->Execute(params);
  FetchFirebird();
  d.recNo = d.eof ? 0 : 1;
}

// The next row, every value of it copied out (blobs read whole).
void TDataset::FetchFirebird() {
  TImpl& d = *impl_;
  d.eof = !d.firebird->Fetch();
  if (d.eof) return;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    TColumn& c = d.columns[i];
    const int index = static_cast<int>(i);
    // A null column is skipped, so its member keeps the previous row's value; Ind hides it.
    c.Ind = d.firebird->IsNull(index) ? soci::i_null : soci::i_ok;
    if (c.Ind == soci::i_null) continue;
    switch (c.SociType) {
      case soci::dt_integer: c.Int = static_cast<int>(d.firebird->Integer(index)); break;
      case soci::dt_long_long:
      case soci::dt_unsigned_long_long: c.Long = d.firebird->Integer(index); break;
      case soci::dt_double: c.Float = d.firebird->Float(index); break;
      case soci::dt_date: c.Tm = d.firebird->Tm(index); break;
      case soci::dt_string:
      case soci::dt_xml:
      case soci::dt_blob: c.Text = d.firebird->Text(index); break;
    }
  }
}

void TDataset::Close() { impl_->Reset(); }

bool TDataset::Active() const {
  // True while any statement is held, even after the last row.
  return impl_->lite != nullptr || impl_->odbc != SQL_NULL_HSTMT || impl_->firebird != nullptr;
}

bool TDataset::Eof() const { return impl_->eof; }

void TDataset::Next() {
  TImpl& d = *impl_;
  // Does nothing once at the end. A failed fetch sets eof before throwing, so a loop on Eof still
  // ends, and recNo grows only when a row arrives.
  if (d.eof) return;
  if (d.lite) {
    const int rc = lite::sqlite3_step(d.lite);
    if (rc == SQLITE_ROW) {
      ++d.recNo;
      return;
    }
    d.eof = true;
    if (rc != SQLITE_DONE)
      throw EDatabaseError(Clean(lite::sqlite3_errmsg(lite::sqlite3_db_handle(d.lite)), connection_.Target().Secret));
    return;
  }
  if (d.odbc != SQL_NULL_HSTMT) {
    try {
      FetchOdbc();
    } catch (const std::exception& e) {
      d.eof = true;
      throw EDatabaseError(Clean(e.what(), connection_.Target().Secret));
    }
    if (!d.eof) ++d.recNo;
    return;
  }
  if (!d.firebird) return;
  try {
    FetchFirebird();
    if (!d.eof) ++d.recNo;
  } catch (const std::exception& e) {
    d.eof = true;
    throw EDatabaseError(Clean(e.what(), connection_.Target().Secret));
  }
}

std::int64_t TDataset::RecNo() const { return impl_->recNo; }

int TDataset::FieldCount() const { return static_cast<int>(impl_->columns.size()); }

namespace {
const TColumn& ColumnAt(const std::vector<TColumn>& columns, int index) {
  // Checked before any value is read, so a bad index throws EDatabaseError rather than reading
  // outside the row.
  if (index < 0 || static_cast<std::size_t>(index) >= columns.size())
    throw EDatabaseError(Format("Field index out of range: %d (%d fields)", {index, static_cast<int>(columns.size())}));
  return columns[static_cast<std::size_t>(index)];
}
}  // namespace

const std::string& TDataset::FieldName(int index) const { return ColumnAt(impl_->columns, index).Name; }

int TDataset::FieldIndex(std::string_view name) const {
  // Names are compared ignoring case, and the first match wins when a result repeats a name.
  for (std::size_t i = 0; i < impl_->columns.size(); ++i)
    if (AnsiSameText(impl_->columns[i].Name, name)) return static_cast<int>(i);
  return -1;
}

int TDataset::FieldByName(std::string_view name) const {
  const int index = FieldIndex(name);
  if (index < 0) throw EDatabaseError(Format("Field '%s' not found", {name}));
  return index;
}

TFieldType TDataset::DataType(int index) const { return ColumnAt(impl_->columns, index).Type; }

bool TDataset::IsNull(int index) const {
  const TColumn& c = ColumnAt(impl_->columns, index);
  // At the end every field counts as null. SQLite asks its statement for the stored type of this
  // row's value; the other backends use the mark set by the last fetch.
  if (impl_->lite) return impl_->eof || lite::sqlite3_column_type(impl_->lite, index) == SQLITE_NULL;
  return impl_->eof || c.Ind == soci::i_null;
}

namespace {

std::string SqliteText(lite::sqlite3_stmt* st, int index) {
  // The text is fetched before its byte count, the order SQLite documents so that the count
  // matches the converted text.
  const unsigned char* text = lite::sqlite3_column_text(st, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(lite::sqlite3_column_bytes(st, index)))
              : std::string();
}

// A value as SQLite holds it, in the kind its column is declared as. SQLite
// keeps any value in any column: a text where a number was declared stays a
// text, and reading it as a number then fails for that value only.
TVariant SqliteValue(lite::sqlite3_stmt* st, int index, soci::data_type declared) {
  const int stored = lite::sqlite3_column_type(st, index);
  if (stored == SQLITE_NULL) return TVariant::Null();
  switch (declared) {
    case soci::dt_string:
    case soci::dt_xml: return TVariant(SqliteText(st, index));
    case soci::dt_blob: {
      const void* bytes = lite::sqlite3_column_blob(st, index);
      const int n = lite::sqlite3_column_bytes(st, index);
      return TVariant(bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n)) : std::string());
    }
    case soci::dt_date: {
      // A date stored as a number comes back as a Float kind rather than a Date, and text that is
      // no ISO date stays text.
      if (stored != SQLITE_TEXT) return TVariant(lite::sqlite3_column_double(st, index));
      std::string text = SqliteText(st, index);
      TDateTime date;
      return TryIsoToDateTime(text, date) ? TVariant::FromDate(date) : TVariant(std::move(text));
    }
    case soci::dt_double:
      if (stored == SQLITE_TEXT) return TVariant(SqliteText(st, index));
      return TVariant(lite::sqlite3_column_double(st, index));
    // Integer-declared and unlisted columns follow the stored class: integer, real, or text for
    // anything else.
    default:
      if (stored == SQLITE_INTEGER) return TVariant(static_cast<std::int64_t>(lite::sqlite3_column_int64(st, index)));
      if (stored == SQLITE_FLOAT) return TVariant(lite::sqlite3_column_double(st, index));
      return TVariant(SqliteText(st, index));
  }
}

}  // namespace

TVariant TDataset::Value(int index) const {
  const TColumn& c = ColumnAt(impl_->columns, index);
  // At the end, and for a null, the result is Null. SQLite values are read live from the
  // statement; the others come from the copies the last fetch made.
  if (impl_->lite) return impl_->eof ? TVariant::Null() : SqliteValue(impl_->lite, index, c.SociType);
  if (impl_->eof || c.Ind == soci::i_null) return TVariant::Null();
  switch (c.SociType) {
    case soci::dt_string:
    case soci::dt_xml: return TVariant(c.Text);
    case soci::dt_integer: return TVariant(c.Int);
    case soci::dt_long_long: return TVariant(static_cast<std::int64_t>(c.Long));
    case soci::dt_double: return TVariant(c.Float);
    case soci::dt_date: return TVariant::FromDate(FromTm(c.Tm));
    case soci::dt_blob: return TVariant(c.Text);
    case soci::dt_unsigned_long_long: break;
  }
  return TVariant::Null();
}

std::string TDataset::AsString(int index) const {
  const TColumn& c = ColumnAt(impl_->columns, index);
  // Text columns return their text directly, without a variant copy. Every other column goes
  // through Value, so a null gives empty text and a date its formatted form.
  const bool text = c.SociType == soci::dt_string || c.SociType == soci::dt_xml;
  if (impl_->lite) {
    if (!impl_->eof && text && lite::sqlite3_column_type(impl_->lite, index) != SQLITE_NULL)
      return SqliteText(impl_->lite, index);
  } else if (!impl_->eof && c.Ind != soci::i_null && text) {
    return c.Text;
  }
  return Value(index).AsText();
}

std::int64_t TDataset::AsInteger(int index) const {
  const TVariant v = Value(index);
  // A null reads as 0 here, instead of throwing as TVariant's conversion would.
  return v.IsNull() ? 0 : v.AsInteger();
}

double TDataset::AsFloat(int index) const {
  const TVariant v = Value(index);
  return v.IsNull() ? 0 : v.AsFloat();
}

TDateTime TDataset::AsDateTime(int index) const {
  const TVariant v = Value(index);
  return v.IsNull() ? 0 : v.AsDate();
}

}  // namespace orvex
