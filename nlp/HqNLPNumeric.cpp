#include "nlp/HqNLPNumeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

constexpr double kNoNumber = -999;
constexpr std::string_view kDigitScreen = R"(\d+)";
constexpr std::string_view kNumberPattern = R"(\d+[,\.]\d+|\d+)";

// 0-9, and the first bytes of characters from U+0660 on, where PCRE finds
// the digits of other scripts.
constexpr std::array<bool, 256> kDigitOrHigh = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 0xD9; c <= 0xFF; ++c) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

// Weight, pressures and pulse, lipids and HbA1c: the values doctors set goals for.
constexpr TVarSet kGoalVars{kVarWeight,      kVarBp,   kVarSystolic,      kVarDiastolic,
                            kVarCholesterol, kVarLdl,  kVarTriglycerides, kVarHbA1c};

// The position of the first 0-9 (the text's size when there is none),
// sixteen bytes at a time.
std::size_t FirstDigit(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i fromZero =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)), _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
    if (const int bits = _mm_movemask_epi8(digit)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
#endif
  while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
  return i;
}

bool HasByte(std::string_view s, char c) {
  for (char x : s)
    if (x == c) return true;
  return false;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A text of at most fifteen digits, with at most one "." between digits, as
// a number: both the digits and the power of ten are exact doubles, so their
// quotient rounds as from_chars rounds the decimal. False for any other text.
bool ReadShortDecimal(std::string_view text, double& value) {
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point; -1 without one
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++count;
      fraction += fraction >= 0;
    } else if (c == '.' && fraction < 0 && count > 0) {
      fraction = 0;
    } else {
      return false;
    }
    if (count > 15) return false;
  }
  if (count == 0 || fraction == 0) return false;
  value = static_cast<double>(digits) / kPowersOfTen[fraction < 0 ? 0 : fraction];
  return true;
}

// A word as a literal part of a pattern.
std::string RegexLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A word of the tokenizer as SetItemIndex would make it current, read where
// it stands without moving the tokenizer.
struct TWord {
  std::uint8_t State = 0;  // as the tokenizer's State
  std::string_view Text;
  bool CouldBeNumeric = false;
};

TWord WordAt(THqTokenizer& tok, int index) {
  // What only the tokenizer itself reports (a bad index, a lost input) it does.
  if (index <= 0 || index > THqTokenizer::kMaxTokens || tok.FInput.empty()) {
    tok.SetItemIndex(index);
    return {tok.State, tok.Current(), tok.FCouldBeNumeric};
  }
  TWord w;
  if (index > tok.TokenCount + 1) {
    w.State = 3;
    return w;
  }
  const std::int32_t start = tok.Positions[static_cast<std::size_t>(index) - 1];
  const std::int32_t length = tok.Positions[static_cast<std::size_t>(index)] - start - 1;
  if (length <= 0) {
    w.State = length < 0 ? 3 : 2;
    return w;
  }
  const std::int32_t n = std::min({length, tok.FMaxTokenSize - 1, tok.InputLength - start});
  w.State = 1;
  w.Text = std::string_view(tok.FInput).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::max(n, 0)));
  const char c = w.Text.empty() ? '\0' : w.Text[0];
  w.CouldBeNumeric = (c >= '0' && c <= '9') || c == '<' || c == '>';
  return w;
}

// Puts the tokenizer back on a word when it goes out of scope.
class TTokenizerPlace {
 public:
  TTokenizerPlace(THqTokenizer& t, int index) : t_(t), index_(index) {}
  ~TTokenizerPlace() {
    if (t_.ItemIndex() != index_) t_.SetItemIndex(index_);
  }
  TTokenizerPlace(const TTokenizerPlace&) = delete;
  TTokenizerPlace& operator=(const TTokenizerPlace&) = delete;

 private:
  THqTokenizer& t_;
  int index_;
};

}  // namespace

TNLPNumeric::TNLPNumeric() : NumberMatcher(kNumberPattern) {
  Screen = kDigitScreen;
  PerToken = true;
  Units.SetSorted(true);
  Units.SetCommaText("mmHg,mm,cm,km,m,mmol/l,mmol,kg,g,hg,%");
  OtherSeparator = FormatSettings().DecimalSeparator == ',' ? "." : ",";
  SetLanguage(nlNorwegian);
}

