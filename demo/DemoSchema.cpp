// The schema writer: the Tindra tables and the views its query templates
// read, and the practice's rows written into them with bound values.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "demo/DemoCatalogue.h"
#include "demo/DemoModel.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"

namespace orvex {

using namespace demo;

namespace {

// SchemaStatements replaces each occurrence of this mark with the dialect's date-time type.
constexpr std::string_view kDateTimeMark = "{DATETIME}";

// Nine tables, then nine indexes, then nine views. Each table follows the tables it references,
// and each view follows the tables it selects from, so the list can be run front to back.
const std::array<std::string_view, 27> kSchema{
    "CREATE TABLE Users (UserId INTEGER NOT NULL PRIMARY KEY, Signature VARCHAR(10) NOT NULL, "
    "FirstName VARCHAR(40) NOT NULL, LastName VARCHAR(40) NOT NULL, Title VARCHAR(20) NOT NULL, "
    "IsDoctor INTEGER NOT NULL)",
    "CREATE TABLE Person (PersonId INTEGER NOT NULL PRIMARY KEY, NationalId VARCHAR(11) NOT NULL UNIQUE, "
    "DOB DATE NOT NULL, PersNo VARCHAR(5) NOT NULL, GenderId INTEGER NOT NULL, FstName VARCHAR(60) NOT NULL, "
    "LstName VARCHAR(60) NOT NULL, Street VARCHAR(80) NOT NULL, PostCode VARCHAR(4) NOT NULL, "
    "City VARCHAR(40) NOT NULL, RegularGP INTEGER REFERENCES Users (UserId))",
    // EventDate is the day number (days since 1899-12-30) that the visit
    // filters compare with; StartTime is the booked or actual time.
    "CREATE TABLE Contact (ContactId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), UserId INTEGER NOT NULL REFERENCES Users (UserId), "
    "StartTime {DATETIME} NOT NULL, EventDate INTEGER NOT NULL, ContactType VARCHAR(20) NOT NULL)",
    // DxSystem is the code system's number: 7170 ICPC-2, 7110 ICD-10.
    "CREATE TABLE Diagnosis (DiagnosisId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "DxDate {DATETIME} NOT NULL, DxCode VARCHAR(10) NOT NULL, DxText VARCHAR(100) NOT NULL, "
    "DxSystem INTEGER NOT NULL, StartDate DATE, StopDate DATE)",
    "CREATE TABLE Prescription (PrescriptionId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "CreatedAt {DATETIME} NOT NULL, CreatedBy INTEGER NOT NULL REFERENCES Users (UserId), ATC VARCHAR(8) NOT NULL, "
    "DrugName VARCHAR(60) NOT NULL, Strength VARCHAR(30) NOT NULL, Dosage VARCHAR(80) NOT NULL)",
    "CREATE TABLE LabItem (ItemId INTEGER NOT NULL PRIMARY KEY, ItemName VARCHAR(60) NOT NULL, "
    "Unit VARCHAR(20) NOT NULL, RefRange VARCHAR(30) NOT NULL)",
    "CREATE TABLE LabResult (ResultId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), EventTime {DATETIME} NOT NULL, "
    "ItemId INTEGER NOT NULL REFERENCES LabItem (ItemId), ItemValue VARCHAR(20) NOT NULL)",
    "CREATE TABLE JournalNote (NoteId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), ContactId INTEGER REFERENCES Contact (ContactId), "
    "CreatedAt {DATETIME} NOT NULL, CreatedBy INTEGER NOT NULL REFERENCES Users (UserId), "
    "NoteText VARCHAR(4000) NOT NULL)",
    "CREATE TABLE FormEntry (EntryId INTEGER NOT NULL PRIMARY KEY, "
    "PersonId INTEGER NOT NULL REFERENCES Person (PersonId), EventTime {DATETIME} NOT NULL, "
    "FormName VARCHAR(40) NOT NULL, ItemText VARCHAR(400) NOT NULL, CompUser INTEGER NOT NULL REFERENCES Users (UserId))",
    "CREATE INDEX IxContactPerson ON Contact (PersonId)",
    "CREATE INDEX IxContactDate ON Contact (EventDate)",
    "CREATE INDEX IxDiagnosisPerson ON Diagnosis (PersonId)",
    "CREATE INDEX IxDiagnosisCode ON Diagnosis (DxCode)",
    "CREATE INDEX IxPrescriptionPerson ON Prescription (PersonId)",
    "CREATE INDEX IxLabResultPerson ON LabResult (PersonId)",
    "CREATE INDEX IxLabResultItem ON LabResult (ItemId)",
    "CREATE INDEX IxJournalNotePerson ON JournalNote (PersonId)",
    "CREATE INDEX IxFormEntryPerson ON FormEntry (PersonId)",
    // The views the Tindra templates read. Signatures stand for users.
    "CREATE VIEW ViewOrvexUser AS SELECT UserId, Signature AS UserName FROM Users",
    "CREATE VIEW ViewOrvexLablist AS SELECT ItemId, ItemName AS ItemVarName FROM LabItem",
    "CREATE VIEW ViewOrvexPatient AS SELECT p.PersonId, p.DOB, p.PersNo, p.GenderId, p.FstName, p.LstName, "
    "u.Signature AS Investor FROM Person p LEFT JOIN Users u ON u.UserId = p.RegularGP",
    "CREATE VIEW ViewOrvexDx AS SELECT PersonId, DxDate, DxCode, DxText, DxSystem, StartDate, StopDate "
    "FROM Diagnosis",
    "CREATE VIEW ViewOrvexRx AS SELECT PersonId, CreatedAt, ATC, DrugName, Strength FROM Prescription",
    "CREATE VIEW ViewOrvexNoteFree AS SELECT n.PersonId, n.CreatedAt, n.NoteText, u.Signature AS CreatedBy "
    "FROM JournalNote n LEFT JOIN Users u ON u.UserId = n.CreatedBy",
    "CREATE VIEW ViewOrvexNoteCRF AS SELECT f.PersonId, f.EventTime, f.ItemText, u.Signature AS CompUser "
    "FROM FormEntry f LEFT JOIN Users u ON u.UserId = f.CompUser",
    "CREATE VIEW ViewOrvexLab AS SELECT PersonId, EventTime, ItemId, ItemValue FROM LabResult",
    "CREATE VIEW ViewOrvexVisits AS SELECT PersonId, EventDate FROM Contact"};

}  // namespace

// ---------------------------------------------------------------------------
// Writing: bulk inserts with bound values, in slices so that no driver is
// handed arrays of unbounded size.

namespace {

// E.g. 1203 rows give the slices [0,500), [500,1000) and [1000,1203).
constexpr std::size_t kSlice = 500;

template <class TRow, class TWriteSlice>
void InSlices(const std::vector<TRow>& rows, TWriteSlice&& write) {
  for (std::size_t from = 0; from < rows.size(); from += kSlice)
    write(from, std::min(rows.size(), from + kSlice));
}

// ToTm sets the day and the minute as exact tm fields, with no fraction of a day involved.
std::tm TmOf(const TStamp& s) { return ToTm(s.Day, s.Minute); }

// The placeholder of a DATE column. SQLite keeps a whole day as "yyyy-mm-dd",
// the form the data layer binds a birth date in when it searches for one.
std::string DayValue(std::string_view name, bool sqlite) {
  // For SQLite the placeholder is wrapped in date(), which keeps only the date part of the bound
  // date-time; other engines bind straight into the DATE column.
  return sqlite ? "date(:" + std::string(name) + ")" : ":" + std::string(name);
}

// Runs one statement with its bound values through an explicit statement
// object: SOCI's "session << ..." form goes through a class the library does
// not export, which the undefined-behaviour sanitizer cannot link against.
template <class... TUses>
void Execute(soci::session& session, const std::string& sql, const TUses&... uses) {
  // The exchanges are registered before alloc and prepare. With no uses this runs DDL; with vector
  // uses the single execute runs the statement once per element.
  soci::statement st(session);
  (st.exchange(uses), ...);
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  // execute(true) passes the bound data; all vectors of one call must have the same length.
  st.execute(true);
}

}  // namespace

// Static and independent of any model, so a caller can create the schema alone.
std::vector<std::string> TDemoPractice::SchemaStatements(TDemoDialect dialect) {
  const std::string_view type = dialect == TDemoDialect::Sqlite ? "DATETIME" : "TIMESTAMP";
  std::vector<std::string> out;
  for (std::string_view statement : kSchema) {
    std::string text(statement);
    // The search resumes where the replacement began; the type names hold no mark, so nothing is
    // replaced twice.
    for (std::size_t at = text.find(kDateTimeMark); at != std::string::npos; at = text.find(kDateTimeMark, at))
      text.replace(at, kDateTimeMark.size(), type);
    out.push_back(std::move(text));
  }
  return out;
}

TDemoDialect TDemoPractice::DialectOf(soci::session& session) {
  // Compares the SOCI backend name; any backend but sqlite3 counts as Standard.
  return session.get_backend_name() == "sqlite3" ? TDemoDialect::Sqlite : TDemoDialect::Standard;
}

// Everything, the schema included, runs in one transaction. If anything throws before commit, the
// soci::transaction destructor rolls back, so the database is left as it was.
void TDemoPractice::Write(soci::session& session) const {
  using soci::use;
  const long double start = HighResMilliseconds();
  const TModel& m = *model_;
  soci::transaction transaction(session);
  // Chooses the date placeholders. The schema line below asks DialectOf again, which answers the
  // same for the same session.
  const bool sqlite = DialectOf(session) == TDemoDialect::Sqlite;
  // The schema must exist before any insert. CREATE TABLE fails on tables that already exist,
  // which is why the database must be empty.
  for (const std::string& statement : SchemaStatements(DialectOf(session))) Execute(session, statement);

  {
    // Users go in first, in one statement, because Person, Contact and the other tables reference
    // them.
    std::vector<int> id, doctor;
    std::vector<std::string> signature, first, last, title;
    for (const TUserRow& u : m.Users) {
      id.push_back(u.Id);
      signature.push_back(u.Signature);
      first.push_back(u.FirstName);
      last.push_back(u.LastName);
      title.push_back(u.Title);
      doctor.push_back(u.IsDoctor);
    }
    Execute(session, "INSERT INTO Users (UserId, Signature, FirstName, LastName, Title, IsDoctor) "
               "VALUES (:id, :sig, :first, :last, :title, :doctor)",
        use(id), use(signature), use(first), use(last), use(title), use(doctor));
  }
  {
    // Lab items come from the catalogue, not the model, and go in before LabResult, which refers
    // to them.
    std::vector<int> id, item;
    std::vector<std::string> name, unit, ref;
    for (const TLabItemDef& d : kLabItems) {
      id.push_back(d.Id);
      name.emplace_back(d.Name);
      unit.emplace_back(d.Unit);
      ref.emplace_back(d.Ref);
    }
    Execute(session, "INSERT INTO LabItem (ItemId, ItemName, Unit, RefRange) VALUES (:id, :name, :unit, :ref)", use(id),
        use(name), use(unit), use(ref));
  }
  // Each slice fills column vectors of equal length, one value per row, and binds them as a bulk
  // insert.
  InSlices(m.Persons, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, gender, gp;
    std::vector<std::tm> dob;
    std::vector<std::string> nid, persNo, first, last, street, postCode, city;
    for (std::size_t i = from; i < to; ++i) {
      const TPersonRow& p = m.Persons[i];
      id.push_back(p.Id);
      nid.push_back(p.NationalId);
      // Birth dates are bound at midnight.
      dob.push_back(ToTm(p.Dob, 0));
      persNo.push_back(p.PersNo);
      gender.push_back(p.Gender);
      first.push_back(p.FirstName);
      last.push_back(p.LastName);
      street.push_back(p.Street);
      postCode.push_back(p.PostCode);
      city.push_back(p.City);
      gp.push_back(p.Gp);
    }
    Execute(session, "INSERT INTO Person (PersonId, NationalId, DOB, PersNo, GenderId, FstName, LstName, Street, PostCode, "
               "City, RegularGP) VALUES (:id, :nid, " + DayValue("dob", sqlite) + ", :persno, :gender, :first, :last, "
               ":street, :postcode, :city, :gp)",
        use(id), use(nid), use(dob), use(persNo), use(gender), use(first), use(last), use(street), use(postCode),
        use(city), use(gp));
  });
  InSlices(m.Contacts, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, user, eventDate;
    std::vector<std::tm> start;
    std::vector<std::string> type;
    for (std::size_t i = from; i < to; ++i) {
      const TContactRow& c = m.Contacts[i];
      id.push_back(c.Id);
      person.push_back(c.Person);
      user.push_back(c.User);
      start.push_back(TmOf(c.Start));
      // EventDate keeps the plain day number of the start next to the full StartTime, for the
      // visit filters to compare.
      eventDate.push_back(c.Start.Day);
      type.push_back(c.Type);
    }
    Execute(session, "INSERT INTO Contact (ContactId, PersonId, UserId, StartTime, EventDate, ContactType) "
               "VALUES (:id, :person, :usr, :start, :eventdate, :type)",
        use(id), use(person), use(user), use(start), use(eventDate), use(type));
  });
  InSlices(m.Diagnoses, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, system;
    std::vector<std::tm> date, startDate, stopDate;
    std::vector<soci::indicator> startInd, stopInd;
    std::vector<std::string> code, text;
    for (std::size_t i = from; i < to; ++i) {
      const TDxRow& d = m.Diagnoses[i];
      id.push_back(d.Id);
      person.push_back(d.Person);
      contact.push_back(d.Contact);
      date.push_back(TmOf(d.Date));
      code.push_back(d.Code);
      text.push_back(d.Text);
      system.push_back(d.System);
      // A negative day binds NULL through the indicator; max keeps the day given to ToTm at 0 or
      // above.
      startDate.push_back(ToTm(std::max(0, d.StartDay), 0));
      startInd.push_back(d.StartDay < 0 ? soci::i_null : soci::i_ok);
      stopDate.push_back(ToTm(std::max(0, d.StopDay), 0));
      stopInd.push_back(d.StopDay < 0 ? soci::i_null : soci::i_ok);
    }
    Execute(session, "INSERT INTO Diagnosis (DiagnosisId, PersonId, ContactId, DxDate, DxCode, DxText, DxSystem, StartDate, "
               "StopDate) VALUES (:id, :person, :contact, :dxdate, :code, :text, :system, " +
               DayValue("startdate", sqlite) + ", " + DayValue("stopdate", sqlite) + ")",
        use(id), use(person), use(contact), use(date), use(code), use(text), use(system), use(startDate, startInd),
        use(stopDate, stopInd));
  });
  InSlices(m.Prescriptions, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, by;
    std::vector<std::tm> at;
    std::vector<std::string> atc, name, strength, dosage;
    for (std::size_t i = from; i < to; ++i) {
      const TRxRow& r = m.Prescriptions[i];
      id.push_back(r.Id);
      person.push_back(r.Person);
      contact.push_back(r.Contact);
      at.push_back(TmOf(r.At));
      by.push_back(r.By);
      atc.push_back(r.Atc);
      name.push_back(r.Name);
      strength.push_back(r.Strength);
      dosage.push_back(r.Dosage);
    }
    Execute(session, "INSERT INTO Prescription (PrescriptionId, PersonId, ContactId, CreatedAt, CreatedBy, ATC, DrugName, "
               "Strength, Dosage) VALUES (:id, :person, :contact, :at, :by, :atc, :name, :strength, :dosage)",
        use(id), use(person), use(contact), use(at), use(by), use(atc), use(name), use(strength), use(dosage));
  });
  InSlices(m.Labs, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, item;
    std::vector<std::tm> at;
    std::vector<std::string> value;
    for (std::size_t i = from; i < to; ++i) {
      const TLabRow& l = m.Labs[i];
      id.push_back(l.Id);
      person.push_back(l.Person);
      at.push_back(TmOf(l.At));
      item.push_back(l.Item);
      value.push_back(l.Value);
    }
    Execute(session, "INSERT INTO LabResult (ResultId, PersonId, EventTime, ItemId, ItemValue) "
               "VALUES (:id, :person, :at, :item, :value)",
        use(id), use(person), use(at), use(item), use(value));
  });
  InSlices(m.Notes, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, contact, by;
    std::vector<std::tm> at;
    std::vector<std::string> text;
    for (std::size_t i = from; i < to; ++i) {
      const TNoteRow& n = m.Notes[i];
      id.push_back(n.Id);
      person.push_back(n.Person);
      contact.push_back(n.Contact);
      at.push_back(TmOf(n.At));
      by.push_back(n.By);
      text.push_back(n.Text);
    }
    Execute(session, "INSERT INTO JournalNote (NoteId, PersonId, ContactId, CreatedAt, CreatedBy, NoteText) "
               "VALUES (:id, :person, :contact, :at, :by, :text)",
        use(id), use(person), use(contact), use(at), use(by), use(text));
  });
  InSlices(m.Forms, [&](std::size_t from, std::size_t to) {
    std::vector<int> id, person, by;
    std::vector<std::tm> at;
    std::vector<std::string> form, text;
    for (std::size_t i = from; i < to; ++i) {
      const TFormRow& f = m.Forms[i];
      id.push_back(f.Id);
      person.push_back(f.Person);
      at.push_back(TmOf(f.At));
      form.push_back(f.Form);
      text.push_back(f.Text);
      by.push_back(f.By);
    }
    Execute(session, "INSERT INTO FormEntry (EntryId, PersonId, EventTime, FormName, ItemText, CompUser) "
               "VALUES (:id, :person, :at, :form, :text, :by)",
        use(id), use(person), use(at), use(form), use(text), use(by));
  });
  // Commits only after every table is written. The log line follows and takes its counts from the
  // summary, not from the database.
  transaction.commit();
  const TDemoSummary& s = m.Summary;
  LogObject().AddFmt("TDemoPractice.Write: %d patients (seed %d, today %s), %d notes, %d lab results in %s ^g",
                     {s.Patients, static_cast<std::int64_t>(m.Options.Seed),
                      FormatDateTime("yyyy-mm-dd", static_cast<TDateTime>(m.Today)), s.Notes, s.LabResults,
                      ElapsedText(0, start)});
}

