#include "nlp/HqNLPBase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "vmr/HqVMR.h"

namespace orvex {

namespace {

constexpr const char* kTagElements[] = {"span", "font", "code", "samp", "cite"};

const char* BoolText(bool b) { return b ? "True" : "False"; }

// The abbreviations of the two languages' AbbreviationPattern, which must
// agree with them: EndsInAbbreviation decides by these lists when the
// pattern is one of the two.
constexpr std::string_view kAbbreviationsEn = R"(\b(l|r|pr|ca)\b)";
constexpr std::string_view kAbbreviationsNo =
    R"((rinpr|sympt?|\b(v|bilat|inj|ktr|neg|pos|sep|pas|pat|rp|bt|div|rekv|ul|dr|forh|prev|ab|prov|h|pr|p|ca)\b))";
constexpr std::string_view kWordsEn[] = {"l", "r", "pr", "ca"};
constexpr std::string_view kWordsNo[] = {"v",  "bilat", "inj", "ktr", "neg", "pos",  "sep", "pas",
                                         "pat", "rp",   "bt",  "div", "rekv", "ul", "dr",  "forh",
                                         "prev", "ab",  "prov", "h",  "pr",   "p",  "ca"};

// Up to eight lower-case letters packed into one number.
constexpr std::uint64_t PackLower(std::string_view s) {
  std::uint64_t key = 0;
  for (char c : s) key = key << 8 | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return key;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> PackAll(const std::string_view (&words)[N]) {
  std::array<std::uint64_t, N> keys{};
  for (std::size_t i = 0; i < N; ++i) keys[i] = PackLower(words[i]);
  return keys;
}

constexpr auto kKeysEn = PackAll(kWordsEn);
constexpr auto kKeysNo = PackAll(kWordsNo);

// The ASCII bytes a match of the pattern can end with: the last letters of
// its words (and of "rinpr", "symp" and "sympt") in both cases.
template <std::size_t N>
constexpr std::array<bool, 128> LastLetters(const std::string_view (&words)[N], std::string_view more) {
  std::array<bool, 128> t{};
  auto add = [&](char c) {
    t[static_cast<std::size_t>(c)] = true;
    t[static_cast<std::size_t>(c - 32)] = true;
  };
  for (std::string_view w : words) add(w.back());
  for (char c : more) add(c);
  return t;
}

constexpr auto kLastLettersEn = LastLetters(kWordsEn, "");
constexpr auto kLastLettersNo = LastLetters(kWordsNo, "rpt");

// The run (ASCII word characters) is one of the words.
template <std::size_t N>
bool InWordList(std::string_view run, const std::array<std::uint64_t, N>& keys) {
  if (run.empty() || run.size() > 5) return false;
  const std::uint64_t key = PackLower(run);
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool IsAsciiWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves a 0-based byte offset back by `chars` characters (never before 0).
std::size_t BackChars(const std::string& s, std::size_t offset, int chars) {
  while (chars > 0 && offset > 0) {
    --offset;
    while (offset > 0 && IsContinuation(s[offset])) --offset;
    --chars;
  }
  return offset;
}

// Moves a 0-based byte offset forward by `chars` characters (never past the end).
std::size_t ForwardChars(const std::string& s, std::size_t offset, int chars) {
  while (chars > 0 && offset < s.size()) {
    ++offset;
    while (offset < s.size() && IsContinuation(s[offset])) ++offset;
    --chars;
  }
  return offset;
}

// The longest prefix of at most `limit` bytes that does not end inside a character.
std::size_t CutAtCharacter(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s.size();
  std::size_t n = limit;
  while (n > 0 && IsContinuation(s[n])) --n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// TNeedleScan: an Aho-Corasick automaton over bytes, with both letter cases
// of every needle byte as edges.

TNeedleScan::TNeedleScan(const std::vector<std::string>& needles) {
  // The trie: goto_ per node, -1 where there is no edge.
  std::vector<std::array<int, 256>> edges(1);
  edges[0].fill(-1);
  std::vector<bool> accept(1, false);
  for (const std::string& needle : needles) {
    int node = 0;
    for (std::size_t k = 0; k < needle.size(); ++k) {
      const auto b = static_cast<unsigned char>(needle[k]);
      std::vector<unsigned char> variants{b};
      if (b >= 'a' && b <= 'z') variants.push_back(static_cast<unsigned char>(b - 32));
      if (k > 0 && static_cast<unsigned char>(needle[k - 1]) == 0xC3 && b >= 0xA0 && b <= 0xBE && b != 0xB7)
        variants.push_back(static_cast<unsigned char>(b - 0x20));  // à..þ and À..Þ
      int child = edges[static_cast<std::size_t>(node)][b];
      if (child < 0) {
        child = static_cast<int>(edges.size());
        edges.emplace_back().fill(-1);
        accept.push_back(false);
        for (unsigned char v : variants) edges[static_cast<std::size_t>(node)][v] = child;
      }
      node = child;
    }
    accept[static_cast<std::size_t>(node)] = true;
  }
  const std::size_t states = edges.size();
  if (states >= (1u << 20)) throw std::length_error("TNeedleScan: too many needles");

  // Failure links in breadth-first order give the full transition table.
  std::vector<int> fail(states, 0);
  std::vector<int> order;
  std::vector<bool> seen(states, false);
  next_.assign(states * 256, 0);
  for (int c = 0; c < 256; ++c) {
    const int child = edges[0][static_cast<std::size_t>(c)];
    if (child > 0 && !seen[static_cast<std::size_t>(child)]) {
      seen[static_cast<std::size_t>(child)] = true;
      order.push_back(child);
    }
  }
  for (std::size_t q = 0; q < order.size(); ++q) {
    const int u = order[q];
    for (int c = 0; c < 256; ++c) {
      const int v = edges[static_cast<std::size_t>(u)][static_cast<std::size_t>(c)];
      if (v < 0 || seen[static_cast<std::size_t>(v)]) continue;
      seen[static_cast<std::size_t>(v)] = true;
      int f = fail[static_cast<std::size_t>(u)];
      while (f > 0 && edges[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)] < 0)
        f = fail[static_cast<std::size_t>(f)];
      const int g = edges[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)];
      fail[static_cast<std::size_t>(v)] = g > 0 && g != v ? g : 0;
      if (accept[static_cast<std::size_t>(fail[static_cast<std::size_t>(v)])]) accept[static_cast<std::size_t>(v)] = true;
      order.push_back(v);
    }
  }
  auto stateValue = [&](int s) {
    return static_cast<std::uint32_t>(s) * 256u | (accept[static_cast<std::size_t>(s)] ? kAccept : 0u);
  };
  std::vector<int> all{0};
  all.insert(all.end(), order.begin(), order.end());
  std::vector<int> delta(states * 256, 0);
  for (int u : all) {
    for (int c = 0; c < 256; ++c) {
      const int v = edges[static_cast<std::size_t>(u)][static_cast<std::size_t>(c)];
      int to = v >= 0 ? v : (u == 0 ? 0 : delta[static_cast<std::size_t>(fail[static_cast<std::size_t>(u)]) * 256 + static_cast<std::size_t>(c)]);
      // A character beyond Latin-1 (or a byte that starts none) may fold to anything.
      if (c == 0xC0 || c == 0xC1 || c >= 0xC4) to = -1;
      delta[static_cast<std::size_t>(u) * 256 + static_cast<std::size_t>(c)] = to;
      next_[static_cast<std::size_t>(u) * 256 + static_cast<std::size_t>(c)] = to < 0 ? kAccept : stateValue(to);
    }
  }

  // A byte the automaton takes for a needle's byte is equal to it after
  // folding (| 0x20 joins A-Z with a-z and the Latin-1 capitals' second
  // bytes with the small letters'), so a needle can only start where the
  // folded text shows its folded head.
  std::size_t shortest = needles.empty() ? 0 : needles.front().size();
  for (const std::string& needle : needles) shortest = std::min(shortest, needle.size());
  if (shortest < 2) return;
  headLength_ = std::min<std::size_t>(shortest, 3);
  std::set<std::string> heads;
  for (const std::string& needle : needles) {
    std::string head = needle.substr(0, headLength_);
    for (char& c : head) c = static_cast<char>(c | 0x20);
    heads.insert(head);
  }
  for (const std::string& head : heads)
    for (char c : head) heads_.insert(heads_.end(), 16, static_cast<std::uint8_t>(c));
}

#if defined(__SSE2__)
namespace {

__m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Whether a head of L bytes, or a byte beyond Latin-1, is at one of the
// sixteen places from p on (p[0 .. 15 + L - 1] readable).
template <std::size_t L>
bool HeadInBlock(const std::uint8_t* p, const std::uint8_t* heads, std::size_t headCount) {
  const __m128i raw = Load16(p);
  // 0xC0, 0xC1 and 0xC4 up
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(raw, _mm_set1_epi8(static_cast<char>(0xC4))), raw),
                             _mm_cmpeq_epi8(_mm_and_si128(raw, _mm_set1_epi8(static_cast<char>(0xFE))),
                                            _mm_set1_epi8(static_cast<char>(0xC0))));
  const __m128i fold = _mm_set1_epi8(0x20);
  __m128i at[L];
  for (std::size_t k = 0; k < L; ++k) at[k] = _mm_or_si128(Load16(p + k), fold);
  for (std::size_t h = 0; h < headCount; ++h, heads += 16 * L) {
    __m128i same = _mm_cmpeq_epi8(at[0], Load16(heads));
    for (std::size_t k = 1; k < L; ++k) same = _mm_and_si128(same, _mm_cmpeq_epi8(at[k], Load16(heads + 16 * k)));
    hit = _mm_or_si128(hit, same);
  }
  return _mm_movemask_epi8(hit) != 0;
}

bool BeyondLatin1(std::uint8_t c) { return c == 0xC0 || c == 0xC1 || c >= 0xC4; }

template <std::size_t L>
bool HeadInText(std::string_view text, const std::uint8_t* heads, std::size_t headCount) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  constexpr std::size_t kBlock = 16 + L - 1;  // the bytes sixteen places need
  if (n < kBlock) {
    // A copy with zeros after the text (which fold to blanks: at worst a
    // head seems to be there).
    std::uint8_t rest[32] = {};
    std::memcpy(rest, p, n);
    return HeadInBlock<L>(rest, heads, headCount) || (n > 16 && BeyondLatin1(rest[16])) ||
           (n > 17 && BeyondLatin1(rest[17]));
  }
  std::size_t i = 0;
  for (; i + kBlock <= n; i += 16)
    if (HeadInBlock<L>(p + i, heads, headCount)) return true;
  // The last places again from where they still fit, and the bytes after
  // them, where no head starts but a character beyond Latin-1 may.
  if (i < n && HeadInBlock<L>(p + n - kBlock, heads, headCount)) return true;
  for (std::size_t k = n - (L - 1); k < n; ++k)
    if (BeyondLatin1(p[k])) return true;
  return false;
}

}  // namespace
#endif

