/*
 * Tests a generated demo practice database: that the same options give the same file, that files
 * and connection texts are handled, that options are range-checked, and that the data holds the
 * clinical patterns its summary reports. A suite fixture generates the default practice once into
 * a SQLite file in a scratch folder, and each fixture test opens that file read-only. Query, Exec
 * and the text helpers read every engine's results through SOCI as strings, so checks and
 * cross-engine dumps compare the same way. RunTindraQueries composes, expands and runs every
 * Tindra query instance. The PostgreSQL test loads the same practice over ODBC, compares every
 * table and view with the SQLite file, and runs the queries there too.
 */
#include "demo/DemoPractice.h"

#include <gtest/gtest.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "epr/OrvexSQL.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "tests/support/Scratch.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using Q = TQueryInstance;

// A Wednesday in November: working day, influenza season.
const TDateTime kToday = EncodeDate(2025, 11, 12);
// Day number of kToday as an integer. The SQL below compares Contact.EventDate with it as a plain
// number, and ages and look-back windows are counted from it.
const int kTodayNo = static_cast<int>(kToday);

// Options with the suite's defaults. 200 patients is what the fixture writes and what the
// identity-number test expects as its row count.
TDemoOptions Options(int patients = 200, std::uint64_t seed = 1, TDateTime today = kToday) {
  TDemoOptions o;
  o.Patients = patients;
  o.Seed = seed;
  o.Today = today;
  return o;
}

// A fresh folder of the test's own, without the trailing separator.
std::string Scratch(const std::string& name) {
  // Relies on MakeScratchFolder returning the path with a trailing separator. Dropping it lets
  // callers append "/name" without a doubled separator.
  std::string dir = testing::MakeScratchFolder("demo-" + name);
  dir.pop_back();
  return dir;
}

// ---- reading results the same way on every engine --------------------------------

std::string TmText(const std::tm& t) {
  char buf[80];
  // std::tm counts years from 1900 and months from zero, so both are shifted back. Every date
  // leaves as "YYYY-MM-DD HH:MM:SS", the form the checks compare against on both engines.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// Turns one cell into text by its SOCI type, so SQLite and PostgreSQL values compare as strings. A
// NULL indicator gives "NULL", any other type gives "?", and doubles go through std::to_string
// with its six decimals.
std::string CellText(const soci::row& r, std::size_t i) {
  if (r.get_indicator(i) == soci::i_null) return "NULL";
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string: return r.get<std::string>(i);
    case soci::dt_integer: return std::to_string(r.get<int>(i));
    case soci::dt_long_long: return std::to_string(r.get<long long>(i));
    case soci::dt_unsigned_long_long: return std::to_string(r.get<unsigned long long>(i));
    case soci::dt_double: return std::to_string(r.get<double>(i));
    case soci::dt_date: return TmText(r.get<std::tm>(i));
    default: return "?";
  }
}

// A bound parameter: the date in Date when IsDate is set, otherwise the text in Text.
struct TParam {
  bool IsDate = false;
  std::tm Date{};
  std::string Text;
};

// Types is filled from the first fetched row only, so it stays empty when a query returns no rows.
struct TResult {
  std::vector<soci::data_type> Types;
  std::vector<std::vector<std::string>> Rows;
};

// Runs a query and returns every row as text. The params vector is taken by value and iterated by
// reference because soci::use binds to the objects themselves, and these must live until execution
// ends.
TResult Query(soci::session& s, const std::string& sql, std::vector<TParam> params = {}) {
  TResult result;
  soci::row row;
  soci::statement st(s);
  st.alloc();
  st.prepare(sql);
  // Parameters are bound in vector order, which must match the order of the placeholders in the
  // SQL.
  for (TParam& p : params) {
    if (p.IsDate)
      st.exchange(soci::use(p.Date));
    else
      st.exchange(soci::use(p.Text));
  }
  // One dynamic row receives every column, so the column count need not be known beforehand.
  st.exchange(soci::into(row));
  st.define_and_bind();
  // Executes without fetching; the loop then fetches the results one row at a time into row.
  st.execute(false);
  while (st.fetch()) {
    if (result.Types.empty())
      for (std::size_t i = 0; i < row.size(); ++i) result.Types.push_back(row.get_properties(i).get_data_type());
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(CellText(row, i));
    result.Rows.push_back(std::move(cells));
  }
  return result;
}

// A statement without result. Explicit statement objects throughout: SOCI's
// "session << ..." form goes through a class the library does not export,
// which the undefined-behaviour sanitizer cannot link against.
void Exec(soci::session& s, const std::string& sql) {
  soci::statement st(s);
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  // Passing true executes the statement once; with no into elements, nothing is fetched.
  st.execute(true);
}

// First column of the first row, or the empty string when the query returns nothing.
std::string One(soci::session& s, const std::string& sql) {
  const TResult r = Query(s, sql);
  return r.Rows.empty() ? "" : r.Rows[0][0];
}

