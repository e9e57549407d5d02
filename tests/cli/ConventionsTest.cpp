// What every orvexcli command shares: parsing, help, exit codes, JSON and the log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Scratch.h"

namespace {

using orvex::testing::RunOrvexCli;
using orvex::testing::TRunResult;

// ORVEX_TEST_DATA is a string literal joined at compile time; the trailing slash lets a bare file
// name be appended directly.
const std::string kDocs = ORVEX_TEST_DATA "/documents/";

// Each command with arguments it accepts; stray arguments are tried on the
// commands whose arguments are counted.
struct TCommandCase {
  std::vector<std::string> Args;
  // True where the command takes a fixed number of positional arguments, so one extra "stray" must
  // be refused. False for classify-lab and mine, whose further arguments are just more input and
  // would be accepted.
  bool CountedArguments;
};

const std::vector<TCommandCase>& CommandCases() {
  // Built on the first call and then shared by both tests below.
  static const std::vector<TCommandCase> cases{
      {{"version"}, true},
      {{"classify-lab", "KMI"}, false},
      {{"mine", "Vekt 80"}, false},
      {{"record", kDocs + "patient.xml"}, true},
      {{"demo-db", "--patients", "1", "never-written.db"}, true},
      {{"patient", "--epr", "Tindra", "--id", "1"}, true},
      {{"risk", "score", "--sex", "1", "--age", "40", "--smoker", "1", "--sbp", "120", "--chol", "6"}, true},
      {{"classify", kDocs + "patient.xml"}, true},
      {{"evaluate", kDocs + "patient.xml"}, true},
  };
  return cases;
}

std::string Shown(const std::vector<std::string>& args) {
  // Joins the arguments with a trailing blank after each, only for failure messages.
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// The commands the program's own help lists.
std::set<std::string> ListedCommands() {
  // Reads the help text. Command names are the two-space-indented lines after "Subcommands:", up
  // to the first blank line. Each name ends at the next space: "  record FILE ..." yields
  // "record". With no later space, find gives npos and substr takes the rest of the line.
  const TRunResult run = RunOrvexCli({"help"});
  std::set<std::string> names;
  std::istringstream lines(run.Out);
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") inList = true;
    else if (line.empty()) inList = false;
    else if (inList && line.starts_with("  ")) names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  // "help" is listed but is tested on its own, so it is not in the table.
  names.erase("help");
  return names;
}

TEST(CliConventions, EveryListedCommandIsInTheTable) {
  std::set<std::string> tabled;
  for (const TCommandCase& c : CommandCases()) tabled.insert(c.Args[0]);
  // Equality checks both directions: a new command must be added to the table, and a tabled
  // command must still be listed.
  EXPECT_EQ(ListedCommands(), tabled);
}

TEST(CliConventions, UsageErrorsOfEveryCommand) {
  for (const TCommandCase& c : CommandCases()) {
    const std::string& name = c.Args[0];
    SCOPED_TRACE(name);
    // Prepends the command's own accepted arguments, so only the added ones can be at fault.
    const auto with = [&c](std::vector<std::string> more) {
      more.insert(more.begin(), c.Args.begin(), c.Args.end());
      return more;
    };
    struct TBad {
      std::vector<std::string> Args;
      std::string Named;  // what the message names
    };
    // Every command must refuse an unknown option, --now with no value, and a day that does not
    // exist, since 2023 is not a leap year.
    std::vector<TBad> bad{{with({"--jsn"}), "--jsn"},  // a slip of --json
                          {with({"--now"}), "--now needs a value"},
                          {with({"--now", "2023-02-29"}), "the day 2023-02-29 does not exist"}};
    if (c.CountedArguments) bad.push_back({with({"stray"}), "stray"});
    for (const TBad& b : bad) {
      const TRunResult run = RunOrvexCli(b.Args);
      // A usage error exits with 2, writes nothing to standard output, and its message is prefixed
      // with "orvexcli <command>: ".
      EXPECT_EQ(run.Exit, 2) << Shown(b.Args) << run.Err;
      EXPECT_EQ(run.Out, "") << Shown(b.Args);
      EXPECT_NE(run.Err.find("orvexcli " + name + ": "), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find(b.Named), std::string::npos) << Shown(b.Args) << run.Err;
    }

    // Help exits with 0, names the command's usage, lists the shared options, and "help <command>"
    // prints the same text.
    const TRunResult help = RunOrvexCli({name, "--help"});
    EXPECT_EQ(help.Exit, 0);
    EXPECT_NE(help.Out.find("Usage: orvexcli " + name), std::string::npos) << help.Out;
    for (const char* common : {"--now", "--log", "--verbose"}) EXPECT_NE(help.Out.find(common), std::string::npos);
    EXPECT_EQ(RunOrvexCli({"help", name}).Out, help.Out);
  }
}

TEST(CliConventions, CommandsAndMessagesInAUsersWords) {
  // With no command at all the exit is 2, and standard error names the commands, record among
  // them.
  const TRunResult none = RunOrvexCli({});
  EXPECT_EQ(none.Exit, 2);
  EXPECT_NE(none.Err.find("record"), std::string::npos);
  const TRunResult help = RunOrvexCli({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(RunOrvexCli({"help"}).Out, help.Out);
  // A misspelt command is reported the same way, whether it is given directly or after help.
  for (const std::vector<std::string>& unknown : {std::vector<std::string>{"recrod"}, {"help", "recrod"}}) {
    const TRunResult run = RunOrvexCli(unknown);
    EXPECT_EQ(run.Exit, 2);
    EXPECT_NE(run.Err.find("unknown command \"recrod\""), std::string::npos) << run.Err;
  }
  // The date message quotes the rejected text and gives both accepted forms.
  const TRunResult bad = RunOrvexCli({"mine", "--now", "12.11.2025", "x"});
  EXPECT_NE(bad.Err.find("--now: needs a date as YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not \"12.11.2025\""),
            std::string::npos)
      << bad.Err;
  const TRunResult number = RunOrvexCli({"mine", "--source", "x", "y"});
  EXPECT_EQ(number.Exit, 2);
  EXPECT_NE(number.Err.find("--source: needs a whole number from 0 to 19, not \"x\""), std::string::npos)
      << number.Err;
}

// Every JSON document parses, and its field names are lower camel case.
TEST(CliConventions, JsonIsOneDocumentWithCamelCaseNames) {
  // Holds the demo database, so nothing is written beside the test binaries.
  const orvex::testing::TScratchFolder scratch("cli-json");
  const std::vector<std::vector<std::string>> runs{
      {"version", "--json"},
      {"classify-lab", "--json", "KMI", "H\xF8yde"},
      {"mine", "--json", "Vekt 80. BT 150/90. Røyker ikke"},
      {"demo-db", "--json", "--patients", "5", "--date", "2025-11-12", scratch.Path() + "demo.db"},
      {"risk", "ukpds-stroke", "--json", "--age", "60", "--female", "1", "--smoking", "0", "--years", "10",
       "--duration", "5", "--ratio", "4", "--sbp", "140", "--af", "0"},
      {"classify", "--json", kDocs + "patient.xml"},
      {"evaluate", "--json", kDocs + "patient.xml"},
  };
  // A lower-case letter, then letters and digits only: snake_case, kebab-case and capitalised
  // names all fail.
  const std::regex camel("[a-z][a-zA-Z0-9]*");
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    const TRunResult run = RunOrvexCli(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    ASSERT_TRUE(nlohmann::json::accept(run.Out)) << run.Out;
    const nlohmann::json doc = nlohmann::json::parse(run.Out);
    // A single object is wrapped in an array, so one loop handles both shapes.
    const nlohmann::json objects = doc.is_array() ? doc : nlohmann::json::array({doc});
    ASSERT_FALSE(objects.empty());
    // Only the top-level keys of each object are matched; keys nested inside values are not
    // checked.
    for (const auto& object : objects)
      for (const auto& [key, value] : object.items()) EXPECT_TRUE(std::regex_match(key, camel)) << key;
  }
}

// --log writes every level whether or not --verbose is given; --verbose only
// decides what standard error shows, never what standard output carries.
TEST(CliConventions, LogFileAndVerbose) {
  const orvex::testing::TScratchFolder scratch("cli-log");
  // The date is pinned, so every run produces identical standard output.
  const std::vector<std::string> args{"record", kDocs + "patient.xml", "--now", "2010-06-15"};
  const TRunResult plain = RunOrvexCli(args);
  ASSERT_EQ(plain.Exit, 0);
  // With neither --log nor --verbose, standard error stays empty.
  EXPECT_EQ(plain.Err, "");

  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    const std::string log = scratch.Path() + (verbose ? "verbose.log" : "quiet.log");
    std::vector<std::string> logged = args;
    logged.insert(logged.end(), {"--log", log});
    if (verbose) logged.push_back("--verbose");
    const TRunResult run = RunOrvexCli(logged);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // Adding --log or --verbose never changes standard output.
    EXPECT_EQ(run.Out, plain.Out);
    const std::string text = orvex::testing::ReadFile(log);
    // Windows-1252: the level prefix's pound sign is the byte 0xA3.
    EXPECT_NE(text.find("\xA3" "debug"), std::string::npos);
    EXPECT_NE(text.find("\xA3" "info "), std::string::npos);
    // The debug-level line is in the file even without --verbose.
    EXPECT_NE(text.find("TPatientListParser.Go: TargetClass=TPatient"), std::string::npos);
    if (verbose) {
      // On standard error the pound sign is UTF-8, unlike the single Windows-1252 byte in the
      // file.
      EXPECT_NE(run.Err.find("£debug"), std::string::npos);
      EXPECT_NE(run.Err.find("TPatientListParser.Go: TargetClass=TPatient"), std::string::npos);
    } else {
      EXPECT_EQ(run.Err, "");
    }
  }

  // A folder, or a path inside a folder that does not exist, cannot be opened as a log. Either way
  // this is a usage error, exit 2, before any output.
  for (const std::string& log : {scratch.Path(), scratch.Path() + "no/such/folder/x.log"}) {
    const TRunResult run = RunOrvexCli({"version", "--log", log});
    EXPECT_EQ(run.Exit, 2) << log;
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("--log: "), std::string::npos) << run.Err;
  }
}

}  // namespace
