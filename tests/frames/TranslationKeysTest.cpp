// Every text the CHD prevention and diabetes modules look up, driven over
// patients that reach each of their rules: the shipped Norwegian table must
// have it, the key list must know it (the general suite holds the table to
// the list's placeholders), and no message may carry a placeholder its
// caller left unformatted. A missing key shows the doctor the bare key.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "frames/FrameNSAM2005.h"
#include "frames/FrameSLV2003.h"
#include "general/HqStrUtils.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Scratch.h"
#include "vmr/HqVariables.h"

namespace orvex {
namespace {

using testing::TTestPatient;

std::map<std::string, std::string> ReadTable(const std::string& path, char separator) {
  std::map<std::string, std::string> out;
  std::string text = testing::ReadFile(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find(separator);
    if (at != std::string::npos) out[line.substr(0, at)] = line.substr(at + 1);
    start = end + 1;
  }
  return out;
}

TEST(TranslationKeys, EveryKeyTheCardiovascularModulesBuildIsShipped) {
  testing::TFrameFixture f;
  const auto table = ReadTable(std::string(ORVEX_TEST_DATA) + "/../../data/Orvex.1044", '=');
  const auto listed = ReadTable(std::string(ORVEX_TEST_DATA) + "/translation-keys.txt", '\t');
  ASSERT_FALSE(table.empty());
  ASSERT_FALSE(listed.empty());
  std::set<std::string> asked;
  SetTextLookup([&](std::string_view key, bool trim) {
    asked.insert(std::string(key));
    auto it = table.find(std::string(key));
    std::string text = it == table.end() ? std::string(key) : it->second;
    return trim ? Trim(text) : text + " ";
  });

  TfrmSLV2003 chd(f.services);
  TfrmNSAM2005 dm(f.services);
  f.Wire(chd);
  f.Wire(dm);
  f.services.Goals.SetScheme(0);  // fixed goals: 5 / 3 mmol/l
  auto run = [&](TTestPatient& p, bool diabetesActive) {
    f.services.DiabetesModuleActive = diabetesActive;
    chd.Evaluate(p);
    dm.Evaluate(p);
  };
  // Patients that reach the lipid goal pair (reached, not reached, missing),
  // the documentation checks (missing, old, found) and the reduction texts.
  for (int variant = 0; variant < 4; ++variant) {
    TTestPatient p(variant % 2 + 1, 55, std::to_string(3000 + variant));
    p.Note("Første konsultasjon.", 2000).Dx("T90", dsICPC, 1500).Dx("K76", dsICPC, 500);
    p.Lab(kVarSmokingStatus, ssCurrent, 100).Drug("C10AA01", "Simvastatin", 60);
    if (variant == 0) p.Lab(kVarCholesterol, 6.5).Lab(kVarLdl, 4.5).Lab(kVarHdl, 1.0).Lab(kVarTriglycerides, 3);
    if (variant == 1) p.Lab(kVarCholesterol, 3.5).Lab(kVarLdl, 1.8).Lab(kVarHdl, 1.3).Lab(kVarBmi, 31);
    if (variant == 2) p.Note("Fotundersøkelse: monofilament 10/10.", 100).Note("Øyebunn u.a.", 100);
    if (variant == 3) p.Note("Fotundersøkelse u.a.", 900).Note("Øyebunn u.a.", 2000).Lab(kVarLdl, 4.0);
    run(p, variant == 2);
  }
  SetTextLookup(nullptr);

  for (const char* key :
       {"GL.QUANTITY.CHOLLDL.GoalNotReached", "GL.QUANTITY.CHOLLDL.GoalReached", "GL.QUANTITY.CHOL.DataMissing",
        "HEADER.CHOLLDL.GoalNotReached", "HEADER.CHOLLDL.GoalReached", "HEADER.CHOL.DataMissing",
        "GL.DOC.FOOTEXAM.DataFound", "GL.DOC.FOOTEXAM.DataOld", "GL.DOC.FOOTEXAM.DataMissing",
        "GL.DOC.EYEEXAM.DataFound", "GL.DOC.EYEEXAM.DataOld", "HEADER.FOOTEXAM.DataFound", "HEADER.FOOTEXAM.DataOld",
        "HEADER.FOOTEXAM.DataMissing", "HEADER.EYEEXAM.DataFound", "HEADER.EYEEXAM.DataOld", "MSG.GOAL.REDUCE"})
    EXPECT_TRUE(asked.contains(key)) << "the patients no longer reach " << key;
  for (const std::string& key : asked) {
    EXPECT_TRUE(table.contains(key)) << "no text for " << key;
    EXPECT_TRUE(listed.contains(key)) << "not in the key list: " << key;
  }
  const std::regex unformatted("%[-0-9.]*[sdgf]");
  for (const auto& m : f.Messages) {
    EXPECT_FALSE(std::regex_search(m->Body, unformatted)) << m->ModuleName << " " << m->Id << ": " << m->Body;
    EXPECT_FALSE(std::regex_search(m->Header, unformatted)) << m->Header;
  }
  EXPECT_EQ(f.log.Count("SafeFormat"), 0) << f.log.Text();
}

}  // namespace
}  // namespace orvex