bool TNeedleScan::HeadsMayOccur(std::string_view text) const {
#if defined(__SSE2__)
  const std::size_t count = heads_.size() / (16 * headLength_);
  return headLength_ == 2 ? HeadInText<2>(text, heads_.data(), count) : HeadInText<3>(text, heads_.data(), count);
#else
  (void)text;
  return true;
#endif
}

bool TNeedleScan::Holds(std::string_view text) const {
  if (next_.empty()) return true;
  // Words go straight to the automaton.
  if (headLength_ > 0 && text.size() >= 8 && !HeadsMayOccur(text)) return false;
  const std::uint32_t* table = next_.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::uint32_t at = 0;
  while (p != end) {
    // Most bytes leave the automaton at its start: pass them quickly.
    if (at == 0) {
      while (p != end && table[*p] == 0) ++p;
      if (p == end) break;
    }
    at = table[at + *p++];
    if (at & kAccept) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// TNeedleSets: an Aho-Corasick automaton over the needles folded as the block
// test folds them (| 0x20, which joins every pair of cases the patterns know),
// on an alphabet of the folded bytes the needles use.

TNeedleSets::TNeedleSets(const std::vector<std::vector<std::string>>& sets) {
  if (sets.size() > 32) throw std::length_error("TNeedleSets: more than 32 sets");
  auto fold = [](char c) { return static_cast<std::uint8_t>(static_cast<unsigned char>(c) | 0x20); };
  std::array<std::uint8_t, 256> classOfFolded{};
  for (const auto& set : sets)
    for (const std::string& needle : set)
      for (char c : needle)
        if (classOfFolded[fold(c)] == 0) classOfFolded[fold(c)] = static_cast<std::uint8_t>(classes_++);
  if (classes_ >= kWide) throw std::length_error("TNeedleSets: too many bytes");
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<std::uint8_t>(b);
    class_[c] = c == 0xC0 || c == 0xC1 || c >= 0xC4 ? kWide : classOfFolded[static_cast<std::uint8_t>(c | 0x20)];
  }

  // The trie, then failure links in breadth-first order give the full table.
  std::vector<std::vector<int>> edges(1, std::vector<int>(classes_, -1));
  std::vector<std::uint32_t> ends(1, 0);  // state -> the sets whose needles end there
  for (std::size_t k = 0; k < sets.size(); ++k) {
    all_ |= 1u << k;
    for (const std::string& needle : sets[k]) {
      int node = 0;
      for (char c : needle) {
        const std::size_t cls = classOfFolded[fold(c)];
        if (edges[static_cast<std::size_t>(node)][cls] < 0) {
          edges[static_cast<std::size_t>(node)][cls] = static_cast<int>(edges.size());
          edges.emplace_back(classes_, -1);
          ends.push_back(0);
        }
        node = edges[static_cast<std::size_t>(node)][cls];
      }
      ends[static_cast<std::size_t>(node)] |= 1u << k;
    }
  }
  const std::size_t states = edges.size();
  std::vector<int> goTo(states * classes_, 0);
  std::vector<int> fail(states, 0);
  std::vector<int> order;
  for (std::size_t c = 0; c < classes_; ++c) {
    const int v = edges[0][c];
    goTo[c] = v < 0 ? 0 : v;
    if (v > 0) order.push_back(v);
  }
  for (std::size_t q = 0; q < order.size(); ++q) {
    const auto u = static_cast<std::size_t>(order[q]);
    ends[u] |= ends[static_cast<std::size_t>(fail[u])];
    for (std::size_t c = 0; c < classes_; ++c) {
      const int v = edges[u][c];
      const int viaFail = goTo[static_cast<std::size_t>(fail[u]) * classes_ + c];
      if (v < 0) {
        goTo[u * classes_ + c] = viaFail;
      } else {
        goTo[u * classes_ + c] = v;
        fail[static_cast<std::size_t>(v)] = viaFail;
        order.push_back(v);
      }
    }
  }
  next_.resize(goTo.size());
  for (std::size_t i = 0; i < goTo.size(); ++i) {
    const auto to = static_cast<std::size_t>(goTo[i]);
    next_[i] = static_cast<std::uint64_t>(ends[to]) << 32 | (to * classes_);
  }
}

std::uint32_t TNeedleSets::Find(std::string_view text) const {
  std::uint64_t found = 0;
  std::uint64_t state = 0;  // times classes_
  for (char c : text) {
    const std::uint8_t cls = class_[static_cast<unsigned char>(c)];
    if (cls == kWide) return all_;
    const std::uint64_t next = next_[(state & 0xFFFFFFFFu) + cls];
    found |= next;
    state = next;
  }
  return static_cast<std::uint32_t>(found >> 32);
}

void TPatternScan::Set(std::string_view builtPattern, const TNeedleScan* needles) {
  built_.assign(builtPattern);
  needles_ = needles;
  checked_ = false;
}

void TPatternScan::Check(const std::string& pattern) const {
  builtIn_ = pattern == built_;
  checked_ = true;
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// TNLPContext

TNLPContext::TNLPContext() { sentence_.reserve(kSentenceSize); }

void TNLPContext::Reset() {
  LastVarId = 0;
  LastWasIntention = false;
  LastValue = -1;
}

std::uint8_t ByteClassesOf(std::string_view text) {
  std::uint8_t classes = 0;
  bool afterBlank = true;
  for (char c : text) {
    const bool blank = c == ' ';
    classes |= kByteClasses[static_cast<unsigned char>(c)] | (blank && afterBlank ? bcLoose : 0);
    afterBlank = blank;
  }
  return classes;
}

void TNLPContext::SetSentence(std::string_view sentence) {
  sentence_.assign(sentence.substr(0, CutAtCharacter(sentence, kSentenceSize)));
  byteClasses_ = ByteClassesOf(sentence_);
  ++sentenceSerial_;
  FoundVars = TVarSet();  // nothing found in a new sentence yet
  windowOffset_ = 0;
  windowed_ = false;
  subjectSet_ = false;
}

void TNLPContext::TakeSentence(std::string& buffer, std::uint8_t byteClasses) {
  sentence_.swap(buffer);
  sentence_.resize(CutAtCharacter(sentence_, kSentenceSize));
  byteClasses_ = byteClasses;
  buffer.clear();
  ++sentenceSerial_;
  FoundVars = TVarSet();  // nothing found in a new sentence yet
  windowOffset_ = 0;
  windowed_ = false;
  subjectSet_ = false;
}

std::size_t TNLPContext::WordOffset(int index) const {
  bool inWord = false;
  for (std::size_t i = 0; i < sentence_.size(); ++i) {
    const bool blank = kTokenBytes[static_cast<unsigned char>(sentence_[i])] == ' ';
    if (!blank && !inWord && --index == 0) return i;
    inWord = !blank;
  }
  return std::string::npos;
}

// The subject is copied only when a pattern is matched against the sentence.
void TNLPContext::Widen() {
  if (subjectSet_ && !windowed_) return;
  Matcher.SetSubject(sentence_);
  windowOffset_ = 0;
  windowed_ = false;
  subjectSet_ = true;
}

bool TNLPContext::Match(std::string_view pattern) {
  EnsureSubject();
  Matcher.SetPattern(pattern);
  return Matcher.Match();
}

bool TNLPContext::MatchNext() { return Matcher.MatchAgain(); }

bool TNLPContext::MatchFrom(std::size_t pos) {
  EnsureSubject();
  return Matcher.MatchFrom(pos);
}

bool TNLPContext::MatchMark(std::string_view pattern, std::string_view className, int tagKind) {
  const bool found = Match(pattern);
  if (found && MarkupEnabled) Mark(SentencePos(), MatchedLen(), className, tagKind);
  return found;
}

bool TNLPContext::MatchIf(const TPatternScan& scan, const std::string& pattern) {
  EnsureSubject();
  return scan.MayMatch(pattern, Matcher.Subject()) && Match(pattern);
}

bool TNLPContext::MatchMarkIf(const TPatternScan& scan, const std::string& pattern, std::string_view className,
                              int tagKind) {
  EnsureSubject();
  return scan.MayMatch(pattern, Matcher.Subject()) && MatchMark(pattern, className, tagKind);
}

void TNLPContext::NarrowTo(int halfWidth) {
  if (Matched()) NarrowTo(halfWidth, SentencePos(), MatchedLen());
}

void TNLPContext::NarrowTo(int halfWidth, std::size_t pos, std::size_t len) {
  if (pos == 0) return;
  const std::size_t start = std::min(pos - 1, sentence_.size());
  const std::size_t end = std::min(start + len, sentence_.size());
  const std::size_t from = BackChars(sentence_, start, halfWidth);
  const std::size_t to = ForwardChars(sentence_, end, halfWidth);
  Matcher.SetSubject(std::string_view(sentence_).substr(from, to - from));
  windowOffset_ = from;
  windowed_ = true;
  subjectSet_ = true;
}

namespace {

// What a note may tell: body measures, pressures and pulse, spirometry,
// smoking, questionnaires, coded diagnoses and family history. History notes
// are read for smoking only.
constexpr TVarSet kNoteInterest = TVarSet::Range(8, 12) + TVarSet::Range(14, 16) + TVarSet::Range(131, 135) +
                                  TVarSet::Range(137, 144) + TVarSet{kVarFamilialChd};
constexpr TVarSet kHistoryInterest = TVarSet::Range(137, 140);
constexpr std::size_t kMemoLimit = 50000;

}  // namespace

void TNLPContext::BeginText(std::uint8_t source) {
  EndText();
  TLabClassificator& lc = LabClassificator();
  savedInterest_ = lc.Interest();
  textInterest_ = savedInterest_;
  if (source != esLabdata) textInterest_ *= source == esHistory ? kHistoryInterest : kNoteInterest;
  inText_ = true;
  textMemo_ = -1;
}

void TNLPContext::EndText() {
  if (narrowed_) LabClassificator().SetInterest(savedInterest_);
  narrowed_ = false;
  inText_ = false;
}

TNLPContext::TWordMemo& TNLPContext::MemoFor(const TVarSet& interest) {
  for (TWordMemo& m : memos_)
    if (m.Interest == interest) return m;
  return memos_.emplace_back(TWordMemo{interest, {}});
}

TVarId TNLPContext::VarOfWord(std::string_view word) {
  TLabClassificator& lc = LabClassificator();
  // A mapping made since the last answer (a loader's, a mapping file's) may
  // change what a word names; every mapping counts a hit.
  if (memoClassifier_ != &lc || memoHits_ != lc.Hits()) {
    memos_.clear();
    memoClassifier_ = &lc;
    textMemo_ = -1;
  }
  // The text's interest holds while it is analysed: its memo is found once.
  if (inText_ && textMemo_ < 0) textMemo_ = static_cast<int>(&MemoFor(textInterest_) - memos_.data());
  TWordMemo& memo = inText_ ? memos_[static_cast<std::size_t>(textMemo_)] : MemoFor(Interest());
  const std::size_t n = word.size();
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(word[i])); };
  TRecentWord& recent =
      memo.Recent[n == 0 ? 0 : (n * 0x9E37 ^ byte(0) * 0x85EB ^ byte(n - 1) * 0xC2B3 ^ byte(n / 2) * 0x27D5) >> 4 & 0xFF];
  if (recent.Used && recent.Word == word) return recent.VarId;
  if (auto it = memo.Words.find(word); it != memo.Words.end()) {
    recent = {it->first, it->second, true};
    return it->second;
  }
  if (inText_ && !narrowed_ && !(lc.Interest() == textInterest_)) {
    lc.SetInterest(textInterest_);
    narrowed_ = true;
  }
  const TVarId varId = lc.VarOf(word);
  memoHits_ = lc.Hits();
  if (memo.Words.size() >= kMemoLimit) memo.Words.clear();
  memo.Words.emplace(std::string(word), varId);
  recent = {std::string(word), varId, true};
  return varId;
}

