#pragma once
// Splits a patient's Infodoc journal data into dated records and reads the
// diagnoses and prescriptions out of their semi-structured texts; the same
// readers serve the diagnosis and prescription chapters of EPR 8. Results go
// to the data module through three handlers.
//
// Journal data: records separated by byte 255, ended by a zero byte; a
// record is its type byte, the date "DD.MM.YY" (byte 6 "#" for 2000-2099) and
// the text from byte 9, which may end in "~:" and a signature.
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "general/HqDateTime.h"
#include "vmr/HqRegEx.h"

namespace orvex {

// A set of record type bytes.
using TInfodocKinds = std::bitset<256>;
// The types from..to (the data module reads 128..134).
TInfodocKinds InfodocKinds(int from, int to);

class TInfodocParser {
 public:
  // Code, text (UTF-8), source, coding system, date.
  using TDxHandler = std::function<void(const std::string& code, const std::string& text, int source, int system,
                                        TDateTime date)>;
  // ATC code, name (UTF-8, untrimmed), source, fixed, strength, date.
  using TDrugHandler = std::function<void(const std::string& atc, const std::string& name, int source, bool fixed,
                                          const std::string& strength, TDateTime date)>;
  // Kind 0..7 and the record's text (UTF-8, Norwegian letters converted), date.
  using TRecordHandler = std::function<void(int kind, const std::string& text, TDateTime date)>;

  TInfodocParser();

  TDxHandler OnDx;
  TDrugHandler OnDrug;
  TRecordHandler OnRecord;

  // Hands every record whose type byte is in `kinds` to ParseRecord. `data`
  // is read up to its ending zero byte, never beyond its end.
  void ParseJournal(std::string_view id, std::string_view data, const TInfodocKinds& kinds);
  // One record, from its type byte to (not including) its separator. A record
  // with no valid date, or dated after now, reaches no handler.
  void ParseRecord(std::string_view record);
  // A non-zero date replaces the current date first. Exceptions of the
  // handlers pass to the caller.
  void ParseDiagnoses(std::string_view text, TDateTime date = 0);
  void ParseDrugs(std::string_view text, TDateTime date = 0);

  // The kind of a record type byte: 128/208 -> 0 ... 134/214 -> 6, others 7.
  static int RecordKind(std::uint8_t type);

  const std::string& PatientID() const { return patientId_; }
  TDateTime CurrentDate() const { return date_; }

 private:
  void FlushDrug(std::string& name, std::string& atc);

  std::string patientId_;
  std::string record_;
  TDateTime date_ = 0;
  THqRegEx tablets_;
};

}  // namespace orvex
