#pragma once
// The database layer under the data module: values as the platform's
// variants held them, connection texts turned into what our engines need,
// one read-only connection with its one forward-only query. SOCI opens the
// connections (sqlite3, odbc and firebird backends); statements run on each
// engine's own interface under them. Nothing of either shows here.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "general/HqDateTime.h"

namespace orvex {

// Every failure of the database layer and of the data module's own checks.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A parameter value: unassigned, null, text, integer, floating point or date.
class TVariant {
 public:
  enum class TKind : std::uint8_t { Unassigned, Null, Text, Integer, Float, Date };

  TVariant() = default;
  TVariant(std::string text) : kind_(TKind::Text), value_(std::move(text)) {}  // NOLINT
  TVariant(const char* text) : TVariant(std::string(text ? text : "")) {}      // NOLINT
  TVariant(std::int64_t value) : kind_(TKind::Integer), value_(value) {}        // NOLINT
  TVariant(int value) : TVariant(static_cast<std::int64_t>(value)) {}          // NOLINT
  TVariant(double value) : kind_(TKind::Float), value_(value) {}               // NOLINT
  static TVariant Null();
  static TVariant FromDate(TDateTime date);

  TKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == TKind::Unassigned || kind_ == TKind::Null; }
  // Text as the platform's variant conversion writes it: numbers and dates
  // in the locale's form, empty for null.
  std::string AsText() const;
  // Dates, and numbers as day numbers; texts read as ISO or local dates.
  // EConvertError when it is none of these.
  TDateTime AsDate() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  // "Empty", "Null", "String", "Int64", "Double", "Date": for log lines.
  std::string_view TypeName() const;

  bool operator==(const TVariant& other) const = default;

 private:
  TKind kind_ = TKind::Unassigned;
  std::variant<std::monostate, std::string, std::int64_t, double> value_;
};

// Column and parameter types as the data sets report them.
enum class TFieldType : std::uint8_t { ftUnknown, ftString, ftInteger, ftLargeint, ftFloat, ftDateTime, ftBlob };
std::string_view FieldTypeName(TFieldType type);

// ---- connection texts ----------------------------------------------------------

enum class TDbBackend : std::uint8_t { None, Sqlite3, Odbc, Firebird };

// What one connection opens: the backend and its parameters. Secret is the
// password inside them, kept only to keep it out of every message.
struct TDbTarget {
  TDbBackend Backend = TDbBackend::None;
  std::string Text;      // SOCI's parameters: "db=... readonly=1", an ODBC text, "service=... user=..."
  std::string Display;   // the same with the password masked, for the log
  std::string Database;  // the SQLite file or the Firebird service
  std::string Secret;
};

// A connection text in SOCI's form "backend://parameters" (as the EPR finder
// gives it) as one read-only connection opens it: SQLite read-only with a
// busy time-out, an ODBC text that names a SQLite driver through SQLite
// itself, the connect time-out as a driver keyword for PostgreSQL and
// FreeTDS. EDatabaseError for a text without a backend we have.
TDbTarget DbTarget(std::string_view connectionText, int timeoutSeconds);
// A Firebird database given by name (a file, or "host[/port]:file" on a server).
TDbTarget FirebirdTarget(std::string_view database, std::string_view user, std::string_view password);
// An Oracle server text: "host:port:service" reaches the server directly
// through the named ODBC driver, anything else is a data source name.
TDbTarget OracleTarget(std::string_view server, std::string_view user, std::string_view password,
                       std::string_view odbcDriver);
// True when an Oracle server text names host, port and service.
bool OracleDirectMode(std::string_view server);

// "4.0.3 (SOCI), unixODBC 2.3.11": the versions of our provider layer.
std::string ProviderVersionText();

// ---- connection and query --------------------------------------------------------

class TDbConnection;

// The one forward-only result set of a connection. Rows are read in order;
// Fields are counted from 0 as the platform's data sets count them.
class TDataset {
 public:
  explicit TDataset(TDbConnection& connection, std::string name);
  ~TDataset();
  TDataset(const TDataset&) = delete;
  TDataset& operator=(const TDataset&) = delete;

  const std::string& Name() const { return name_; }
  TDbConnection& Connection() { return connection_; }
  // Runs the statement with the values bound to its ":p1", ":p2" ...
  // placeholders in order; the first row is current afterwards.
  void Open(const std::string& sql, const std::vector<TVariant>& params, int commandTimeoutSeconds);
  void Close();
  bool Active() const;
  bool Eof() const;
  void Next();
  // Rows read so far, the current one included.
  std::int64_t RecNo() const;

  int FieldCount() const;
  const std::string& FieldName(int index) const;
  // Case-insensitive; -1 when there is no such column.
  int FieldIndex(std::string_view name) const;
  // EDatabaseError "Field '%s' not found" when there is no such column.
  int FieldByName(std::string_view name) const;
  TFieldType DataType(int index) const;
  bool IsNull(int index) const;
  // Values of the current row. Conversions follow the platform's fields:
  // numbers and dates as locale texts, texts read as numbers or dates, and
  // EConvertError when a text is not one.
  std::string AsString(int index) const;
  std::int64_t AsInteger(int index) const;
  double AsFloat(int index) const;
  TDateTime AsDateTime(int index) const;
  TVariant Value(int index) const;

 private:
  friend class TDbConnection;
  struct TImpl;
  void OpenSqlite(const std::string& sql, const std::vector<TVariant>& params);
  void OpenOdbc(const std::string& sql, const std::vector<TVariant>& params, int commandTimeoutSeconds);
  void DescribeOdbc();
  void FetchOdbc();
  void OpenFirebird(const std::string& sql, const std::vector<TVariant>& params);
  void FetchFirebird();
  TDbConnection& connection_;
  std::string name_;
  std::unique_ptr<TImpl> impl_;
};

// One read-only connection. Open raises EDatabaseError with the engine's own
// message (never holding the password); a connection that does not answer
// within the time-out is given up.
class TDbConnection {
 public:
  explicit TDbConnection(std::string name);
  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  const std::string& Name() const { return name_; }
  // Remembered for Open() without arguments (reconnects between patients).
  void SetTarget(TDbTarget target) { target_ = std::move(target); }
  const TDbTarget& Target() const { return target_; }
  int ConnectTimeoutSeconds = 10;

  void Open();
  void Close();
  bool Connected() const;
  TDbBackend Backend() const { return target_.Backend; }
  // The engine behind an ODBC connection ("PostgreSQL", "SQLite" ...), empty
  // when not connected or unknown.
  std::string DbmsName() const;
  // Runs a statement that returns no rows (session settings).
  void ExecuteDirect(const std::string& sql);
  TDataset& Query() { return query_; }

 private:
  friend class TDataset;
  struct TImpl;
  std::string name_;
  TDbTarget target_;
  std::unique_ptr<TImpl> impl_;
  TDataset query_;
};

}  // namespace orvex
