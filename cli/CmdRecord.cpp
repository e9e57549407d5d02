#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "cli/CliDocument.h"
#include "general/HqStrings.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex::cli {
namespace {

// Reads a patient document as the file exchange does and prints the patient
// as the record sees it: its XML rows, or the HTML table of its entries.
// A document that cannot be read, that holds no patient, or whose reading
// logs errors prints nothing and fails.
class TRecordCommand : public TCommand {
 public:
  std::string Name() const override { return "record"; }
  std::string Summary() const override {
    return "reads a patient document and prints the patient's XML (default) or the record's HTML";
  }
  void Define(CLI::App& app) override {
    AddDocumentArguments(app, source_);
    CLI::Option* xml = app.add_flag("--xml", xml_, "prints the patient's rows as the record writes them (the default)");
    CLI::Option* html = app.add_flag("--html", html_, "prints the record's HTML table instead");
    xml->excludes(html);
  }

  int Run() override {
    TPatient patient;
    ReadDocument(Name(), source_, patient);

    std::string out;
    if (html_) {
      TStringList lines;
      patient.VMR().AsHtml(lines, TEntryTypes::All(), "");
      for (const std::string& line : lines) out += line + "\n";
    } else {
      out = patient.AsXML(2);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitDone;
  }

 private:
  TDocumentSource source_;
  bool xml_ = false;
  bool html_ = false;
};

TRegister<TRecordCommand> reg;

}  // namespace
}  // namespace orvex::cli
