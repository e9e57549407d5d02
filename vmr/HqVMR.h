#pragma once
// The virtual medical record of one patient: an owning list of dated
// entries kept newest first (sorted lazily, on the first query after an
// addition), with side lists of prescriptions and diagnoses, the variables
// and dates present, the doctors seen, and the queries that the guideline
// modules and risk models read the record through. Also the one XML form of
// a record.
//
// The fields an entry is sorted by are read when it is added (see Add).
//
// Dates: a query's ToDate includes its whole day ("before the end of the day
// of ToDate") where so noted; 999999 (kAnyDate) means no limit or now.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

class TVMR;

class EVMRError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a patient document is encoded. Latin-1 documents carry characters
// outside ISO-8859-1 as character references.
enum class TXmlEncoding { Utf8, Latin1 };
// The UTF-8 text of a document in the given encoding.
std::string EncodeXmlText(std::string_view utf8, TXmlEncoding encoding);

// What the record and the modules need of a patient.
class IPatient {
 public:
  virtual ~IPatient() = default;
  virtual TVMR& VMR() = 0;
  virtual std::string GetID() const = 0;
  virtual std::string GetVisualId() const = 0;
  virtual std::uint8_t GetGenderId() const = 0;
  virtual std::string GetNationalId() const = 0;
  virtual std::string GetFullName() const = 0;
  // The stored date of birth (never the anonymised display date).
  virtual TDateTime GetDOB() const = 0;
  virtual int GetPersonId() const = 0;
  // The text stored under name, empty when there is none.
  virtual std::string GetStoredValue(std::string_view name) const = 0;
  virtual bool Valid() const = 0;
};

// Smoking status codes of SmokingStatus.
enum TSmokingStatus : int { ssUnknown = 0, ssNever = 1, ssCurrent = 2, ssPast = 3 };

class TVMR {
 public:
  // (record, note, marked text out, source, date): text mining of a new note.
  using TNewTextEvent =
      std::function<void(TVMR& record, const std::string& text, std::string& marked, std::uint8_t source, TDateTime date)>;
  using TAddEvent = std::function<void(TVMR& record, TVMREntry& entry)>;

  // OnNewText starts as the process-wide default below.
  explicit TVMR(IPatient* patient = nullptr);
  ~TVMR();

  // The text-mining entry point that every record made from now on starts
  // with; the program sets it once it has its text miner (empty: none).
  static void SetDefaultOnNewText(TNewTextEvent handler);
  static const TNewTextEvent& DefaultOnNewText();
  TVMR(const TVMR&) = delete;
  TVMR& operator=(const TVMR&) = delete;

  // Back to the empty state; frees every entry.
  void Clear();

  // ---- the list
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // The entry at index in sort order (sorts first when needed).
  TVMREntry* Entry(int index);
  // Appends an entry, which the record then owns; nullptr raises
  // "TVMR.Notify: Items can not be nil". Returns the entry. The record reads
  // the fields it sorts by (Date, EntryType, Source, SortKey and a numeric
  // entry's VarId and value) here, once: set them before adding.
  TVMREntry* Add(std::unique_ptr<TVMREntry> entry);
  // Removes and frees the entry at index (in the list's current order).
  void Delete(int index);
  // Sorts the list and the side lists when an addition unsorted them.
  void SortNow();
  bool Sorted() const { return sorted_; }

  // ---- add operations: each returns the new entry, or nullptr when nothing was added
  TDxEntry* AddDx(std::string_view code, std::string_view name, std::uint8_t source, std::uint8_t system,
                  TDateTime date);
  // kind 2 (lab value) or 9 (goal).
  TNumericEntry* AddNumericEntry(std::uint8_t kind, int varId, int sequence, std::uint8_t source,
                                 std::string_view rawData, double value, std::string_view labName, TDateTime date);
  TLabEntry* AddLab(int varId, std::string_view labName, int sequence, std::uint8_t source, std::string_view rawData,
                    double value, TDateTime date);
  TNumericGoal* AddGoal(int varId, std::string_view labName, int sequence, std::uint8_t source,
                        std::string_view rawData, double value, TDateTime date);
  TProcedureEntry* AddProcedure(std::string_view text, std::uint8_t source, TDateTime date);
  // Gives an entry of this record the author of its source document, keeping
  // DocIds up to date (the add operations take no document id).
  void SetEntryDocId(TVMREntry& entry, std::string_view docId);
  TDrugEntry* AddDrug(std::string_view atcCode, std::string_view nameWithForm, std::uint8_t source, bool fixed,
                      TDateTime stopDate, TDateTime startDate, std::string_view strength, TDateTime date);
  TTextEntry* AddText(std::string_view text, std::uint8_t source, TDateTime date);
  // Gives a note of this record its text after it was added (a document may
  // hold a note's text as content that follows the row) and mines that text.
  void SetNoteText(TTextEntry& note, std::string text);
  // Adds the pressure and its two lab values (variables 14 and 15).
  TBPEntry* AddBP(int systolic, int diastolic, std::uint8_t source, TDateTime date);

