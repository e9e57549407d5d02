// Wildcards, patterns and HTML from arbitrary bytes. The input is split at
// the first NUL into a pattern part and a subject part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vmr/HqRegEx.h"

using namespace orvex;

namespace {

constexpr std::string_view kOpen = "<span style=\"border-bottom: 2px solid red; background-color: pink;\">";
constexpr std::string_view kClose = "</span>";

// Walks every match. Each position holds at most an empty and a non-empty
// match, so more than that means a search that never ends.
void WalkMatches(THqRegEx& m) {
  std::size_t count = 0;
  for (bool ok = m.Match(); ok; ok = m.MatchAgain()) {
    if (m.MatchedPos() == 0 || m.MatchedPos() - 1 + m.MatchedLength() > m.Subject().size()) __builtin_trap();
    if (++count > 2 * m.Subject().size() + 2) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view pattern = input.substr(0, nul);
  const std::string_view subject = nul == std::string_view::npos ? input : input.substr(nul + 1);

  const std::string regex = WildcardToRegex(pattern);
  const std::string listRegex = WildcardListToRegex(SplitCommaList(pattern));
  WildcardMatch(subject, pattern);
  RegExValid(regex);
  RegExValid(listRegex);

  // A search may give up (PCRE2's match limit on a pathological pattern);
  // that is an ERegExError, never a crash.
  try {
    if (RegExValid(pattern) && !pattern.empty()) {
      THqRegEx m(pattern);
      m.SetSubject(subject);
      WalkMatches(m);
      m.Replacement = "[$1]";
      m.SetSubject(subject);
      m.ReplaceAll();
    }
  } catch (const ERegExError&) {
  }

  // Highlight never changes the page except by adding whole spans.
  try {
    THtmlTagger tagger;
    tagger.Enabled = true;
    tagger.SetPattern(RegExValid(regex) ? regex : std::string("r[øö]y?k|\\d+"));
    const std::string html = tagger.Highlight(subject);
    if (html.size() < subject.size() || (html.size() - subject.size()) % (kOpen.size() + kClose.size()) != 0)
      __builtin_trap();
  } catch (const ERegExError&) {
  }
  return 0;
}