void TNLPNumeric::SetLanguage(std::uint8_t language) {
  TNLPBase::SetLanguage(language);
  goalSentence_ = 0;
  static const TNeedleScan kApproxEn({"around", "ca", "approx"});
  static const TNeedleScan kApproxNo({"omtrent", "rundt", "ca"});
  static const TNeedleScan kGoalEn({"goal", "target", "aiming"});
  static const TNeedleScan kGoalNo({"mål", "ønske", "sikter"});
  const bool english = language == nlEnglish;
  digitScan_.Set(kDigitScreen, nullptr);
  numberScan_.Set(kNumberPattern, nullptr);
  approxScan_.Set(ApproxPattern, english ? &kApproxEn : &kApproxNo);
  goalScan_.Set(GoalPattern, english ? &kGoalEn : &kGoalNo);
  Prepare();
}

// A digit in PCRE's sense: 0-9, or a character from U+0660 on (whose UTF-8
// starts with 0xD9 or higher); Norwegian letters are below that.
bool TNLPNumeric::ScreenMayMatch(std::string_view sentence) const {
  if (!digitScan_.BuiltIn(Screen)) return true;
  return std::any_of(sentence.begin(), sentence.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; });
}

bool TNLPNumeric::ClassesMayMatch(std::uint8_t byteClasses) const {
  return !digitScan_.BuiltIn(Screen) || (byteClasses & (bcDigit | bcWide)) != 0;
}

void TNLPNumeric::Prepare() {
  TNLPBase::Prepare();
  for (TPatternScan* scan : {&digitScan_, &numberScan_, &approxScan_, &goalScan_}) scan->Invalidate();
}

bool TNLPNumeric::WantsToken(std::string_view word) const {
  return std::any_of(word.begin(), word.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; });
}

// The first run of digits. When no character before it could be a digit of
// another script, it is the run of 0-9 at the first 0-9.
bool TNLPNumeric::ScreenMatch() {
  TNLPContext& ctx = *Context;
  if (!digitScan_.BuiltIn(Screen) || ctx.MarkupEnabled) return TNLPBase::ScreenMatch();
  if (!ClassesMayMatch(ctx.ByteClasses())) return false;
  const std::string& s = ctx.Sentence();
  // Without bytes beyond Latin-1 only 0-9 are digits.
  const std::size_t i =
      ctx.ByteClasses() & bcWide
          ? static_cast<std::size_t>(std::find_if(s.begin(), s.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; }) - s.begin())
          : FirstDigit(s);
  if (i == s.size()) return false;
  if (static_cast<unsigned char>(s[i]) >= 0xD9) return TNLPBase::ScreenMatch();
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0xD9) return TNLPBase::ScreenMatch();
  ScreenFound(i, j - i);
  return true;
}

