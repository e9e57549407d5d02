#pragma once
// The entries of a patient's record: one dated fact each (a lab value, a
// prescription, a diagnosis, a note, a blood pressure, a procedure, a
// treatment goal). Every entry renders itself as a tab-separated text line
// (which regular expressions are matched against), as one XML row and as
// HTML table cells, and knows when another entry says the same thing.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"
#include "vmr/HqVariables.h"

namespace orvex {

class TVMR;

// Type codes; also the "type" attribute of an XML row.
enum TEntryType : std::uint8_t {
  etPatient = 0,  // the patient row of a document; no entry has it
  etLab = 2,
  etDrug = 4,
  etDx = 5,
  etText = 6,
  etBP = 7,
  etProcedure = 8,
  etGoal = 9,
  etLabSet = 10,  // display only, never stored in a record
};

// Where a fact came from.
enum TEntrySource : std::uint8_t {
  esNone = 0, esLabdata = 1, esDxData = 2, esRxData = 3, esNotes = 4, esHistory = 5,
  esProcess = 6, esVital = 7, esText = 8, esSurvey = 9, esCRFNote = 10, esCRFDrug = 11,
  esCRFDx = 12, esCRFLab = 13, esCalculated = 14, esAnalysis = 15, esAbstracted = 16,
  esUserInput = 17, esTempData = 18, esADR = 19,
};
inline constexpr int kSourceCount = 20;

// Diagnosis coding systems.
enum TDxSystem : std::uint8_t { dsName = 0, dsICPC = 1, dsICD9 = 2, dsICD9CM = 3, dsICD10 = 4 };

// "Labdata", "DxData" ...; empty for codes out of range.
const std::string& SourceName(int source);
// "Lab", "Diag", "Rp" ...; "?" for codes out of range.
const std::string& SourceShortName(int source);
// "NAME", "ICPC", "ICD-9", "ICD9-CM", "ICD-10"; "?" for codes out of range.
const std::string& DxSystemName(int system);
// The sign shown before a value: ">=", "<" ...; empty for codes 0, 1 and unknown ones.
const std::string& ComparatorSign(int comparator);

// A set of entry type codes (0..31).
class TEntryTypes {
 public:
  constexpr TEntryTypes() = default;
  constexpr TEntryTypes(std::initializer_list<int> types) {
    for (int t : types) Include(t);
  }
  static constexpr TEntryTypes All() {
    TEntryTypes s;
    s.bits_ = ~std::uint32_t{0};
    return s;
  }
  constexpr bool Contains(int type) const { return type >= 0 && type < 32 && (bits_ >> type & 1u) != 0; }
  constexpr void Include(int type) {
    if (type >= 0 && type < 32) bits_ |= std::uint32_t{1} << type;
  }
  friend constexpr bool operator==(const TEntryTypes&, const TEntryTypes&) = default;

 private:
  std::uint32_t bits_ = 0;
};

struct TGuid {
  std::uint64_t Hi = 0;
  std::uint64_t Lo = 0;
  // A random (version 4) GUID.
  static TGuid Create();
  // "{8-4-4-4-12}" in upper-case hexadecimal.
  std::string ToString() const;
  friend bool operator==(const TGuid&, const TGuid&) = default;
};

// Delphi's SameValue with the default tolerance: equal within
// max(min(|a|,|b|) * 1E-12, 1E-12).
bool SameValue(double a, double b);

class TVMREntry {
 public:
  TVMREntry(TVMR* owner, std::uint8_t source, TDateTime date, std::uint8_t entryType);
  virtual ~TVMREntry() = default;
  TVMREntry(const TVMREntry&) = delete;
  TVMREntry& operator=(const TVMREntry&) = delete;

  // Entries come from chunks handed out in order, so that a record built in
  // one go lies together in memory, and a cleared record's chunks are used
  // again from their start. An entry is made and freed on one thread.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

  // Date, EntryType, Source, SortKey (and a numeric entry's VarId and
  // value) order the record; a record reads them when the entry is added.
  TGuid Guid;
  bool ShowDate = false;      // set by the record's HTML rendering
  std::int32_t SortKey = 0;   // last tie-break of the sort, larger first
  std::string Comment;
  std::uint8_t EntryType;
  std::string DocId;          // author of the source document; "VIPR" marks free-text diagnoses
  std::uint8_t Source;
  TDateTime Date;
  TVMR* Owner;                // the record frees only the entries it owns
  std::string LastMatch;      // text matched by the last Matches, or empty
  bool Highlight = false;     // HTML row on a lavender background
  bool Duplicate = false;     // replaced an equal older entry

  // "YYYYMMDD", tab, short source name, tab, then the kind's own part.
  virtual std::string AsText() const;
  // One XML row for the patient key patId.
  virtual std::string AsXML(std::string_view patId) const;
  // AsText without the date: begins with a tab and the short source name.
  virtual std::string MatchText() const;
  // Copies every field but Guid and Owner (and the kind's own fields when
  // other is of the same kind).
  virtual void Assign(const TVMREntry& other);
  // The note of a text entry; empty for all other kinds.
  virtual std::string NoteText() const;
  // The table cells of the entry.
  virtual std::string HtmlCells() const;
  // Row start, cells, "</tr>".
  virtual std::string HtmlRow() const;
  // The duplicate test: same type, date and source, plus the kind's own fields.
  virtual bool SameAs(const TVMREntry* other) const;

  // Matches the pattern (case-insensitive, through the shared entry matcher)
  // against MatchText and keeps the matched text in LastMatch. A bad pattern
  // raises ERegExError.
  bool Matches(std::string_view pattern);
  // The next match in the same text; only right after Matches on this entry.
  bool MatchNext();

