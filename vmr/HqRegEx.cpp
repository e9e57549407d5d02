#include "vmr/HqRegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();

// Caseless always; UCP so that \w, \b and \d treat Norwegian letters as
// letters; invalid UTF-8 in a subject is a barrier to matching, not an error.
// A leading ".*" must not make the pattern anchored: past such a barrier the
// search has to start afresh.
constexpr uint32_t kCompileOptions =
    PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NO_DOTSTAR_ANCHOR;

// Compiled patterns are shared between matchers; the cache is bounded and
// simply emptied when full (matchers keep their own code alive).
constexpr std::size_t kCacheLimit = 1024;
constexpr std::size_t kRecentLimit = 48;

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// One match context per thread, with a JIT stack big enough for the long
// alternations of the lab and diagnosis lists.
struct TThreadMatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  TThreadMatchContext() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~TThreadMatchContext() {
    if (stack) pcre2_jit_stack_free(stack);
    if (context) pcre2_match_context_free(context);
  }
};

pcre2_match_context* MatchContext() {
  thread_local TThreadMatchContext ctx;
  return ctx.context;
}

std::atomic<std::uint64_t> compileCount{0};

}  // namespace

namespace detail {

// Literal texts of which every match must contain one, found when the pattern
// is a plain alternation whose branches each begin with literal text, as the
// note searches are ("fot(us|puls)|retin..."). Subjects without any of them
// are refused without running PCRE2. Only characters whose caseless forms are
// exactly their ASCII or Latin-1 upper and lower case are taken, so a hit on
// "K" (Kelvin sign) or "ſ" is never refused.
struct TLiteralFilter {
  std::vector<std::string> literals;  // lower case, sorted
  // For each subject byte, the literals [from, to) that can begin with it.
  std::uint8_t from[256] = {};
  std::uint8_t to[256] = {};
  // Byte pairs (first << 8 | second, either case) some literal begins with:
  // most positions are passed over with one bit test.
  std::uint64_t pairs[1024] = {};

  // True when some literal occurs in subject at or after offset.
  bool MayMatch(std::string_view subject, std::size_t offset) const;
};

struct TCompiledRegEx {
  std::string pattern;
  pcre2_code* code = nullptr;
  std::uint32_t captureCount = 0;
  bool jit = false;
  std::unique_ptr<TLiteralFilter> filter;  // null when the pattern has no usable literals
  ~TCompiledRegEx() {
    if (code) pcre2_code_free(code);
  }
};

namespace {

// Bytes compared caselessly by setting bit 0x20: ASCII letters and the second
// byte of æ/Æ and ø/Ø (after 0xC3).
bool Folds(unsigned char c) { return (c >= 'a' && c <= 'z') || c == 0xA6 || c == 0xB8; }

}  // namespace

bool TLiteralFilter::MayMatch(std::string_view subject, std::size_t offset) const {
  const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
  const std::size_t n = subject.size();
  for (std::size_t i = offset; i + 1 < n; ++i) {
    const unsigned char c = s[i];
    const unsigned pair = static_cast<unsigned>(c) << 8 | s[i + 1];
    if (((pairs[pair >> 6] >> (pair & 63)) & 1) == 0) continue;
    for (std::size_t j = from[c]; j < to[c]; ++j) {
      const std::string& lit = literals[j];
      if (lit.size() > n - i) continue;
      std::size_t k = 0;
      for (; k < lit.size(); ++k) {
        const auto l = static_cast<unsigned char>(lit[k]);
        const unsigned char b = s[i + k];
        if (Folds(l) ? (b | 0x20) != l : b != l) break;
      }
      if (k == lit.size()) return true;
    }
  }
  return false;
}

}  // namespace detail

