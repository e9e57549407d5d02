#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using orvex::testing::ReadFile;
using orvex::testing::TRunResult;

// orvexcli copied into a scratch folder of its own: the data-link file goes
// beside the program, and must not land beside the build's binaries.
class DemoDbCli : public ::testing::Test {
 protected:
  // As the program resolves it, so that the paths it writes compare as text.
  const orvex::testing::TScratchFolder scratch_{"demo-db"};
  const std::string dir_ = fs::canonical(scratch_.Path()).string();
  const std::string cli_ = orvex::testing::CopyOrvexCli(dir_);

  // The log goes to standard error, which the tests leave alone.
  TRunResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), {cli_, "demo-db"});
    return orvex::testing::RunProgram(args, {.WorkDir = dir_});
  }
};

TEST_F(DemoDbCli, WritesTheDatabaseAndTheDataLinkFileBesideTheProgram) {
  const TRunResult run = Cli({"--patients", "40", "--date", "2025-11-12", "--seed", "3", "--write-udl", "--json",
                        "practice one.db"});
  ASSERT_EQ(run.Exit, 0) << run.Out;
  const std::string db = dir_ + "/practice one.db";
  EXPECT_EQ(ReadFile(db).substr(0, 16), std::string("SQLite format 3\0", 16));
  // The blank in the name is quoted, as SOCI's SQLite backend reads it.
  EXPECT_EQ(ReadFile(dir_ + "/Tindra.UDL"), "sqlite3://db=\"" + db + "\"\n");
  const nlohmann::json summary = nlohmann::json::parse(run.Out);
  EXPECT_EQ(summary["file"], db);
  EXPECT_EQ(summary["udl"], dir_ + "/Tindra.UDL");
  EXPECT_EQ(summary["date"], "2025-11-12");
  EXPECT_EQ(summary["seed"], 3);
  EXPECT_EQ(summary["patients"], 40);
  // Nothing else is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(DemoDbCli, KeepsExistingFilesUnlessForced) {
  ASSERT_EQ(Cli({"--patients", "20", "one.db"}).Exit, 0);
  const std::string first = ReadFile(dir_ + "/one.db");
  EXPECT_EQ(Cli({"--patients", "30", "one.db"}).Exit, 1);
  EXPECT_EQ(ReadFile(dir_ + "/one.db"), first);

  // A data-link file that points elsewhere is a practice's own: kept, and
  // nothing is written at all.
  { std::ofstream(dir_ + "/Tindra.UDL") << "Provider=SQLOLEDB.1;Data Source=server\n"; }
  EXPECT_EQ(Cli({"--patients", "20", "--write-udl", "two.db"}).Exit, 1);
  EXPECT_FALSE(fs::exists(dir_ + "/two.db"));
  EXPECT_EQ(ReadFile(dir_ + "/Tindra.UDL"), "Provider=SQLOLEDB.1;Data Source=server\n");

  ASSERT_EQ(Cli({"--patients", "30", "--write-udl", "--force", "one.db"}).Exit, 0);
  EXPECT_NE(ReadFile(dir_ + "/one.db"), first);
  EXPECT_EQ(ReadFile(dir_ + "/Tindra.UDL"), "sqlite3://db=" + dir_ + "/one.db\n");
  // The same data-link text again is no conflict.
  ASSERT_EQ(Cli({"--patients", "30", "--write-udl", "--force", "one.db"}).Exit, 0);
}

TEST_F(DemoDbCli, DefaultsToTheClocksTodayAndRefusesBadArguments) {
  const TRunResult run = Cli({"--now", "2024-02-03T10:00:00", "--json", "--patients", "10", "a.db"});
  ASSERT_EQ(run.Exit, 0);
  EXPECT_EQ(nlohmann::json::parse(run.Out)["date"], "2024-02-03");

  fs::create_directory(dir_ + "/folder");
  const std::vector<std::vector<std::string>> bad{
      {"--patients", "0", "b.db"},         {"--patients", "many", "b.db"}, {"--patients", "100001", "b.db"},
      {"--date", "2025-02-30", "b.db"},    {"--date", "12.11.2025", "b.db"}, {"--date", "1999-12-31", "b.db"},
      {"--now", "2040-01-01", "b.db"},     {"--seed", "-1", "b.db"},       {"--seed", "x", "b.db"},
      {},                                  {"b.db", "c.db"},               {"folder"},
      {"--force", "folder"},               {"no/such/folder/b.db"}};
  for (const auto& args : bad) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const TRunResult run = Cli(args);
    EXPECT_EQ(run.Exit, 2) << shown << run.Err;
    EXPECT_EQ(run.Err.find("filesystem error"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("TDemoPractice"), std::string::npos) << run.Err;
  }
  EXPECT_TRUE(fs::is_directory(dir_ + "/folder"));
  EXPECT_FALSE(fs::exists(dir_ + "/b.db"));
}

}  // namespace
