#pragma once
// Named numbers in free text ("Vekt 84,5", "HbA1c: 7,2", "røyker rundt 20 om
// dagen"): a number is recorded under the variable that the word before it
// names, or as a goal when the sentence speaks of one. Works one word at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "general/HqStrings.h"
#include "nlp/HqNLPBase.h"
#include "vmr/HqRegEx.h"

namespace orvex {

class TNLPNumeric : public TNLPBase {
 public:
  TNLPNumeric();

  THqRegEx NumberMatcher;
  THqRegEx GoalMatcher;
  TStringList Units;
  // "." when the locale writes decimals with a comma, else ",".
  std::string OtherSeparator;

  std::string ClassName() const override { return "TNLPNumeric"; }
  bool Analyze(std::uint8_t source, const std::optional<std::string_view>& token = std::nullopt) override;
  void SetLanguage(std::uint8_t language) override;
  bool ScreenMayMatch(std::string_view sentence) const override;
  bool ClassesMayMatch(std::uint8_t byteClasses) const override;
  bool ScreenMatch() override;
  void Prepare() override;
  // Words without a digit hold no number.
  bool WantsToken(std::string_view word) const override;

 private:
  // The number at the start of the word's first run of digits; -999 when none.
  double ReadNumber(std::string_view word);
  bool IsApproximation(std::string_view word);
  // GoalPattern matches somewhere in the sentence (worked out once per sentence).
  bool SentenceSpeaksOfGoal();

  THqRegEx approxMatcher_;
  // Screen, the number pattern, ApproxPattern and GoalPattern as they were
  // built, with their quick tests.
  TPatternScan digitScan_, numberScan_, approxScan_, goalScan_;
  std::uint64_t goalSentence_ = 0;
  bool goalInSentence_ = false;
  std::string name_;
  std::string word_;
  std::string number_;
};

}  // namespace orvex
