// orvexcli classify and evaluate on small patient documents, at a pinned date.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Scratch.h"

namespace {

using orvex::testing::RunOrvexCli;
using orvex::testing::TRunResult;

const std::string kDocs = ORVEX_TEST_DATA "/documents/";
// A pinned date fixes the patients' ages and how old each reading is.
const std::string kNow = "2026-03-02";

struct TLine {
  // One field per tab-separated column of an evaluate row, in header order.
  std::string Module, Id, Level, Kind, Header, Body;
};

// The rows below the header line of evaluate's text output.
std::vector<TLine> Lines(const std::string& out) {
  std::vector<TLine> lines;
  // Checks the header line first. at then always points at the newline before the next row.
  std::size_t at = out.find('\n');
  EXPECT_EQ(out.substr(0, at), "module\tid\tlevel\tkind\theader\tbody");
  // Stops at the trailing newline, so a final empty line is not read as a row.
  while (at != std::string::npos && at + 1 < out.size()) {
    // On the last row without a newline, end is npos. The length then becomes huge, so substr
    // takes the rest, and at = npos ends the loop.
    const std::size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + 1, end - at - 1);
    at = end;
    // Under --explain, evidence lines are indented by two spaces. Skipping them lets the same
    // count hold with and without --explain.
    if (line.starts_with("  ")) continue;  // evidence
    std::vector<std::string> f;
    std::size_t from = 0;
    // Splits on every tab; the text after the last tab is pushed below as the sixth field.
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      f.push_back(line.substr(from, tab - from));
    f.push_back(line.substr(from));
    EXPECT_EQ(f.size(), 6u) << line;
    // A row with the wrong number of fields has already failed. Padding or cutting to six keeps
    // the indexing below in bounds.
    f.resize(6);
    lines.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
  }
  return lines;
}

TEST(EvaluateCommand, TheCHDModuleOnPatientDocuments) {
  struct TExpected {
    const char* Id;
    const char* Level;
    const char* Kind;
    const char* Text;  // the key part of the header or body
  };
  const struct {
    const char* Document;
    // Messages are compared index by index, so their order is part of what is tested.
    std::vector<TExpected> Messages;  // all of them, in order
  } cases[] = {
      {"chd-hypertension.xml",  // 59, hypertension, smoker, 7.1/4.9 mmol/l, 168/98
       {{"CHD", "0", "Include", "er aktivert"},
        {"RISK", "3", "RiskHigh", "også på kort sikt"},
        {"PRIORITY", "1", "Include", "Risiko overstiger 30%"},
        {"CHOLLDL", "3", "GoalNotReached", "totalkolesterol 4,5 mmol/l og LDL-kolesterol 2,5 mmol/l"},
        {"BP", "3", "GoalNotReached", "Siste blodtrykk var 168/98 mmHg"},
        {"NSAM2005_DIABETES", "0", "Exclude", "diabetes ble ikke aktivert"}}},
      {"chd-secondary.xml",  // 68 after an infarction, no drugs, 128/78
       {{"CHD", "0", "Include", "er aktivert"},
        {"RISK", "0", "Exclude", "alt er syk"},
        {"PRIORITY", "1", "Include", "Etablert karsykdom"},
        {"CHOLLDL", "3", "GoalNotReached", "Sekundærprofylakse"},
        {"BP", "1", "GoalReached", "128/78"},
        {"ASA", "3", "DrugGive", "acetylsalicylsyre"},
        {"BETABLOCKER", "3", "DrugGive", "betablokker"},
        {"STATIN", "3", "DrugGive", "statinbehandling"},
        {"NSAM2005_DIABETES", "0", "Exclude", "diabetes ble ikke aktivert"}}},
      {"chd-young.xml",  // 25 with 165/100: outside the age band, nothing judged
       {{"CHD", "0", "Exclude", "ble ikke aktivert"}, {"NSAM2005_DIABETES", "0", "Exclude", "diabetes ble ikke aktivert"}}},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunOrvexCli({"evaluate", kDocs + c.Document, "--now", kNow});
    ASSERT_EQ(run.Exit, 0) << c.Document << run.Err;
    const std::vector<TLine> lines = Lines(run.Out);
    // The count must match exactly, so an extra or missing message fails before any field is
    // compared.
    ASSERT_EQ(lines.size(), c.Messages.size()) << c.Document << "\n" << run.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const TExpected& e = c.Messages[i];
      const TLine& l = lines[i];
      // The diabetes module speaks after CHD prevention, in the driver's order.
      EXPECT_EQ(l.Module, std::string(e.Id) == "NSAM2005_DIABETES" ? "NSAM2005_DIABETES" : "CHD");
      EXPECT_EQ(l.Id, e.Id) << c.Document;
      EXPECT_EQ(l.Level, e.Level) << c.Document << " " << e.Id;
      EXPECT_EQ(l.Kind, e.Kind) << c.Document << " " << e.Id;
      // Header and body are joined, so the key text may be in either one.
      EXPECT_NE((l.Header + " " + l.Body).find(e.Text), std::string::npos) << c.Document << " " << e.Id << ": " << l.Body;
      // Tags are gone; entities are read.
      EXPECT_EQ(l.Body.find('<'), std::string::npos) << l.Body;
      EXPECT_EQ(l.Body.find("&nbsp;"), std::string::npos) << l.Body;
    }
  }
}