// Every row of a table or view as text, sorted, so that two engines can be
// compared whatever order they return rows in.
std::vector<std::string> Dump(soci::session& s, const std::string& table) {
  std::vector<std::string> lines;
  for (const auto& cells : Query(s, "SELECT * FROM " + table).Rows) {
    std::string line;
    // The unit separator 0x1F ends each cell, so cells containing blanks or commas cannot run
    // together into a different row's text.
    for (const std::string& c : cells) line += c + "\x1F";
    lines.push_back(line);
  }
  // Sorting removes the engines' row-order differences. Duplicate rows stay, so counts still
  // match.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The base tables and views compared between the two engines in the PostgreSQL test.
const std::vector<std::string> kTables{"Users", "Person", "Contact", "Diagnosis", "Prescription", "LabItem",
                                       "LabResult", "JournalNote", "FormEntry"};
const std::vector<std::string> kViews{"ViewOrvexUser",     "ViewOrvexLablist",  "ViewOrvexPatient",
                                      "ViewOrvexDx",       "ViewOrvexRx",       "ViewOrvexNoteFree",
                                      "ViewOrvexNoteCRF",  "ViewOrvexLab",      "ViewOrvexVisits"};

// ---- the generated practice, written once for the suite ------------------------------

class DemoPracticeTest : public ::testing::Test {
 protected:
  // Generates the default practice once and writes it into a fresh scratch folder. Passing false
  // means an existing file is not replaced; KeepsAnExistingFileUnlessReplacing shows that the
  // write throws instead.
  static void SetUpTestSuite() {
    demo_ = new TDemoPractice(Options());
    folder_ = new std::string(Scratch("suite"));
    path_ = new std::string(*folder_ + "/demo.db");
    demo_->WriteSqliteFile(*path_, false);
  }
  static void TearDownTestSuite() {
    // Removes the folder holding the database before freeing the strings that name it.
    fs::remove_all(*folder_);
    delete demo_;
    delete path_;
    delete folder_;
  }
  static std::unique_ptr<soci::session> Open() {
    // Each test gets its own session. readonly=1 keeps any test from changing the shared file the
    // others read.
    return std::make_unique<soci::session>(soci::sqlite3, "db=" + *path_ + " readonly=1");
  }

  // Set in SetUpTestSuite and freed in TearDownTestSuite; null before the suite starts.
  static TDemoPractice* demo_;
  static std::string* path_;
  static std::string* folder_;
};

TDemoPractice* DemoPracticeTest::demo_ = nullptr;
std::string* DemoPracticeTest::path_ = nullptr;
std::string* DemoPracticeTest::folder_ = nullptr;

// ---- determinism and files --------------------------------------------------------------

TEST(DemoPractice, SameOptionsGiveTheSameFileByteForByte) {
  const std::string dir = Scratch("same");
  auto write = [&](const std::string& name, const TDemoOptions& o) {
    // Writes under a fresh name with replace off, then reads the whole file back so runs compare
    // byte for byte.
    TDemoPractice(o).WriteSqliteFile(dir + "/" + name, false);
    return testing::ReadFile(dir + "/" + name);
  };
  const std::string a = write("a.db", Options(120, 7));
  const std::string b = write("b.db", Options(120, 7));
  // A minimum size keeps two empty or failed writes from passing as equal.
  ASSERT_GT(a.size(), 10000u);
  EXPECT_TRUE(a == b) << "two runs with the same options differ";
  // Changing only the seed, and then only the day, must each change the bytes.
  EXPECT_FALSE(a == write("c.db", Options(120, 8))) << "another seed gave the same practice";
  EXPECT_FALSE(a == write("d.db", Options(120, 7, kToday + 1))) << "another day gave the same practice";
  // Only the finished files are left, no temporary or journal files.
  int files = 0;
  // Counts regular files only. Four names were written, so a fifth entry would be a leftover
  // temporary or journal file.
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 4);
  fs::remove_all(dir);
}

TEST(DemoPractice, KeepsAnExistingFileUnlessReplacing) {
  const std::string dir = Scratch("keep");
  const std::string file = dir + "/practice.db";
  { std::ofstream(file) << "keep me"; }
  // The stream closed at the end of the scope above, so the file already exists with its text when
  // the writer checks it.
  const TDemoPractice demo(Options(30));
  // With replace off, an existing file is an error and its content stays as it was.
  EXPECT_THROW(demo.WriteSqliteFile(file, false), EDemoPractice);
  EXPECT_EQ(testing::ReadFile(file), "keep me");
  // With replace on, the same path is overwritten. The result opens as a database whose patient
  // view counts the 30 patients requested.
  demo.WriteSqliteFile(file, true);
  soci::session s(soci::sqlite3, "db=" + file);
  EXPECT_EQ(One(s, "SELECT COUNT(*) FROM ViewOrvexPatient"), "30");
  // The session is closed before the folder is removed.
  s.close();
  fs::remove_all(dir);
}

TEST(DemoPractice, ConnectionTextQuotesBlanksAndRefusesWhatItCannotCarry) {
  // A path without blanks is passed after "db=" unchanged; a path with a blank is put in double
  // quotes.
  EXPECT_EQ(SqliteConnectText("/srv/demo/Tindra.db"), "sqlite3://db=/srv/demo/Tindra.db");
  EXPECT_EQ(SqliteConnectText("/srv/my demo/Tindra.db"), "sqlite3://db=\"/srv/my demo/Tindra.db\"");
  // Double quotes, newlines and tabs cannot be carried in that form, so paths containing them
  // throw.
  for (const std::string bad : {"/srv/a\"b.db", "/srv/a\nb.db", "/srv/a\tb.db"})
    EXPECT_THROW(SqliteConnectText(bad), EDemoPractice) << bad;

  // The quoted form is what SOCI's SQLite backend reads back as one file name.
  const std::string dir = Scratch("blank") + "/with blank";
  // dir is a subfolder, with a blank in its name, inside the scratch folder. The cleanup at the
  // end removes its parent, which is the scratch folder itself.
  fs::create_directories(dir);
  const std::string file = dir + "/demo.db";
  TDemoPractice(Options(12)).WriteSqliteFile(file, false);
  const std::string text = SqliteConnectText(file);
  // The session is opened from the full connection text, backend prefix included, rather than from
  // a backend and an option string.
  soci::session s(text);
  EXPECT_EQ(One(s, "SELECT COUNT(*) FROM Person"), "12");
  s.close();
  fs::remove_all(fs::path(dir).parent_path());
}

TEST(DemoPractice, RefusesOptionsOutOfRange) {
  // The constructor refuses zero patients, one more than kDemoMaxPatients, and a today that is too
  // early or too late.
  EXPECT_THROW(TDemoPractice(Options(0)), EDemoPractice);
  EXPECT_THROW(TDemoPractice(Options(kDemoMaxPatients + 1)), EDemoPractice);
  EXPECT_THROW(TDemoPractice(Options(10, 1, EncodeDate(1999, 12, 31))), EDemoPractice);
  EXPECT_THROW(TDemoPractice(Options(10, 1, EncodeDate(2040, 1, 1))), EDemoPractice);
  // Without a date the clock's today counts, and the time of day is dropped.
  TScopedClock clock(EncodeDateTime(2031, 3, 4, 15, 30, 0));
  // A Today of 0 means no date was given.
  const TDemoPractice demo(Options(10, 1, 0));
  EXPECT_EQ(demo.Options().Today, EncodeDate(2031, 3, 4));
  // A date passed directly with a time of day is also cut to the day.
  EXPECT_EQ(TDemoPractice(Options(10, 1, EncodeDateTime(2031, 3, 4, 9, 0, 0))).Options().Today,
            EncodeDate(2031, 3, 4));
}

// ---- the Tindra query templates against the practice -------------------------------------

// Keeps the template set's log lines out of the test output.
class TQuietLog {
 public:
  // Saves the log object's MinLevel and sets it to 5 for the object's lifetime. The destructor
  // restores the saved level however the scope ends.
  TQuietLog() : saved_(LogObject().MinLevel) { LogObject().MinLevel = 5; }
  ~TQuietLog() { LogObject().MinLevel = saved_; }

 private:
  std::uint8_t saved_;
};

