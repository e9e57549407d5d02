// orvexcli: the headless front end over the clinical core.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"

using namespace orvex;

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "usage: orvexcli COMMAND [OPTIONS] [ARGUMENTS]\n\ncommands:\n");
  for (const auto& [name, cmd] : cli::Commands())
    std::fprintf(out, "  %-14s %s\n    orvexcli %s %s\n", name.c_str(), cmd->Summary().c_str(), name.c_str(),
                 cmd->Usage().c_str());
  std::fprintf(out,
               "\nevery command takes --now YYYY-MM-DD[THH:MM:SS] to pin today's date and\n"
               "--log FILE to write the log there (it goes to standard error otherwise;\n"
               "--verbose shows the info lines too).\n");
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  TLogObject& log = LogObject();
  log.ConsoleProgram = true;
  log.ConsoleOutput = stderr;  // standard output carries the command's data
  log.MinLevel = 3;

  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  auto it = cli::Commands().find(name);
  if (it == cli::Commands().end()) {
    std::fprintf(stderr, "orvexcli: unknown command \"%s\" (orvexcli help lists them)\n", name.c_str());
    return 2;
  }
  cli::TCommand& cmd = *it->second;
  try {
    std::vector<std::string> rest(argv + 2, argv + argc);
    std::vector<std::string> valued = cmd.ValuedOptions();
    valued.insert(valued.end(), {"now", "log"});
    cli::TCliArgs args(rest, valued);
    if (args.Has("now")) {
      TDateTime now;
      if (!cli::ParseIsoDay(args.Value("now"), now, true))
        throw cli::EUsage("--now needs YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not \"" + args.Value("now") + "\"");
      PinClock(now);
    }
    if (args.Flag("verbose")) log.MinLevel = 1;
    if (args.Has("log")) log.SetLogFile(args.Value("log"), true);
    return cmd.Run(args);
  } catch (const cli::EUsage& e) {
    std::fprintf(stderr, "orvexcli %s: %s\nusage: orvexcli %s %s\n", name.c_str(), e.what(), name.c_str(),
                 cmd.Usage().c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvexcli %s: %s\n", name.c_str(), e.what());
    return 1;
  }
}
