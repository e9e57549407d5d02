#include <cstdio>

#include "cli/CliCommand.h"
#include "general/HqVersionInfo.h"

namespace orvex::cli {
namespace {

class TVersionCommand : public TCommand {
 public:
  std::string Name() const override { return "version"; }
  std::string Usage() const override { return "[--json]"; }
  std::string Summary() const override { return "prints the version of this build"; }
  int Run(const TCliArgs& args) override {
    const TVersion v = CompiledVersion();
    if (args.Flag("json")) {
      std::printf("{\"version\":\"%s\",\"short\":\"%s\",\"major\":%d,\"minor\":%d,\"release\":%d,\"build\":%d}\n",
                  JsonEscape(FormatVersion(v)).c_str(), JsonEscape(FormatShortVersion(v)).c_str(), v.Major, v.Minor,
                  v.Release, v.Build);
    } else {
      std::printf("Orvex %s\n", FormatVersion(v).c_str());
    }
    return 0;
  }
};

TRegister<TVersionCommand> reg;

}  // namespace
}  // namespace orvex::cli
