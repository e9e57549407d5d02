#pragma once
// What the record loader of the data module (OrvexLoad.cpp, methods of
// TdmOrvex) shares with its callers: the identification of an open patient
// as the EPR shows it, the parts of a record a build reads, and the small
// readers of EPR values (sex codes, two-digit birth dates, dated lines) that
// the loader applies to every row.
#include <cstdint>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"
#include "vmr/HqVariables.h"

namespace orvex {

// The identification of an open patient: what the window watcher read from
// the EPR's caption, completed by the loader from the patient row.
struct TPatInfo {
  std::string ID;             // the EPR's patient key; empty when the caption had none
  TDateTime DOB = kNoDate;    // -1 when cleared, 0 when no date was found
  std::string FirstName;
  std::string LastName;
  std::string PersonNumber;   // the person-number part of the national identity number
  std::string FullName;
  std::string Doctor;
  std::uint8_t Sex = 0;       // 0 not given, 1 male, 2 female

  // Doctor and Sex stay as they are.
  void Clear() {
    ID.clear();
    FirstName.clear();
    LastName.clear();
    FullName.clear();
    PersonNumber.clear();
    DOB = kNoDate;
  }
};

// The parts of a record that Build reads; the main form asks for all of them.
enum TBuildFlags : int {
  bfRegister = 1,       // Infodoc's patient register
  bfDiagnoses = 2,
  bfPrescriptions = 4,
  bfVitals = 8,
  bfNotes = 16,
  bfLabs = 32,
  bfAll = 63,
};

// The variables the main form takes an interest in when an EPR connects.
TVarSet DefaultLabInterest();

// The sex code of an EPR's text: "1", "M", "m" -> 1; "2", "F", "K", "f", "k"
// -> 2; anything else (empty, "0") -> 0.
std::uint8_t SexCodeOf(std::string_view text);

// A birth date written YYMMDD in the current century, or in the last one
// when that would lie after now; 0 when the text is no such date.
TDateTime YYMMDDToDate(std::string_view text);

// A line's leading date (digits with "-", "." or "/" up to the first blank or
// tab, at most 10 characters, in the short date format); on success the date
// and the blank after it are cut off the line.
bool CutLeadingDate(std::string& line, TDateTime& date);

// The statement of one pass over ProfdocJ3's split journal tables: pass 0 is
// the statement itself, pass n reads "JOURNAL\JOURNALn" instead of
// "JOURNAL\JOURNAL". Empty when the statement names no such table.
std::string JournalPassStatement(std::string_view sql, int pass);

}  // namespace orvex
