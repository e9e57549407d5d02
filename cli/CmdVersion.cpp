/*
 * Prints the version this build was compiled with. Without --json it writes "Orvex " and the full
 * version text; with --json, an object of the full and short texts and the major, minor, release
 * and build numbers.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/CliCommand.h"
#include "general/HqVersionInfo.h"

namespace orvex::cli {
namespace {

class TVersionCommand : public TCommand {
 public:
  std::string Name() const override { return "version"; }
  std::string Summary() const override { return "prints the version of this build"; }
  void Define(CLI::App& app) override { AddJsonFlag(app, json_); }
  int Run() override {
    const TVersion v = CompiledVersion();
    if (json_)
      PrintJson({{"version", FormatVersion(v)},
                 {"short", FormatShortVersion(v)},
                 {"major", v.Major},
                 {"minor", v.Minor},
                 {"release", v.Release},
                 {"build", v.Build}});
    else
      std::printf("Orvex %s\n", FormatVersion(v).c_str());
    return kExitDone;
  }

 private:
  bool json_ = false;
};

TRegister<TVersionCommand> reg;

}  // namespace
}  // namespace orvex::cli
