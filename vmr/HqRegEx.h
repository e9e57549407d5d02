#pragma once
// Pattern matching for all text work: a case-insensitive PCRE2 matcher, the
// shared matcher instances, comma-separated wildcard lists, and the small text
// helpers that go with them (RTF to text, XML escaping, highlighting).
//
// Positions. Every position this unit reports or takes (MatchedPos, GroupPos,
// MatchFrom) is a 1-based byte position in the UTF-8 subject, as the text
// miners use them with substring copies ("from MatchedPos - HalfWidth");
// 0 means "no match". Lengths are byte counts. So the matched text is
// Subject().substr(MatchedPos() - 1, MatchedLength()).
//
// Matching is always caseless and Unicode-aware: Ø/ø, Æ/æ, Å/å and the other
// letters fold, and \w, \b, \d, \s know them. Subjects need not be valid
// UTF-8: bytes that are not fail to match anything but never stop a search.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"

namespace orvex {


// A pattern that does not compile, or a search that PCRE2 had to give up.
class ERegExError : public std::runtime_error {
 public:
  ERegExError(const std::string& message, std::string pattern, std::string errorMessage, int errorOffset,
              int errorCode);
  const std::string& Pattern() const { return pattern_; }
  // Byte offset into the pattern where compiling failed; -1 for search errors.
  int ErrorOffset() const { return errorOffset_; }
  // PCRE2's own error text.
  const std::string& ErrorMessage() const { return errorMessage_; }
  int ErrorCode() const { return errorCode_; }

 private:
  std::string pattern_;
  std::string errorMessage_;
  int errorOffset_;
  int errorCode_;
};

namespace detail {
struct TCompiledRegEx;
}

class THqRegEx {
 public:
  THqRegEx();
  // Compiles at once; ERegExError when the pattern is bad.
  explicit THqRegEx(std::string_view pattern);
  virtual ~THqRegEx();
  THqRegEx(const THqRegEx&) = delete;
  THqRegEx& operator=(const THqRegEx&) = delete;

  const std::string& Pattern() const;
  // Compiles the pattern (or takes it from the process-wide cache of compiled
  // patterns) and forgets the last match. Setting the pattern in force again
  // costs nothing. A bad pattern raises ERegExError and leaves no pattern.
  // An empty pattern matches nothing.
  void SetPattern(std::string_view pattern);

  const std::string& Subject() const { return subject_; }
  // Forgets the last match.
  void SetSubject(std::string_view subject);

  // The first match in the subject.
  bool Match();
  // The next match after the end of the last one. After an empty match the
  // search goes on from the same place but never returns that empty match
  // again, so a loop over MatchAgain always ends. False when there was no
  // last match.
  bool MatchAgain();
  // The first match at or after 1-based byte position `pos`.
  bool MatchFrom(std::size_t pos);

  bool FoundMatch() const { return found_; }
  std::size_t MatchedPos() const { return GroupPos(0); }
  std::size_t MatchedLength() const { return GroupLength(0); }
  std::string MatchedText() const { return Group(0); }

  // Capturing groups of the pattern (not counting the whole match).
  int GroupCount() const;
  // Group 0 is the whole match. Groups that took no part in the match, and
  // indexes out of range, give the empty text and position 0.
  std::string Group(int index) const;
  std::size_t GroupPos(int index) const;
  std::size_t GroupLength(int index) const;

  // Replacement text: "$0".."$99" or "${n}" insert a group, "$$" a dollar;
  // everything else is copied.
  std::string Replacement;
  // The replacement text expanded for the last match.
  std::string ComputeReplacement() const;
  // Puts the expanded replacement in place of the last match in the subject
  // and returns it; MatchAgain then continues after the inserted text.
  std::string Replace();
  // Replaces every match in the subject; true when there was any.
  bool ReplaceAll();

  // Process-wide count of pattern compilations (the cache's misses).
  static std::uint64_t CompileCount();
  // Compiles through the cache; ERegExError when the pattern is bad.
  static void CheckPattern(std::string_view pattern);

 private:
  bool Search(std::size_t offset, bool notEmptyAtStart);
  void Forget();

  std::string subject_;
  std::shared_ptr<const detail::TCompiledRegEx> code_;  // holds the pattern text too
  // Patterns used lately, in first-use order; the miners cycle through the
  // same patterns sentence after sentence, so the scan starts after the last hit.
  std::vector<std::shared_ptr<const detail::TCompiledRegEx>> recent_;
  std::size_t recentNext_ = 0;
  void* matchData_ = nullptr;  // pcre2_match_data_8
  std::size_t matchDataPairs_ = 0;
  std::vector<std::size_t> ovector_;  // 0-based [start, end) pairs of the last match
  bool found_ = false;
};

// Serves wildcard matching; a matcher of its own so wildcard checks never
// disturb another instance's match.
class TMatchCompat : public THqRegEx {
 public:
  using THqRegEx::THqRegEx;
};

// Marks the matches of its pattern in the text of an HTML page.
class THtmlTagger : public THqRegEx {
 public:
  using THqRegEx::THqRegEx;
  bool Enabled = false;
  // Wraps every match in the page's text (never inside tags or entities) in
  // a red-underlined span. Unchanged when not enabled or without pattern.
  std::string Highlight(std::string_view html);
};

// The shared instances, alive from start-up to shut-down. Main thread only;
// a match result is valid until the next call that uses the same instance.
THqRegEx& EntryMatcher();
THqRegEx& FindMatcher();
TMatchCompat& WildcardMatcher();
THtmlTagger& HtmlTagger();

// Searches Subject with Pattern (FindMatcher). With commasAreAlternatives
// every "," becomes "|" first. ERegExError for an empty or bad pattern.
bool RegExFind(std::string_view pattern, std::string_view subject, std::string& matched,
               bool commasAreAlternatives = false);
bool RegExMatches(std::string_view pattern, std::string_view subject, bool commasAreAlternatives = false);

// True when the pattern compiles.
bool RegExValid(std::string_view pattern);
bool IsValidRegEx(std::string_view pattern);

// "*" any text, "?" one character, "[...]" a character set; anchored at the
// start unless it begins with "*" and at the end unless it ends with "*".
// "*MI[CK]*" -> "MI[CK]", "DU-ALBUM*" -> "^DU\-ALBUM", "* VEKT" -> "\sVEKT$".
std::string WildcardToRegex(std::string_view wildcard);
// The trimmed, non-empty items converted and joined with "|".
std::string WildcardListToRegex(const TStringList& list);
std::string WildcardListToRegex(const std::vector<std::string>& list);
// Split at commas only, items trimmed, sorted (case-insensitively, no duplicates).
TStringList SplitCommaList(std::string_view text);
// False for an empty wildcard or when the wildcard does not compile.
bool WildcardMatch(std::string_view subject, std::string_view wildcard);

// Plain text of an RTF fragment (paragraph marks become CR LF, \'xx escapes
// are Windows-1252 characters, control words and groups are dropped).
std::string StripRtf(std::string_view text);
// Escapes " & < > for an XML attribute value.
std::string XmlEscape(std::string_view text);
// "yyyy-mm-dd".
std::string IsoDate(TDateTime date);

}  // namespace orvex
