#pragma once
// A finding of a guideline module as the message list receives it, and the
// record data behind it: every message carries the values its rule read and
// what it compared them with, so that "why does it say this?" is answered
// from the data.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqDateTime.h"

namespace orvex {

// The kind of a finding; the names are the texts used in translation keys.
enum class TMessageKind : std::uint8_t {
  Undefined = 0,
  Exception = 1,
  Include = 2,
  Exclude = 3,
  Delegate = 4,
  DataMissing = 5,
  DataFound = 6,
  DataOld = 7,
  DrugGive = 8,
  DrugFound = 9,
  DrugOld = 10,
  DrugNotNeeded = 11,
  GoalMissing = 12,
  GoalReached = 13,
  GoalNotReached = 14,
  RiskLow = 15,
  RiskMedium = 16,
  RiskHigh = 17,
};
inline constexpr int kMessageKindCount = 18;
// "GoalNotReached" ...; "Undefined" for a value out of range.
const std::string& MessageKindName(TMessageKind kind);

// Answer buttons a message offers (answer numbers 0..7).
class TResponses {
 public:
  constexpr TResponses() = default;
  constexpr TResponses(std::initializer_list<int> answers) {
    for (int a : answers) Include(a);
  }
  constexpr void Include(int answer) {
    if (answer >= 0 && answer < 8) bits_ = static_cast<std::uint8_t>(bits_ | 1u << answer);
  }
  constexpr bool Contains(int answer) const { return answer >= 0 && answer < 8 && (bits_ >> answer & 1u) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(const TResponses&, const TResponses&) = default;

 private:
  std::uint8_t bits_ = 0;
};

// One fact of the record a rule read.
struct TEvidenceValue {
  int Variable = -1;   // lab variable, -1 for a fact that is none (a drug, a note, the sex)
  std::string Name;    // the variable's name, or what was read ("SEX", "BETABLOCKER")
  double Value = -1;   // -1 when missing
  std::string Text;    // the value as text when it is not a number (drug name, diagnosis)
  TDateTime Date = -1; // -1 when missing
  int Source = -1;     // entry source code, -1 when none
};

// One comparison a rule made.
struct TEvidenceComparison {
  std::string Subject;  // what was judged ("HBA1C", "BP", "MICROALB")
  double Value = -1;    // what was compared
  double Goal = -1;     // the goal or threshold
  std::string Basis;    // where the goal came from ("individual goal", "default goal, scheme 2", ...)
  std::string Outcome;  // what came of it ("GoalNotReached, 12.5% from goal", "older than 547.875 days")
};

struct TMessageEvidence {
  std::vector<TEvidenceValue> Values;
  std::vector<TEvidenceComparison> Comparisons;

  bool Empty() const { return Values.empty() && Comparisons.empty(); }
  void Clear() {
    Values.clear();
    Comparisons.clear();
  }
  // One line per value and comparison, for text output and the log.
  std::string AsText() const;
};

// CRC-32 with the reflected polynomial 0xEDB88320, start 0, no final inversion.
std::uint32_t MessageCrc32(std::string_view text);

class TOrvexMessage {
 public:
  TDateTime Created = 0;
  TDateTime SuppressedUntil = 0;
  // Format("%.6d:%d", counter, level) + "!" + module + "!" + id + "!" + person id.
  std::string Key;
  TDateTime DOB = 0;
  std::string Header;
  // Every "{MSGID}" of the body as given is replaced by Key.
  std::string Body;
  std::string ModuleName;
  TResponses Responses;
  std::string Id;
  std::uint8_t Level = 0;
  std::string PersonId;
  std::string FullName;
  TMessageKind Kind = TMessageKind::Undefined;
  std::uint8_t SuppressType = 0;
  std::int32_t Counter = 0;
  // Format("%d_%d", person id, CRC-32 of the body as given).
  std::string BodyKey;
  TMessageEvidence Evidence;

  // Fills Key, Body and BodyKey from the rest.
  static TOrvexMessage Make(std::int32_t counter, std::uint8_t level, TMessageKind kind, std::string_view body,
                            std::string_view header, std::string_view moduleName, std::string_view id,
                            int personId, std::string_view fullName, TDateTime dob, TResponses responses);
};

}  // namespace orvex