// The first match of \d+[,.]\d+|\d+ in the word: read directly when the word
// is plain ASCII (where \d is 0-9), else by the matcher.
double TNLPNumeric::ReadNumber(std::string_view word) {
  // Where PCRE sees digits only as 0-9 (no character from U+0660 on), the
  // first run of 0-9 is found directly.
  std::size_t from = word.size();
  bool other = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto u = static_cast<unsigned char>(word[i]);
    if (u >= 0xD9) other = true;
    else if (u >= '0' && u <= '9' && from == word.size()) from = i;
  }
  std::string_view found;
  if (!other && from == word.size()) return kNoNumber;
  const char decimal = FormatSettings().DecimalSeparator;
  if (!other && numberScan_.BuiltIn(NumberMatcher.Pattern())) {
    auto isDigit = [&](std::size_t i) { return i < word.size() && word[i] >= '0' && word[i] <= '9'; };
    std::size_t to = from;
    std::uint64_t digits = 0;
    int count = 0, fraction = 0;
    for (; isDigit(to); ++to, ++count) digits = digits * 10 + static_cast<std::uint64_t>(word[to] - '0');
    char separator = 0;
    if (to < word.size() && (word[to] == ',' || word[to] == '.') && isDigit(to + 1)) {
      separator = word[to++];
      for (; isDigit(to); ++to, ++fraction) digits = digits * 10 + static_cast<std::uint64_t>(word[to] - '0');
    }
    found = word.substr(from, to - from);
    // With the usual separators the text reads as below: the separator is
    // the decimal point when it is the other kind (which becomes the
    // locale's), the locale's own or "."; else reading stops there.
    const bool usual = OtherSeparator.size() == 1 && (OtherSeparator[0] == ',' || OtherSeparator[0] == '.') &&
                       !(decimal >= '0' && decimal <= '9');
    if (usual && count + fraction <= 15) {
      if (separator && separator != OtherSeparator[0] && separator != decimal && separator != '.') return kNoNumber;
      return static_cast<double>(digits) / kPowersOfTen[fraction];
    }
  } else {
    NumberMatcher.SetSubject(word);
    if (!NumberMatcher.Match()) return kNoNumber;
    number_ = NumberMatcher.MatchedText();
    found = number_;
  }
  // The first separator of the other kind is read as the decimal separator,
  // and so is the locale's own; a second separator makes the text unreadable.
  // A number as long as most is put together on the stack.
  const std::size_t sep =
      OtherSeparator.size() == 1
          ? static_cast<std::size_t>(std::find(found.begin(), found.end(), OtherSeparator[0]) - found.begin())
          : std::min(found.find(OtherSeparator), found.size());
  std::array<char, 64> small;
  char* text = small.data();
  const std::size_t length = sep < found.size() ? found.size() - OtherSeparator.size() + 1 : found.size();
  if (length > small.size()) {
    word_.resize(length);
    text = word_.data();
  }
  if (sep < found.size()) {
    std::copy_n(found.data(), sep, text);
    text[sep] = decimal;
    std::copy(found.begin() + static_cast<std::ptrdiff_t>(sep + OtherSeparator.size()), found.end(), text + sep + 1);
  } else {
    std::copy(found.begin(), found.end(), text);
  }
  bool seen = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != decimal && text[i] != '.') continue;
    if (seen) return kNoNumber;
    seen = true;
    text[i] = '.';
  }
  double value = 0;
  if (ReadShortDecimal(std::string_view(text, length), value)) return value;
  const auto [end, error] = std::from_chars(text, text + length, value);
  if (error != std::errc() || end != text + length || !std::isfinite(value)) return kNoNumber;
  return value;
}

bool TNLPNumeric::IsApproximation(std::string_view word) {
  if (!approxScan_.MayMatch(ApproxPattern, word)) return false;
  approxMatcher_.SetPattern(ApproxPattern);
  approxMatcher_.SetSubject(word);
  return approxMatcher_.Match();
}

bool TNLPNumeric::SentenceSpeaksOfGoal() {
  TNLPContext& ctx = *Context;
  if (goalSentence_ != ctx.SentenceSerial()) {
    goalInSentence_ = goalScan_.MayMatch(GoalPattern, ctx.Sentence());
    if (goalInSentence_) {
      GoalMatcher.SetPattern(GoalPattern);
      GoalMatcher.SetSubject(ctx.Sentence());
      goalInSentence_ = GoalMatcher.Match();
    }
    goalSentence_ = ctx.SentenceSerial();
  }
  return goalInSentence_;
}

