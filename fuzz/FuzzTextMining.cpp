// Arbitrary bytes as a note through the whole text-mining chain, bound to a
// record as the program binds it. The first byte picks the source, the
// language and markup. Findings must be analysis entries of the note's date
// within their variable's range, the sentence must fit its buffer, and no
// analyser may fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "general/HqLogObject.h"
#include "nlp/HqNLPMaster.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr TDateTime kNoteDate = 46000;

// The chain an input runs through. Each input gets its own, so nothing an
// input allocates outlives it: mallocs and frees balance per input and
// libFuzzer keeps checking every input for leaks.
struct TChain {
  std::unique_ptr<TNLPMaster> Master = CreateTextMining();
  TVMR Record;
  TChain() {
    AttachTextMining(Record, *Master);
    Record.OnAdd = [](TVMR&, TVMREntry& e) {
      if (e.EntryType == etText) return;
      Check(e.Source == esAnalysis);
      Check(e.Date == kNoteDate);
      if (const auto* n = dynamic_cast<const TNumericEntry*>(&e))
        Check(n->VarId > 0 && LabClassificator().IsValid(n->VarId, n->Value()));
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogObject().MinLevel = 5;
  LogObject().ConsoleOutput = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TChain chain;
  TNLPMaster& master = *chain.Master;
  master.SetLanguage((control & 0x20) ? nlEnglish : nlNorwegian);
  master.Ctx().MarkupEnabled = (control & 0x40) != 0;
  const auto source = static_cast<std::uint8_t>(control % kSourceCount);

  chain.Record.AddText(text, source, kNoteDate);
  std::string marked;
  master.AnalyzeText(nullptr, text, marked, source, kNoteDate);

  Check(master.Ctx().Sentence().size() <= TNLPContext::kSentenceSize);
  Check(master.ExceptionCount == 0);
  for (const auto& a : master.Analysers()) Check(a->ExceptionCount == 0);
  Check(LabClassificator().Interest().IsFull());
  return 0;
}
