#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "general/HqStrings.h"
#include "shell/core/ClassPatientListParser.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex::cli {
namespace {

// Reads a patient document as the file exchange does and prints the patient
// as the record sees it: its XML rows, or the HTML table of its entries.
// A document that cannot be read prints nothing and fails.
class TRecordCommand : public TCommand {
 public:
  std::string Name() const override { return "record"; }
  std::string Usage() const override { return "FILE [--xml|--html] [--online]"; }
  std::string Summary() const override {
    return "reads a patient document and prints the patient's XML (default) or the record's HTML";
  }
  int Run(const TCliArgs& args) override {
    const auto& files = args.Positional();
    if (files.size() != 1) throw EUsage("give one patient document");
    const bool html = args.Flag("html");
    if (html && args.Flag("xml")) throw EUsage("--xml and --html exclude each other");

    TPatient patient;
    ReadPatientDocument(patient, files[0], args.Flag("online"));
    std::string out;
    if (html) {
      TStringList lines;
      patient.VMR().AsHtml(lines, TEntryTypes::All(), "");
      for (const std::string& line : lines) out += line + "\n";
    } else {
      out = patient.AsXML(2);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
};

TRegister<TRecordCommand> reg;

}  // namespace
}  // namespace orvex::cli
