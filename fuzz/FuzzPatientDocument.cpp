// Arbitrary bytes read as a patient document into a patient: the reading
// either finishes or stops with an exception, and whatever it read leaves a
// patient whose XML and HTML forms can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "general/HqStrings.h"
#include "shell/core/ClassPatientListParser.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

using namespace orvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    LogObject().MinLevel = 5;
    LogObject().ConsoleOutput = nullptr;
    PinClock(EncodeDateTime(2010, 6, 15, 12, 0, 0));
    return true;
  }();
  (void)ready;
  // Every new lab name is remembered by the classifier: start it afresh now and then.
  static int runs = 0;
  if (++runs % 20000 == 0) RenewLabClassificator();

  TPatient patient;
  TPatientListParser reader;
  reader.Target = &patient;
  reader.NoteFromContent = true;
  reader.SetText(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader.Go();
  } catch (const std::exception&) {
    // The reading stopped; what it read stays in the patient.
  }
  const std::string xml = patient.AsXML(2);
  if (xml.empty()) std::abort();
  TStringList html;
  patient.VMR().AsHtml(html, TEntryTypes::All(), "");
  return 0;
}
