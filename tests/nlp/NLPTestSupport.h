#pragma once
// Shared by the text-mining tests: the chain the program runs.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "nlp/HqNLPMaster.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex::testing {

// Every test starts from the full interest set the program starts with.
class NLPTest : public ::testing::Test {
 protected:
  void SetUp() override { LabClassificator().SetInterest(TVarSet::All()); }
  void TearDown() override { LabClassificator().SetInterest(TVarSet::All()); }
};

// What the chain recorded, in the order the record received it.
struct TFinding {
  int Type = 0;  // etLab, etGoal or etBP
  int Var = 0;   // the systolic pressure for etBP
  double Value = 0;  // the diastolic pressure for etBP
  std::uint8_t Source = 0;
  TDateTime Date = 0;
  std::string LabName;
  std::string RawData;
};

inline std::ostream& operator<<(std::ostream& os, const TFinding& f) {
  return os << "{type " << f.Type << ", var " << f.Var << ", value " << f.Value << ", \"" << f.LabName << "\", \""
            << f.RawData << "\"}";
}

// A record mined by the program's chain, collecting what is added to it.
class TMinedRecord {
 public:
  TMinedRecord() : master_(CreateTextMining()) {
    AttachTextMining(record_, *master_);
    record_.OnAdd = [this](TVMR&, TVMREntry& e) {
      TFinding f;
      f.Type = e.EntryType;
      f.Source = e.Source;
      f.Date = e.Date;
      if (auto* n = dynamic_cast<TNumericEntry*>(&e)) {
        f.Var = n->VarId;
        f.Value = n->Value();
        f.LabName = n->LabName;
        f.RawData = n->RawData;
      } else if (auto* bp = dynamic_cast<TBPEntry*>(&e)) {
        f.Var = bp->Systolic;
        f.Value = bp->Diastolic;
      } else {
        return;
      }
      findings_.push_back(f);
    };
  }
  // Adds a note (source Notes unless given) and returns what it yielded.
  std::vector<TFinding> Note(const std::string& text, std::uint8_t source = esNotes,
                             TDateTime date = 45000) {
    findings_.clear();
    record_.AddText(text, source, date);
    return findings_;
  }
  TNLPMaster& Master() { return *master_; }
  TVMR& Record() { return record_; }

 private:
  std::unique_ptr<TNLPMaster> master_;
  TVMR record_;
  std::vector<TFinding> findings_;
};

// The lab values (and goals) among findings as "var=value" texts, goals marked "goal ".
inline std::vector<std::string> Values(const std::vector<TFinding>& findings) {
  std::vector<std::string> out;
  for (const TFinding& f : findings) {
    std::ostringstream s;
    if (f.Type == etBP) s << "bp " << f.Var << "/" << f.Value;
    else s << (f.Type == etGoal ? "goal " : "") << f.Var << "=" << f.Value;
    out.push_back(s.str());
  }
  return out;
}

}  // namespace orvex::testing
