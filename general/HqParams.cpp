/*
 * Splits a parameter text into tokens kept in the inherited string list and answers name, option
 * and name=value lookups on them. Each constructor first runs SelfTest, which parses a fixed
 * sample, checks the lookups with and without case, and clears the list before any caller text is
 * read.
 */
#include "general/HqParams.h"

#include <cassert>
#include <stdexcept>

#include "general/HqStrUtils.h"

namespace orvex {

TParamList::TParamList() { SelfTest(); }

TParamList::TParamList(std::string_view text) {
  SelfTest();
  SetText(text);
}

void TParamList::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  std::string token;
  bool quoted = false;
  // Trims the gathered token and adds it only when something remains, so runs of blanks and an
  // empty quoted pair add nothing.
  auto flush = [&] {
    std::string t = Trim(token);
    if (!t.empty()) Add(std::move(t));
    token.clear();
  };
  for (char c : text) {
    // Quotes only switch the state and are never stored: Header="Test 2" becomes the single token
    // Header=Test 2.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      flush();
    } else {
      token.push_back(c);
    }
  }
  flush();
  EndUpdate();
}

int TParamList::IntValue(std::string_view name, int def) const { return StrToIntDef(Values(name), def); }

std::string TParamList::StrValue(std::string_view name, std::string_view def) const {
  std::string value = Values(name);
  return value.empty() ? std::string(def) : value;
}

void TParamList::SelfTest() {
  SetText("Test=1 Header=\"Test 2\" MaxAge=2 /sh CarryForward -h");
  SetCaseSensitive(true);
  const bool strictOk = !HasSlashOption("SH");
  // The list stays case-insensitive after the test.
  SetCaseSensitive(false);
  const bool ok = strictOk && IntValue("Test", 0) == 1 && StrValue("Header", "") == "Test 2" &&
                  IntValue("MaxAge", 0) == 2 && HasSlashOption("SH") && HasDashOption("h") &&
                  HasName("CarryForward");
  Clear();
  assert(ok && "TParamList reads its own test text wrongly");
  if (!ok) throw std::logic_error("TParamList.SelfTest: the test parameters were read wrongly");
}

}  // namespace orvex
