#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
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
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Runs the text-mining chain over one note, as the record does when a note
// arrives, and prints what it found.
class TMineCommand : public TCommand {
 public:
  std::string Name() const override { return "mine"; }
  std::string Usage() const override { return "[--date YYYY-MM-DD] [--source N] [--json] TEXT (TEXT - reads standard input)"; }
  std::string Summary() const override { return "prints what text mining finds in a note"; }
  std::vector<std::string> ValuedOptions() const override { return {"date", "source"}; }

  int Run(const TCliArgs& args) override {
    const auto& words = args.Positional();
    if (words.empty()) throw EUsage("give the note's text, or - to read it from standard input");
    std::string text;
    if (words.size() == 1 && words[0] == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    }
    text = EnsureUtf8(text);

    TDateTime date = Today();
    if (args.Has("date") && !ParseIsoDay(args.Value("date"), date))
      throw EUsage("--date needs YYYY-MM-DD, not \"" + args.Value("date") + "\"");
    const int source = args.IntValue("source", esNotes);
    if (source < 0 || source >= kSourceCount) throw EUsage("--source needs an entry source 0..19");

    std::unique_ptr<TNLPMaster> master = CreateTextMining();
    TVMR record;
    AttachTextMining(record, *master);
    std::vector<TFound> found;
    record.OnAdd = [&found](TVMR&, TVMREntry& entry) {
      const auto* n = dynamic_cast<const TNumericEntry*>(&entry);
      if (!n) return;
      found.push_back({n->VarId, n->Value(), entry.EntryType == etGoal, n->LabName, n->RawData});
    };
    record.AddText(text, static_cast<std::uint8_t>(source), date);

    if (args.Flag("json")) {
      std::printf("[");
      for (std::size_t i = 0; i < found.size(); ++i) {
        const TFound& f = found[i];
        std::printf("%s{\"var\":%d,\"value\":%s,\"intention\":%s,\"labname\":\"%s\",\"rawdata\":\"%s\"}",
                    i ? "," : "", f.Var, NumberText(f.Value).c_str(), f.Intention ? "true" : "false",
                    JsonEscape(f.LabName).c_str(), JsonEscape(f.RawData).c_str());
      }
      std::printf("]\n");
    } else {
      for (const TFound& f : found)
        std::printf("%d\t%s\t%d\t%s\t%s\n", f.Var, NumberText(f.Value).c_str(), f.Intention ? 1 : 0,
                    f.LabName.c_str(), f.RawData.c_str());
    }
    return 0;
  }
};

TRegister<TMineCommand> reg;

}  // namespace
}  // namespace orvex::cli