  // Appends copies of other's entries.
  void CopyData(const TVMR& other);
  // Takes over other's indexes and copies its entries; drops the patient.
  void Assign(const TVMR& other);

  // ---- queries (all sort first)
  // Newest lab value dated from fromDate to the end of toDate's day (date above 0).
  TLabEntry* LatestLab(int varId, TDateTime toDate = kAnyDate, TDateTime fromDate = 0);
  TLabEntry* LatestLabOf(const TVarSet& vars, TDateTime toDate = kAnyDate, TDateTime fromDate = 0);
  TLabEntry* LatestLabNow(int varId);
  // Value of the newest lab value on aDate's day (any day for kAnyDate); -1 when none.
  double LabValueOn(int varId, TDateTime aDate);
  // Highest value dated up to toDate, the newer one of equal values.
  TLabEntry* MaxLabEntry(int varId, TDateTime toDate = kAnyDate);
  double MaxLabValue(int varId, TDateTime toDate = kAnyDate);
  // Lowest value inside the variable's valid range dated up to toDate.
  TLabEntry* MinLabEntry(int varId, TDateTime toDate = kAnyDate);
  double MinLabValue(int varId, TDateTime toDate = kAnyDate);
  // Newest goal dated from fromDate to the end of toDate's day.
  TNumericGoal* LatestGoal(int varId, TDateTime toDate = kAnyDate, TDateTime fromDate = 0);
  double LatestGoalValue(int varId);
  // Date of the newest pressure on or before aDate, -1 when none (both values -1 then).
  TDateTime LatestBP(int& systolic, int& diastolic, TDateTime aDate = kAnyDate);
  // Highest systolic and diastolic up to toDate; the date of the last entry
  // that raised a maximum, or -1.
  TDateTime HighestBP(int& systolic, int& diastolic, TDateTime toDate = kAnyDate);
  // Entries of the given types matching the pattern, newest first; counts
  // every match inside an entry up to maxCount (no limit when maxCount <= 0).
  // Sets LastFound and FoundCount; returns the first hit. A bad pattern
  // raises ERegExError.
  TVMREntry* FindEntry(std::string_view pattern, TEntryTypes types, int maxCount, TDateTime toDate = kAnyDate,
                       TDateTime fromDate = 0);
  // Commas in the pattern are alternatives ("C10A,LIPITOR").
  TDrugEntry* FindDrug(std::string_view pattern, TDateTime toDate = kAnyDate, TDateTime fromDate = 0);
  // The newest confirmed (not tentative) diagnosis matching the codes (commas
  // are alternatives) in the system (0: any).
  TDxEntry* FindDx(std::string_view codes, std::uint8_t system, TDateTime toDate = kAnyDate, TDateTime fromDate = 0);
  bool HasDocSince(std::string_view docId, TDateTime toDate, TDateTime fromDate);
  // The author with the highest recency-weighted score in the period.
  // fromDate after toDate raises "DocInPeriod: FromDate>ToDate".
  void DocInPeriod(double& score, std::string& docId, TDateTime toDate, TDateTime fromDate);
  // TSmokingStatus at aDate; entry is the status entry it rests on, or nullptr.
  int SmokingStatus(TLabEntry*& entry, bool useCache, TDateTime aDate = kAnyDate);
  int SmokingStatus(TDateTime aDate = kAnyDate) {
    TLabEntry* entry = nullptr;
    return SmokingStatus(entry, false, aDate);
  }

  // ---- derived entries and rendering
  // Cockcroft-Gault clearance, smoking status and the wish to stop, derived
  // as lab values of source Abstracted; a repeated run replaces its own results.
  void UpdateAbstractions();
  // The record's XML rows, CR LF after each; notes only with includeNotes.
  // Raises EVMRError without a patient.
  std::string AsXML(bool includeNotes, TXmlEncoding encoding = TXmlEncoding::Utf8);
  // Appends an HTML table of the entries of the given types that pass the
  // filter (a regular expression, or a plain text when it does not compile).
  void AsHtml(TStringList& lines, TEntryTypes types, std::string_view filter);

