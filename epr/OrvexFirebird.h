#pragma once
// Statements on a Firebird connection, on the client library's own
// interface: SOCI's firebird backend starts every transaction read-write and
// cannot describe blobs. SOCI attaches the database; these run under it.
// Kept apart from the rest of the connection layer because Firebird's and
// ODBC's headers define the same type names with different values.
#include <soci/soci-backend.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "epr/OrvexDB.h"

namespace orvex {

// One read-only, read-committed transaction: it sees rows committed since it
// began and cannot write. Started on first use; ended (at the latest when
// destroyed) before the database is detached.
class TFbTransaction {
 public:
  // `database` is the attached database's isc_db_handle.
  explicit TFbTransaction(void* database);
  ~TFbTransaction();
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;

  // Starts the transaction unless it runs; EDatabaseError when it cannot.
  void Start();
  void End();
  // A statement without rows (session settings).
  void ExecuteImmediate(const std::string& sql);

 private:
  friend class TFbStatement;
  void* database_;
  unsigned int handle_ = 0;
};

// A prepared statement with "?" placeholders. Values of the current row are
// read by column, counted from 0, in the kind ColumnType gives.
class TFbStatement {
 public:
  TFbStatement(TFbTransaction& transaction, const std::string& sql);
  ~TFbStatement();
  TFbStatement(const TFbStatement&) = delete;
  TFbStatement& operator=(const TFbStatement&) = delete;

  int ParameterCount() const;
  int ColumnCount() const;
  std::string ColumnName(int index) const;
  // The types SOCI gives Firebird's columns; blobs (note texts) are dt_blob.
  soci::data_type ColumnType(int index) const;

  // Runs the statement with the values in order; the engine converts them
  // to the placeholders' types.
  void Execute(const std::vector<TVariant>& params);
  // The next row; false after the last.
  bool Fetch();

  bool IsNull(int index) const;
  // Texts as stored (CHAR padded), blobs read whole.
  std::string Text(int index);
  std::int64_t Integer(int index) const;
  double Float(int index) const;
  std::tm Tm(int index) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace orvex