namespace {

constexpr std::size_t kMaxLiterals = 64;

// Length in bytes of the literal character at p[i] the filter may use (its
// lower case form appended to lower), or 0 when it is anything else.
std::size_t LiteralChar(std::string_view p, std::size_t i, std::string* lower) {
  const auto c = static_cast<unsigned char>(p[i]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    const char l = static_cast<char>(c | 0x20);
    if (l == 'k' || l == 's') return 0;  // caseless with U+212A and U+017F too
    if (lower) *lower += l;
    return 1;
  }
  if ((c >= '0' && c <= '9') || std::string_view(" -,:;=/%_'\"<>&!@").find(static_cast<char>(c)) !=
                                    std::string_view::npos) {
    if (lower) *lower += static_cast<char>(c);
    return 1;
  }
  // æ Æ ø Ø: no caseless forms beyond each other (unlike å, with U+212B).
  if (c == 0xC3 && i + 1 < p.size()) {
    const auto d = static_cast<unsigned char>(p[i + 1]);
    if (d == 0x86 || d == 0xA6 || d == 0x98 || d == 0xB8) {
      if (lower) {
        *lower += static_cast<char>(c);
        *lower += static_cast<char>(d | 0x20);
      }
      return 2;
    }
  }
  return 0;
}

bool IsQuantifier(std::string_view p, std::size_t i) {
  return i < p.size() && (p[i] == '?' || p[i] == '*' || p[i] == '+' || p[i] == '{');
}

// Splits at the '|' of this level (from..to exclusive). False when the
// parentheses do not pair up.
bool SplitAlternatives(std::string_view p, std::size_t from, std::size_t to, std::vector<std::string_view>& out) {
  int depth = 0;
  std::size_t start = from;
  for (std::size_t i = from; i < to; ++i) {
    const char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // A class: a leading ']' (after an optional '^') is literal.
      ++i;
      if (i < to && p[i] == '^') ++i;
      if (i < to && p[i] == ']') ++i;
      while (i < to && p[i] != ']') i += p[i] == '\\' ? 2 : 1;
      if (i >= to) return false;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '|' && depth == 0) {
      out.push_back(p.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return false;
  out.push_back(p.substr(start, to - start));
  return true;
}

// The literal texts one branch must begin with: its leading literal
// characters, with groups of plain literal alternatives multiplied out
// ("o(f|ph)t" gives "oft" and "opht"). Empty when it begins otherwise.
std::vector<std::string> LeadingLiterals(std::string_view alt) {
  std::vector<std::string> set{std::string()};
  std::size_t i = 0;
  while (i < alt.size()) {
    std::string ch;
    if (const std::size_t n = LiteralChar(alt, i, &ch)) {
      if (IsQuantifier(alt, i + n)) break;
      for (std::string& s : set) s += ch;
      i += n;
      continue;
    }
    if (alt[i] != '(') break;
    std::size_t bodyStart = i + 1;
    if (alt.substr(bodyStart, 2) == "?:") bodyStart += 2;
    std::size_t close = bodyStart;
    while (close < alt.size() && alt[close] != ')' && alt[close] != '(') ++close;
    if (close >= alt.size() || alt[close] != ')' || IsQuantifier(alt, close + 1)) break;
    std::vector<std::string_view> branches;
    if (!SplitAlternatives(alt, bodyStart, close, branches)) break;
    std::vector<std::string> texts;
    bool plain = true;
    for (std::string_view b : branches) {
      std::string text;
      for (std::size_t k = 0; plain && k < b.size();) {
        const std::size_t n = LiteralChar(b, k, &text);
        if (n == 0) plain = false;
        k += n;
      }
      texts.push_back(std::move(text));
    }
    if (!plain || set.size() * texts.size() > kMaxLiterals) break;
    std::vector<std::string> product;
    for (const std::string& s : set)
      for (const std::string& t : texts) product.push_back(s + t);
    set = std::move(product);
    i = close + 1;
  }
  for (const std::string& s : set)
    if (s.empty()) return {};
  return set;
}

// Null unless every branch of the pattern begins with literal text. Option
// settings, verbs, quoting and POSIX classes change what text means: such
// patterns get no filter.
std::unique_ptr<detail::TLiteralFilter> MakeLiteralFilter(std::string_view pattern) {
  for (std::string_view risky : {"(?", "(*", "\\Q", "[:", "[.", "[="}) {
    std::size_t at = pattern.find(risky);
    while (risky == "(?" && at != std::string_view::npos && pattern.substr(at, 3) == "(?:")
      at = pattern.find(risky, at + 1);
    if (at != std::string_view::npos) return nullptr;
  }
  std::vector<std::string_view> branches;
  if (!SplitAlternatives(pattern, 0, pattern.size(), branches)) return nullptr;
  auto filter = std::make_unique<detail::TLiteralFilter>();
  for (std::string_view b : branches) {
    std::vector<std::string> lits = LeadingLiterals(b);
    if (lits.empty()) return nullptr;
    for (const std::string& l : lits)
      if (l.size() < 2) return nullptr;  // too common to be worth a scan
    for (std::string& l : lits)
      if (std::find(filter->literals.begin(), filter->literals.end(), l) == filter->literals.end())
        filter->literals.push_back(std::move(l));
    if (filter->literals.size() > kMaxLiterals) return nullptr;
  }
  std::sort(filter->literals.begin(), filter->literals.end());
  for (std::size_t j = 0; j < filter->literals.size(); ++j) {
    const auto c = static_cast<unsigned char>(filter->literals[j][0]);
    if (filter->to[c] == 0) filter->from[c] = static_cast<std::uint8_t>(j);
    filter->to[c] = static_cast<std::uint8_t>(j + 1);
  }
  for (const std::string& l : filter->literals) {
    const unsigned a = static_cast<unsigned char>(l[0]);
    const unsigned b = static_cast<unsigned char>(l[1]);
    for (const unsigned x : {a, detail::Folds(a) ? a & ~0x20u : a})
      for (const unsigned y : {b, detail::Folds(b) ? b & ~0x20u : b}) {
        const unsigned pair = x << 8 | y;
        filter->pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
      }
  }
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    filter->from[c & ~0x20u] = filter->from[c];
    filter->to[c & ~0x20u] = filter->to[c];
  }
  return filter;
}

using TCodePtr = std::shared_ptr<const detail::TCompiledRegEx>;

struct TTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct TCodeCache {
  std::mutex lock;
  std::unordered_map<std::string, TCodePtr, TTextHash, std::equal_to<>> codes;
};

TCodeCache& Cache() {
  static TCodeCache cache;
  return cache;
}

TCodePtr CompileUncached(std::string_view pattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                   &errorCode, &errorOffset, nullptr);
  compileCount.fetch_add(1, std::memory_order_relaxed);
  if (!code) {
    const std::string message = PcreMessage(errorCode);
    throw ERegExError(Format("Error in regular expression at offset %d: %s",
                             {static_cast<long long>(errorOffset), message}),
                      std::string(pattern), message, static_cast<int>(errorOffset), errorCode);
  }
  // Without JIT (not built in, or out of executable memory) the interpreter
  // gives the same results, only slower.
  auto compiled = std::make_shared<detail::TCompiledRegEx>();
  compiled->pattern.assign(pattern);
  compiled->code = code;
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  compiled->filter = MakeLiteralFilter(pattern);
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->captureCount);
  return compiled;
}

