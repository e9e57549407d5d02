#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "vmr/HqVariables.h"

namespace orvex::cli {
namespace {

// Shows which variable the dictionary gives each laboratory name, with every
// variable of interest, as the loaders see a name for the first time.
class TClassifyLabCommand : public TCommand {
 public:
  std::string Name() const override { return "classify-lab"; }
  std::string Usage() const override { return "[--json] NAME..."; }
  std::string Summary() const override { return "prints the variable each laboratory test name maps to"; }
  int Run(const TCliArgs& args) override {
    const auto& names = args.Positional();
    if (names.empty()) throw EUsage("give at least one laboratory test name");
    TLabClassificator& lc = LabClassificator();
    lc.SetInterest(TVarSet::All());
    const bool json = args.Flag("json");
    if (json) std::printf("[");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int var = lc.VarOf(names[i]);
      const std::string& nice = lc.NiceName(var);
      if (json)
        std::printf("%s{\"name\":\"%s\",\"var\":%d,\"nicename\":\"%s\"}", i ? "," : "", JsonEscape(names[i]).c_str(),
                    var, JsonEscape(nice).c_str());
      else
        std::printf("%s\t%d\t%s\n", names[i].c_str(), var, nice.c_str());
    }
    if (json) std::printf("]\n");
    return 0;
  }
};

TRegister<TClassifyLabCommand> reg;

}  // namespace
}  // namespace orvex::cli
