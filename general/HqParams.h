#pragma once
// The program's parameters as a case-insensitive list of tokens: blanks,
// tabs and line breaks separate them except inside double quotes.
#include <string>
#include <string_view>

#include "general/HqStrings.h"

namespace orvex {

class TParamList : public TStringList {
 public:
  // Both check the list's own reading of a known text first (std::logic_error
  // when it is wrong); the second then reads `text`.
  TParamList();
  explicit TParamList(std::string_view text);

  // Replaces the list by the tokens of text; quotes are dropped, empty tokens skipped.
  void SetText(std::string_view text);

  bool HasName(std::string_view name) const { return IndexOf(name) >= 0; }
  bool HasDashOption(std::string_view name) const { return HasName("-" + std::string(name)); }
  bool HasSlashOption(std::string_view name) const { return HasName("/" + std::string(name)); }
  // The value of the first "name=value" token as an integer, or def.
  int IntValue(std::string_view name, int def) const;
  // The value of the first "name=value" token, or def when it is empty.
  std::string StrValue(std::string_view name, std::string_view def) const;

 private:
  void SelfTest();
};

}  // namespace orvex