TCodePtr Compile(std::string_view pattern) {
  TCodeCache& cache = Cache();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.codes.find(pattern);
    if (it != cache.codes.end()) return it->second;
  }
  TCodePtr compiled = CompileUncached(pattern);
  std::lock_guard<std::mutex> guard(cache.lock);
  if (cache.codes.size() >= kCacheLimit) cache.codes.clear();
  cache.codes.emplace(std::string(pattern), compiled);
  return compiled;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// ---------------------------------------------------------------------------

ERegExError::ERegExError(const std::string& message, std::string pattern, std::string errorMessage, int errorOffset,
                         int errorCode)
    : std::runtime_error(message),
      pattern_(std::move(pattern)),
      errorMessage_(std::move(errorMessage)),
      errorOffset_(errorOffset),
      errorCode_(errorCode) {}

THqRegEx::THqRegEx() = default;

THqRegEx::THqRegEx(std::string_view pattern) { SetPattern(pattern); }

THqRegEx::~THqRegEx() {
  if (matchData_) pcre2_match_data_free(static_cast<pcre2_match_data*>(matchData_));
}

void THqRegEx::Forget() {
  found_ = false;
  ovector_.clear();
}

const std::string& THqRegEx::Pattern() const {
  static const std::string none;
  return code_ ? code_->pattern : none;
}

