#pragma once
// One entry of the variable dictionary: which EPR test names belong to a
// variable, as include and exclude wildcard lists. The lists decide; the same
// lists joined into one regular expression are matched alongside as a check
// on the patterns, and any disagreement is logged.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "general/HqStrings.h"
#include "vmr/HqVariables.h"

namespace orvex {

class THqRegEx;

class TLabSpec {
 public:
  // The lists are comma-separated wildcard patterns; an empty VarName is
  // derived from NiceName. A NiceName with "," raises EAssertionFailed.
  TLabSpec(TVarId varId, int furstId, std::string_view excludeList, std::string_view includeList,
           std::string_view varName, std::string_view niceName);
  ~TLabSpec();
  TLabSpec(const TLabSpec&) = delete;
  TLabSpec& operator=(const TLabSpec&) = delete;

  // True when the name belongs to this variable; never throws.
  bool MapsTo(std::string_view name);

  TStringList Matched;      // names accepted so far, sorted
  TStringList IncludeList;  // upper-cased patterns plus VarName and NiceName, sorted
  TStringList ExcludeList;  // upper-cased patterns, sorted
  TVarId VarId = 0;
  std::string VarName;
  std::string NiceName;
  std::string IncludeRegEx;
  std::string ExcludeRegEx;
  std::uint8_t LogLevel = 0;
  int FurstId = 0;

  // Catalogue codes are unique across the dictionary; the marks of codes in
  // use are cleared before a dictionary is built.
  static void ClearUsedFurstIds();

 private:
  struct TPattern {
    std::string Wildcard;
    std::unique_ptr<THqRegEx> Matcher;  // nullptr when the pattern does not compile
  };
  static std::vector<TPattern> CompilePatterns(const TStringList& list);
  // The first pattern that matches, or nullptr.
  static const TPattern* FirstMatch(std::vector<TPattern>& patterns, std::string_view name);

  std::unique_ptr<THqRegEx> includeMatcher_;
  std::unique_ptr<THqRegEx> excludeMatcher_;
  std::vector<TPattern> includePatterns_;
  std::vector<TPattern> excludePatterns_;
};

}  // namespace orvex
