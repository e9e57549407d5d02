#pragma once
// Blood pressures written as pairs in free text ("BT 150/89", "160/95-100",
// "14+/9+"): recorded as pressures, or as treatment goals when the sentence
// speaks of a target. Works one word at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "general/HqStrings.h"
#include "general/HqTokenizer.h"
#include "nlp/HqNLPBase.h"

namespace orvex {

// The valid pairs of one word as sorted "%.3d=%.3d" lines (systolic=diastolic).
class TBPList : public TStringList {
 public:
  TBPList();
  void AddPair(int systolic, int diastolic);
  int Systolic(int index) const;
  int Diastolic(int index) const;
};

class TNLPBloodPressure : public TNLPBase {
 public:
  TNLPBloodPressure();

  int PassCount = 0;
  // Setting "ExcludeStandingBP" of section "NLP": standing pressures are special cases.
  bool ExcludeStandingBP = false;
  THqTokenizer SplitTokenizer{1024};
  THqTokenizer SysTokenizer{1024};
  THqTokenizer DiaTokenizer{1024};
  TBPList Pairs;
  TStringList Tokens;
  // Pressures that are not office measurements (home, 24 hours, exercise ...).
  std::string SpecialPattern;
  bool RecordAllPairs = false;

  std::string ClassName() const override { return "TNLPBloodPressure"; }
  bool Analyze(std::uint8_t source, const std::optional<std::string_view>& token = std::nullopt) override;
  void SetLanguage(std::uint8_t language) override;
  int SelfTest() override;
  bool ScreenMayMatch(std::string_view sentence) const override;
  bool ClassesMayMatch(std::uint8_t byteClasses) const override;
  bool ScreenMatch() override;
  // Once the sentence is known to hold an ordinary pressure, a word without
  // a separator changes nothing.
  bool WantsToken(std::string_view word) const override;
  void Prepare() override;

  // The sentence holds an ordinary pressure (and no special case).
  bool NormalMatch();
  // A goal as doctors set them: multiples of 5, at least 30 apart, at most 160/100.
  static bool IsRoundGoal(int systolic, int diastolic);
  void RecordPressure(int systolic, int diastolic);
  void RecordGoal(int systolic, int diastolic);

 private:
  void ReadPairs(std::string_view part, int& minSystolic, int& minDiastolic);
  // A goal phrase of the sentence speaks of the word at bytes [from, to).
  bool GoalSpeaksOf(std::size_t from, std::size_t to);
  // The same for the word given, or for the screen's match at matchAt.
  bool GoalSpeaksOfWord(const std::optional<std::string_view>& token, std::size_t matchAt, std::size_t matchLength);
  // Screen, SpecialPattern and GoalPattern as they were built, with their quick tests.
  TPatternScan pairScan_, specialScan_, goalScan_;
  // NormalMatch's answer for the sentence it was last asked about.
  std::uint64_t normalSentence_ = 0;
  bool normalResult_ = false;
};

}  // namespace orvex