// What the queries should find, read from the base tables with plain SQL.
struct TFacts {
  // Counts read with plain SQL from the base tables; they are the expected results for the query
  // checks.
  int Patients = 0, ImsPatients = 0, BookedToday = 0, BookedFromToday = 0, HbA1cResults = 0;
  std::string Id, LastName, PersNo, NationalId;
  std::tm Dob{};
};

TFacts FactsOf(soci::session& s) {
  TFacts f;
  const std::string today = std::to_string(kTodayNo);
  f.Patients = std::stoi(One(s, "SELECT COUNT(*) FROM Person"));
  f.ImsPatients = std::stoi(
      One(s, "SELECT COUNT(*) FROM Person p JOIN Users u ON u.UserId = p.RegularGP WHERE u.Signature = 'IMS'"));
  // Counts distinct persons, because PatByDays lists each person once. BookedFromToday counts
  // every contact row instead, which matches VisitByDate.
  f.BookedToday = std::stoi(One(s, "SELECT COUNT(DISTINCT PersonId) FROM Contact WHERE EventDate = " + today));
  f.BookedFromToday = std::stoi(One(s, "SELECT COUNT(*) FROM Contact WHERE EventDate >= " + today));
  f.HbA1cResults = std::stoi(One(s, "SELECT COUNT(*) FROM LabResult WHERE ItemId = 5"));
  // The diabetic with the fullest structured form.
  f.Id = One(s, "SELECT PersonId FROM FormEntry GROUP BY PersonId ORDER BY COUNT(*) DESC, PersonId");
  // at(0) throws if that person has no Person row.
  const auto row = Query(s, "SELECT LstName, PersNo, NationalId, DOB FROM Person WHERE PersonId = " + f.Id).Rows.at(0);
  f.LastName = row[0];
  f.PersNo = row[1];
  f.NationalId = row[2];
  // The DOB text starts with "YYYY-MM-DD" and only the date is parsed. The time fields stay zero
  // from Dob's value initialisation, so TmText(f.Dob) ends in "00:00:00".
  std::sscanf(row[3].c_str(), "%4d-%2d-%2d", &f.Dob.tm_year, &f.Dob.tm_mon, &f.Dob.tm_mday);
  // Shifted into std::tm's base so the date can be bound as a parameter and printed by TmText.
  f.Dob.tm_year -= 1900;
  f.Dob.tm_mon -= 1;
  return f;
}

// Column i of every row; at() throws on a short row instead of reading past it.
std::vector<std::string> ColumnOf(const TResult& r, std::size_t i) {
  std::vector<std::string> out;
  for (const auto& row : r.Rows) out.push_back(row.at(i));
  return out;
}

// True when each value begins with at least one of the prefixes. It is also true for an empty list
// of values, so callers that need rows check for them separately.
bool AllStartWithOneOf(const std::vector<std::string>& values, std::initializer_list<std::string_view> prefixes) {
  return std::all_of(values.begin(), values.end(), [&](const std::string& v) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return v.starts_with(p); });
  });
}

