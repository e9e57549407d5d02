#pragma once
// The text-mining master: splits a note into sentences and runs the chain of
// analysers over each one. The record calls it for every note it receives
// (AttachTextMining binds it as the record's OnNewText).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"
#include "nlp/HqNLPBase.h"

namespace orvex {

class TNLPMaster : public TNLPBase {
 public:
  TNLPMaster();
  ~TNLPMaster() override;

  int SentenceCount = 0;       // sentences analysed
  std::int64_t CharCount = 0;  // characters received
  TStringList Output;          // marked-up sentences of the last text (with MarkupEnabled)
  long double TimeSpent = 0;   // milliseconds
  // "skipped", "screen", "numbers", "nlpinfo": HTML shown after a marked sentence.
  std::array<std::string, 4> Icons;

  std::string ClassName() const override { return "TNLPMaster"; }
  TNLPContext& Ctx() { return *context_; }
  const std::vector<std::unique_ptr<TNLPBase>>& Analysers() const { return analysers_; }

  // Appends an analyser (owned) and gives it the shared context and language.
  TNLPBase& AddAnalyzer(std::unique_ptr<TNLPBase> analyzer);
  void SetLanguage(std::uint8_t language) override;
  // Prepares the master and every analyser.
  void Prepare() override;

  // The record's OnNewText. Calculated, Analysis, Abstracted, UserInput and
  // TempData notes are not analysed. Marked is the marked-up text when
  // MarkupEnabled, else empty.
  void AnalyzeText(TVMR* record, std::string_view text, std::string& marked, std::uint8_t source, TDateTime date);
  // Splits the text into sentences and analyses each; findings go to the
  // record (and a record's patient), or nowhere when both are null.
  void AnalyzeData(TVMR* record, std::string_view text, std::uint8_t source, TDateTime date);
  void AnalyzeData(IPatient& patient, std::string_view text, std::uint8_t source, TDateTime date);
  // Runs the chain over the context's sentence.
  bool Analyze(std::uint8_t source, const std::optional<std::string_view>& token = std::nullopt) override;

  // The splitter, the chain and every analyser against their known results;
  // returns the number of unexpected results.
  int SelfTest() override;
  bool VerifySplitter(int expected);

 private:
  void Run(TVMR* record, IPatient* patient, std::string_view text, std::uint8_t source, TDateTime date);
  void Split(std::string_view text, std::uint8_t source);
  void EndSentence(std::uint8_t source, std::size_t textLength);
  void AnalyzeTokens(std::uint8_t source);
  void Overflow(std::uint8_t source, std::size_t textLength);
  bool EndsAbbreviation();

  std::unique_ptr<TNLPContext> context_;
  TNLPBase* current_ = nullptr;  // the analyser at work, for the exception log
  bool running_ = false;
  std::vector<std::unique_ptr<TNLPBase>> analysers_;
  std::string buffer_;     // the sentence being collected
  std::uint8_t bufferClasses_ = 0;  // the classes of its bytes (TByteClass)
  std::string tokenText_;  // the sentence as the per-token analysers see it
  std::string token_;
};

// A master with the chain the program runs (smoking, blood pressure,
// numbers) in Norwegian.
std::unique_ptr<TNLPMaster> CreateTextMining();

// Every note added to the record from now on is mined by the master, which
// must outlive the binding.
void AttachTextMining(TVMR& record, TNLPMaster& master);

}  // namespace orvex