void TNLPContext::ClearMarkup() {
  Markup.Clear();
  spans_.clear();
}

void TNLPContext::Mark(std::size_t pos, std::size_t len, std::string_view className, int tagKind) {
  if (pos == 0) return;
  const char* element = kTagElements[std::clamp(tagKind, 0, 4)];
  ++TagCounter;
  const std::string cls = TNLPBase::MarkName(className);
  const std::string title = HtmlText(LookupText(className, true));
  TSpan span{std::min(pos - 1, sentence_.size()), std::min(pos - 1 + len, sentence_.size()),
             Format("<%s id=\"%d\" class=\"%s\" title=\"%s\">", {element, TagCounter, cls, title}),
             Format("</%s><!-- id=\"%d\" -->", {element, TagCounter})};
  Markup.Add(Format("%.5d=%s", {static_cast<int>(pos), span.Open}));
  Markup.Add(Format("%.5d=%s", {static_cast<int>(pos + len), span.Close}));
  spans_.push_back(std::move(span));
}

// Tags go in at their positions: at one position closing tags first (the
// inner span first), then opening tags (the outer span first).
std::string TNLPContext::MarkedSentence() const {
  struct TTag {
    std::size_t At;
    bool Opens;
    std::size_t Other;  // the span's other end
    std::size_t Order;
    const std::string* Text;
  };
  std::vector<TTag> tags;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    tags.push_back({spans_[i].Pos, true, spans_[i].End, i, &spans_[i].Open});
    tags.push_back({spans_[i].End, false, spans_[i].Pos, i, &spans_[i].Close});
  }
  std::stable_sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) {
    if (a.At != b.At) return a.At < b.At;
    if (a.Opens != b.Opens) return !a.Opens;
    if (a.Other != b.Other) return a.Other > b.Other;
    return a.Opens ? a.Order < b.Order : a.Order > b.Order;
  });
  std::string out;
  std::size_t last = 0;
  for (const TTag& t : tags) {
    if (t.At > last) {
      out += HtmlText(std::string_view(sentence_).substr(last, t.At - last));
      last = t.At;
    }
    out += *t.Text;
  }
  out += HtmlText(std::string_view(sentence_).substr(last));
  return out;
}