std::string SqliteConnectText(const std::string& path) {
  bool blank = false;
  for (unsigned char c : path) {
    if (c == '"' || c < 0x20 || c == 0x7F)
      throw EDemoPractice("SqliteConnectText: a connection text cannot carry the file name \"" + path + "\"");
    blank = blank || c == ' ';
  }
  return "sqlite3://db=" + (blank ? "\"" + path + "\"" : path);
}

void TDemoPractice::WriteSqliteFile(const std::string& path, bool replace) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // With an error code, exists returns false when the check itself fails, so only a path seen to
  // exist stops the run.
  if (!replace && fs::exists(path, ec))
    throw EDemoPractice("TDemoPractice.WriteSqliteFile: \"" + path + "\" exists already (replacing it was not asked)");
  // Written beside the target under another name and renamed when complete,
  // so an interrupted run leaves no half database behind.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  // Removes leftovers of an earlier run under the same process id, including SQLite's rollback
  // journal beside the file; ec swallows errors.
  fs::remove(temp, ec);
  fs::remove(temp + "-journal", ec);
  try {
    const std::string text = SqliteConnectText(temp);
    soci::session session(soci::sqlite3, text.substr(std::string_view("sqlite3://").size()));
    Write(session);
    // Closed before the rename so that SQLite has finished with the file and its journal.
    session.close();
    // rename replaces an existing target, which is how `replace` takes effect; if the rename fails
    // it throws and the handler below cleans up.
    fs::rename(temp, path);
  } catch (...) {
    // On any failure, including a rejected name or a failed Write, the temporary file and journal
    // are removed and the exception is rethrown, leaving the target untouched.
    fs::remove(temp, ec);
    fs::remove(temp + "-journal", ec);
    throw;
  }
}

}  // namespace orvex