void THqRegEx::SetPattern(std::string_view pattern) {
  Forget();
  if (code_ && pattern == code_->pattern) return;
  code_.reset();
  if (pattern.empty()) return;

  TCodePtr compiled;
  const std::size_t n = recent_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (recentNext_ + k) % n;
    if (recent_[i]->pattern == pattern) {
      compiled = recent_[i];
      recentNext_ = i + 1;
      break;
    }
  }
  if (!compiled) {
    compiled = Compile(pattern);
    if (recent_.size() >= kRecentLimit) recent_.clear();
    recent_.push_back(compiled);
    recentNext_ = 0;
  }

  const std::size_t pairs = compiled->captureCount + 1;
  if (!matchData_ || matchDataPairs_ < pairs) {
    if (matchData_) pcre2_match_data_free(static_cast<pcre2_match_data*>(matchData_));
    matchData_ = pcre2_match_data_create(static_cast<uint32_t>(pairs), nullptr);
    if (!matchData_) throw std::bad_alloc();
    matchDataPairs_ = pairs;
  }
  code_ = std::move(compiled);
}

void THqRegEx::SetSubject(std::string_view subject) {
  Forget();
  subject_.assign(subject);
}

bool THqRegEx::Search(std::size_t offset, bool notEmptyAtStart) {
  Forget();
  if (!code_ || offset > subject_.size()) return false;
  // A start inside a character moves on to the next character.
  while (offset < subject_.size() && IsContinuationByte(subject_[offset])) ++offset;

  if (code_->filter && !code_->filter->MayMatch(subject_, offset)) return false;
  auto* md = static_cast<pcre2_match_data*>(matchData_);
  uint32_t options = notEmptyAtStart ? PCRE2_NOTEMPTY_ATSTART : 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(subject_.data());
  // The JIT entry skips the interpreter's option checks; ours are always valid.
  int rc = code_->jit ? pcre2_jit_match(code_->code, subject, subject_.size(), offset, options, md, MatchContext())
                      : pcre2_match(code_->code, subject, subject_.size(), offset, options, md, MatchContext());
  // A pattern too deep for the JIT stack still has the interpreter, whose
  // frames live on the heap.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code_->code, subject, subject_.size(), offset, options | PCRE2_NO_JIT, md, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    const std::string message = PcreMessage(rc);
    throw ERegExError(Format("Matching \"%s\" failed: %s", {code_->pattern, message}), code_->pattern, message, -1, rc);
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  const std::size_t pairs = code_->captureCount + 1;
  ovector_.assign(pairs * 2, kUnset);
  const std::size_t got = rc == 0 ? pairs : std::min<std::size_t>(pairs, static_cast<std::size_t>(rc));
  for (std::size_t i = 0; i < got; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    ovector_[2 * i] = ov[2 * i];
    ovector_[2 * i + 1] = std::max(ov[2 * i], ov[2 * i + 1]);
  }
  found_ = true;
  return true;
}

bool THqRegEx::Match() { return Search(0, false); }

bool THqRegEx::MatchAgain() {
  if (!found_) return false;
  const std::size_t start = ovector_[0];
  const std::size_t end = ovector_[1];
  return Search(end, start == end);
}

bool THqRegEx::MatchFrom(std::size_t pos) { return Search(pos == 0 ? 0 : pos - 1, false); }

int THqRegEx::GroupCount() const { return code_ ? static_cast<int>(code_->captureCount) : 0; }

std::size_t THqRegEx::GroupPos(int index) const {
  if (!found_ || index < 0 || static_cast<std::size_t>(index) * 2 >= ovector_.size()) return 0;
  const std::size_t start = ovector_[2 * static_cast<std::size_t>(index)];
  return start == kUnset ? 0 : start + 1;
}

std::size_t THqRegEx::GroupLength(int index) const {
  if (GroupPos(index) == 0) return 0;
  const auto i = static_cast<std::size_t>(index);
  return ovector_[2 * i + 1] - ovector_[2 * i];
}

std::string THqRegEx::Group(int index) const {
  const std::size_t pos = GroupPos(index);
  if (pos == 0) return {};
  return subject_.substr(pos - 1, GroupLength(index));
}

std::string THqRegEx::ComputeReplacement() const {
  std::string out;
  const std::string& r = Replacement;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '$' || i + 1 >= r.size()) {
      out.push_back(r[i]);
      continue;
    }
    const char next = r[i + 1];
    if (next == '$') {
      out.push_back('$');
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      int group = next - '0';
      std::size_t used = 1;
      if (i + 2 < r.size() && std::isdigit(static_cast<unsigned char>(r[i + 2]))) {
        group = group * 10 + (r[i + 2] - '0');
        used = 2;
      }
      out += Group(group);
      i += used;
    } else if (next == '{') {
      const std::size_t close = r.find('}', i + 2);
      int group = 0;
      if (close != std::string::npos && close > i + 2 && close - i - 2 <= 3 &&
          TryStrToInt(std::string_view(r).substr(i + 2, close - i - 2), group) && group >= 0) {
        out += Group(group);
        i = close;
      } else {
        out.push_back('$');
      }
    } else {
      out.push_back('$');
    }
  }
  return out;
}

