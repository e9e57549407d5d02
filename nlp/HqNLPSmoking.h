#pragma once
// Smoking habits in free text: status (138: 1 never, 2 current, 3 past),
// daily smoker (139: 0 no, 1 yes) and the wish to stop (140: 1 motivated,
// 2 not motivated, 3 ambivalent). One sentence at a time; the rules look at
// a window around the smoking word and the first rule that decides wins.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nlp/HqNLPBase.h"

namespace orvex {

// The needles of the smoking patterns in one language.
struct TSmokingNeedles;

class TNLPSmoking : public TNLPBase {
 public:
  enum TIntention : int { UNKNOWN = 0, MOTIVATED = 1, UNMOTIVATED = 2 };

  TNLPSmoking();

  std::string FoodPattern;
  std::string TobaccoPattern;
  std::string AlcoholPattern;
  std::string SmokePattern;
  std::string CigarettePattern;
  std::string PartyPattern;
  std::string NotStopPattern;
  std::string DefiniteExPattern;
  std::string PossibleExPattern;
  std::string CannabisPattern;
  std::string QuitPattern;
  std::string RecentQuitPattern;
  std::string IntentPattern;
  std::string NonIntentPattern;
  std::string AmbivalentPattern;
  std::string PassivePattern;
  std::string CurrentPattern;
  std::string DenialPattern;

  int Negations = -1;
  int RuleId = 0;
  int Intention = UNKNOWN;

  std::string ClassName() const override { return "TNLPSmoking"; }
  bool Analyze(std::uint8_t source, const std::optional<std::string_view>& token = std::nullopt) override;
  void SetLanguage(std::uint8_t language) override;
  int SelfTest() override;
  bool ScreenMayMatch(std::string_view sentence) const override;
  void Prepare() override;

  // The rules, in the order Analyze tries them.
  bool IsPassiveSmoker();
  bool CheckIntentions();
  bool HasNeverSmoked();
  bool IsPartySmoker();
  bool SmokesCrackOrPot();
  bool IsExSmoker();
  bool HasRecentlyQuit();
  bool DoesNotSmoke();
  bool IsCurrentSmoker();
  void CheckNegations();
  void NegationVerdict();

 private:
  // The rules' patterns, in the order of their needle sets.
  enum TRule : int {
    rNonIntent, rIntent, rAmbivalent, rNever, rParty, rCannabis, rNotStop, rDefiniteEx, rPossibleEx, rRecentQuit,
    rQuit, rDenial, rNegation, rCurrent, kRules
  };
  const std::string& RulePattern(int rule) const;
  // False when the rule's pattern cannot match the text the rules match in.
  bool RuleMayMatch(TRule rule);
  bool MatchRule(TRule rule, std::string_view className);
  void Record(TVarId varId, std::string_view rawData, double value);
  bool MatchSomeText(TRule rule, std::string_view className);
  void LogRule(const char* rule, bool result);
  // OthersPattern | PassivePattern, rebuilt when a text comes with other parts.
  const std::string& PassivePatternOfText();

  std::string passive_;
  bool passiveReady_ = false;
  // The patterns' quick tests (needles their matches hold, as SetLanguage
  // built them).
  const TSmokingNeedles* needles_ = nullptr;
  TPatternScan screenScan_, foodScan_, othersScan_, passiveScan_;
  std::array<TPatternScan, kRules> ruleScans_;
  // The rules whose needles the window holds, and the window they were looked for in.
  std::uint32_t windowSets_ = 0;
  std::uint64_t windowSentence_ = 0;
  std::size_t windowOffset_ = 0;
  std::size_t windowSize_ = 0;
};

}  // namespace orvex