// ---------------------------------------------------------------------------
// TNLPBase

TNLPBase::TNLPBase() {
  Style =
      " code,samp { font-family: arial } \r\n"
      ".ConnectionDiscarded { border-bottom: 1px dotted lightsteelbue; }\r\n"
      ".ConnectionConfirmed { border-bottom: 1px solid steelblue; }\r\n";
}

TNLPBase::~TNLPBase() = default;

bool TNLPBase::Analyze(std::uint8_t, const std::optional<std::string_view>&) {
  throw std::logic_error(ClassName() + " needs to implement Analyze");
}

void TNLPBase::SetLanguage(std::uint8_t language) {
  if (language == nlEnglish) {
    OrPattern = R"(\bor\b)";
    ApproxPattern = R"(around|ca\b|approx)";
    NoPattern = R"([:=\s](n(o|ot|one)|-|0))";
    YesPattern = R"([:=]?\s*?(one|two|[1-9](\d*)?|y(es)?|\+))";
    NeverPattern = R"(\b(((n?ever|non).?smok\w*)\b|\bno\shx|ist(ory)?))";
    NegationPattern = R"(\b(not?|n?or|negative|neither|none|den(y|ie[sd]))\b)";
    OthersPattern = R"(\b(partner|wife|father|brother|sister|room.?mate|mother|husband|daughter|son)\b)";
    GoalPattern = R"((goal|target|aiming))";
    AbbreviationPattern = std::string(kAbbreviationsEn);
    AgoPattern = R"((\d{0,2}\s)?(months?|days?|weeks?)\sago)";
    AlternativesPattern = R"((\w|\s),(\w|\s)|\sor\s)";
  } else {
    OrPattern = R"(\b(eller\b|el\.)\s)";
    ApproxPattern = R"(omtrent|rundt|ca\b)";
    NoPattern = R"([:=]\s*?(n(ei)?|ej|ikkj?e|0|-|u\.?a))";
    YesPattern = R"([:=]\s*?(en|to|[1-9](\d*)?|ja?|\s?\+))";
    NeverPattern = R"(\baldrig?)";
    NegationPattern = R"(\b(nei|h?verken|ingen|n[ou]ll|nesten|nærmest|bortimot|korkje)\b|\bikkj?e)";
    OthersPattern = R"(\b(partner(en)?|samboer(en)?|far(en)?|mor(en|a)?|mann(en)?|kon(en?|a)?)\b)";
    GoalPattern = R"((\bmål(et)?\b|ønske|sikter\smo[dt]))";
    AbbreviationPattern = std::string(kAbbreviationsNo);
    AgoPattern = R"(\d{0,2}?\s?(months?|days?|weeks?)\sago)";
    AlternativesPattern = R"((\w|\s),(\w|\s)|\seller\s)";
  }
}

