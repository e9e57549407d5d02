/*
 * Connects the FILE argument and --online to the patient-list reader, and turns its outcome into
 * exit codes. ReadDocument sets up a TPatientListParser to fill the given patient, and loads
 * either an address (only with --online) or the bytes from ReadInput. It then runs the reader
 * while a temporary log hook collects error lines, and a scope guard puts the previous hook back
 * however the function is left. A patient with no real key, no name and no records, or any error
 * collected during reading, ends the run with exit 1.
 */
#include "cli/CliDocument.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/CliCommand.h"
#include "general/HqLogObject.h"
#include "general/HqWinInet.h"
#include "shell/core/ClassPatientListParser.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex::cli {

namespace {
// This prefix is stripped from parser messages before they are shown to the user.
constexpr std::string_view kParserPrefix = "THqXMLParser: ";

// Only these two prefixes count as addresses; any other name is a file path or "-".
bool IsAddress(const std::string& source) { return source.starts_with("http://") || source.starts_with("https://"); }
}  // namespace

void AddDocumentArguments(CLI::App& app, TDocumentSource& source) {
  app.add_option("FILE", source.Name, "the patient document; - reads standard input")->required();
  app.add_flag("--online", source.Online, "allows FILE to be an http:// or https:// address");
}

void ReadDocument(const std::string& command, const TDocumentSource& source, TPatient& patient) {
  const std::string shown = source.Name == "-" ? "standard input" : source.Name;
  TPatientListParser reader;
  reader.Target = &patient;
  reader.NoteFromContent = true;
  // Without --online the reader is kept offline even for a file name.
  reader.ForceOffline = !source.Online;
  if (IsAddress(source.Name)) {
    // The address is refused before any fetch is attempted, with exit 2.
    if (!source.Online) throw EUsage(source.Name + " is an address; --online allows fetching it");
    try {
      reader.LoadFromFile(source.Name);
    } catch (const EHqInternet& e) {
      // Fail never returns, so a failed fetch never reaches reader.Go().
      Fail("cannot fetch " + source.Name, e);
    }
  } else {
    reader.SetText(ReadInput(source.Name));
  }

  // What the reader logs as an error while reading fails the run; the
  // program itself reads on.
  std::vector<std::string> errors;
  TLogObject& log = LogObject();
  // The existing hook is saved so that it still receives every line and can be restored.
  const auto mirror = log.OnLine;
  // TRestore is declared after `errors`, so it is destroyed first; the hook that refers to
  // `errors` is removed before `errors` goes away, even when an exception leaves the function.
  struct TRestore {
    TLogObject& Log;
    decltype(TLogObject::OnLine) Saved;
    ~TRestore() { Log.OnLine = Saved; }
  } restore{log, mirror};
  log.OnLine = [&errors, mirror](std::uint8_t level, std::string_view message, std::string_view line) {
    // A line counts as an error at level 4 or above, or when its message starts with the
    // patient-data error text, whatever its level.
    if (level >= 4 || message.starts_with("Error in patient data")) errors.emplace_back(message);
    if (mirror) mirror(level, message, line);
  };
  try {
    reader.Go();
  } catch (const EXmlParserError& e) {
    std::string what = e.what();
    if (what.starts_with(kParserPrefix)) what.erase(0, kParserPrefix.size());
    throw ECliError(kExitFailed, shown + " is not a readable patient document: " + what);
  }
  // A reading that found no row leaves the fresh patient's placeholder key.
  const bool keyed = !patient.ID().empty() && patient.ID().front() != '#';
  // All three must be empty to count as no patient; a name or a single record is enough to go on.
  if (!keyed && patient.StoredFullName().empty() && patient.VMR().Count() == 0)
    throw ECliError(kExitFailed, shown + " is not a patient document: it holds no patient");
  if (!errors.empty()) {
    for (const std::string& e : errors)
      std::fprintf(stderr, "orvexcli %s: %s: %s\n", command.c_str(), shown.c_str(), e.c_str());
    // The count is given with a plural only above one, for example "read with 1 error" or "read
    // with 3 errors".
    throw ECliError(kExitFailed, shown + " was read with " + std::to_string(errors.size()) + " error" +
                                     (errors.size() > 1 ? "s" : "") + "; nothing printed");
  }
}

}  // namespace orvex::cli
