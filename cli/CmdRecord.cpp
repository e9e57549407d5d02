#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "general/HqLogObject.h"
#include "general/HqStrings.h"
#include "general/HqWinInet.h"
#include "shell/core/ClassPatientListParser.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex::cli {
namespace {

constexpr std::string_view kParserPrefix = "THqXMLParser: ";

bool IsAddress(const std::string& source) { return source.starts_with("http://") || source.starts_with("https://"); }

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
    app.add_option("FILE", source_, "the patient document; - reads standard input")->required();
    CLI::Option* xml = app.add_flag("--xml", xml_, "prints the patient's rows as the record writes them (the default)");
    CLI::Option* html = app.add_flag("--html", html_, "prints the record's HTML table instead");
    xml->excludes(html);
    app.add_flag("--online", online_, "allows FILE to be an http:// or https:// address");
  }

  int Run() override {
    const std::string shown = source_ == "-" ? "standard input" : source_;
    TPatientListParser reader;
    TPatient patient;
    reader.Target = &patient;
    reader.NoteFromContent = true;
    reader.ForceOffline = !online_;
    if (IsAddress(source_)) {
      if (!online_) throw EUsage(source_ + " is an address; --online allows fetching it");
      try {
        reader.LoadFromFile(source_);
      } catch (const EHqInternet& e) {
        Fail("cannot fetch " + source_, e);
      }
    } else {
      reader.SetText(ReadInput(source_));
    }

    // What the reader logs as an error while reading fails the run; the
    // program itself reads on.
    std::vector<std::string> errors;
    TLogObject& log = LogObject();
    const auto mirror = log.OnLine;
    struct TRestore {
      TLogObject& Log;
      decltype(TLogObject::OnLine) Saved;
      ~TRestore() { Log.OnLine = Saved; }
    } restore{log, mirror};
    log.OnLine = [&errors, mirror](std::uint8_t level, std::string_view message, std::string_view line) {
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
    if (!keyed && patient.StoredFullName().empty() && patient.VMR().Count() == 0)
      throw ECliError(kExitFailed, shown + " is not a patient document: it holds no patient");
    if (!errors.empty()) {
      for (const std::string& e : errors) std::fprintf(stderr, "orvexcli record: %s: %s\n", shown.c_str(), e.c_str());
      throw ECliError(kExitFailed, shown + " was read with " + std::to_string(errors.size()) + " error" +
                                       (errors.size() > 1 ? "s" : "") + "; nothing printed");
    }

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
  std::string source_;
  bool xml_ = false;
  bool html_ = false;
  bool online_ = false;
};

TRegister<TRecordCommand> reg;

}  // namespace
}  // namespace orvex::cli
