/*
 * Runs read-only SQL on an already attached Firebird database through the client library's classic
 * interface. Every statement works through one shared TFbTransaction. A TFbStatement prepares its
 * SQL in that transaction and then sizes its column descriptors. It binds one buffer and one null
 * indicator to each column, and Fetch fills those buffers row by row. Execute binds the parameters
 * and restarts the transaction if End closed it. The typed readers decode the current row's
 * buffers, and Text reads a blob column through the same transaction.
 */
#include "epr/OrvexFirebird.h"

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "general/HqFormat.h"

namespace orvex {

namespace {

// Joins every message in the status vector with newlines. fb_interpret advances `p` past each
// message it formats and returns 0 once the vector is used up.
std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  char buffer[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buffer, sizeof buffer, &p)) {
    if (!text.empty()) text += "\n";
    text += buffer;
  }
  return text;
}

// Reports the library's own error text behind the caller's context, as EDatabaseError.
[[noreturn]] void Throw(const ISC_STATUS* status, std::string_view what) {
  throw EDatabaseError(std::string(what) + ": " + StatusText(status));
}

// XSQLDA blocks come from calloc, so they are released with free, not delete.
struct TFreeSqlda {
  void operator()(XSQLDA* p) const { std::free(p); }
};
using TSqlda = std::unique_ptr<XSQLDA, TFreeSqlda>;

TSqlda NewSqlda(int count) {
  // Allocates at least one slot, so a request for 0 still gives a valid descriptor. sqln is the
  // capacity; the library reports the needed count in sqld.
  const auto n = static_cast<short>(std::max(count, 1));
  auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
  if (!p) throw std::bad_alloc();
  p->version = SQLDA_VERSION1;
  p->sqln = n;
  return TSqlda(p);
}

// Copies the value out through memcpy, so a cell is never read through a cast pointer of another
// type.
template <typename T>
T Read(const XSQLVAR& var) {
  T value;
  std::memcpy(&value, var.sqldata, sizeof value);
  return value;
}

// The low bit of sqltype marks a nullable column; masking it off leaves the plain type for
// comparisons.
int Type(const XSQLVAR& var) { return var.sqltype & ~1; }

isc_db_handle* Database(void* database) { return static_cast<isc_db_handle*>(database); }

// The header keeps ibase.h out and names the handle type itself.
static_assert(std::is_same_v<isc_tr_handle, unsigned int>);

}  // namespace

// ---- transaction ---------------------------------------------------------------------

TFbTransaction::TFbTransaction(void* database) : database_(database) {}

TFbTransaction::~TFbTransaction() { End(); }

// A second call while the transaction runs does nothing, so callers may call it before every use.
void TFbTransaction::Start() {
  if (handle_) return;
  // Read-only, read-committed, record-version and no-wait. A read sees the latest committed
  // version of a row, and a lock conflict fails at once instead of blocking.
  static const char kTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                              isc_tpb_nowait};
  ISC_STATUS_ARRAY status;
  if (isc_start_transaction(status, &handle_, 1, Database(database_), static_cast<unsigned short>(sizeof kTpb), kTpb)) {
    // Clears the handle after a failed start, so that End and a later Start see no running
    // transaction.
    handle_ = 0;
    Throw(status, "Cannot start a read-only transaction");
  }
}

// With no running transaction this does nothing, so the destructor and explicit calls may both run
// it.
void TFbTransaction::End() {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  // Nothing was written: a failed commit loses nothing.
  if (isc_commit_transaction(status, &handle_)) isc_rollback_transaction(status, &handle_);
  // The handle is cleared whether the commit or the rollback ended it, so the next Start begins a
  // new transaction.
  handle_ = 0;
}