std::string THqRegEx::Replace() {
  if (!found_) return {};
  std::string inserted = ComputeReplacement();
  const std::size_t start = ovector_[0];
  subject_.replace(start, ovector_[1] - start, inserted);
  // Only the whole match stays meaningful: it now covers the inserted text.
  std::fill(ovector_.begin() + 2, ovector_.end(), kUnset);
  ovector_[1] = start + inserted.size();
  return inserted;
}

bool THqRegEx::ReplaceAll() {
  if (!Match()) return false;
  std::string out;
  std::size_t last = 0;
  do {
    out.append(subject_, last, ovector_[0] - last);
    out += ComputeReplacement();
    last = ovector_[1];
  } while (MatchAgain());
  out.append(subject_, last, std::string::npos);
  subject_ = std::move(out);
  Forget();
  return true;
}

std::uint64_t THqRegEx::CompileCount() { return compileCount.load(std::memory_order_relaxed); }

void THqRegEx::CheckPattern(std::string_view pattern) {
  if (pattern.empty()) return;
  Compile(pattern);
}

// ---------------------------------------------------------------------------

std::string THtmlTagger::Highlight(std::string_view html) {
  if (!Enabled || Pattern().empty()) return std::string(html);
  static constexpr std::string_view kOpen = "<span style=\"border-bottom: 2px solid red; background-color: pink;\">";
  static constexpr std::string_view kClose = "</span>";

  std::string out;
  out.reserve(html.size() + html.size() / 4);
  auto flush = [&](std::string_view text) {
    if (text.empty()) return;
    SetSubject(text);
    std::size_t last = 0;
    for (bool ok = Match(); ok; ok = MatchAgain()) {
      if (MatchedLength() == 0) continue;  // an empty match has nothing to mark
      const std::size_t start = MatchedPos() - 1;
      out.append(text.substr(last, start - last));
      out += kOpen;
      out.append(text.substr(start, MatchedLength()));
      out += kClose;
      last = start + MatchedLength();
    }
    out.append(text.substr(last));
  };

  std::size_t textStart = 0;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c != '<' && c != '&') {
      ++i;
      continue;
    }
    flush(html.substr(textStart, i - textStart));
    const std::size_t close = html.find(c == '<' ? '>' : ';', i + 1);
    const std::size_t end = close == std::string_view::npos ? html.size() : close + 1;
    out.append(html.substr(i, end - i));
    i = textStart = end;
  }
  flush(html.substr(textStart));
  return out;
}

// ---------------------------------------------------------------------------

namespace {

struct TRegExUnit {
  THqRegEx entry;
  THqRegEx find;
  TMatchCompat wildcard;
  THtmlTagger tagger;
  TRegExUnit() {
    // The log (and what it formats with) must outlive us: it writes our
    // last line. Function statics die in reverse order of construction.
    FormatSettings();
    TimeOfDayMilliseconds();
    LogObject();
  }
  ~TRegExUnit() { LogObject().Add("Finalizing HqRegEx"); }
};

TRegExUnit& Unit() {
  static TRegExUnit unit;
  return unit;
}

// Created at start-up like the other process-wide objects.
[[maybe_unused]] TRegExUnit& unitAtStartup = Unit();

}  // namespace

THqRegEx& EntryMatcher() { return Unit().entry; }
THqRegEx& FindMatcher() { return Unit().find; }
TMatchCompat& WildcardMatcher() { return Unit().wildcard; }
THtmlTagger& HtmlTagger() { return Unit().tagger; }

bool RegExFind(std::string_view pattern, std::string_view subject, std::string& matched, bool commasAreAlternatives) {
  if (pattern.empty()) throw ERegExError("PrepareRegEx failed (no expression)", std::string(), "no expression", 0, 0);
  THqRegEx& m = FindMatcher();
  if (commasAreAlternatives && pattern.find(',') != std::string_view::npos) {
    std::string alternatives(pattern);
    for (char& c : alternatives)
      if (c == ',') c = '|';
    m.SetPattern(alternatives);
  } else {
    m.SetPattern(pattern);
  }
  m.SetSubject(subject);
  if (!m.Match()) return false;
  matched = m.MatchedText();
  return true;
}