  // ---- state
  // Every non-empty DocId added (sorted, case-insensitive, no duplicates).
  const TStringList& DocIds() const;
  // Every entry date as "yyyy-mm-dd" (sorted, no duplicates).
  const TStringList& Dates() const;
  TNewTextEvent OnNewText;
  TAddEvent OnAdd;
  TDateTime LastDate() const { return lastDate_; }
  TDateTime FirstDate() const { return firstDate_; }
  bool DxTentativeDone() const { return dxTentativeDone_; }
  const TVarSet& VariablesPresent() const { return variablesPresent_; }
  bool AllDrugsCoded() const { return allDrugsCoded_; }
  TDateTime PeriodStart = 0;  // today minus ten years at creation
  TDateTime PeriodEnd = 0;    // the end of today at creation
  IPatient* Patient() const { return patient_; }
  void SetPatient(IPatient* patient) { patient_ = patient; }
  // Prescriptions and diagnoses in sort order (not owned).
  const std::vector<TDrugEntry*>& Drugs();
  const std::vector<TDxEntry*>& Diagnoses();
  int MaxSequence() const { return maxSequence_; }
  bool RemoveDuplicates = false;  // an addition replaces an equal older entry
  bool AbstractionsUpToDate = false;
  bool ShowUnclassified = false;  // lab sets in HTML include variable 0
  TVMREntry* LastFound() const { return lastFound_; }
  int FoundCount() const { return foundCount_; }
  // Reserved per-variable values; -1 after Clear. SmokingStatus reads 138 with the cache.
  std::array<double, kVarCount> AbstractValues{};

  // One entry's sort fields as the record keeps them (internal).
  struct TSortKey;

 private:
  void MineNote(TTextEntry& note);
  TNumericEntry* AddNumeric(std::uint8_t kind, int varId, int sequence, std::uint8_t source, std::string_view rawData,
                            double value, std::string_view labName, TDateTime date, std::int32_t sortKey);
  void Notify(TVMREntry* item);
  void Dispose(std::size_t index);
  // Index of the newest older entry equal to the last one, or -1.
  long FindDuplicateOfLast();
  void MarkTentativeFromLab();
  // The newest pressure on or before aDate (onDay: on aDate's day). byBPEntry
  // tells whether a blood-pressure entry (not two lab values) gave it.
  TDateTime ScanBP(int& systolic, int& diastolic, TDateTime aDate, bool onDay, bool* byBPEntry = nullptr);
  TLabEntry* NewestLab(int varId, TDateTime toDateExclusive, TDateTime fromDate);

  void IndexTail(const TVMREntry* except);
  void UnindexTail(const TVMREntry* e);

  std::vector<std::unique_ptr<TVMREntry>> items_;
  std::vector<TDrugEntry*> drugs_;
  std::vector<TDxEntry*> diagnoses_;
  // Leading entries known to be in sort order (appends leave it, deletions
  // keep it valid), with the sort fields each had when it was sorted: a new
  // sort merges the entries added since into them, and the queries filter
  // on them before they touch an entry.
  std::size_t sortedPrefix_ = 0;
  std::vector<TSortKey> keys_;
  // Entries of each source in the sorted part: an entry can only equal one of its own source.
  std::array<int, 256> prefixSources_{};
  // Entries behind the sorted part, by date: the duplicate search finds an
  // older twin there without walking them all. Kept up only while
  // RemoveDuplicates is used; covers the entries added up to indexedSeq_.
  struct TTailRef {
    TDateTime Date;
    TVMREntry* Entry;
  };
  std::vector<TTailRef> tailIndex_;
  std::uint64_t nextSeq_ = 0;
  std::uint64_t indexedSeq_ = 0;
  bool sorted_ = true;
  bool dxTentativeDone_ = false;
  IPatient* patient_ = nullptr;
  TDateTime lastDate_ = 0;
  TDateTime firstDate_ = 0;
  TVarSet variablesPresent_;
  bool allDrugsCoded_ = true;
  int maxSequence_ = -1;
  TVMREntry* lastFound_ = nullptr;
  int foundCount_ = 0;

  // DocIds and Dates are kept as raw sets and listed on demand.
  mutable TStringList docIds_;
  std::string lastDocId_;
  mutable std::vector<int> days_;
  mutable bool daysDirty_ = false;
  mutable TStringList dates_;
};

}  // namespace orvex