int TNLPBase::SelfTest() { return UnexpectedCount; }

bool TNLPBase::ScreenMayMatch(std::string_view) const { return true; }

bool TNLPBase::DetailAt(std::uint8_t level) const {
  const TLogObject& log = LogObject();
  return level >= log.MinLevel || log.DebugMode != 0;
}

bool TNLPBase::Detail() const { return DetailAt(LogLevel); }

bool TNLPBase::ScreenMatch() {
  TNLPContext& ctx = *Context;
  if (!ClassesMayMatch(ctx.ByteClasses()) || !ScreenMayMatch(ctx.Sentence())) return false;
  ctx.Widen();
  if (!ctx.MatchMark(Screen, ClassName(), tkCite)) return false;
  ScreenPos = ctx.SentencePos();
  ScreenLen = ctx.MatchedLen();
  ScreenText = ctx.MatchedText();
  screenedSentence_ = ctx.SentenceSerial();
  return true;
}

void TNLPBase::ScreenFound(std::size_t at, std::size_t length) {
  const TNLPContext& ctx = *Context;
  ScreenPos = at + 1;
  ScreenLen = length;
  ScreenText.assign(ctx.Sentence(), at, length);
  screenedSentence_ = ctx.SentenceSerial();
}

void TNLPBase::WhenVariableFound(TVarId varId, std::string_view labName, std::string_view rawData, double value) {
  TNLPContext& ctx = *Context;
  if (ctx.Record) {
    TLabEntry* entry = ctx.Record->AddLab(varId, labName, -1, esAnalysis, rawData, value, ctx.NoteDate);
    if (entry && Detail())
      LogObject().Add("TNLPBase.WhenVariableFound: " + StringReplace(entry->AsText(), "\t", " - "), LogLevel);
  }
  ctx.FoundVars.Include(varId);
  ctx.LastVarId = varId;
  ctx.LastValue = value;
  ctx.LastWasIntention = false;
}

