#pragma once
// Reads a patient document (the rows the record writes, plus a few named
// elements for hand-written test documents) into a patient and its record.
// The file exchange makes one reader per document: set Target, load the
// source, Go. What was read stays in the patient when the reading stops
// with an error.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "general/HqDateTime.h"
#include "shell/core/HqXMLParser.h"

namespace orvex {

class TPatient;
class TTextEntry;

// A reading that cannot start ("No target object for parsing").
class EPatientListParserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPatientListParser : public THqXmlList {
 public:
  TPatientListParser();

  // What the document is read into (not owned).
  TPatient* Target = nullptr;
  // The patient that rows are added to; the target itself.
  TPatient* CurrentPatient = nullptr;
  std::string ElementName;  // at most 255 bytes
  std::int32_t RowType = -1;
  TTextEntry* CurrentNote = nullptr;
  bool Skipping = false;
  TDateTime AutoDate;  // 2000-01-01 for every new reader
  // A note row with an empty note attribute takes the element's content.
  bool NoteFromContent = false;

  // Reads the loaded document into Target. Without one raises
  // "TPatientListParser.Go: No target object for parsing"; unbalanced
  // tags and unreadable dates on named rows end the reading with an
  // exception.
  void Go();

 protected:
  void HandleRow(const std::string& name, const TXmlAttributes& attributes, bool empty) override;
  void HandleContent(const std::string& text) override;

 private:
  bool SelectPatient(const TXmlAttributes& attributes, const char* attributeName);
  void VerifyLab(const TXmlAttributes& attributes);
  // Named elements ("stop", "lab", "clear" ...); may set RowType and the date.
  void HandleNamedRow(const TXmlAttributes& attributes, TDateTime& rowDate);
  void ApplyRow(const TXmlAttributes& attributes, TDateTime rowDate);
  void ApplyRowEntries(const TXmlAttributes& attributes, TDateTime rowDate);
  void AddPatientRow(const TXmlAttributes& attributes);
  void AddLabRow(const TXmlAttributes& attributes, TDateTime rowDate);
  void AddVitalRow(const TXmlAttributes& attributes, TDateTime rowDate);
  void AddDrugRow(const TXmlAttributes& attributes, TDateTime rowDate);
  void AddGoalRow(const TXmlAttributes& attributes, TDateTime rowDate);

  // Lab values that a blood-pressure row of this document added: the record
  // writes them again as lab rows right after the pressure, and those rows
  // must not add them a second time.
  struct TPressureValue {
    int Day;
    int VarId;
    int Value;
  };
  std::vector<TPressureValue> pressureValues_;
};

// Reads one patient document (a file, or an http:// or https:// address when
// online is set) into the patient; notes may take their text from content.
// Raises what loading or reading raises; rows read before stay.
void ReadPatientDocument(TPatient& patient, const std::string& source, bool online = false);

// folder + key + ".xml", or the empty text (with a log line) when the key
// cannot be one file name.
std::string PatientDocumentName(const std::string& folder, const std::string& key);

}  // namespace orvex
