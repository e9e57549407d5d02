// orvexcli: the headless front end over the clinical core.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/CliCommand.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"

using namespace orvex;
using namespace orvex::cli;

namespace {

// Shown under the top-level help and under each command's help.
constexpr const char* kFooter =
    "Every command takes --now, --log FILE and --verbose; orvexcli COMMAND --help shows a command's options.\n"
    "Exit codes: 0 done, 1 failed, 2 usage (unknown option, stray argument, bad value), 3 not found, 4 ambiguous.";

// One instance serves every command; only the chosen command's parse writes into it.
struct TCommonOptions {
  TDateTime Now = 0;
  std::string Log;
  bool Verbose = false;
};

// --now is given to AddDayOption with true as its extra argument.
void AddCommonOptions(CLI::App& app, TCommonOptions& common) {
  AddDayOption(app, "--now", common.Now, "pins the clock to this day (midnight) or moment; rules depend on dates",
               true);
  app.add_option("--log", common.Log, "writes the whole log, every level, to FILE (appended, Windows-1252)")
      ->type_name("FILE");
  app.add_flag("--verbose", common.Verbose, "mirrors the whole log on standard error");
}

// CLI11's own messages, where a user's words are clearer.
std::string UsageMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::size_t colon = what.find(": ");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.ends_with(" missing"))
    return what.substr(0, what.find(':')) + " needs a value";
  if (dynamic_cast<const CLI::ExtrasError*>(&e) && colon != std::string::npos) {
    const std::string extra = what.substr(colon + 2);
    if (extra.find(' ') != std::string::npos) return "unexpected arguments: " + extra;
    return (extra.starts_with("-") && extra != "-" ? "unknown option " : "unexpected argument ") + extra;
  }
  return what;
}

void Print(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Opens the log file; a path that cannot be written is a usage error.
void OpenLog(TLogObject& log, const std::string& path) {
  CheckWritable("--log", path);
  log.SetLogFile(path, true);
  if (!log.IsOpen()) throw EUsage("--log: cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  TLogObject& log = LogObject();
  log.ConsoleProgram = true;
  log.ConsoleOutput = nullptr;  // standard output carries the command's data; --verbose mirrors through OnLine
  log.MinLevel = 1;             // a document's reading errors are logged at level 1

  CLI::App app{"orvexcli: the headless front end of Orvex", "orvexcli"};
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "lists the commands, or shows one command's options");
  help->add_option("COMMAND", helpTopic, "the command to show");
  TCommonOptions common;
  // Each command gets the common options first, then its own through Define.
  for (const auto& [name, cmd] : Commands()) {
    CLI::App* sub = app.add_subcommand(name, cmd->Summary());
    sub->footer(kFooter);
    AddCommonOptions(*sub, common);
    cmd->Define(*sub);
  }

  // With no arguments the full help goes to standard error and the exit is a usage error.
  if (argc < 2) {
    Print(stderr, app.help());
    return kExitUsage;
  }
  const std::string first = argv[1];
  // A first word that is not an option, "help" or a known command is refused before CLI11 parses,
  // with a clearer message.
  if (!first.starts_with("-") && first != "help" && !Commands().count(first)) {
    std::fprintf(stderr, "orvexcli: unknown command \"%s\" (orvexcli help lists them)\n", first.c_str());
    return kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    // The error names the command when one was already chosen, otherwise it points to "orvexcli
    // help".
    const std::string name = chosen.empty() ? "" : " " + chosen[0]->get_name();
    std::fprintf(stderr, "orvexcli%s: %s\n(orvexcli%s --help shows the options)\n", name.c_str(),
                 UsageMessage(e).c_str(), name.empty() ? " help" : name.c_str());
    return kExitUsage;
  }

  const auto chosen = app.get_subcommands();
  // Options without a command, or "help" itself, end here.
  if (chosen.empty() || chosen[0] == help) {
    if (helpTopic.empty()) {
      // The top level's own help: App::help would show the chosen "help" command's.
      Print(stdout, app.get_formatter()->make_help(&app, "orvexcli", CLI::AppFormatMode::Normal));
      return kExitDone;
    }
    if (!Commands().count(helpTopic)) {
      std::fprintf(stderr, "orvexcli help: unknown command \"%s\" (orvexcli help lists them)\n", helpTopic.c_str());
      return kExitUsage;
    }
    Print(stdout, app.get_subcommand(helpTopic)->help("orvexcli"));
    return kExitDone;
  }

  CLI::App& sub = *chosen[0];
  const std::string name = sub.get_name();
  TCommand& cmd = *Commands().at(name);
  try {
    // Every level is kept when the log is mirrored or written to a file; otherwise level 0 is
    // dropped.
    log.MinLevel = common.Verbose || !common.Log.empty() ? 0 : 1;
    if (common.Verbose)
      log.OnLine = [](std::uint8_t, std::string_view, std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
      };
    if (!common.Log.empty()) OpenLog(log, common.Log);
    // The option's count tells whether --now was given, since Now starts at 0.
    if (sub.count("--now")) PinClock(common.Now);
    return cmd.Run();
  } catch (const ECliError& e) {
    std::fprintf(stderr, "orvexcli %s: %s\n", name.c_str(), e.what());
    if (e.Code == kExitUsage) std::fprintf(stderr, "(orvexcli %s --help shows the options)\n", name.c_str());
    return e.Code;
  } catch (const std::exception& e) {
    // An unexpected error is logged at level 4 before it is reported, and exits as failed.
    log.Add(std::string("orvexcli: ") + e.what() + " ^r", 4);
    std::fprintf(stderr, "orvexcli %s: stopped by an unexpected error: %s\n", name.c_str(), e.what());
    return kExitFailed;
  }
}
