/*
 * Runs orvexcli's mine command as a child process and checks its output. It covers the
 * tab-separated and JSON forms, which variables are read for each --source, input that is not
 * UTF-8, and exit code 2 with empty output for bad arguments. Each test goes through RunMine,
 * which puts the subcommand name first and feeds any input to standard input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

using TRun = orvex::testing::TRunResult;

// Runs the built orvexcli's mine command with the input on its standard input.
TRun RunMine(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "mine");
  return orvex::testing::RunOrvexCli(std::move(args), {.Input = input});
}

TEST(Mine, PrintsOneLinePerFinding) {
  // The blood pressure 150/90 gives two rows: var 14 with 150 and var 15 with 90. The comma in
  // 84,5 comes out as 84.5, and the rows from the Mål sentence carry intention 1 and an empty
  // labName.
  const TRun run = RunMine({"--date", "2026-03-02", "Vekt ca 84,5 kg. BT 150/90. Røyker ikke. Mål BT 135/85."});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "var\tvalue\tintention\tlabName\trawData\n"
            "9\t84.5\t0\tVekt\tVekt ca 84,5\n"
            "14\t150\t0\tSysBT\t\n"
            "15\t90\t0\tDiaBT\t\n"
            "139\t0\t0\tSMOKER\tRøyker ikke\n"
            "14\t135\t1\t\tMål BT 135/85.\n"
            "15\t85\t1\t\tMål BT 135/85.\n");
}

const std::string kHeader = "var\tvalue\tintention\tlabName\trawData\n";

// Notes narrow what is read; laboratory texts read every variable.
TEST(Mine, SourceDecidesWhatIsRead) {
  EXPECT_EQ(RunMine({"S-Ferritin 12. Vekt 80"}).Out, kHeader + "9\t80\t0\tVekt\tVekt 80\n");
  EXPECT_EQ(RunMine({"--source", "1", "S-Ferritin 12. Vekt 80"}).Out,
            kHeader + "76\t12\t0\tS-Ferritin\tS-Ferritin 12\n9\t80\t0\tVekt\tVekt 80\n");
  EXPECT_EQ(RunMine({"--source", "5", "Vekt 80. Røyker ikke"}).Out, kHeader + "139\t0\t0\tSMOKER\tRøyker ikke\n");
  // Source 14 reads nothing from this text: the run still exits 0 and prints only the header.
  const TRun calculated = RunMine({"--source", "14", "Vekt 80"});
  EXPECT_EQ(calculated.Exit, 0);
  EXPECT_EQ(calculated.Out, kHeader);
}

TEST(Mine, JsonAndStandardInput) {
  const TRun run = RunMine({"--json", "-"}, "Mål BT 135/85.\r\nVekt \"80\" kg\n");
  ASSERT_EQ(run.Exit, 0);
  EXPECT_EQ(nlohmann::json::parse(run.Out), nlohmann::json::parse(R"([
      {"var": 14, "value": 135, "intention": true, "labName": "", "rawData": "Mål BT 135/85"},
      {"var": 15, "value": 85, "intention": true, "labName": "", "rawData": "Mål BT 135/85"},
      {"var": 9, "value": 80, "intention": false, "labName": "Vekt", "rawData": "Vekt \"80\""}])"));
  // A text with no finding prints an empty array, not empty output.
  EXPECT_EQ(RunMine({"--json", "Ingen funn"}).Out, "[]\n");
}

// Text from elsewhere may be Windows-1252 rather than UTF-8.
TEST(Mine, NonUtf8InputIsReadAsWindows1252) {
  EXPECT_EQ(RunMine({"-"}, "R\xF8yker ikke.").Out, kHeader + "139\t0\t0\tSMOKER\tRøyker ikke\n");
  // The explicit length keeps the leading NUL byte; built from the literal alone, the string would
  // stop at that byte and be empty.
  EXPECT_EQ(RunMine({"-"}, std::string("\0\xFF\xFE Vekt 80", 11)).Out, kHeader + "9\t80\t0\tVekt\tVekt 80\n");
}

TEST(Mine, BadArgumentsAreUsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--date", "2026-02-30", "x"}, {"--date", "i går", "x"}, {"--source", "20", "x"}, {"--source", "x", "y"}}) {
    const TRun run = RunMine(args);
    EXPECT_EQ(run.Exit, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.Out, "");
  }
}

}  // namespace