void TNLPBase::WhenIntentionFound(TVarId varId, std::string_view rawData, double value) {
  TNLPContext& ctx = *Context;
  ctx.LastVarId = varId;
  ctx.LastValue = value;
  ctx.LastWasIntention = true;
  if (!ctx.Record) return;
  try {
    ctx.Record->AddGoal(varId, "", -1, esAnalysis, rawData, value, ctx.NoteDate);
  } catch (const std::exception& e) {
    LogObject().AddFmt("TNLPBase.WhenIntentionFound:%s %d ^r", {e.what(), ++intentionErrors_});
  }
}

bool TNLPBase::LongIntron() {
  TNLPContext& ctx = *Context;
  const std::string& sentence = ctx.Sentence();
  // Both matches in sentence positions, whatever window the rule matched in.
  const long rulePos = static_cast<long>(ctx.SentencePos());
  const long ruleLen = static_cast<long>(ctx.MatchedLen());
  long from = static_cast<long>(ScreenPos);
  long len = static_cast<long>(ScreenLen);
  const bool screenFirst = static_cast<long>(ScreenPos) < rulePos;
  if (screenFirst) {
    len = ruleLen + (rulePos - static_cast<long>(ScreenPos));
  } else {
    len = static_cast<long>(ScreenLen) + (static_cast<long>(ScreenPos) - rulePos);
    from = rulePos;
  }
  if (len < 0) {
    from += len;
    len = -len;
  }
  from = std::max(from, 1L);
  const std::size_t start = std::min(static_cast<std::size_t>(from - 1), sentence.size());
  std::string intron = Trim(std::string_view(sentence).substr(start, static_cast<std::size_t>(len)));
  intron = StringReplace(intron, " ,", ",");
  intron = StringReplace(intron, ", ", ",");
  while (intron.find("  ") != std::string::npos) intron = StringReplace(intron, "  ", " ");
  if (!intron.empty() && intron.back() == ',') intron.pop_back();

  int blanks = 0, commas = 0, semicolons = 0;
  for (char c : intron) {
    if (c == ' ') ++blanks;
    else if (c == ',') ++commas;
    else if (c == ';') ++semicolons;
  }
  const bool isLong = screenFirst ? (commas + semicolons >= 1 || blanks > 6)
                                  : (semicolons > 0 || (commas > 0 && blanks > 4) || (commas == 0 && blanks > 6));
  if (ctx.MarkupEnabled)
    ctx.Mark(static_cast<std::size_t>(from), static_cast<std::size_t>(len),
             isLong ? "ConnectionDiscarded" : "ConnectionConfirmed", isLong ? tkCode : tkSamp);
  Intron = std::move(intron);
  IntronInfo = Format("%d spaces, %d commas, %d semicolons, ScreenFirst: %s",
                      {blanks, commas, semicolons, BoolText(screenFirst)});
  LogObject().AddFmt("TNLPBase.LongIntron: %s", {BoolText(isLong)}, LogLevel);
  return isLong;
}