// A diabetic: the diabetes module judges pressure and glucose, and CHD
// prevention leaves those to it.
TEST(EvaluateCommand, TheDiabetesModuleTakesOverFromCHDPrevention) {
  const TRunResult run = RunOrvexCli({"evaluate", kDocs + "dm-poor.xml", "--now", kNow});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::vector<TLine> lines = Lines(run.Out);
  // Returns the first row with this module and id, or nullptr. The pointer is into lines, so it is
  // valid only while lines lives.
  const auto find = [&](const std::string& module, const std::string& id) -> const TLine* {
    for (const TLine& l : lines)
      if (l.Module == module && l.Id == id) return &l;
    return nullptr;
  };
  const struct {
    const char* Module;
    const char* Id;
    const char* Level;  // nullptr: must not be there
    const char* Kind;
  } cases[] = {
      {"CHD", "CHD.SKIPDIABETES", "0", "Delegate"},
      {"CHD", "BP", nullptr, nullptr},
      {"CHD", "CHOLLDL", nullptr, nullptr},
      {"NSAM2005_DIABETES", "NSAM2005_DIABETES", "0", "Include"},
      {"NSAM2005_DIABETES", "HBA1C", "3", "GoalNotReached"},
      {"NSAM2005_DIABETES", "BP", "3", "RiskMedium"},
      {"NSAM2005_DIABETES", "FOOTEXAM", "2", "DataMissing"},
      {"NSAM2005_DIABETES", "EYEEXAM", "2", "DataMissing"},
  };
  for (const auto& c : cases) {
    const TLine* l = find(c.Module, c.Id);
    if (c.Level == nullptr) {
      EXPECT_EQ(l, nullptr) << c.Module << " " << c.Id << " must not speak";
      continue;
    }
    // ASSERT ends the test on failure, so reaching the check below means the HBA1C row exists and
    // find does not return null there.
    ASSERT_NE(l, nullptr) << c.Module << " " << c.Id << "\n" << run.Out;
    EXPECT_EQ(l->Level, c.Level) << c.Id;
    EXPECT_EQ(l->Kind, c.Kind) << c.Id;
  }
  // The value is written with a decimal comma.
  EXPECT_NE(find("NSAM2005_DIABETES", "HBA1C")->Body.find("8,4%"), std::string::npos);
}

TEST(EvaluateCommand, JsonCarriesEveryMessageWithItsEvidence) {
  const TRunResult run = RunOrvexCli({"evaluate", kDocs + "chd-hypertension.xml", "--now", kNow, "--json"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const nlohmann::json list = nlohmann::json::parse(run.Out);
  ASSERT_TRUE(list.is_array());
  // Six messages, the same as the text output gives for this document in the first test.
  ASSERT_EQ(list.size(), 6u);
  for (const auto& m : list) {
    for (const char* field : {"module", "id", "level", "kind", "header", "body", "evidence"})
      EXPECT_TRUE(m.contains(field)) << field;
  }
  EXPECT_EQ(list[0]["module"], "CHD");
  EXPECT_EQ(list[5]["module"], "NSAM2005_DIABETES");
  // Index 4 is BP, following the message order checked in the first test.
  const nlohmann::json& bp = list[4];
  EXPECT_EQ(bp["id"], "BP");
  EXPECT_EQ(bp["level"], 3);
  EXPECT_EQ(bp["kind"], "GoalNotReached");
  EXPECT_EQ(bp["header"], "Blodtrykksmål ikke nådd");
  // The JSON body is free of markup too.
  EXPECT_EQ(bp["body"].get<std::string>().find("<b>"), std::string::npos);
  // The pressure read and what it was held against.
  const nlohmann::json& values = bp["evidence"]["values"];
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0]["name"], "SYSBP");
  EXPECT_EQ(values[0]["variable"], 14);
  EXPECT_EQ(values[0]["value"], 168.0);
  EXPECT_EQ(values[0]["date"], "2026-02-20");
  const nlohmann::json& comparisons = bp["evidence"]["comparisons"];
  ASSERT_EQ(comparisons.size(), 2u);
  EXPECT_EQ(comparisons[0]["subject"], "SYSBP");
  EXPECT_EQ(comparisons[0]["value"], 168.0);
  // The reading, 168, is held against the goal of 140 and does not reach it.
  EXPECT_EQ(comparisons[0]["goal"], 140.0);
  EXPECT_EQ(comparisons[0]["outcome"], "GoalNotReached");
  // A value the rule looked for and did not find is null, not -1.
  const nlohmann::json& risk = list[1]["evidence"]["values"];
  ASSERT_GE(risk.size(), 2u);
  EXPECT_EQ(risk[1]["name"], "TRIG");
  EXPECT_TRUE(risk[1]["value"].is_null());
  EXPECT_TRUE(risk[1]["date"].is_null());
}