// Starts the transaction first, because the statement runs inside `handle_`.
void TFbTransaction::ExecuteImmediate(const std::string& sql) {
  Start();
  ISC_STATUS_ARRAY status;
  if (isc_dsql_execute_immediate(status, Database(database_), &handle_, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
    Throw(status, "Cannot run the statement");
}

// ---- statement -----------------------------------------------------------------------

struct TFbStatement::TImpl {
  // Holds one parameter's value while the statement executes. The input XSQLVAR points into these
  // fields, so they must live until isc_dsql_execute returns.
  struct TParam {
    std::string Text;
    ISC_INT64 Integer = 0;
    double Float = 0;
    ISC_TIMESTAMP Timestamp{};
    short Null = 0;
  };

  explicit TImpl(TFbTransaction& t) : transaction(t) {}
  // DSQL_drop frees the prepared statement on the server; a statement that was never allocated is
  // skipped.
  ~TImpl() {
    ISC_STATUS_ARRAY status;
    if (handle) isc_dsql_free_statement(status, &handle, DSQL_drop);
  }

  // The placeholders' or the columns' descriptions, `sqlda` grown to hold them all.
  void Describe(TSqlda& sqlda, bool placeholders) {
    ISC_STATUS_ARRAY status;
    auto describe = placeholders ? isc_dsql_describe_bind : isc_dsql_describe;
    if (describe(status, &handle, SQL_DIALECT_V6, sqlda.get())) Throw(status, "Cannot describe the statement");
    // When the first describe finds more items than slots, for example 20 columns in 16 slots, the
    // descriptor is reallocated at exactly sqld and described again.
    if (sqlda->sqld > sqlda->sqln) {
      sqlda = NewSqlda(sqlda->sqld);
      if (describe(status, &handle, SQL_DIALECT_V6, sqlda.get())) Throw(status, "Cannot describe the statement");
    }
  }

  // Every column reader checks the index here, so an index at or beyond the column count throws
  // instead of reading past sqlvar.
  const XSQLVAR& Column(int index) const {
    if (index < 0 || index >= columns->sqld) throw EDatabaseError(Format("Field index out of range: %d", {index}));
    return columns->sqlvar[index];
  }

  TFbTransaction& transaction;
  isc_stmt_handle handle = 0;
  TSqlda columns = NewSqlda(16);
  TSqlda placeholders = NewSqlda(16);
  std::vector<std::vector<std::int64_t>> values;  // 8-byte cells keep every type aligned
  // One null indicator per column; Fetch writes through the sqlind pointers that the constructor
  // sets to these.
  std::vector<short> nulls;
  std::vector<TParam> params;
  // True from an Execute with result columns until Fetch reaches the end of the rows.
  bool open = false;
};

TFbStatement::TFbStatement(TFbTransaction& transaction, const std::string& sql)
    : impl_(std::make_unique<TImpl>(transaction)) {
  TImpl& d = *impl_;
  // Preparing needs a running transaction handle, so the transaction starts before the statement
  // is allocated.
  transaction.Start();
  ISC_STATUS_ARRAY status;
  if (isc_dsql_allocate_statement(status, Database(transaction.database_), &d.handle))
    Throw(status, "Cannot allocate a statement");
  if (isc_dsql_prepare(status, &transaction.handle_, &d.handle, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
    Throw(status, "Cannot prepare the statement");
  // Describes the output columns first and then the placeholders; each descriptor is grown to fit
  // its count.
  d.Describe(d.columns, false);
  d.Describe(d.placeholders, true);
  d.values.resize(static_cast<std::size_t>(d.columns->sqld));
  d.nulls.resize(d.values.size());
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    XSQLVAR& var = d.columns->sqlvar[i];
    std::size_t bytes = static_cast<std::size_t>(var.sqllen);
    // A VARCHAR cell also holds the 2-byte length ahead of its characters.
    if (Type(var) == SQL_VARYING) bytes += sizeof(short);
    // Rounds up to whole 8-byte cells. A VARCHAR(10) needs 12 bytes, and 12 / 8 + 1 gives 2 cells
    // of 16 bytes.
    d.values[i].resize(bytes / sizeof(std::int64_t) + 1);
    // The cell vectors are not resized after this, so the addresses handed to the library stay
    // valid for the statement's life.
    var.sqldata = reinterpret_cast<char*>(d.values[i].data());
    var.sqlind = &d.nulls[i];
  }
}

TFbStatement::~TFbStatement() = default;

int TFbStatement::ParameterCount() const { return impl_->placeholders->sqld; }

int TFbStatement::ColumnCount() const { return impl_->columns->sqld; }

std::string TFbStatement::ColumnName(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
}

soci::data_type TFbStatement::ColumnType(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  switch (Type(var)) {
    case SQL_SHORT:
    // Scaled exact numerics become doubles, matching Float, which applies the scale. Unscaled ones
    // stay whole numbers.
    case SQL_LONG: return var.sqlscale == 0 ? soci::dt_integer : soci::dt_double;
    case SQL_INT64: return var.sqlscale == 0 ? soci::dt_long_long : soci::dt_double;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return soci::dt_double;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return soci::dt_date;
    case SQL_BOOLEAN: return soci::dt_integer;
    case SQL_BLOB: return soci::dt_blob;
    default: return soci::dt_string;
  }
}

void TFbStatement::Execute(const std::vector<TVariant>& params) {
  TImpl& d = *impl_;
  XSQLDA& in = *d.placeholders;
  // Rebuilds the parameter storage before any address is taken. The vector is not resized
  // afterwards, so each sqldata pointer stays valid.
  d.params.assign(params.size(), TImpl::TParam{});
  // Values beyond the placeholder count are ignored.
  for (std::size_t i = 0; i < params.size() && i < static_cast<std::size_t>(in.sqld); ++i) {
    const TVariant& v = params[i];
    TImpl::TParam& p = d.params[i];
    XSQLVAR& var = in.sqlvar[i];
    // Every bound value is declared nullable (type + 1), so the engine reads its indicator.
    var.sqlind = &p.Null;
    var.sqlscale = 0;
    switch (v.Kind()) {
      case TVariant::TKind::Unassigned:
      case TVariant::TKind::Null:
        // A null is sent as an empty nullable text with indicator -1; the engine converts it to
        // the placeholder's type.
        p.Null = -1;
        var.sqltype = SQL_TEXT + 1;
        var.sqllen = 0;
        var.sqldata = p.Text.data();
        break;
      case TVariant::TKind::Text:
        p.Text = v.AsText();
        // sqllen is a short, so a longer text could not be described.
        if (p.Text.size() > 32767) throw EDatabaseError(Format("Parameter %d is too long", {static_cast<int>(i + 1)}));
        var.sqltype = SQL_TEXT + 1;
        var.sqllen = static_cast<short>(p.Text.size());
        var.sqldata = p.Text.data();
        break;
      case TVariant::TKind::Integer:
        p.Integer = v.AsInteger();
        var.sqltype = SQL_INT64 + 1;
        var.sqllen = sizeof p.Integer;
        var.sqldata = reinterpret_cast<char*>(&p.Integer);
        break;
      case TVariant::TKind::Float:
        p.Float = v.AsFloat();
        var.sqltype = SQL_DOUBLE + 1;
        var.sqllen = sizeof p.Float;
        var.sqldata = reinterpret_cast<char*>(&p.Float);
        break;
      case TVariant::TKind::Date: {
        std::tm t = DateTimeToTm(v.AsDate());
        isc_encode_timestamp(&t, &p.Timestamp);
        var.sqltype = SQL_TIMESTAMP + 1;
        var.sqllen = sizeof p.Timestamp;
        var.sqldata = reinterpret_cast<char*>(&p.Timestamp);
        break;
      }
    }
  }
  // Execute may follow End, so the transaction is started again if needed.
  d.transaction.Start();
  ISC_STATUS_ARRAY status;
  // A statement without placeholders passes no input descriptor.
  if (isc_dsql_execute(status, &d.transaction.handle_, &d.handle, SQL_DIALECT_V6, in.sqld > 0 ? &in : nullptr))
    Throw(status, "Cannot run the statement");
  // Only a statement that returns columns has a cursor to fetch from.
  d.open = d.columns->sqld > 0;
}

bool TFbStatement::Fetch() {
  TImpl& d = *impl_;
  if (!d.open) return false;
  ISC_STATUS_ARRAY status;
  const ISC_STATUS rc = isc_dsql_fetch(status, &d.handle, SQL_DIALECT_V6, d.columns.get());
  // 100 is the library's end-of-cursor status. After it `open` is false, so later calls return
  // false without touching the library.
  if (rc == 100) {
    d.open = false;
    return false;
  }
  if (rc) Throw(status, "Cannot fetch a row");
  return true;
}

bool TFbStatement::IsNull(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  // A column is null if its type is SQL_NULL, or if it is nullable and its indicator is negative.
  return Type(var) == SQL_NULL || ((var.sqltype & 1) && *var.sqlind < 0);
}

std::string TFbStatement::Text(int index) {
  const XSQLVAR& var = impl_->Column(index);
  switch (Type(var)) {
    // CHAR columns come back with their trailing padding.
    case SQL_TEXT: return std::string(var.sqldata, static_cast<std::size_t>(var.sqllen));
    // A VARYING cell starts with its 2-byte length, followed by the characters.
    case SQL_VARYING: return std::string(var.sqldata + sizeof(short), static_cast<std::size_t>(Read<short>(var)));
    case SQL_BLOB: break;
    default: throw EDatabaseError(Format("Column %d is not a text", {index}));
  }
  TFbTransaction& t = impl_->transaction;
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  // A blob column's cell holds only the blob id; the content is read through the statement's
  // transaction.
  auto id = Read<ISC_QUAD>(var);
  if (isc_open_blob2(status, Database(t.database_), &t.handle_, &blob, &id, 0, nullptr))
    Throw(status, "Cannot open a blob");
  std::string text;
  char buffer[8192];
  for (;;) {
    unsigned short got = 0;
    // Reads the content in chunks of up to 8192 bytes.
    const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
    // isc_segment means only part of a segment fit in the buffer; those bytes are still appended
    // and reading goes on.
    if (rc && rc != isc_segment) break;
    text.append(buffer, got);
  }
  // The loop ends on any other status. Only isc_segstr_eof counts as having read the whole blob.
  const bool failed = status[1] != isc_segstr_eof;
  // Closing uses its own status array, so a failure while reading keeps its message for Throw.
  ISC_STATUS_ARRAY closing;
  isc_close_blob(closing, &blob);
  if (failed) Throw(status, "Cannot read a blob");
  return text;
}

std::int64_t TFbStatement::Integer(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  switch (Type(var)) {
    case SQL_SHORT: return Read<std::int16_t>(var);
    case SQL_LONG: return Read<std::int32_t>(var);
    case SQL_INT64: return Read<std::int64_t>(var);
    // A boolean is one byte, and any non-zero byte reads as 1.
    case SQL_BOOLEAN: return *var.sqldata ? 1 : 0;
    default: throw EDatabaseError(Format("Column %d is not an integer", {index}));
  }
}

double TFbStatement::Float(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  switch (Type(var)) {
    case SQL_FLOAT: return Read<float>(var);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Read<double>(var);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      // An exact number with its decimal scale: 1234 with scale -2 is 12.34.
      const double value = static_cast<double>(Integer(index));
      // A positive scale multiplies instead: 5 with scale 2 is 500.
      return var.sqlscale < 0 ? value / std::pow(10.0, -var.sqlscale) : value * std::pow(10.0, var.sqlscale);
    }
    default: throw EDatabaseError(Format("Column %d is not a number", {index}));
  }
}

std::tm TFbStatement::Tm(int index) const {
  const XSQLVAR& var = impl_->Column(index);
  // Zeroed first, so a date leaves the time fields at 0, and a time leaves the date fields at 0.
  std::tm t{};
  switch (Type(var)) {
    case SQL_TIMESTAMP: {
      auto value = Read<ISC_TIMESTAMP>(var);
      isc_decode_timestamp(&value, &t);
      break;
    }
    case SQL_TYPE_DATE: {
      auto value = Read<ISC_DATE>(var);
      isc_decode_sql_date(&value, &t);
      break;
    }
    case SQL_TYPE_TIME: {
      auto value = Read<ISC_TIME>(var);
      isc_decode_sql_time(&value, &t);
      break;
    }
    default: throw EDatabaseError(Format("Column %d is not a date", {index}));
  }
  return t;
}

}  // namespace orvex
