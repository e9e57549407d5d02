/*
 * Runs orvexcli's risk command for the score, framingham, ukpds-chd and ukpds-stroke calculators
 * and compares what it prints against fixed values. Args turns a calculator name and name/value
 * pairs into a command line, and each case runs as its own child process. Plain output is the risk
 * with four decimals and a newline, while --json gives an object holding the model, the inputs and
 * the risk. Usage errors must exit 2 with nothing on standard output and must name the offending
 * option or value on standard error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Process.h"

namespace {

using orvex::testing::RunOrvexCli;
using orvex::testing::TRunResult;

// Builds the arguments in the pairs' order, with each name prefixed by "--". For example, "score"
// with {{"sex","1"},{"age","40"}} gives risk score --sex 1 --age 40. Values are passed through
// unchecked.
std::vector<std::string> Args(const std::string& calculator, const std::vector<std::pair<std::string, std::string>>& in) {
  std::vector<std::string> args{"risk", calculator};
  for (const auto& [name, value] : in) {
    args.push_back("--" + name);
    args.push_back(value);
  }
  return args;
}

// One row of the grid: the calculator name as typed on the command line, its inputs, and the exact
// text expected on standard output before the newline.
struct TRiskCase {
  const char* Calculator;
  std::vector<std::pair<std::string, std::string>> Inputs;
  const char* Expected;  // computed by hand from the equations (python3)
};

TEST(RiskCommand, EachCalculatorOnAGridOfInputs) {
  // Every row must exit 0, including rows outside a calculator's ages or codes. For SCORE, an age
  // of 85 or 19.9 prints -200.0000 instead of failing. Pairs that differ in one input, such as
  // duration 25 against 20 or diabetes 2 against 1, must print the same value.
  const TRiskCase cases[] = {
      // SCORE: both charts, both sexes, the edges of its ages and beyond them.
      {"score", {{"sex", "1"}, {"age", "40"}, {"smoker", "1"}, {"sbp", "120"}, {"chol", "6"}}, "1.0058"},
      {"score", {{"sex", "2"}, {"age", "55"}, {"smoker", "0"}, {"sbp", "150"}, {"chol", "7.2"}, {"region", "low"}},
       "1.1651"},
      {"score", {{"sex", "1"}, {"age", "60"}, {"smoker", "1"}, {"sbp", "160"}, {"chol", "8"}, {"region", "high"}},
       "25.1702"},
      {"score", {{"sex", "2"}, {"age", "60"}, {"smoker", "0"}, {"sbp", "130"}, {"chol", "5"}}, "1.6293"},
      {"score", {{"sex", "1"}, {"age", "20"}, {"smoker", "1"}, {"sbp", "140"}, {"chol", "6"}}, "0.0098"},
      {"score", {{"sex", "2"}, {"age", "84"}, {"smoker", "0"}, {"sbp", "150"}, {"chol", "6"}, {"region", "low"}},
       "18.0156"},
      {"score", {{"sex", "1"}, {"age", "84"}, {"smoker", "1"}, {"sbp", "180"}, {"chol", "7"}}, "107.0063"},
      {"score", {{"sex", "1"}, {"age", "85"}, {"smoker", "1"}, {"sbp", "120"}, {"chol", "6"}}, "-200.0000"},
      {"score", {{"sex", "2"}, {"age", "19.9"}, {"smoker", "0"}, {"sbp", "120"}, {"chol", "6"}}, "-200.0000"},
      // A Norwegian decimal comma reads as a point.
      {"score", {{"sex", "2"}, {"age", "55"}, {"smoker", "0"}, {"sbp", "150"}, {"chol", "7,2"}, {"region", "low"}},
       "1.1651"},
      // Framingham: diabetes 2 counts as 1; ages 30 and 74 are in, 29 and 75 out; unknown codes give -1.
      {"framingham",
       {{"sex", "1"}, {"age", "50"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "16.1513"},
      {"framingham",
       {{"sex", "2"}, {"age", "60"}, {"chol", "5.5"}, {"hdl", "1.5"}, {"sbp", "130"}, {"smoker", "0"},
        {"diabetes", "1"}, {"lvh", "1"}},
       "26.8168"},
      {"framingham",
       {{"sex", "2"}, {"age", "60"}, {"chol", "5.5"}, {"hdl", "1.5"}, {"sbp", "130"}, {"smoker", "0"},
        {"diabetes", "2"}, {"lvh", "1"}},
       "26.8168"},
      {"framingham",
       {{"sex", "1"}, {"age", "30"}, {"chol", "5"}, {"hdl", "1.0"}, {"sbp", "120"}, {"smoker", "0"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "1.3666"},
      {"framingham",
       {{"sex", "2"}, {"age", "74"}, {"chol", "7"}, {"hdl", "1.1"}, {"sbp", "170"}, {"smoker", "1"},
        {"diabetes", "1"}, {"lvh", "0"}},
       "40.4831"},
      {"framingham",
       {{"sex", "1"}, {"age", "29"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "-1.0000"},
      {"framingham",
       {{"sex", "1"}, {"age", "75"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "-1.0000"},
      {"framingham",
       {{"sex", "1"}, {"age", "50"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "-1"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "-1.0000"},
      {"framingham",
       {{"sex", "1"}, {"age", "50"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "-3"}, {"lvh", "0"}},
       "-1.0000"},
      {"framingham",
       {{"sex", "1"}, {"age", "50"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "0"}, {"lvh", "-2"}},
       "-1.0000"},
      {"framingham",
       {{"sex", "0"}, {"age", "50"}, {"chol", "6"}, {"hdl", "1.2"}, {"sbp", "140"}, {"smoker", "1"},
        {"diabetes", "0"}, {"lvh", "0"}},
       "-1.0000"},
      // UKPDS coronary: a duration of 25 years counts as 20; no years or a negative ratio give 0.
      {"ukpds-chd",
       {{"age", "55"}, {"female", "0"}, {"smoking", "2"}, {"ethnicity", "1"}, {"years", "10"}, {"duration", "5"},
        {"ratio", "4.5"}, {"hba1c", "7.5"}, {"sbp", "140"}},
       "22.0971"},
      {"ukpds-chd",
       {{"age", "65"}, {"female", "1"}, {"smoking", "0"}, {"ethnicity", "2"}, {"years", "10"}, {"duration", "10"},
        {"ratio", "3.5"}, {"hba1c", "6.5"}, {"sbp", "130"}},
       "3.9855"},
      {"ukpds-chd",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"ethnicity", "1"}, {"years", "5"}, {"duration", "25"},
        {"ratio", "5"}, {"hba1c", "8"}, {"sbp", "150"}},
       "16.3593"},
      {"ukpds-chd",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"ethnicity", "1"}, {"years", "5"}, {"duration", "20"},
        {"ratio", "5"}, {"hba1c", "8"}, {"sbp", "150"}},
       "16.3593"},
      {"ukpds-chd",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"ethnicity", "1"}, {"years", "0"}, {"duration", "5"},
        {"ratio", "5"}, {"hba1c", "8"}, {"sbp", "150"}},
       "0.0000"},
      {"ukpds-chd",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"ethnicity", "1"}, {"years", "10"}, {"duration", "5"},
        {"ratio", "-1"}, {"hba1c", "8"}, {"sbp", "150"}},
       "0.0000"},
      // UKPDS stroke.
      {"ukpds-stroke",
       {{"age", "55"}, {"female", "0"}, {"smoking", "2"}, {"years", "10"}, {"duration", "5"}, {"ratio", "4.5"},
        {"sbp", "140"}, {"af", "0"}},
       "6.7914"},
      {"ukpds-stroke",
       {{"age", "70"}, {"female", "1"}, {"smoking", "0"}, {"years", "10"}, {"duration", "8"}, {"ratio", "3.2"},
        {"sbp", "150"}, {"af", "1"}},
       "67.1869"},
      {"ukpds-stroke",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"years", "5"}, {"duration", "25"}, {"ratio", "5"},
        {"sbp", "150"}, {"af", "0"}},
       "5.6310"},
      {"ukpds-stroke",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"years", "5"}, {"duration", "20"}, {"ratio", "5"},
        {"sbp", "150"}, {"af", "0"}},
       "5.6310"},
      {"ukpds-stroke",
       {{"age", "60"}, {"female", "0"}, {"smoking", "0"}, {"years", "0"}, {"duration", "5"}, {"ratio", "5"},
        {"sbp", "150"}, {"af", "1"}},
       "0.0000"},
  };
  for (const TRiskCase& c : cases) {
    const std::vector<std::string> args = Args(c.Calculator, c.Inputs);
    std::string shown;
    // The command line joined with spaces, trailing space included, so a failing expectation shows
    // which case broke.
    for (const std::string& a : args) shown += a + " ";
    const TRunResult run = RunOrvexCli(args);
    // Standard error is appended, so a nonzero exit shows the command's own message.
    EXPECT_EQ(run.Exit, 0) << shown << run.Err;
    // Compared as text, so the four decimals and the single trailing newline are part of the
    // expectation: 1.0058 passes, but 1.00584, or 1.0058 without the newline, fails.
    EXPECT_EQ(run.Out, std::string(c.Expected) + "\n") << shown;
  }
}

TEST(RiskCommand, JsonCarriesTheInputsAndTheRisk) {
  // These are the same inputs as the first SCORE row of the grid, so the JSON risk must agree with
  // the printed 1.0058 to within 1e-4.
  const TRunResult run = RunOrvexCli({"risk", "score", "--sex", "1", "--age", "40", "--smoker", "1", "--sbp", "120",
                                      "--chol", "6", "--json"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  // parse throws if the output is not a single JSON document, and the thrown exception fails the
  // test.
  const nlohmann::json doc = nlohmann::json::parse(run.Out);
  EXPECT_EQ(doc["model"], "score");
  // sex comes back as a number and chol as a floating-point value. No --region was given, yet
  // "high" is reported.
  EXPECT_EQ(doc["sex"], 1);
  EXPECT_EQ(doc["chol"], 6.0);
  EXPECT_EQ(doc["region"], "high");
  EXPECT_NEAR(doc["risk"].get<double>(), 1.00584, 1e-4);

  // --json may come before the inputs, and zero years gives a risk of exactly 0.0 in JSON, as it
  // does in the plain grid.
  const TRunResult out = RunOrvexCli({"risk", "ukpds-chd", "--json", "--age", "60", "--female", "0", "--smoking", "0",
                                      "--ethnicity", "1", "--years", "0", "--duration", "5", "--ratio", "5", "--hba1c",
                                      "8", "--sbp", "150"});
  ASSERT_EQ(out.Exit, 0) << out.Err;
  EXPECT_EQ(nlohmann::json::parse(out.Out)["risk"], 0.0);
}

TEST(RiskCommand, UsageErrors) {
  // A SCORE command line without --chol: it is the missing-option case, and later the base for the
  // pinned run.
  const std::vector<std::string> score{"risk", "score", "--sex", "1", "--age", "40", "--smoker", "1", "--sbp", "120"};
  // Says is a fragment that must appear in standard error, usually the option or value at fault,
  // e.g. forty for a non-numeric age.
  const struct {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{"risk"}, "name a calculator: score, framingham, ukpds-chd or ukpds-stroke"},
      {{"risk", "qrisk"}, "unknown calculator \"qrisk\""},
      {score, "--chol"},  // missing
      {{"risk", "score", "--sex", "3", "--age", "40", "--smoker", "1", "--sbp", "120", "--chol", "6"}, "--sex"},
      {{"risk", "score", "--sex", "1", "--age", "forty", "--smoker", "1", "--sbp", "120", "--chol", "6"}, "forty"},
      {{"risk", "score", "--sex", "1", "--age", "nan", "--smoker", "1", "--sbp", "120", "--chol", "6"}, "--age"},
      {{"risk", "score", "--sex", "1", "--age", "40", "--smoker", "yes", "--sbp", "120", "--chol", "6"}, "--smoker"},
      {{"risk", "score", "--sex", "1", "--age", "40", "--smoker", "1", "--sbp", "120", "--chol", "6", "--region",
        "north"},
       "--region"},
      {{"risk", "ukpds-stroke", "--age", "60", "--female", "0", "--smoking", "0", "--years", "2.5", "--duration", "5",
        "--ratio", "5", "--sbp", "150", "--af", "0"},
       "--years"},
      {{"risk", "ukpds-stroke", "--age", "60", "--female", "0", "--smoking", "0", "--years", "5", "--duration", "5",
        "--ratio", "5", "--sbp", "150", "--af", "0", "--hba1c", "7"},
       "--hba1c"},
  };
  // Each case is one rejection: sex 3, nan as a number, yes for a flag, an unknown region, a
  // fractional years value, or an input the calculator does not take (--hba1c for ukpds-stroke).
  for (const auto& c : cases) {
    const TRunResult run = RunOrvexCli(c.Args);
    std::string shown;
    for (const std::string& a : c.Args) shown += a + " ";
    // run.Out is streamed on failure to show what was printed in place of a usage error.
    EXPECT_EQ(run.Exit, 2) << shown << run.Out;
    EXPECT_EQ(run.Out, "") << shown;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << shown << run.Err;
  }
  // The common options still work after the calculator's name, and help names the inputs.
  std::vector<std::string> pinned = score;
  // Completing the command with --chol, plus --now, must give the first SCORE row's 1.0058, so
  // --now leaves this risk unchanged.
  pinned.insert(pinned.end(), {"--chol", "6", "--now", "2026-03-02"});
  EXPECT_EQ(RunOrvexCli(pinned).Out, "1.0058\n");
  // Help exits 0 and prints on standard output, where framingham's --lvh input must appear.
  const TRunResult help = RunOrvexCli({"risk", "framingham", "--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_NE(help.Out.find("--lvh"), std::string::npos) << help.Out;
}

}  // namespace
