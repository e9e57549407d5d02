/*
 * Registers classify-lab. Its Run sets the lab classifier's interest to all variables, then looks
 * up each name given, converted to UTF-8. It prints one tab-separated row per name, or a single
 * JSON array once every name has been looked up.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "platform/TextEncoding.h"
#include "vmr/HqVariables.h"

namespace orvex::cli {
namespace {

// Shows which variable the dictionary gives each laboratory name, with every
// variable of interest, as the loaders see a name for the first time.
class TClassifyLabCommand : public TCommand {
 public:
  std::string Name() const override { return "classify-lab"; }
  std::string Summary() const override { return "prints the variable each laboratory test name maps to"; }
  void Define(CLI::App& app) override {
    app.add_option("NAME", names_, "laboratory test names")->required();
    AddJsonFlag(app, json_);
    app.footer(app.get_footer() + "\nText output: a header line, then name, var and niceName separated by tabs; "
                                  "a name the dictionary does not know shows var 0 and \"(unknown)\".");
  }
  int Run() override {
    TLabClassificator& lc = LabClassificator();
    lc.SetInterest(TVarSet::All());
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (!json_) std::printf("name\tvar\tniceName\n");
    for (const std::string& given : names_) {
      // Converting first means both the printed name and the lookup use UTF-8.
      const std::string name = EnsureUtf8(given);
      const int var = lc.VarOf(name);
      // VarOf returns 0 for a name the dictionary does not know.
      const bool known = var != 0;
      if (json_)
        rows.push_back({{"name", name}, {"var", var}, {"known", known}, {"niceName", lc.NiceName(var)}});
      else
        std::printf("%s\t%d\t%s\n", name.c_str(), var, known ? lc.NiceName(var).c_str() : "(unknown)");
    }
    if (json_) PrintJson(rows);
    return kExitDone;
  }

 private:
  std::vector<std::string> names_;
  bool json_ = false;
};

TRegister<TClassifyLabCommand> reg;

}  // namespace
}  // namespace orvex::cli
