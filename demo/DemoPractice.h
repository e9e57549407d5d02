#pragma once
// The demo practice: a wholly synthetic GP list in the Tindra schema (its
// tables plus the views the Tindra query templates read). Patients, notes,
// codes and values are made up by a seeded generator; the same options give
// the same rows in the same order, and so the same SQLite file byte for byte.
// It is the embedded default of the demo, the workload of the benchmarks and
// a fixture of the end-to-end tests.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "general/HqDateTime.h"

namespace soci {
class session;
}

namespace orvex {

class EDemoPractice : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kDemoMaxPatients = 100000;

struct TDemoOptions {
  int Patients = 200;      // 1..kDemoMaxPatients
  std::uint64_t Seed = 1;
  TDateTime Today = 0;     // the practice's today; 0 takes the clock's (time of day ignored)
};

// The schema is one text for every engine except the type of date-time
// columns: SQLite gets DATETIME, which its SOCI backend reports as a date
// (TIMESTAMP it would report as text); other engines get TIMESTAMP.
enum class TDemoDialect : std::uint8_t { Sqlite, Standard };

// What the generator made; the tests hold the database against it.
struct TDemoSummary {
  int Patients = 0;
  int Adults = 0;               // 18 years or older today
  int RiskAdults = 0;           // adults with cardiovascular disease or risk factors
  int Hypertension = 0;
  int Dyslipidaemia = 0;
  int Diabetics = 0;            // type 1 and type 2
  int Type1Diabetics = 0;
  int CoronaryDisease = 0;
  int AtrialFibrillation = 0;
  int Smokers = 0;              // current smokers; the habit is told in note texts only
  int ExSmokers = 0;
  int NeverSmokers = 0;
  int Pregnant = 0;
  int Elderly = 0;              // 65 or older
  int InteractionPatients = 0;  // patients given an interacting pair lately
  int NewPatients = 0;          // on the list, no history yet
  int AppointmentsToday = 0;
  int Users = 0;
  int Contacts = 0;             // past contacts and bookings
  int Diagnoses = 0;
  int Prescriptions = 0;
  int LabResults = 0;
  int Notes = 0;
  int FormEntries = 0;
};

class TDemoPractice {
 public:
  // Builds the whole practice in memory; EDemoPractice for options out of range.
  explicit TDemoPractice(const TDemoOptions& options);
  ~TDemoPractice();
  TDemoPractice(const TDemoPractice&) = delete;
  TDemoPractice& operator=(const TDemoPractice&) = delete;

  const TDemoOptions& Options() const;
  const TDemoSummary& Summary() const;

  // CREATE TABLE, CREATE INDEX and CREATE VIEW statements in the order to run.
  static std::vector<std::string> SchemaStatements(TDemoDialect dialect);
  // Sqlite for a session of the sqlite3 backend, Standard for any other.
  static TDemoDialect DialectOf(soci::session& session);

  // Creates the schema in an open, empty database and writes every row, all
  // in one transaction.
  void Write(soci::session& session) const;
  // Writes a new SQLite database file. An existing file is kept
  // (EDemoPractice) unless `replace`; the file appears only when complete.
  void WriteSqliteFile(const std::string& path, bool replace) const;

  // The rows in memory; opaque outside the generator.
  struct TModel;

 private:
  std::unique_ptr<TModel> model_;
};

// The SOCI connection text of an SQLite file: "sqlite3://db=" + path, the
// path in double quotes when it holds a blank. EDemoPractice for a path that
// a connection text cannot carry (double quotes, control characters).
std::string SqliteConnectText(const std::string& path);

}  // namespace orvex
