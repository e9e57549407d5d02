#include "nlp/HqNLPNumeric.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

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

std::size_t CharLength(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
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
  builtApprox_ = ApproxPattern;
  static const TNeedleScan kApproxEn({"around", "ca", "approx"});
  static const TNeedleScan kApproxNo({"omtrent", "rundt", "ca"});
  approxScan_ = language == nlEnglish ? &kApproxEn : &kApproxNo;
  Prepare();
}

// A digit in PCRE's sense: 0-9, or a character from U+0660 on (whose UTF-8
// starts with 0xD9 or higher); Norwegian letters are below that.
bool TNLPNumeric::ScreenMayMatch(std::string_view sentence) const {
  if (!digitScreen_) return true;
  return std::any_of(sentence.begin(), sentence.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; });
}

void TNLPNumeric::Prepare() {
  TNLPBase::Prepare();
  digitScreen_ = Screen == kDigitScreen;
  numberBuiltIn_ = NumberMatcher.Pattern() == kNumberPattern;
  approxBuiltIn_ = ApproxPattern == builtApprox_;
}

bool TNLPNumeric::WantsToken(std::string_view word) const {
  return std::any_of(word.begin(), word.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; });
}

// The first run of digits. When no character before it could be a digit of
// another script, it is the run of 0-9 at the first 0-9.
bool TNLPNumeric::ScreenMatch() {
  TNLPContext& ctx = *Context;
  if (!digitScreen_ || ctx.MarkupEnabled) return TNLPBase::ScreenMatch();
  const std::string& s = ctx.Sentence();
  const auto at = std::find_if(s.begin(), s.end(), [](char c) { return kDigitOrHigh[static_cast<unsigned char>(c)]; });
  if (at == s.end()) return false;
  if (static_cast<unsigned char>(*at) >= 0xD9) return TNLPBase::ScreenMatch();
  const std::size_t i = static_cast<std::size_t>(at - s.begin());
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0xD9) return TNLPBase::ScreenMatch();
  ScreenPos = i + 1;
  ScreenLen = j - i;
  ScreenText.assign(s, i, j - i);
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
  if (!other && numberBuiltIn_) {
    auto isDigit = [&](std::size_t i) { return i < word.size() && word[i] >= '0' && word[i] <= '9'; };
    std::size_t to = from;
    while (isDigit(to)) ++to;
    if (to < word.size() && (word[to] == ',' || word[to] == '.') && isDigit(to + 1)) {
      ++to;
      while (isDigit(to)) ++to;
    }
    found = word.substr(from, to - from);
  } else {
    NumberMatcher.SetSubject(word);
    if (!NumberMatcher.Match()) return kNoNumber;
    number_ = NumberMatcher.MatchedText();
    found = number_;
  }
  // The first separator of the other kind is read as the decimal separator,
  // and so is the locale's own; a second separator makes the text unreadable.
  std::string& text = word_;
  text.assign(found);
  const char decimal = FormatSettings().DecimalSeparator;
  if (const std::size_t sep = text.find(OtherSeparator); sep != std::string::npos)
    text.replace(sep, OtherSeparator.size(), 1, decimal);
  bool seen = false;
  for (char& c : text) {
    if (c != decimal && c != '.') continue;
    if (seen) return kNoNumber;
    seen = true;
    c = '.';
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return kNoNumber;
  return value;
}

bool TNLPNumeric::IsApproximation(std::string_view word) {
  if (approxBuiltIn_ && !approxScan_->Holds(word)) return false;
  approxMatcher_.SetPattern(ApproxPattern);
  approxMatcher_.SetSubject(word);
  return approxMatcher_.Match();
}

bool TNLPNumeric::SentenceSpeaksOfGoal() {
  TNLPContext& ctx = *Context;
  if (goalSentence_ != ctx.SentenceSerial()) {
    GoalMatcher.SetPattern(GoalPattern);
    GoalMatcher.SetSubject(ctx.Sentence());
    goalInSentence_ = GoalMatcher.Match();
    goalSentence_ = ctx.SentenceSerial();
  }
  return goalInSentence_;
}

bool TNLPNumeric::Analyze(std::uint8_t source, std::optional<std::string_view> token) {
  TNLPContext& ctx = *Context;
  THqTokenizer& tok = ctx.Tokenizer;
  const std::string_view word = token ? *token : std::string_view(ScreenText);
  Line = 1;
  // Pairs are the blood-pressure analyser's.
  if (word.find('/') != std::string_view::npos) return false;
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
  while (tok.ItemIndex() > 1) {
    tok.Prior();
    while (tok.State == 2 && tok.ItemIndex() > 1) tok.Prior();
    if (tok.State != 1) break;
    if (IsApproximation(tok.Current())) {
      if (tok.ItemIndex() <= 1) break;
      tok.Prior();
      if (tok.State != 1) break;
    }
    if (tok.FCouldBeNumeric) break;
    name_.assign(tok.Current());
    if (const std::size_t colon = name_.find(':'); colon != std::string::npos) name_.erase(colon, 1);
    varId = ctx.VarOfWord(name_);
    if (varId != kVarUnclassified && interest.Contains(varId)) {
      found = true;
      break;
    }
    // One short word ("i", "på", "ca") may stand between name and number in a note.
    if (source != esLabdata && CharLength(tok.Current()) <= 3 && allowance) {
      --lowest;
      allowance = false;
    }
    if (varId != kVarUnclassified || tok.ItemIndex() <= 1 || tok.ItemIndex() <= lowest) break;
  }
  if (!found) return false;

  Line = 5;
  const int nameIndex = tok.ItemIndex();
  std::string labName = name_;
  // The words from the name to the number, one blank between them: as they
  // stand in the tokenizer's text unless a word was too long for its buffer.
  std::string rawData;
  const auto from = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(nameIndex) - 1]);
  const auto to = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(numberIndex)]) - 1;
  bool clipped = false;
  for (int i = nameIndex; i <= numberIndex; ++i)
    clipped = clipped || tok.Positions[static_cast<std::size_t>(i)] - tok.Positions[static_cast<std::size_t>(i) - 1] - 1 >
                             tok.FMaxTokenSize - 1;
  if (!clipped && to >= from && to <= tok.FInput.size() &&
      tok.FInput.find("  ", from) >= to) {
    rawData.assign(tok.FInput, from, to - from);
  } else {
    for (int i = nameIndex; i <= numberIndex; ++i) {
      tok.SetItemIndex(i);
      if (tok.State != 1) continue;
      if (!rawData.empty()) rawData.push_back(' ');
      rawData.append(tok.Current());
    }
  }
  const std::string numberWord(word);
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
    if (GoalMatcher.Match() && GoalMatcher.MatchedLength() > labName.size() + 2) {
      const std::string matched = GoalMatcher.MatchedText();
      if (DetailAt(1)) {
        LogObject().AddFmt("TNLPNumeric.Analyze: Goal lookaround successful = \"%s\" ^g", {matched}, 1);
        const std::size_t from = GoalMatcher.MatchedPos() - 1;
        const std::size_t at = ctx.Sentence().find(numberWord, from);
        const std::string intron = ctx.Sentence().substr(
            from, at == std::string::npos ? std::string::npos : at + numberWord.size() - from);
        LogObject().AddFmt("TNLPNumeric.Analyze: Intron %s", {intron}, 1);
      }
      WhenIntentionFound(varId, matched + " " + numberWord, value);
      return true;
    }
  }
  Line = 7;
  WhenVariableFound(varId, labName, rawData, value);
  return true;
}

}  // namespace orvex
