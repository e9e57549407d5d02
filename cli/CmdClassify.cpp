// orvexcli classify: the ESC 2003 priority group of the patient in a
// document, as the classification row the classifier keeps for the run.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/CliCommand.h"
#include "cli/CliDocument.h"
#include "cli/CliEvaluation.h"
#include "frames/HqESC2003.h"
#include "frames/HqRecordView.h"
#include "general/HqStrUtils.h"
#include "vmr/HqPatient.h"

namespace orvex::cli {
namespace {

// Reads one document with default module settings and prints the ESC 2003 row, as text or as JSON.
class TClassifyCommand : public TCommand {
 public:
  std::string Name() const override { return "classify"; }
  std::string Summary() const override {
    return "reads a patient document and prints the patient's ESC 2003 classification row";
  }
  void Define(CLI::App& app) override {
    AddDocumentArguments(app, source_);
    AddJsonFlag(app, json_);
    app.footer(app.get_footer() +
               "\nText output: a header line of the column names (UPDATED ... DMFACT), then the row, separated by "
               "tabs; -1 marks a value that was missing or substituted. --json prints the columns' names and the "
               "row as lists, with the group, its code and description, the explanation and the substituted "
               "variables.");
  }

  int Run() override {
    // An empty user keeps the modules' defaults and reads no ini file.
    const std::unique_ptr<TEvaluationSetup> setup = WireEvaluation({});
    TPatient patient;
    // Attach comes before ReadDocument so that notes read from the document are mined.
    setup->Attach(patient);
    ReadDocument(Name(), source_, patient);
    TESC2003& esc = setup->Services.ESC;
    // Classify fills the ESC object's columns, id, explanation and missing list, which are read
    // from it below.
    const int group = esc.Classify(TRecordView(patient, setup->Services.Abstraction));

    if (json_) {
      // The column names are data here, so that field names stay camel case.
      nlohmann::ordered_json columns = nlohmann::ordered_json::array();
      nlohmann::ordered_json row = nlohmann::ordered_json::array();
      // Names and values come from the same index, so the two arrays stay aligned.
      for (int c = 0; c < kESCColumnCount; ++c) {
        columns.push_back(TESC2003::ColumnName(c));
        row.push_back(esc.Column(c));
      }
      nlohmann::ordered_json missing = nlohmann::ordered_json::array();
      // Missing is a space-separated list; it is trimmed, and empty pieces left by repeated spaces
      // are dropped.
      for (const std::string& name : SplitString(Trim(esc.Missing()), ' '))
        if (!name.empty()) missing.push_back(name);
      PrintJson({{"id", esc.Id()},
                 {"group", group},
                 {"code", TESC2003::GroupCode(group)},
                 {"description", TESC2003::GroupDescription(group)},
                 {"columns", columns},
                 {"row", row},
                 {"explanation", esc.Explanation()},
                 {"missing", missing}});
      return kExitDone;
    }
    std::string names, values;
    for (int c = 0; c < kESCColumnCount; ++c) {
      // A tab goes before every column but the first, so both lines have the same number of
      // fields.
      names += (c ? "\t" : "") + TESC2003::ColumnName(c);
      values += (c ? "\t" : "") + esc.Column(c);
    }
    const std::string out = names + "\n" + values + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitDone;
  }

 private:
  // Filled by AddDocumentArguments while the arguments are parsed.
  TDocumentSource source_;
  bool json_ = false;
};

// This static object registers the command at program start-up.
TRegister<TClassifyCommand> reg;

}  // namespace
}  // namespace orvex::cli