  // aDate (now for the any-date marker) minus Date.
  double DaysBefore(TDateTime aDate) const;
  bool OlderThan(double days) const;
  bool NotOlderThan(double days) const;

  // Entries created in this process (diagnostics only).
  static std::uint64_t CreatedCount();

 protected:
  // The text line after its date: a tab, the short source name, a tab and
  // the kind's own part. AsText and MatchText are made of it.
  virtual void AppendBody(std::string& out) const;
  void AppendBodyStart(std::string& out) const;
  // `<row type=".." patid=".." date=".." ` and the row end.
  std::string XmlStart(std::string_view patId) const;
  std::string XmlEnd() const;
  // The date and source cells every row begins with.
  std::string CommonCells() const;

 private:
  friend class TVMR;
  std::uint64_t addSeq_ = 0;  // order of addition to its record
};

class TTextEntry : public TVMREntry {
 public:
  TTextEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  std::string MarkedText;  // the note as text mining returned it
  std::string Text;        // the note, trimmed

  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string NoteText() const override { return Text; }
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TBPEntry : public TVMREntry {
 public:
  TBPEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  std::int32_t Systolic = 0;   // mmHg
  std::int32_t Diastolic = 0;  // mmHg

  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TDxEntry : public TVMREntry {
 public:
  TDxEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  std::string Code;  // trimmed, upper-case
  std::uint8_t System = dsName;
  std::string Name;
  bool Tentative = false;

  void MarkTentative() { Tentative = true; }
  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TDrugBaseEntry : public TVMREntry {
 public:
  using TVMREntry::TVMREntry;
  std::string AtcCode;
  std::string Form;      // dosage form cut from the name
  std::string DrugName;

  // Keeps only digits and letters, upper-cased: "c10 aa-05" -> "C10AA05".
  void SetAtcCode(std::string_view code);
  // Cuts a dosage form ("tabl", "kapsel", "mikstur" ...) out of the name
  // into Form; a name without one is stored as given.
  void SetNameAndForm(std::string_view nameWithForm);

  void Assign(const TVMREntry& other) override;
};

class TDrugEntry : public TDrugBaseEntry {
 public:
  TDrugEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  TDateTime Start = 0;  // 0: not given (so for every date below)
  TDateTime Stop = 0;
  std::string Dose;
  std::string PrescriptionNo;
  std::string Reference;
  std::int32_t ReiterationCount = 0;
  std::string ReiterationText;
  std::string Indication;
  bool Fixed = false;  // standing medication
  TDateTime StoppedBefore = 0;
  std::string StopReason;
  std::string Strength;  // as given
  double StrengthValue = 0;
  std::string StrengthUnit;
  std::string DoseUnit;

  // Stores the trimmed strength, removes it from the drug name and reads
  // its leading number into StrengthValue.
  void SetStrength(std::string_view strength);
  // A stop date more than ten years ahead is taken as no stop date.
  void SetStopDate(TDateTime stopDate);

  bool IsStoppedAt(TDateTime aDate) const;
  // Stop, else StoppedBefore, else 0.
  TDateTime StopDate() const;
  // Standing medication that has not been stopped.
  bool IsOngoing() const;
  // "%g %s" of StrengthValue and StrengthUnit when both are given, else Strength.
  std::string StrengthText() const;

  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TNumericEntry : public TVMREntry {
 public:
  using TVMREntry::TVMREntry;
  std::string LabName;       // the name the EPR used, trimmed
  TVarId VarId = kVarUnclassified;
  std::uint8_t Comparator = 0;
  std::int32_t Sequence = -1;  // a tag given by the caller, -1 when none
  std::string RawData;       // the result as the EPR wrote it

  double Value() const { return value_; }
  // Setting the value empties RawData (the loader sets it afterwards).
  void SetValue(double value) {
    RawData.clear();
    value_ = value;
  }

  // LabName for a lab value, "GOAL_" + VarName for a goal.
  virtual std::string LabLabel() const { return LabName; }

  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 private:
  double value_ = 0;
};

class TLabEntry : public TNumericEntry {
 public:
  TLabEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  bool Emphasis = false;  // value shown on a yellow background

  void Assign(const TVMREntry& other) override;
  // An inline fragment for a lab set, not a row of its own.
  std::string HtmlCells() const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TNumericGoal : public TNumericEntry {
 public:
  TNumericGoal(TVMR* owner, std::uint8_t source, TDateTime date);
  std::string LabLabel() const override;

 protected:
  void AppendBody(std::string& out) const override;
};

class TProcedureEntry : public TVMREntry {
 public:
  TProcedureEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  std::string ProcedureText;  // leading blanks and zeros removed

  std::string AsXML(std::string_view patId) const override;
  void Assign(const TVMREntry& other) override;
  std::string HtmlCells() const override;
  bool SameAs(const TVMREntry* other) const override;

 protected:
  void AppendBody(std::string& out) const override;
};

// The lab values of one day, one source and one variable group, shown as
// one HTML row. Holds its items without owning them.
class TLabSetEntry : public TVMREntry {
 public:
  TLabSetEntry(TVMR* owner, std::uint8_t source, TDateTime date);
  std::array<TLabEntry*, kVarCount> Items{};
  int Count = 0;
  std::uint8_t Group = vgOther;
  bool ShowUnclassified = false;  // include variable 0

  // Takes a lab value of the set's day, source and group; false when the
  // entry does not belong here.
  bool Add(TVMREntry* entry);

  std::string AsXML(std::string_view /*patId*/) const override { return {}; }
  std::string HtmlCells() const override;

 protected:
  void AppendBody(std::string& out) const override;

 private:
  std::string ItemsHtml() const;
};

}  // namespace orvex