// Composes every query instance of the Tindra template set, expands its
// macros with sample values, binds its parameters and runs it; checks the
// column layout record loading relies on and what the key queries find.
void RunTindraQueries(soci::session& s) {
  // The facts are read first, before the log is quieted and the template set is built, from the
  // same session the queries then run on.
  const TFacts f = FactsOf(s);
  TQuietLog quiet;
  TOrvexSQL sql(eprTindra, true);
  const std::string today = std::to_string(kTodayNo);
  // Sample values for each macro the templates may contain. PERSONIDS and LASTNAME point at the
  // chosen diabetic so the per-patient checks have rows to find. DATE0 lies 5479 days before
  // today, the same day that parameter slot 6 binds.
  const std::map<std::string, std::string> macros{
      {"PERSONIDS", f.Id},   {"DOCSIGN", "IMS"},          {"DOCFAST", "IMS"},
      {"LASTNAME", f.LastName}, {"FIRSTNAME", ""},        {"DXCODES", "T90,K86"},
      {"DRUGNAMES", "Marevan,Ibux"}, {"LABCODES", "5"},   {"ROWIDS", "1"},
      {"DATE1INT", today},   {"DATE2INT", today},         {"DATE1YMD", "20251112"},
      {"DATE2YMD", "20251112"}, {"DOBSWE", "700101"},     {"DATE1CPR", "121125"},
      {"DATE0", TOrvexSQL::DateLiteral(0, kToday - 5479)}, {"DATE1", TOrvexSQL::DateLiteral(0, kToday)},
      {"DATE2", TOrvexSQL::DateLiteral(0, kToday)}};
  // Any macro not in the map expands to the empty string.
  auto valueOf = [&](std::string_view name) {
    auto it = macros.find(std::string(name));
    return it == macros.end() ? std::string() : it->second;
  };

  // Expected results for each query instance. An instance with no entry here still has to run
  // without error.
  const std::map<Q, std::function<void(const TResult&)>> checks{
      {Q::PatCount, [&](const TResult& r) { EXPECT_EQ(r.Rows.at(0).at(0), std::to_string(f.Patients)); }},
      {Q::PatCountFastlege, [&](const TResult& r) { EXPECT_EQ(r.Rows.at(0).at(0), std::to_string(f.ImsPatients)); }},
      {Q::User,
       [](const TResult& r) {
         const auto names = ColumnOf(r, 1);
         // The three user signatures the practice holds, in any order.
         EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"IMS", "LEB", "KHA"}));
       }},
      {Q::Lablist, [](const TResult& r) { EXPECT_EQ(r.Rows.size(), 20u); }},
      {Q::PatAll, [&](const TResult& r) { EXPECT_EQ(static_cast<int>(r.Rows.size()), f.Patients); }},
      {Q::PatById,
       [&](const TResult& r) {
         ASSERT_EQ(r.Rows.size(), 1u);
         EXPECT_EQ(r.Rows[0][0], f.Id);
         EXPECT_EQ(r.Rows[0][2], f.PersNo);
       }},
      {Q::PatByDOB,
       [&](const TResult& r) {
         const auto ids = ColumnOf(r, 0);
         EXPECT_NE(std::find(ids.begin(), ids.end(), f.Id), ids.end());
         // Every row must carry exactly that birth date, printed the way TmText prints it.
         for (const auto& dob : ColumnOf(r, 1)) EXPECT_EQ(dob, TmText(f.Dob));
       }},
      {Q::PatByName,
       [&](const TResult& r) {
         EXPECT_FALSE(r.Rows.empty());
         // Column 5 holds the last name, so every match must be an exact name match.
         for (const auto& name : ColumnOf(r, 5)) EXPECT_EQ(name, f.LastName);
       }},
      {Q::PatByDoc,
       [&](const TResult& r) {
         EXPECT_EQ(static_cast<int>(r.Rows.size()), f.ImsPatients);
         // Column 6 holds the doctor's signature.
         for (const auto& doc : ColumnOf(r, 6)) EXPECT_EQ(doc, "IMS");
       }},
      {Q::PatByDays, [&](const TResult& r) { EXPECT_EQ(static_cast<int>(r.Rows.size()), f.BookedToday); }},
      {Q::DxByCodes,
       [](const TResult& r) {
         EXPECT_FALSE(r.Rows.empty());
         // Diagnosis codes in column 2 must start with one of the DXCODES values.
         EXPECT_TRUE(AllStartWithOneOf(ColumnOf(r, 2), {"T90", "K86"}));
       }},
      {Q::DxByPat,
       [&](const TResult& r) {
         EXPECT_FALSE(r.Rows.empty());
         for (const auto& id : ColumnOf(r, 0)) EXPECT_EQ(id, f.Id);
         const auto codes = ColumnOf(r, 2);
         // The chosen person has the fullest form; either of the two diabetes codes counts.
         EXPECT_TRUE(std::find(codes.begin(), codes.end(), "T90") != codes.end() ||
                     std::find(codes.begin(), codes.end(), "T89") != codes.end());
       }},
      {Q::LabByPat1,
       [&](const TResult& r) {
         const auto items = ColumnOf(r, 2);
         // Item 5 is the item that FactsOf counts as HbA1c; at least three results of it make a
         // series.
         EXPECT_GE(std::count(items.begin(), items.end(), "5"), 3) << "an HbA1c series";
       }},
      {Q::LabByTest1,
       [&](const TResult& r) {
         EXPECT_EQ(static_cast<int>(r.Rows.size()), f.HbA1cResults);
         // Every row must be item 5.
         EXPECT_TRUE(AllStartWithOneOf(ColumnOf(r, 2), {"5"}));
       }},
      {Q::RxByName,
       [](const TResult& r) {
         EXPECT_FALSE(r.Rows.empty());
         // Drug names in column 3 must start with one of the DRUGNAMES values.
         EXPECT_TRUE(AllStartWithOneOf(ColumnOf(r, 3), {"Marevan", "Ibux"}));
       }},
      {Q::RxByPat, [](const TResult& r) { EXPECT_FALSE(r.Rows.empty()); }},
      {Q::NoteByPat1, [](const TResult& r) { EXPECT_FALSE(r.Rows.empty()); }},
      {Q::NoteByPat2, [](const TResult& r) { EXPECT_FALSE(r.Rows.empty()); }},
      {Q::VisitByDate, [&](const TResult& r) { EXPECT_EQ(static_cast<int>(r.Rows.size()), f.BookedFromToday); }},
      {Q::VisitByPat, [](const TResult& r) { EXPECT_FALSE(r.Rows.empty()); }},
  };
  // Columns the loader reads by position: how many, and the type of the
  // date in the second (a day number for visits).
  const std::map<TDatasetType, std::pair<std::size_t, soci::data_type>> layout{
      {eqcUser, {2, soci::dt_string}},   {eqcLablist, {2, soci::dt_string}}, {eqcPatient, {7, soci::dt_date}},
      {eqcDx, {7, soci::dt_date}},       {eqcRx, {5, soci::dt_date}},        {eqcNote1, {4, soci::dt_date}},
      {eqcNote2, {4, soci::dt_date}},    {eqcLab1, {4, soci::dt_date}},      {eqcVisit, {2, soci::dt_integer}}};

  // ran collects the names of instances that executed; empty collects those whose text is a bare
  // SELECT.
  std::vector<std::string> ran, empty;
  for (int i = 0; i < kQueryInstanceCount; ++i) {
    const Q q = static_cast<Q>(i);
    const std::string name(QueryInstanceName(q));
    const std::string text = sql.SQL(q);
    if (!TOrvexSQL::IsRunnable(text)) continue;  // not supported by this EPR: never run
    // A text that trims to "SELECT" alone has nothing to run. It is recorded and checked after the
    // loop.
    if (Trim(text) == "SELECT") {
      empty.push_back(name);
      continue;
    }
    // SCOPED_TRACE attaches the name and the unexpanded text to every failure inside this
    // iteration.
    SCOPED_TRACE(name + ": " + text);
    // Expansion replaces macros through valueOf and returns the placeholders as parameter
    // references, each with its slot number.
    const TSQLExpanded expanded = sql.ExpandMacros(text, valueOf);
    std::vector<TParam> params;
    // One TParam per reference, in expansion order, so the binding order matches the placeholders.
    for (const TSQLParamRef& p : expanded.Params) {
      TParam v;
      // The slot number picks the sample value: 1 is the birth date, 2 and 3 are the person's
      // numbers, 4 and 5 are today, and 6 is the day DATE0 names. Any other slot binds an empty
      // text.
      switch (p.Slot) {
        case 1:
          // A whole day as the data layer binds it: SQLite keeps dates as texts.
          if (TDemoPractice::DialectOf(s) == TDemoDialect::Sqlite)
            v.Text = TmText(f.Dob).substr(0, 10);
          else
            v.IsDate = true, v.Date = f.Dob;
          break;
        case 2: v.Text = f.PersNo; break;
        case 3: v.Text = f.NationalId; break;
        case 4:
        // DateTimeToTm turns the day into a std::tm for binding.
        case 5: v.IsDate = true, v.Date = DateTimeToTm(kToday); break;
        case 6: v.IsDate = true, v.Date = DateTimeToTm(kToday - 5479); break;
        default: break;
      }
      params.push_back(v);
    }
    TResult result;
    try {
      // When the engine rejects a query, a failure is added and the loop moves to the next
      // instance. The query is not added to ran, so its check is also reported as not run below.
      result = Query(s, expanded.Text, params);
    } catch (const soci::soci_error& e) {
      ADD_FAILURE() << "failed: " << e.what();
      continue;
    }
    ran.push_back(name);
    // Layout is checked only for dataset types in the map, and only when there are rows, since
    // Types is empty otherwise.
    const auto type = layout.find(TOrvexSQL::DatasetTypeOf(q));
    if (type != layout.end() && !result.Rows.empty()) {
      EXPECT_EQ(result.Types.size(), type->second.first);
      // Types.at(1) throws if a query returns a single column.
      EXPECT_EQ(result.Types.at(1), type->second.second) << "type of the second column";
    }
    if (auto check = checks.find(q); check != checks.end()) check->second(result);
  }
  // The one instance without text of its own for this EPR; nothing runs it.
  EXPECT_EQ(empty, std::vector<std::string>{"PatCountList"});
  // Each query with a check must have run. This way an instance that became unrunnable or failed
  // cannot slip past its check unnoticed.
  for (const auto& [q, check] : checks)
    EXPECT_NE(std::find(ran.begin(), ran.end(), std::string(QueryInstanceName(q))), ran.end())
        << QueryInstanceName(q) << " did not run";
}