bool RegExMatches(std::string_view pattern, std::string_view subject, bool commasAreAlternatives) {
  std::string matched;
  return RegExFind(pattern, subject, matched, commasAreAlternatives);
}

bool RegExValid(std::string_view pattern) {
  try {
    THqRegEx::CheckPattern(pattern);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsValidRegEx(std::string_view pattern) { return RegExValid(pattern); }

std::string WildcardToRegex(std::string_view wildcard) {
  if (wildcard.empty()) return {};
  std::string w;
  if (wildcard.front() == '*') {
    w.assign(wildcard.substr(1));
  } else {
    w = "^";
    w += wildcard;
  }
  if (!w.empty() && w.back() == '*') {
    w.pop_back();
    // "**" would leave nothing, a pattern that matches nothing; it means any text.
    if (w.empty()) w = "$";
  } else {
    w += '$';
  }

  std::string out;
  out.reserve(w.size() * 2);
  for (char c : w) {
    switch (c) {
      case ' ': out += "\\s"; break;
      case '(': case ')': case '-': case '.': case '/': case '\\':
        out += '\\';
        out += c;
        break;
      case '*': out += ".*"; break;
      case '?': out += '.'; break;
      default: out += c;
    }
  }
  return out;
}

namespace {
template <class List>
std::string JoinWildcards(const List& list) {
  std::string out;
  for (const std::string& item : list) {
    const std::string wildcard = Trim(item);
    if (wildcard.empty()) continue;
    if (!out.empty()) out += '|';
    out += WildcardToRegex(wildcard);
  }
  return out;
}
}  // namespace

std::string WildcardListToRegex(const TStringList& list) { return JoinWildcards(list); }
std::string WildcardListToRegex(const std::vector<std::string>& list) { return JoinWildcards(list); }

TStringList SplitCommaList(std::string_view text) {
  TStringList list;
  list.SetSorted(true);
  if (text.empty()) return list;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    list.Add(Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return list;
}

bool WildcardMatch(std::string_view subject, std::string_view wildcard) {
  if (wildcard.empty()) return false;
  try {
    TMatchCompat& m = WildcardMatcher();
    m.SetPattern(WildcardToRegex(wildcard));
    m.SetSubject(subject);
    return m.Match();
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------------------

std::string StripRtf(std::string_view text) {
  if (text.empty()) return {};

  std::string s = StringReplace(text, "\\par ", "\r\n");

  // \'xx escapes: Windows-1252 characters; a malformed or cut-off escape is a blank.
  std::string decoded;
  decoded.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\'') {
      const int hi = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
      const int lo = i + 3 < s.size() ? HexValue(s[i + 3]) : -1;
      if (hi >= 0 && lo >= 0) {
        const char byte = static_cast<char>(hi * 16 + lo);
        decoded += ToUtf8(std::string_view(&byte, 1), TCodePage::Windows1252);
      } else {
        decoded += ' ';
      }
      i = std::min(i + 4, s.size());
    } else {
      decoded += s[i++];
    }
  }

  // Groups of control words, font-table style entries and lone control words.
  // RTF control words are ASCII, so the classes are too: a group holding
  // Norwegian letters is text and must stay.
  thread_local THqRegEx controls(
      "(?-i){\\\\[A-Za-z0-9_ \\t\\n\\x0B\\f\\r]*}"
      "|{(\\\\[A-Za-z0-9_]+)+([ \\t\\n\\x0B\\f\\r][A-Za-z0-9_]+)*;}"
      "|\\\\[A-Za-z0-9_]+");
  controls.Replacement.clear();
  controls.SetSubject(decoded);
  controls.ReplaceAll();
  s = StringReplace(controls.Subject(), "{}", "");

  if (s.size() > 1) {
    if (s.back() == '}') s.pop_back();
    if (!s.empty() && s.front() == '{') s.erase(0, 1);
    s = Trim(s);
  }
  return s;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string IsoDate(TDateTime date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return Format("%.4d-%.2d-%.2d", {year, month, day});
}

}  // namespace orvex
