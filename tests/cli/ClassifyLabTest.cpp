/*
 * Runs the classify-lab command as a separate orvexcli process and checks both output forms. Plain
 * mode prints a header and one tab-separated row per name. --json prints an array of objects. A
 * name with no match gets variable 0, shown as "(unknown)" in text and as known false with an
 * empty niceName in JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

using orvex::testing::RunOrvexCli;
using orvex::testing::TRunResult;

TEST(ClassifyLab, PrintsAHeaderAndOneTabSeparatedLinePerName) {
  const TRunResult run =
      RunOrvexCli({"classify-lab", "S-Kreatinin", "U-KREAT", "Høyde", "Ukjent prøve", "S-HDL-kolesterol"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "name\tvar\tniceName\n"
            "S-Kreatinin\t48\tS-Kreatinin\n"
            "U-KREAT\t7\tU-Unspec\n"
            "Høyde\t8\tHøyde\n"
            "Ukjent prøve\t0\t(unknown)\n"
            "S-HDL-kolesterol\t37\tS-HDL-Kolesterol\n");
}

TEST(ClassifyLab, JsonListsObjectsAndSaysWhichNamesAreUnknown) {
  // A Windows-1252 name from elsewhere comes out as UTF-8.
  const TRunResult run = RunOrvexCli({"classify-lab", "--json", "KMI", "Tekst med \"anførsel\"", "H\xF8yde"});
  ASSERT_EQ(run.Exit, 0);
  const nlohmann::json rows = nlohmann::json::parse(run.Out);
  EXPECT_EQ(rows, nlohmann::json::parse(R"([
      {"name": "KMI", "var": 10, "known": true, "niceName": "Kroppsmasseindeks"},
      {"name": "Tekst med \"anførsel\"", "var": 0, "known": false, "niceName": ""},
      {"name": "Høyde", "var": 8, "known": true, "niceName": "Høyde"}])"));
}

}  // namespace