TEST_F(DemoPracticeTest, EveryTindraQueryRunsOnSqlite) {
  // Runs every runnable query against the shared SQLite file.
  auto s = Open();
  RunTindraQueries(*s);
}

// ---- what the practice holds --------------------------------------------------------------

int DayOf(const std::string& stamp) {
  // Parses the date part of a "YYYY-MM-DD..." text into a day number. A text that does not parse,
  // such as "NULL", gives -1, which is below every real day.
  int y = 0, m = 0, d = 0;
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return -1;
  return static_cast<int>(EncodeDate(y, m, d));
}

// Whole years from the birth date to day: the year difference, less one if the birthday has not
// yet come that year. For example, a birth month of 12 against month 11 turns a difference of 55
// into 54.
int AgeOn(const std::string& dob, int day) {
  int y, m, d, ty, tm, td;
  std::sscanf(dob.c_str(), "%4d-%2d-%2d", &y, &m, &d);
  DecodeDate(day, ty, tm, td);
  return ty - y - ((tm < m || (tm == m && td < d)) ? 1 : 0);
}

// Rows of a query grouped by their first column (the person).
std::map<std::string, std::vector<std::vector<std::string>>> ByPerson(soci::session& s, const std::string& sql) {
  // Keys are the first column's text, so the map orders people as strings. Each stored row still
  // holds that first column at index 0, so the other columns start at index 1.
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  for (auto& row : Query(s, sql).Rows) out[row[0]].push_back(row);
  return out;
}

TEST_F(DemoPracticeTest, NationalIdentityNumbersAreValidAndFitThePerson) {
  auto s = Open();
  const TResult persons = Query(*s, "SELECT NationalId, PersNo, DOB, GenderId FROM Person");
  // The fixture's default patient count.
  ASSERT_EQ(persons.Rows.size(), 200u);
  std::set<std::string> seen;
  for (const auto& p : persons.Rows) {
    const std::string& id = p[0];
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 11u);
    // The identity number must consist of exactly eleven digits.
    ASSERT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }));
    auto digit = [&](std::size_t i) { return id[i] - '0'; };
    // The tenth and eleventh digits are mod-11 control digits over the digits before them, each
    // with its own weights, computed as k = (11 - sum % 11) % 11. A weighted sum of 99 gives 0,
    // while a remainder of 1 would need the value 10, which no digit can match.
    const int k1 = (11 - (3 * digit(0) + 7 * digit(1) + 6 * digit(2) + digit(3) + 8 * digit(4) + 9 * digit(5) +
                          4 * digit(6) + 5 * digit(7) + 2 * digit(8)) % 11) % 11;
    const int k2 = (11 - (5 * digit(0) + 4 * digit(1) + 3 * digit(2) + 2 * digit(3) + 7 * digit(4) + 6 * digit(5) +
                          5 * digit(6) + 4 * digit(7) + 3 * digit(8) + 2 * digit(9)) % 11) % 11;
    EXPECT_EQ(digit(9), k1);
    EXPECT_EQ(digit(10), k2);
    // DDMMYY is the birth date; the individual number's range gives the century.
    const std::string& dob = p[2];
    // The DOB text is "YYYY-MM-DD", so characters 8-9, 5-6 and 2-3 give the day, month and
    // two-digit year in DDMMYY order.
    EXPECT_EQ(id.substr(0, 6), dob.substr(8, 2) + dob.substr(5, 2) + dob.substr(2, 2));
    const int individual = std::stoi(id.substr(6, 3));
    // Comparing the DOB text with "2000" and "1940" works because the stamp starts with a
    // four-digit year.
    if (dob < "2000")
      EXPECT_TRUE(individual < 500 || (individual >= 900 && dob >= "1940")) << individual;
    else
      EXPECT_GE(individual, 500);
    // An odd digit gives GenderId "1" and an even digit gives "2".
    EXPECT_EQ(digit(8) % 2 == 1 ? "1" : "2", p[3]) << "the ninth digit tells the sex";
    // PersNo is the last five digits of the identity number.
    EXPECT_EQ(p[1], id.substr(6));
    // insert returns false for an identity number already seen.
    EXPECT_TRUE(seen.insert(id).second) << "used twice";
  }
}

// The smoking analysis finds these; the test only needs to tell them apart.
constexpr std::string_view kCurrentSmoker = "Røyker (ca\\. )?\\d|Dagligrøyker|Røyker fortsatt";
// The three patterns should never all be told for the same person; the test below checks that at
// most one matches each adult.
constexpr std::string_view kExSmoker = "Sluttet å røyke|Eks-røyker|Tidligere røyker";
constexpr std::string_view kNeverSmoked = "aldri røykt";

// Diagnosis codes counted as a cardiovascular risk factor below. A person counts only if one of
// their codes is exactly in this set; there is no prefix matching.
const std::set<std::string> kCardiovascularCodes{"K74", "K75", "K76", "K77", "K78",  "K86",  "K87",  "K89",
                                                  "K90", "K92", "T89", "T90", "T93",  "I21",  "I251", "I48",
                                                  "I50", "I10", "I63", "G45", "I702", "E109", "E119", "E78"};