bool TNLPBase::CheckAnalysis(std::string_view text, TVarId varId, bool isIntention, double value) {
  TNLPContext& ctx = *Context;
  TVMR* record = ctx.Record;
  IPatient* patient = ctx.Patient;
  ctx.Record = nullptr;
  ctx.Patient = nullptr;
  ctx.Reset();
  ctx.SetSentence(text);
  try {
    Prepare();
    Analyze(esLabdata);
  } catch (const std::exception& e) {
    LogException(e);
  }
  ctx.Record = record;
  ctx.Patient = patient;

  const TLabClassificator& lc = LabClassificator();
  const bool same = ctx.LastVarId == varId && ctx.LastValue == value && ctx.LastWasIntention == isIntention;
  if (same) {
    LogObject().AddFmt("TNLPBase.CheckAnalysis: As expected in Context \"%s\", %s=%g (%s) ^g",
                       {text, lc.NiceName(varId), value, BoolText(isIntention)});
  } else {
    ++UnexpectedCount;
    LogObject().AddFmt("TNLPBase.CheckAnalysis: Unexpected result. Context: \"%s\"\\nResult: %s=%g, (%s)\\nExpected: %s=%g, (%s)",
                       {text, lc.NiceName(ctx.LastVarId), ctx.LastValue, BoolText(ctx.LastWasIntention),
                        lc.NiceName(varId), value, BoolText(isIntention)});
  }
  return same;
}

