#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

using orvex::testing::RunOrvexCli;
using orvex::testing::TRunResult;

TEST(ClassifyLab, PrintsOneTabSeparatedLinePerName) {
  const TRunResult run =
      RunOrvexCli({"classify-lab", "S-Kreatinin", "U-KREAT", "Høyde", "Ukjent prøve", "S-HDL-kolesterol"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "S-Kreatinin\t48\tS-Kreatinin\n"
            "U-KREAT\t7\tU-Unspec\n"
            "Høyde\t8\tHøyde\n"
            "Ukjent prøve\t0\t\n"
            "S-HDL-kolesterol\t37\tS-HDL-Kolesterol\n");
}

TEST(ClassifyLab, JsonListsObjects) {
  const TRunResult run = RunOrvexCli({"classify-lab", "--json", "KMI", "Tekst med \"anførsel\""});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "[{\"name\":\"KMI\",\"var\":10,\"nicename\":\"Kroppsmasseindeks\"},"
            "{\"name\":\"Tekst med \\\"anførsel\\\"\",\"var\":0,\"nicename\":\"\"}]\n");
}

TEST(ClassifyLab, WithoutNamesIsAUsageError) {
  const TRunResult run = RunOrvexCli({"classify-lab"});
  EXPECT_EQ(run.Exit, 2);
  EXPECT_EQ(run.Out, "");
}

}  // namespace