bool TNLPNumeric::Analyze(std::uint8_t source, const std::optional<std::string_view>& token) {
  TNLPContext& ctx = *Context;
  THqTokenizer& tok = ctx.Tokenizer;
  const std::string_view word = token ? *token : std::string_view(ScreenText);
  Line = 1;
  // Pairs are the blood-pressure analyser's.
  if (HasByte(word, '/')) return false;
  Line = 2;
  const double value = ReadNumber(word);
  if (value == kNoNumber) return false;

  Line = 3;
  const int numberIndex = tok.ItemIndex();
  TTokenizerPlace place(tok, numberIndex);
  int lowest = numberIndex - 1;
  bool allowance = true;
  const TVarSet& interest = ctx.Interest();
  TVarId varId = kVarUnclassified;
  bool found = false;
  Line = 4;
  // The words before the number, read where they stand.
  int at = numberIndex;
  std::string_view name;
  while (at > 1) {
    TWord w = WordAt(tok, --at);
    while (w.State == 2 && at > 1) w = WordAt(tok, --at);
    if (w.State != 1) break;
    if (IsApproximation(w.Text)) {
      if (at <= 1) break;
      w = WordAt(tok, --at);
      if (w.State != 1) break;
    }
    if (w.CouldBeNumeric) break;
    name = w.Text;
    if (HasByte(name, ':')) {
      name_.assign(name);
      name_.erase(name_.find(':'), 1);
      name = name_;
    }
    varId = ctx.VarOfWord(name);
    if (varId != kVarUnclassified && interest.Contains(varId)) {
      found = true;
      break;
    }
    // One short word ("i", "på", "ca") may stand between name and number in a note.
    if (source != esLabdata && Utf8Length(w.Text) <= 3 && allowance) {
      --lowest;
      allowance = false;
    }
    if (varId != kVarUnclassified || at <= 1 || at <= lowest) break;
  }
  if (!found) return false;

  Line = 5;
  const int nameIndex = at;
  const std::string labName(name);
  // The words from the name to the number, one blank between them: as they
  // stand in the tokenizer's text unless a word was too long for its buffer.
  std::string rawData;
  const auto from = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(nameIndex) - 1]);
  const auto to = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(numberIndex)]) - 1;
  bool clipped = false;
  for (int i = nameIndex; i <= numberIndex; ++i)
    clipped = clipped || tok.Positions[static_cast<std::size_t>(i)] - tok.Positions[static_cast<std::size_t>(i) - 1] - 1 >
                             tok.FMaxTokenSize - 1;
  // No two blanks start between from and to (the last may start at to - 1).
  auto singleBlanks = [&] {
    const std::string& in = tok.FInput;
    const std::size_t end = std::min(to + 1, in.size());
    for (std::size_t i = from; i + 1 < end; ++i)
      if (in[i] == ' ' && in[i + 1] == ' ') return false;
    return true;
  };
  if (!clipped && to >= from && to <= tok.FInput.size() && singleBlanks()) {
    rawData.assign(tok.FInput, from, to - from);
  } else {
    for (int i = nameIndex; i <= numberIndex; ++i) {
      tok.SetItemIndex(i);
      if (tok.State != 1) continue;
      if (!rawData.empty()) rawData.push_back(' ');
      rawData.append(tok.Current());
    }
  }
  const std::string_view numberWord = word;
  LogObject().AddFmt("TNLPNumeric.Analyze: Returned to %s", {numberWord}, 0);

  Line = 6;
  // Without a goal word anywhere in the sentence the look-around cannot be
  // longer than the name and two characters.
  // A name that is no UTF-8 cannot be found in the sentence by the matcher.
  if (kGoalVars.Contains(varId) && SentenceSpeaksOfGoal() && IsValidUtf8(labName)) {
    const std::string lookaround =
        GoalPattern + "?.?" + RegexLiteral(labName) + ".?" + GoalPattern + "?";
    GoalMatcher.SetPattern(lookaround);
    GoalMatcher.SetSubject(ctx.Sentence());
    // Counted in characters: a letter such as "ø" beside the name is one.
    const std::string matched = GoalMatcher.Match() ? GoalMatcher.MatchedText() : std::string();
    if (Utf8Length(matched) > Utf8Length(labName) + 2) {
      if (DetailAt(1)) {
        LogObject().AddFmt("TNLPNumeric.Analyze: Goal lookaround successful = \"%s\" ^g", {matched}, 1);
        const std::size_t from = GoalMatcher.MatchedPos() - 1;
        const std::size_t at = ctx.Sentence().find(numberWord, from);
        const std::string intron = ctx.Sentence().substr(
            from, at == std::string::npos ? std::string::npos : at + numberWord.size() - from);
        LogObject().AddFmt("TNLPNumeric.Analyze: Intron %s", {intron}, 1);
      }
      WhenIntentionFound(varId, std::string(matched).append(" ").append(numberWord), value);
      return true;
    }
  }
  Line = 7;
  WhenVariableFound(varId, labName, rawData, value);
  return true;
}

}  // namespace orvex
