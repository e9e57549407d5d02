/*
 * Runs the record's text-mining chain over one note and prints each numeric entry it adds. CLI11
 * fills the fields from the note's words, --date, --source and --json; Run then joins the words or
 * reads standard input and makes the text UTF-8. It hands the text to a TVMR with text mining
 * attached through AddText. An OnAdd hook set beforehand collects every numeric entry into TFound,
 * and the list is printed as JSON rows or tab-separated lines.
 */
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "nlp/HqNLPMaster.h"
#include "platform/TextEncoding.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVMREntries.h"

namespace orvex::cli {
namespace {

// One numeric entry as it was added; Intention is true when the entry's type is etGoal.
struct TFound {
  int Var = 0;
  double Value = 0;
  bool Intention = false;
  std::string LabName;
  std::string RawData;
};

// The shortest text that reads back as the same number, with a point.
std::string NumberText(double v) {
  char buf[64];
  // Without a format, to_chars writes the shortest text that reads back exactly: 0.1 gives "0.1",
  // not printf's "0.100000". A failure falls back to "0".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Runs the text-mining chain over one note, as the record does when a note
// arrives, and prints what it found.
class TMineCommand : public TCommand {
 public:
  std::string Name() const override { return "mine"; }
  std::string Summary() const override { return "prints what text mining finds in a note"; }
  void Define(CLI::App& app) override {
    app.add_option("TEXT", words_, "the note's words; - alone reads the note from standard input")->required();
    dateOption_ = AddDayOption(app, "--date", date_, "the note's date, default today");
    AddIntOption(app, "--source", source_, 0, kSourceCount - 1,
                 "the entry source the note comes from, default 4 (notes)");
    AddJsonFlag(app, json_);
    app.footer(app.get_footer() + "\nText output: a header line, then var, value, intention, labName and rawData "
                                  "separated by tabs, one line per finding.");
  }

  int Run() override {
    std::string text;
    // Only a lone "-" reads standard input; a "-" among other words stays a word of the note.
    if (words_.size() == 1 && words_[0] == "-") {
      text = ReadInput("-");
    } else {
      // The words are joined with one blank each: "BP" and "140/90" give "BP 140/90".
      for (const std::string& w : words_) text += (text.empty() ? "" : " ") + w;
    }
    // Text from elsewhere may be Windows-1252 rather than UTF-8.
    text = EnsureUtf8(text);
    // The option's count, not date_, tells whether --date was given, since date_ starts at 0.
    const TDateTime date = dateOption_->count() ? date_ : Today();

    std::unique_ptr<TNLPMaster> master = CreateTextMining();
    TVMR record;
    AttachTextMining(record, *master);
    std::vector<TFound> found;
    // The hook must be set before AddText so it sees each entry the chain adds; entries that are
    // not TNumericEntry are skipped.
    record.OnAdd = [&found](TVMR&, TVMREntry& entry) {
      const auto* n = dynamic_cast<const TNumericEntry*>(&entry);
      if (!n) return;
      found.push_back({n->VarId, n->Value(), entry.EntryType == etGoal, n->LabName, n->RawData});
    };
    // AddIntOption has already held source_ to 0 through kSourceCount - 1.
    record.AddText(text, static_cast<std::uint8_t>(source_), date);

    if (json_) {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (const TFound& f : found)
        rows.push_back({{"var", f.Var},
                        {"value", f.Value},
                        {"intention", f.Intention},
                        {"labName", f.LabName},
                        {"rawData", f.RawData}});
      PrintJson(rows);
      return kExitDone;
    }
    std::printf("var\tvalue\tintention\tlabName\trawData\n");
    for (const TFound& f : found)
      std::printf("%d\t%s\t%d\t%s\t%s\n", f.Var, NumberText(f.Value).c_str(), f.Intention ? 1 : 0, f.LabName.c_str(),
                  f.RawData.c_str());
    return kExitDone;
  }

 private:
  std::vector<std::string> words_;
  TDateTime date_ = 0;
  CLI::Option* dateOption_ = nullptr;
  std::int64_t source_ = esNotes;
  bool json_ = false;
};

TRegister<TMineCommand> reg;

}  // namespace
}  // namespace orvex::cli
