#pragma once
// Patient documents on the command line: the FILE argument and --online that
// every command reading one takes, and the reading itself as the file
// exchange does it, with what a user needs to hear when it goes wrong.
#include <string>

namespace CLI {
class App;
}

namespace orvex {
class TPatient;
}

namespace orvex::cli {

struct TDocumentSource {
  std::string Name;  // a file, "-" for standard input, or an address
  bool Online = false;
};

// FILE ("-" reads standard input) and --online.
void AddDocumentArguments(CLI::App& app, TDocumentSource& source);

// Reads the document into the patient. A document that cannot be read, that
// holds no patient, or whose reading logs errors fails the run (exit 1; each
// error on standard error under the command's name); an address without
// --online is a usage error.
void ReadDocument(const std::string& command, const TDocumentSource& source, TPatient& patient);

}  // namespace orvex::cli