TEST_F(DemoPracticeTest, AThirdOfAdultsCarryRiskFactorsAndSmokingIsToldInNotesOnly) {
  auto s = Open();
  const TDemoSummary& sum = demo_->Summary();
  const auto dobs = ByPerson(*s, "SELECT PersonId, DOB FROM Person");
  const auto codes = ByPerson(*s, "SELECT PersonId, DxCode FROM Diagnosis");
  const auto notes = ByPerson(*s, "SELECT PersonId, NoteText FROM JournalNote");
  int adults = 0, risk = 0, smokers = 0, ex = 0, never = 0;
  for (const auto& [id, rows] : dobs) {
    // Adults are 18 or older on today.
    if (AgeOn(rows[0][1], kTodayNo) < 18) continue;
    ++adults;
    bool cardio = false, current = false, quit = false, none = false;
    // The count guards at(), since people without diagnoses or notes have no entry in the map.
    if (codes.count(id))
      for (const auto& row : codes.at(id)) cardio = cardio || kCardiovascularCodes.count(row[1]);
    if (notes.count(id))
      for (const auto& row : notes.at(id)) {
        current = current || RegExMatches(kCurrentSmoker, row[1]);
        quit = quit || RegExMatches(kExSmoker, row[1]);
        none = none || RegExMatches(kNeverSmoked, row[1]);
      }
    // The bools add as 0 or 1.
    EXPECT_LE(current + quit + none, 1) << id << " is told to smoke in two ways";
    // A risk adult has a cardiovascular code or is a current smoker. Ex-smokers and never-smokers
    // without a code do not count.
    risk += cardio || current;
    smokers += current;
    ex += quit;
    never += none;
  }
  EXPECT_EQ(adults, sum.Adults);
  EXPECT_EQ(risk, sum.RiskAdults);
  // Integer form of 30 to 37 percent. With 150 adults, 45 to 55 risk adults pass.
  EXPECT_GE(risk * 100, adults * 30) << risk << " of " << adults;
  EXPECT_LE(risk * 100, adults * 37) << risk << " of " << adults;
  EXPECT_EQ(smokers, sum.Smokers);
  EXPECT_EQ(ex, sum.ExSmokers);
  EXPECT_EQ(never, sum.NeverSmokers);
  EXPECT_GT(smokers, 0);
  EXPECT_GT(ex, 0);
  // Some adults' habit is not told at all.
  EXPECT_LT(smokers + ex + never, adults);
  // Nothing structured tells the habit except the diabetes form, and that agrees.
  EXPECT_EQ(One(*s, "SELECT COUNT(*) FROM LabItem WHERE ItemName LIKE '%øyk%' OR ItemName LIKE '%obakk%'"), "0");
  for (const auto& row : Query(*s, "SELECT PersonId FROM FormEntry WHERE ItemText = 'Røyk: ja'").Rows) {
    bool told = false;
    // notes.at expects a person with that form entry to have at least one note.
    for (const auto& note : notes.at(row[0])) told = told || RegExMatches(kCurrentSmoker, note[1]);
    EXPECT_TRUE(told) << row[0];
  }
}

TEST_F(DemoPracticeTest, DiabeticsHaveHbA1cSeries) {
  auto s = Open();
  // DISTINCT keeps one row per person, so the map's size is the number of diabetics.
  const auto diabetics = ByPerson(*s, "SELECT DISTINCT PersonId FROM Diagnosis WHERE DxCode IN ('T89', 'T90')");
  const auto a1c = ByPerson(*s, "SELECT PersonId, EventTime, ItemValue FROM LabResult WHERE ItemId = 5");
  EXPECT_EQ(static_cast<int>(diabetics.size()), demo_->Summary().Diabetics);
  // Between 4 and 12 percent of adults, in integer form as above.
  EXPECT_GE(diabetics.size() * 100, static_cast<std::size_t>(demo_->Summary().Adults) * 4);
  EXPECT_LE(diabetics.size() * 100, static_cast<std::size_t>(demo_->Summary().Adults) * 12);
  EXPECT_GE(demo_->Summary().Type1Diabetics, 1);
  for (const auto& [id, unused] : diabetics) {
    SCOPED_TRACE(id);
    // The ASSERT stops this person's checks when they have no HbA1c result at all.
    ASSERT_TRUE(a1c.count(id));
    std::set<int> days;
    for (const auto& row : a1c.at(id)) {
      // A set of days, so two results on the same day count once toward the series.
      days.insert(DayOf(row[1]));
      // Norwegian laboratories write a decimal comma.
      EXPECT_TRUE(RegExMatches("^\\d{1,2},\\d$", row[2])) << row[2];
      // After the format check, swapping the comma for a point lets stod read the value, so "7,4"
      // becomes 7.4.
      const double value = std::stod(StringReplace(row[2], ",", "."));
      EXPECT_TRUE(value >= 4 && value <= 15) << value;
    }
    EXPECT_GE(days.size(), 3u);
    // The set is ordered, so rbegin is the latest day.
    EXPECT_GE(*days.rbegin(), kTodayNo - 200) << "the newest HbA1c is recent";
  }
}

TEST_F(DemoPracticeTest, PregnantWomenAreFollowedUp) {
  auto s = Open();
  // One row per W78 diagnosis, joined to the person's sex and birth date.
  const auto pregnant = ByPerson(*s,
                                 "SELECT d.PersonId, p.GenderId, p.DOB, d.DxDate FROM Diagnosis d JOIN Person p ON "
                                 "p.PersonId = d.PersonId WHERE d.DxCode = 'W78'");
  const auto folic = ByPerson(*s, "SELECT PersonId FROM Prescription WHERE ATC = 'B03BB01'");
  const auto z34 = ByPerson(*s, "SELECT PersonId FROM Diagnosis WHERE DxCode = 'Z34'");
  EXPECT_EQ(static_cast<int>(pregnant.size()), demo_->Summary().Pregnant);
  EXPECT_GE(pregnant.size(), 2u);
  for (const auto& [id, rows] : pregnant) {
    SCOPED_TRACE(id);
    // GenderId "2", as in the identity-number test.
    EXPECT_EQ(rows[0][1], "2");
    const int age = AgeOn(rows[0][2], kTodayNo);
    EXPECT_TRUE(age >= 20 && age <= 42) << age;
    // Every W78 row of the person lies within the last 280 days.
    for (const auto& row : rows) EXPECT_GT(DayOf(row[3]), kTodayNo - 280) << "this pregnancy";
    // Each must also have the folic prescription and a Z34 diagnosis.
    EXPECT_TRUE(folic.count(id));
    EXPECT_TRUE(z34.count(id));
  }
}