TEST(EvaluateCommand, ExplainShowsTheEvidenceUnderEachMessage) {
  const TRunResult run = RunOrvexCli({"evaluate", kDocs + "chd-hypertension.xml", "--now", kNow, "--explain"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  // Finds the BP row. below is everything after that row's line.
  const std::size_t bp = run.Out.find("CHD\tBP\t3\t");
  ASSERT_NE(bp, std::string::npos) << run.Out;
  const std::string below = run.Out.substr(run.Out.find('\n', bp) + 1);
  // rfind with position 0 returns 0 only if below starts with this line. So the evidence sits
  // directly under its message.
  EXPECT_EQ(below.rfind("  value SYSBP (variable 14) = 168 [2026-02-20]\n", 0), 0u) << below;
  EXPECT_NE(below.find("  compared SYSBP 168 with 140 (default goals, scheme 2; (Hypertensjonsdiagnose)): "
                       "GoalNotReached\n"),
            std::string::npos)
      << below;
  // Without --explain the same messages, and no evidence.
  const TRunResult plain = RunOrvexCli({"evaluate", kDocs + "chd-hypertension.xml", "--now", kNow});
  EXPECT_EQ(plain.Out.find("compared"), std::string::npos);
  // Lines skips evidence lines, so both outputs must carry the same number of messages.
  EXPECT_EQ(Lines(plain.Out).size(), Lines(run.Out).size());
}

// A copy of the program in a folder of its own: which modules are installed
// is decided by the folders beside it, and the user's settings file by
// Settings/USER.ini there.
TEST(EvaluateCommand, InstallationAndTheUsersSettings) {
  orvex::testing::TScratchFolder dir("evaluate-settings");
  const std::string cli = orvex::testing::CopyOrvexCli(dir.Path());
  const std::string doc = kDocs + "chd-hypertension.xml";
  // Runs the copied program with the pinned document and date plus extra arguments. Returns the
  // message ids, each followed by a blank.
  auto ids = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "evaluate", doc, "--now", kNow});
    const TRunResult run = orvex::testing::RunProgram(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    std::string joined;
    for (const TLine& l : Lines(run.Out)) joined += l.Id + " ";
    return joined;
  };
  // Without its folder the CHD module is not installed: nothing runs.
  EXPECT_EQ(ids({}), "");
  std::filesystem::create_directory(dir.Path() + "Velora");
  // Only the Velora folder exists, so only CHD messages appear and the diabetes line is still
  // absent.
  EXPECT_EQ(ids({}), "CHD RISK PRIORITY CHOLLDL BP ");

  // The user's age band leaves 59 out; a user who switched the module off gets nothing.
  dir.Write("Settings/lege.ini", "[CHD]\nMinAge=60\n");
  dir.Write("Settings/av.ini", "[ORVEX]\nCHDPREVENTION=0\n");
  dir.Write("Settings/standard.ini", "[ORVEX]\nWarningMethod=2\n");
  // The patient is 59, below MinAge=60, so only the module's opening line remains.
  EXPECT_EQ(ids({"--user", "lege"}), "CHD ");
  EXPECT_EQ(ids({"--user", "av"}), "");
  // A settings file that changes neither the age band nor the switch leaves the full list.
  EXPECT_EQ(ids({"--user", "standard"}), "CHD RISK PRIORITY CHOLLDL BP ");

  // A user without a settings file is not found; a name that is no file name is refused.
  TRunResult run = orvex::testing::RunProgram({cli, "evaluate", doc, "--user", "ukjent"});
  // A user without a settings file exits with 3, is named in the message, and no file is created
  // for them.
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("ukjent"), std::string::npos) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "Settings/ukjent.ini"));
  run = orvex::testing::RunProgram({cli, "evaluate", doc, "--user", "../lege"});
  // A user name with a folder part is a usage error, exit 2.
  EXPECT_EQ(run.Exit, 2) << run.Err;
}

