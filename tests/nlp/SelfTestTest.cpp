#include <gtest/gtest.h>

#include "nlp/HqNLPBP.h"
#include "nlp/HqNLPMaster.h"
#include "nlp/HqNLPNumeric.h"
#include "nlp/HqNLPSmoking.h"
#include "tests/nlp/NLPTestSupport.h"
#include "tests/support/LogCapture.h"

namespace orvex {
namespace {

using testing::NLPTest;
using testing::TLogCapture;

// The chain's own tables (splitter, named values, smoking, blood pressure,
// tokenizer) are the program's start-up check: every line must come out as
// expected.
TEST_F(NLPTest, SelfTestOfTheChainPassesExactly) {
  TLogCapture log{{.MinLevel = 1}};
  auto master = CreateTextMining();
  const int unexpected = master->SelfTest();
  EXPECT_EQ(unexpected, 0) << [&] {
    std::string s;
    for (const std::string& l : log.With("Unexpected result")) s += l + "\n";
    for (const std::string& l : log.With("VerifySplitter: Failure")) s += l + "\n";
    return s;
  }();
  EXPECT_EQ(log.With("TNLPMaster.SelfTest: Unexpected results=0.  Exceptions=0").size(), 1u) << log.Text();
  EXPECT_TRUE(log.With("VerifySplitter: Failure").empty());
  EXPECT_EQ(log.With("CheckAnalysis: As expected").size(), 19u + 41u + 5u);
}

}  // namespace
}  // namespace orvex