TEST_F(DemoPracticeTest, ElderlyAreDueForVaccinationOrVaccinated) {
  auto s = Open();
  const auto dobs = ByPerson(*s, "SELECT PersonId, DOB FROM Person");
  // A note whose text begins with the vaccine name marks a vaccination on its CreatedAt day.
  const auto flu = ByPerson(*s, "SELECT PersonId, CreatedAt FROM JournalNote WHERE NoteText LIKE 'Influensavaksine%'");
  const auto pneumo = ByPerson(*s, "SELECT PersonId, CreatedAt FROM JournalNote WHERE NoteText LIKE 'Pneumovax%'");
  // Latest day among a person's rows, or -1 when they have no rows or no stamp parses.
  auto newest = [](const auto& map, const std::string& id) {
    int day = -1;
    if (map.count(id))
      for (const auto& row : map.at(id)) day = std::max(day, DayOf(row[1]));
    return day;
  };
  int elderly = 0, fluThisSeason = 0, fluDue = 0, pneumoRecent = 0, pneumoOld = 0, pneumoNever = 0;
  for (const auto& [id, rows] : dobs) {
    // Only people aged 65 or older count.
    if (AgeOn(rows[0][1], kTodayNo) < 65) continue;
    ++elderly;
    const int f = newest(flu, id), p = newest(pneumo, id);
    (f >= kTodayNo - 182 ? fluThisSeason : fluDue)++;
    // -1 means never vaccinated. Otherwise, within 3653 days is recent and anything older is due
    // again.
    if (p < 0)
      ++pneumoNever;
    else
      (p >= kTodayNo - 3653 ? pneumoRecent : pneumoOld)++;
  }
  EXPECT_EQ(elderly, demo_->Summary().Elderly);
  // Every group must be non-empty, so the practice shows each case.
  EXPECT_GT(fluThisSeason, 0);
  EXPECT_GT(fluDue, 0);
  EXPECT_GT(pneumoRecent, 0);
  EXPECT_GT(pneumoOld, 0) << "older than ten years: due again";
  EXPECT_GT(pneumoNever, 0);
}

TEST_F(DemoPracticeTest, InteractingPairsAreInUseTogether) {
  auto s = Open();
  const auto rx = ByPerson(*s, "SELECT PersonId, CreatedAt, ATC FROM Prescription");
  // A pair rule: a drug from First and a drug from Second in use together.
  struct TPairRule {
    std::string_view Name;
    std::vector<std::string_view> First, Second;
  };
  const std::vector<TPairRule> rules{{"warfarin + NSAID", {"B01AA03"}, {"M01AE01", "M01AE02", "M01AB05"}},
                                     {"simvastatin + macrolide", {"C10AA01"}, {"J01FA09", "J01FA01"}},
                                     {"ACE inhibitor + potassium-sparing", {"C09AA"}, {"C03DA01", "C03EA01"}},
                                     {"SSRI + tramadol", {"N06AB"}, {"N02AX02"}}};
  int patients = 0;
  std::map<std::string_view, int> found;
  for (const auto& [id, rows] : rx) {
    bool any = false;
    for (const TPairRule& rule : rules) {
      // The second drug given in the last three months, the first within
      // the fifteen months the interaction check looks back.
      bool first = false, second = false;
      for (const auto& row : rows) {
        const int day = DayOf(row[1]);
        // starts_with treats each code as a prefix, so "C09AA" or "N06AB" covers a whole group.
        // The two drugs may come from any of the person's rows.
        for (auto atc : rule.First) first = first || (row[2].starts_with(atc) && day >= kTodayNo - 456);
        for (auto atc : rule.Second) second = second || (row[2].starts_with(atc) && day >= kTodayNo - 90);
      }
      if (first && second) {
        // A person can count for several rules but only once in patients.
        ++found[rule.Name];
        any = true;
      }
    }
    patients += any;
  }
  // Each rule needs at least one patient; found[...] gives 0 for a rule that was never found.
  for (const TPairRule& rule : rules) EXPECT_GE(found[rule.Name], 1) << rule.Name;
  EXPECT_EQ(patients, demo_->Summary().InteractionPatients);
}

TEST_F(DemoPracticeTest, TodayHasAppointmentsAndNoRecordAfterYesterday) {
  auto s = Open();
  const std::string today = std::to_string(kTodayNo);
  // The number of distinct persons booked today must match the summary, which is fixed at 24.
  EXPECT_EQ(One(*s, "SELECT COUNT(DISTINCT PersonId) FROM Contact WHERE EventDate = " + today),
            std::to_string(demo_->Summary().AppointmentsToday));
  EXPECT_EQ(demo_->Summary().AppointmentsToday, 24);
  // The bookings are split evenly: 12 for each of the users 101 and 102.
  for (const char* doctor : {"101", "102"})
    EXPECT_EQ(One(*s, "SELECT COUNT(*) FROM Contact WHERE EventDate = " + today + " AND UserId = " + doctor), "12");
  // Bookings carry their own time; everything clinical lies before today.
  EXPECT_EQ(One(*s, "SELECT COUNT(*) FROM Contact WHERE EventDate >= " + today +
                        " AND ContactType <> 'Timebestilling'"),
            "0");
  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"Diagnosis", "DxDate"}, {"Prescription", "CreatedAt"}, {"LabResult", "EventTime"},
           {"JournalNote", "CreatedAt"}, {"FormEntry", "EventTime"}, {"Contact", "StartTime"}}) {
    // Contact rows other than bookings are the clinical ones, so bookings are left out of the
    // maximum.
    const std::string where = table == "Contact" ? " WHERE ContactType <> 'Timebestilling'" : "";
    // The MAX of each date column must lie before today; its text goes through DayOf.
    EXPECT_LT(DayOf(One(*s, "SELECT MAX(" + column + ") FROM " + table + where)), kTodayNo) << table;
  }
  // A patient new on the list comes today with no history.
  const TResult fresh = Query(*s,
                            "SELECT c.PersonId FROM Contact c WHERE c.EventDate = " + today +
                                " AND NOT EXISTS (SELECT 1 FROM Contact o WHERE o.PersonId = c.PersonId AND "
                                "o.EventDate < " + today + ")");
  // At least one person booked today has no contact before today.
  EXPECT_GE(fresh.Rows.size(), 1u);
}