TEST(EvaluateCommand, BadDocumentsAndArguments) {
  const struct {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;
  } cases[] = {
      {{"evaluate"}, 2, "FILE"},
      {{"evaluate", kDocs + "chd-young.xml", "--jsn"}, 2, "--jsn"},
      {{"evaluate", kDocs + "unbalanced.xml"}, 1, "is not a readable patient document"},
      {{"evaluate", kDocs + "missing.xml"}, 1, "missing.xml does not exist"},
      {{"evaluate", "/etc/passwd"}, 1, "holds no patient"},
      {{"evaluate", kDocs + "baddob.xml"}, 1, "baddob.xml was read with 1 error"},
      {{"classify", kDocs + "unbalanced.xml"}, 1, "is not a readable patient document"},
      {{"classify"}, 2, "FILE"},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunOrvexCli(c.Args);
    EXPECT_EQ(run.Exit, c.Exit) << c.Args.back() << run.Err;
    EXPECT_EQ(run.Out, "") << c.Args.back();
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
}

TEST(ClassifyCommand, TheClassificationRowOfADocument) {
  // Seventeen tab-separated columns; the JSON below lists the same names under "columns".
  const std::string header = "UPDATED\tCLASS\tAGE\tSEX\tCHD\tCVA\tATH\tDM\tCHOL\tHDL\tSBP\tSMK\tSCORE\tSIMS\tFRAMI\tSIMF\tDMFACT\n";
  const struct {
    const char* Document;
    const char* Row;
  } cases[] = {
      // High Framingham at 60: group 2a.30f; nothing substituted.
      {"chd-hypertension.xml", "02.03.2026 10:30:00\t2a.30f\t60\t1\t-1\t-1\t-1\t0\t7,1\t1\t168\t1\t24,6\t0\t36,8\t0\t-1"},
      // Established disease: group 1, Framingham 100; HDL missing.
      {"chd-secondary.xml", "02.03.2026 10:30:00\t1\t68\t2\t1\t-1\t-1\t0\t5,2\t-1\t128\t0\t1,6\t0\t100,0\t1\t-1"},
      // 25: unclassified; cholesterol, HDL and smoking replaced by standard values.
      {"chd-young.xml", "02.03.2026 10:30:00\tU\t25\t2\t-1\t-1\t-1\t0\t-1\t-1\t165\t-1\t3,3\t2\t11,9\t3\t-1"},
  };
  for (const auto& c : cases) {
    // The time is included so the UPDATED column shows 10:30:00; the date is written day first,
    // separated by dots.
    const TRunResult run = RunOrvexCli({"classify", kDocs + c.Document, "--now", kNow + "T10:30:00"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, header + c.Row + "\n") << c.Document;
  }
  const TRunResult json = RunOrvexCli({"classify", kDocs + "chd-young.xml", "--now", kNow, "--json"});
  ASSERT_EQ(json.Exit, 0) << json.Err;
  const nlohmann::json doc = nlohmann::json::parse(json.Out);
  EXPECT_EQ(doc["id"], "30002");
  EXPECT_EQ(doc["group"], 16);
  EXPECT_EQ(doc["code"], "U");
  EXPECT_EQ(doc["description"], "Uklassifisert");
  ASSERT_EQ(doc["columns"].size(), 17u);
  EXPECT_EQ(doc["columns"][15], "SIMF");
  // Row values are strings. SIMF, index 15, is the same 3 as in the text row for this document.
  EXPECT_EQ(doc["row"][15], "3");
  // Missing values are listed under their own names: smoking appears as SMKCLAS, not as the SMK
  // column.
  EXPECT_EQ(doc["missing"], nlohmann::json({"CHOL", "HDL", "SMKCLAS"}));
  EXPECT_NE(doc["explanation"].get<std::string>().find("STD-CHOL="), std::string::npos);
}

}  // namespace
