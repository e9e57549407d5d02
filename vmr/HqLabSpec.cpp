/*
 * Decides whether a lab name belongs to one variable, identified by VarName and NiceName. The
 * constructor upper-cases, splits, sorts and deduplicates the include and exclude wildcards. It
 * compiles each list both into one combined regex and into one matcher per wildcard. MapsTo
 * accepts exact VarName or NiceName hits at once; otherwise it accepts a name that some include
 * wildcard matches and no exclude wildcard matches, and only logs where the combined regexes
 * disagree. Accepted names collect in Matched, and a process-wide flag table reports FurstIds that
 * two specs share.
 */
#include "vmr/HqLabSpec.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "vmr/HqRegEx.h"

namespace orvex {

namespace {

// Problems with the dictionary's own patterns are logged as information: they
// are for the maintainer and must never pop up a dialog before the doctor.
constexpr std::uint8_t kProblemLevel = 1;

// Function-local static, so one table is shared by every TLabSpec; the constructor touches only
// indices 1 to 999.
std::array<bool, 1000>& UsedFurstIds() {
  static std::array<bool, 1000> used{};
  return used;
}

// Upper-cased, split at commas, trimmed; empty items dropped.
void FillPatternList(TStringList& list, std::string_view patterns) {
  list.SetSorted(true);
  list.Duplicates = TDuplicates::dupIgnore;
  const TStringList parts = SplitCommaList(AnsiUpperCase(patterns));
  for (const std::string& part : parts)
    if (!part.empty()) list.Add(part);
}

}  // namespace

// Specs created after this call are no longer reported as duplicates of earlier ones.
void TLabSpec::ClearUsedFurstIds() { UsedFurstIds().fill(false); }

TLabSpec::TLabSpec(TVarId varId, int furstId, std::string_view excludeList, std::string_view includeList,
                   std::string_view varName, std::string_view niceName)
    : VarId(varId), FurstId(furstId) {
  // The mapping file and MatchedNames use "," as separator.
  if (niceName.find(',') != std::string_view::npos)
    throw EAssertionFailed(Format("THqLabSpec.Create: NiceName \"%s\" contains a comma", {niceName}));
  NiceName.assign(niceName);
  // Without a VarName one is derived, e.g. NiceName " Na-K" gives "NA_K".
  VarName = varName.empty() ? StringReplace(Trim(AnsiUpperCase(niceName)), "-", "_") : std::string(varName);

  Matched.SetSorted(true);
  Matched.Duplicates = TDuplicates::dupIgnore;

  FillPatternList(IncludeList, includeList);
  // Both names join the include list so that the combined regex also selects them.
  IncludeList.Add(VarName);
  IncludeList.Add(NiceName);
  IncludeRegEx = WildcardListToRegex(IncludeList);
  // A failed compile is only logged, leaving includeMatcher_ null; MapsTo then rejects every name
  // that is not an exact hit.
  try {
    includeMatcher_ = std::make_unique<THqRegEx>(IncludeRegEx);
  } catch (const std::exception&) {
    LogObject().AddFmt("Invalid RegEx: %s", {IncludeRegEx}, kProblemLevel);
  }

  FillPatternList(ExcludeList, excludeList);
  // With no exclude wildcards, ExcludeRegEx stays empty and MapsTo skips the combined exclude
  // check.
  if (!ExcludeList.Empty()) {
    ExcludeRegEx = WildcardListToRegex(ExcludeList);
    try {
      excludeMatcher_ = std::make_unique<THqRegEx>(ExcludeRegEx);
    } catch (const std::exception&) {
      LogObject().AddFmt("Invalid RegEx: %s", {ExcludeRegEx}, kProblemLevel);
    }
  }

  includePatterns_ = CompilePatterns(IncludeList);
  excludePatterns_ = CompilePatterns(ExcludeList);

  // Ids outside 1 to 999 are not tracked. A repeated id is logged, and its flag stays set.
  if (FurstId > 0 && FurstId < 1000) {
    bool& used = UsedFurstIds()[static_cast<std::size_t>(FurstId)];
    if (used)
      LogObject().AddFmt("THqLabSpec.Create: %s FurstId=%d used twice. ^y", {NiceName, FurstId}, kProblemLevel);
    else
      used = true;
  }
}

TLabSpec::~TLabSpec() = default;

// Each wildcard keeps a compiled matcher of its own: the dictionary holds far
// more patterns than the shared compile cache, and recompiling them for every
// new name would make the first lookup of a name cost milliseconds.
std::vector<TLabSpec::TPattern> TLabSpec::CompilePatterns(const TStringList& list) {
  // One entry per wildcard, in the list's sorted order, including entries whose matcher stayed
  // null.
  std::vector<TPattern> patterns;
  patterns.reserve(static_cast<std::size_t>(list.Count()));
  for (const std::string& wildcard : list) {
    TPattern p;
    p.Wildcard = wildcard;
    try {
      p.Matcher = std::make_unique<THqRegEx>(WildcardToRegex(wildcard));
    } catch (const std::exception&) {
      p.Matcher.reset();  // a wildcard that does not compile matches nothing
    }
    patterns.push_back(std::move(p));
  }
  return patterns;
}

// Returns a pointer into the vector, so the vector must not be resized while the pointer is in
// use; the vector is not const because SetSubject changes each matcher.
const TLabSpec::TPattern* TLabSpec::FirstMatch(std::vector<TPattern>& patterns, std::string_view name) {
  for (TPattern& p : patterns) {
    if (!p.Matcher) continue;
    try {
      p.Matcher->SetSubject(name);
      if (p.Matcher->Match()) return &p;
    } catch (const std::exception&) {
      // as a wildcard match that fails: no match
    }
  }
  return nullptr;
}

bool TLabSpec::MapsTo(std::string_view name) {
  // The exact-name check ignores case and skips every regex.
  if (AnsiSameText(name, VarName) || AnsiSameText(name, NiceName)) {
    LogObject().AddFmt("THqLabSpec.MapsTo: Matched \"%s\" to FriendlyName [%s] or VarName [%s]",
                       {name, VarName, NiceName}, LogLevel);
    Matched.Add(std::string(name));
    return true;
  }
  try {
    if (IncludeRegEx.empty()) throw std::runtime_error("Include string can not be empty");
    if (!includeMatcher_) throw std::runtime_error(Format("Invalid RegEx: %s", {IncludeRegEx}));

    includeMatcher_->SetSubject(name);
    const bool regexSelected = includeMatcher_->Match();
    const TPattern* included = FirstMatch(includePatterns_, name);
    const bool listSelected = included != nullptr;
    if (included)
      LogObject().AddFmt("THqLabSpec.MapsTo: Matched \"%s\" to FInclude for %s: \"%s\"",
                         {name, VarName, included->Wildcard}, LogLevel);

    // Both default to true, so an unselected name can never log an exclude disagreement.
    bool regexKept = true;
    bool listKept = true;
    if (listSelected) {
      if (!ExcludeRegEx.empty()) {
        if (!excludeMatcher_) throw std::runtime_error(Format("Invalid RegEx: %s", {ExcludeRegEx}));
        excludeMatcher_->SetSubject(name);
        regexKept = !excludeMatcher_->Match();
      }
      const TPattern* excluded = FirstMatch(excludePatterns_, name);
      listKept = excluded == nullptr;
      if (excluded)
        LogObject().AddFmt("THqLabSpec.MapsTo: Matched \"%s\" to FExclude for %s: \"%s\"",
                           {name, VarName, excluded->Wildcard}, LogLevel);
    }

    // The exclude results are compared only when both include results agree.
    if (regexSelected != listSelected) {
      LogObject().AddFmt("THqLabSpec.MapsTo:  ALabName=\"%s\" RegEx: \"%s\" List: \"%s\" ^r",
                         {name, IncludeRegEx, IncludeList.CommaText()}, kProblemLevel);
    } else if (regexKept != listKept) {
      LogObject().AddFmt("THqLabSpec.MapsTo:  ALabName=\"%s\" RegEx: \"%s\" List: \"%s\" ^r",
                         {name, ExcludeRegEx, ExcludeList.CommaText()}, kProblemLevel);
    }

    // The list result alone decides; e.g. a name selected by the list but hit by an exclude
    // wildcard is rejected even if the combined exclude regex keeps it.
    const bool accepted = listSelected && listKept;
    if (accepted) Matched.Add(std::string(name));
    return accepted;
  } catch (const std::exception& e) {
    // Any failure rejects the name without adding it to Matched.
    LogObject().AddFmt("THqLabSpec.MapsTo: Failure, Message: \"%s\"", {e.what()}, kProblemLevel);
    return false;
  }
}

}  // namespace orvex