TEST_F(DemoPracticeTest, MeasurementsAreCodedAndWrittenInNotes) {
  auto s = Open();
  // Counts the rows of a table with an optional WHERE clause, passed together as one text.
  auto count = [&](const std::string& where) { return std::stoi(One(*s, "SELECT COUNT(*) FROM " + where)); };
  EXPECT_GT(count("LabResult WHERE ItemId = 19"), 50) << "coded blood pressures";
  // Each value must be two or three digits, a slash, and two or three digits, such as "138/84".
  for (const auto& row : Query(*s, "SELECT ItemValue FROM LabResult WHERE ItemId = 19").Rows)
    EXPECT_TRUE(RegExMatches("^1?\\d\\d/\\d{2,3}$", row[0])) << row[0];
  const TResult notes = Query(*s, "SELECT NoteText FROM JournalNote");
  int bp = 0, weight = 0, height = 0;
  for (const auto& row : notes.Rows) {
    // Each note counts at most once per pattern, however often it mentions the measurement.
    bp += RegExMatches("(BT|Blodtrykk)( sittende)? \\d{2,3}/\\d{2,3}", row[0]);
    weight += RegExMatches("Vekt \\d+(,5)? kg", row[0]);
    height += RegExMatches("høyde 1\\d\\d cm", row[0]);
  }
  EXPECT_GT(bp, 100);
  EXPECT_GT(weight, 50);
  EXPECT_GT(height, 10);
  // Lab names as Norwegian laboratories print them, each item in use.
  const TResult items = Query(*s,
                            "SELECT i.ItemName, COUNT(r.ResultId) FROM LabItem i LEFT JOIN LabResult r ON "
                            "r.ItemId = i.ItemId GROUP BY i.ItemName");
  // The LEFT JOIN keeps items with no results, each with a count of 0.
  std::map<std::string, int> used;
  for (const auto& row : items.Rows) used[row[0]] = std::stoi(row[1]);
  // A name missing from the list also reads as 0 through operator[], so it fails as well.
  for (const char* name : {"S-Kolesterol", "S-HDL-kolesterol", "S-LDL-kolesterol", "S-Triglyserider", "B-HbA1c",
                           "S-Kreatinin", "eGFR", "U-Alb/Krea ratio", "B-Hb", "S-TSH", "fP-Glukose", "INR"})
    EXPECT_GT(used[name], 0) << name;
  EXPECT_EQ(count("LabResult WHERE ItemValue LIKE '%.%'"), 0) << "a decimal point instead of a comma";
}

TEST_F(DemoPracticeTest, LabNamesMapToTheVariablesTheRulesRead) {
  auto s = Open();
  TQuietLog quiet;
  TLabClassificator classifier;
  const std::map<std::string, int> expected{
      {"S-Kolesterol", kVarCholesterol}, {"S-HDL-kolesterol", kVarHdl},        {"S-LDL-kolesterol", kVarLdl},
      {"S-Triglyserider", kVarTriglycerides}, {"B-HbA1c", kVarHbA1c},         {"fP-Glukose", kVarGlucoseFasting},
      {"P-Glukose", kVarGlucoseRandom},  {"S-Kreatinin", kVarCreatinine},     {"eGFR", kVarGfrEstimated},
      {"U-Alb/Krea ratio", kVarUAcr},    {"B-Hb", 22},                        {"S-TSH", kVarTsh},
      {"S-Kalium", 88},                  {"S-CRP", kVarCrp},                  {"INR", kVarInr},
      {"S-ALAT", 121},                   {"S-PSA", kVarPsa},                  {"S-Ferritin", 76},
      {"Blodtrykk", kVarBp},             {"B-Leukocytter", 23}};
  // ItemId is the key and ItemVarName is the name the classifier maps.
  const TResult items = Query(*s, "SELECT ItemId, ItemVarName FROM ViewOrvexLablist");
  // The view must hold exactly as many items as the table of expected names.
  ASSERT_EQ(items.Rows.size(), expected.size());
  // What learning the EPR's lab list does: key and name onto a variable.
  for (const auto& row : items.Rows) {
    ASSERT_TRUE(expected.count(row[1])) << row[1];
    // MapLabTest runs first; VarOfKey must then give the same variable from the key alone.
    EXPECT_EQ(classifier.MapLabTest(row[0], row[1]), expected.at(row[1])) << row[1];
    EXPECT_EQ(classifier.VarOfKey(row[0]), expected.at(row[1])) << row[1];
  }
}

// ---- the same practice on a PostgreSQL server, reached over ODBC ----------------------------

TEST_F(DemoPracticeTest, LoadsIntoPostgreSqlWhereTheQueriesRunToo) {
  // The server location comes from the environment. Without it the test fails rather than being
  // skipped.
  const char* socket = std::getenv("ORVEX_TEST_PG_SOCKET");
  const char* port = std::getenv("ORVEX_TEST_PG_PORT");
  const char* admin = std::getenv("ORVEX_TEST_PG_ADMIN");
  if (!socket || !*socket || !port || !*port)
    FAIL() << "ORVEX_TEST_PG_SOCKET and ORVEX_TEST_PG_PORT are not set: this test needs the PostgreSQL server "
              "that scripts/with-services starts (scripts/run-tests runs the tests under it)";
  // The ODBC connection text is built from the environment, and the admin user defaults to
  // postgres.
  const std::string base = std::string("DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;SERVER=") + socket +
                           ";PORT=" + port + ";UID=" + (admin && *admin ? admin : "postgres") + ";";
  // The process id in the name keeps parallel runs apart. A leftover database with the same name
  // is dropped first.
  const std::string name = "orvex_demo_" + std::to_string(::getpid());
  // The administrative statements run against the postgres database.
  soci::session server(soci::odbc, base + "DATABASE=postgres");
  Exec(server, "DROP DATABASE IF EXISTS " + name);
  // TEMPLATE template0 lets the new database use UTF8 whatever encoding the server's default
  // template has.
  Exec(server, "CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
  {
    // This scope closes pg and lite before the database is dropped, because PostgreSQL refuses to
    // drop a database that still has connections.
    soci::session pg(soci::odbc, base + "DATABASE=" + name);
    // A PostgreSQL session is seen as the standard dialect, so slot 1 dates bind as std::tm here.
    EXPECT_EQ(TDemoPractice::DialectOf(pg), TDemoDialect::Standard);
    // Writes the same generated practice that is in the SQLite file into the new database.
    demo_->Write(pg);
    auto lite = Open();
    std::vector<std::string> all = kTables;
    all.insert(all.end(), kViews.begin(), kViews.end());
    for (const std::string& table : all) {
      // Both sides are dumped through the same text conversion and sorted, so only their content
      // can differ.
      const auto there = Dump(pg, table), here = Dump(*lite, table);
      EXPECT_EQ(there.size(), here.size()) << table;
      // mismatch over both ranges stops at the first differing line or at the end of the shorter
      // dump; only that first difference is reported.
      const auto diff = std::mismatch(there.begin(), there.end(), here.begin(), here.end());
      if (diff.first != there.end() || diff.second != here.end())
        ADD_FAILURE() << table << " differs: PostgreSQL \"" << (diff.first != there.end() ? *diff.first : "")
                      << "\" SQLite \"" << (diff.second != here.end() ? *diff.second : "") << "\"";
    }
    // The same query checks as on SQLite, now with parameters bound the PostgreSQL way.
    RunTindraQueries(pg);
  }
  // Dropped once the inner sessions are closed; only the administrative session remains.
  Exec(server, "DROP DATABASE " + name);
}

}  // namespace
}  // namespace orvex