void TNLPBase::Prepare() { abbreviationChecked_ = false; }

void TNLPBase::PrepareAbbreviations() {
  abbreviationChecked_ = true;
  if (abbreviationSource_ == AbbreviationPattern) return;
  abbreviationAnswers_ = {};
  abbreviationSource_ = AbbreviationPattern;
  abbreviationAtEnd_ = "(?:" + StringReplace(AbbreviationPattern, ",", "|") + ")$";
  abbreviationKind_ = AbbreviationPattern == kAbbreviationsEn   ? nlEnglish
                      : AbbreviationPattern == kAbbreviationsNo ? nlNorwegian
                                                                : 0;
}

// Anchored at the end, the pattern matches the last run of word characters
// when it is one of the words, or a text ending in "rinpr", "symp" or
// "sympt". Runs of ASCII and Latin-1 letters are decided by the lists (no
// Latin-1 letter matches an ASCII one in any case), from the last eight
// bytes at most; beyond Latin-1 the matcher decides (false is returned).
// Any other ASCII character than the last letters of the words rules every
// match out.
bool TNLPBase::RuledOutByLast(unsigned char last) const {
  return last < 0x80 && !(abbreviationKind_ == nlEnglish ? kLastLettersEn : kLastLettersNo)[last];
}

bool TNLPBase::ListsDecide(std::string_view text, bool& ends) const {
  const std::size_t n = text.size();
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  ends = false;
  if (n > 0 && RuledOutByLast(at(n - 1))) return true;
  // The ASCII word characters at the end; six are more than any listed word.
  std::size_t k = n;
  while (k > 0 && n - k < 6 && IsAsciiWordChar(at(k - 1))) --k;
  const std::string_view tail = text.substr(k);
  bool listed = tail.size() < 6;  // the run may still be a listed word
  if (listed && k > 0 && at(k - 1) >= 0x80) {
    const auto c = at(k - 1);
    const auto lead = k >= 2 ? at(k - 2) : 0;
    if (c <= 0xBF && lead == 0xC3) {  // Latin-1 letters but × and ÷
      listed = c == 0x97 || c == 0xB7;
    } else if (c <= 0xBF && lead == 0xC2) {  // ª µ º are letters
      listed = c != 0xAA && c != 0xB5 && c != 0xBA;
    } else {
      return false;
    }
  }
  if (abbreviationKind_ == nlEnglish) {
    ends = listed && InWordList(tail, kKeysEn);
    return true;
  }
  if (tail.size() >= 4) {
    const std::uint64_t key = PackLower(tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 5)));
    ends = (key & 0xFFFFFFFFu) == PackLower("symp") || (tail.size() >= 5 && (key == PackLower("sympt") || key == PackLower("rinpr")));
  }
  ends = ends || (listed && InWordList(tail, kKeysNo));
  return true;
}

bool TNLPBase::EndsInAbbreviation(std::string_view text) {
  if (!abbreviationChecked_ || abbreviationAtEnd_.empty()) PrepareAbbreviations();
  if (abbreviationKind_ != 0) {
    if (!text.empty() && RuledOutByLast(static_cast<unsigned char>(text.back()))) return false;
    // The answers the lists gave, by the last eight bytes: the words before
    // full stops repeat, and deciding anew is mostly mispredicted branches.
    const std::size_t length = std::min<std::size_t>(text.size(), 8);
    std::uint64_t last = 0;
    if (length == 8) {
      std::memcpy(&last, text.data() + text.size() - 8, 8);
    } else {
      for (char c : text) last = last << 8 | static_cast<unsigned char>(c);
    }
    TAbbreviationAnswer& answer = abbreviationAnswers_[(last * 0x9E3779B97F4A7C15ull + length) >> 56];
    if (answer.Length == length + 1 && answer.Last == last) return answer.Ends;
    bool ends = false;
    if (ListsDecide(text, ends)) {
      answer = {last, static_cast<std::uint8_t>(length + 1), ends};
      return ends;
    }
  }
  const std::size_t blank = text.find_last_of(' ');
  abbreviationMatcher_.SetPattern(abbreviationAtEnd_);
  abbreviationMatcher_.SetSubject(blank == std::string_view::npos ? text : text.substr(blank + 1));
  return abbreviationMatcher_.Match();
}

std::string TNLPBase::MarkName(std::string_view prefix) {
  std::string name = StringReplace(prefix, ": ", "");
  // "TNLPSmoking.IsExSmoker" is marked with the class "IsExSmoker" of the style sheet.
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot + 1 < name.size()) name.erase(0, dot + 1);
  return name;
}

void TNLPBase::LogException(const std::exception& e) {
  ++ExceptionCount;
  if (ExceptionCount > 6) return;
  LogObject().Add(ClassName() + Format(": Line %d: %s", {Line, e.what()}) + " ^r");
}

}  // namespace orvex
