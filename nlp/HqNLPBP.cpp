#include "nlp/HqNLPBP.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "vmr/HqVMR.h"

namespace orvex {

namespace {

// A systolic 80..239 and a diastolic 50..139, either side also in tens
// ("14+/9+": 10+..19+ and 6+..12+).
constexpr std::string_view kPairScreen = R"((([89]|1\d|2[0123])\d|1\d\+)[\\\-/](([5-9]|1[0-3])\d|([6-9]|1[0-2])\+))";

bool IsSideSeparator(char c) { return c == '/' || c == '\\' || c == '-'; }

// The EPR user's setting wins over the installation's.
bool ReadExcludeStandingBP() {
  THqSettings& settings = Settings();
  for (const TIniFile* ini : {settings.UserIni.get(), settings.InstallIni.get()})
    if (ini && ini->ValueExists("NLP", "ExcludeStandingBP")) return ini->ReadBool("NLP", "ExcludeStandingBP", false);
  return false;
}

// The decimal integer at the start of the text (0 when there is none) and the
// character after its digits. Absurdly long numbers stay absurdly large.
int LeadingNumber(std::string_view s, char& after) {
  long long v = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  after = i < s.size() ? s[i] : '\0';
  return static_cast<int>(v);
}

// The position of the first "/", "\\" or "-" from `from` on (the text's
// size when there is none), sixteen bytes at a time.
std::size_t NextSeparator(std::string_view s, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // "/" and "-" differ in one bit only.
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('/')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    if (const int bits = _mm_movemask_epi8(found)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
#endif
  while (i < s.size() && !IsSideSeparator(s[i])) ++i;
  return i;
}

// The first match of kPairScreen in a text whose only digits are 0-9 (\d
// finds no other): a systolic 80..239 or 10+..19+ and a diastolic 50..139 or
// 6+..12+ around a separator. A start has one way to match; the starts that
// fit a separator are the three and the two bytes before it, so going
// through the separators in order tries the starts in order.
bool FindPair(std::string_view s, std::size_t& at, std::size_t& length) {
  const std::size_t n = s.size();
  auto in = [&](std::size_t i, char lo, char hi) { return i < n && s[i] >= lo && s[i] <= hi; };
  for (std::size_t q = NextSeparator(s, 2); q + 2 < n; q = NextSeparator(s, q + 1)) {
    std::size_t p;
    if (q >= 3 && ((s[q - 3] == '1' && in(q - 2, '0', '9') && (in(q - 1, '0', '9') || s[q - 1] == '+')) ||
                   (s[q - 3] == '2' && in(q - 2, '0', '3') && in(q - 1, '0', '9'))))
      p = q - 3;
    else if (in(q - 2, '8', '9') && in(q - 1, '0', '9'))
      p = q - 2;
    else
      continue;
    const std::size_t r = q + 1;
    if (in(r, '5', '9') && in(r + 1, '0', '9')) length = r + 2 - p;
    else if (s[r] == '1' && in(r + 1, '0', '3') && in(r + 2, '0', '9')) length = r + 3 - p;
    else if (in(r, '6', '9') && s[r + 1] == '+') length = r + 2 - p;
    else if (s[r] == '1' && in(r + 1, '0', '2') && r + 2 < n && s[r + 2] == '+') length = r + 3 - p;
    else continue;
    at = p;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TBPList

TBPList::TBPList() { SetSorted(true); }

void TBPList::AddPair(int systolic, int diastolic) {
  // "%.3d=%.3d"; pressures have three digits at most and are written at once.
  std::string key;
  if (systolic >= 0 && systolic <= 999 && diastolic >= 0 && diastolic <= 999) {
    key = {static_cast<char>('0' + systolic / 100), static_cast<char>('0' + systolic / 10 % 10),
           static_cast<char>('0' + systolic % 10),  '=',
           static_cast<char>('0' + diastolic / 100), static_cast<char>('0' + diastolic / 10 % 10),
           static_cast<char>('0' + diastolic % 10)};
  } else {
    key = Format("%.3d=%.3d", {systolic, diastolic});
  }
  int index = 0;
  if (Find(key, index)) return;
  Add(key);
  LogObject().AddFmt("TBPList.AddPair: %d/%d mmHg ^g", {systolic, diastolic}, 0);
}

int TBPList::Systolic(int index) const { return StrToIntDef(Names(index), 0); }

int TBPList::Diastolic(int index) const { return StrToIntDef(ValueFromIndex(index), 0); }

// ---------------------------------------------------------------------------
// TNLPBloodPressure

TNLPBloodPressure::TNLPBloodPressure() {
  Interest = TVarSet{kVarBp, kVarSystolic, kVarDiastolic};
  Screen = kPairScreen;
  PerToken = true;
  ExcludeStandingBP = ReadExcludeStandingBP();
  SetLanguage(nlNorwegian);
}

void TNLPBloodPressure::SetLanguage(std::uint8_t language) {
  TNLPBase::SetLanguage(language);
  if (language == nlEnglish) {
    SpecialPattern = R"((?<!\d)24\s?-?\s?h(ours?|rs?)?\b|home|ambul|ABT|exercise|ECG|stand)";
  } else {
    GoalPattern = R"(BP(GOAL)|(BT|blodtr(y[ck]ks?)?)[\.\s-]*mål\b|mål[-\s]?(BT|blodtr(y[ck]k|\.))|\bmål(et)?\b)";
    // 24 hours ("24 t", "24t", "24-timers"), not a day or year of a date.
    SpecialPattern =
        R"((?<!\d)24\s?-?\s?(t\b|h\b|tim)|hjemme|morg|kv(e|äl)ld?|natt|d[yø]gn|hem(\-b|m[aä])|ambul(ant)?|\bABT\b|sy[ck]kel|arbe(id|ts)|belast|EKG)";
    if (ExcludeStandingBP) SpecialPattern += R"(|stå(r|[ea]nde)?)";
  }
  // Texts every match of the special cases, and of a goal, holds.
  static const std::vector<std::string> kSpecialNo = {"24",   "hjemme", "morg",   "kve",    "kväl",   "natt",
                                                      "dyg",  "døg",    "hem-b",  "hemm",   "ambul",  "abt",
                                                      "syk",  "syc",    "arbeid", "arbets", "belast", "ekg"};
  static const TNeedleScan kScanEn({"24", "home", "ambul", "abt", "exercise", "ecg", "stand"});
  static const TNeedleScan kScanNo(kSpecialNo);
  static const TNeedleScan kScanNoStanding = [] {
    std::vector<std::string> needles = kSpecialNo;
    needles.push_back("stå");
    return TNeedleScan(needles);
  }();
  static const TNeedleScan kGoalEn({"goal", "target", "aiming"});
  static const TNeedleScan kGoalNo({"bpgoal", "mål"});
  const bool english = language == nlEnglish;
  pairScan_.Set(kPairScreen, nullptr);
  specialScan_.Set(SpecialPattern, english ? &kScanEn : ExcludeStandingBP ? &kScanNoStanding : &kScanNo);
  goalScan_.Set(GoalPattern, english ? &kGoalEn : &kGoalNo);
  normalSentence_ = 0;
  Prepare();
}

// A pair needs a separator with a digit or "+" before it (any digit: its
// last byte is 0-9 or part of a longer character) and 1 or 5-9 after it.
bool TNLPBloodPressure::ScreenMayMatch(std::string_view sentence) const {
  if (!pairScan_.BuiltIn(Screen)) return true;
  for (std::size_t i = 1; i + 1 < sentence.size(); ++i) {
    if (!IsSideSeparator(sentence[i])) continue;
    const auto before = static_cast<unsigned char>(sentence[i - 1]);
    const char after = sentence[i + 1];
    if (((before >= '0' && before <= '9') || before == '+' || before >= 0x80) &&
        (after == '1' || (after >= '5' && after <= '9')))
      return true;
  }
  return false;
}

// The pair needs both digits and a separator.
bool TNLPBloodPressure::ClassesMayMatch(std::uint8_t byteClasses) const {
  constexpr std::uint8_t kNeeded = bcDigit | bcSideSeparator;
  return !pairScan_.BuiltIn(Screen) || (byteClasses & kNeeded) == kNeeded;
}

// Without markup and characters beyond Latin-1, the built-in screen is
// found without the matcher.
bool TNLPBloodPressure::ScreenMatch() {
  const TNLPContext& ctx = *Context;
  if (!pairScan_.BuiltIn(Screen) || ctx.MarkupEnabled || (ctx.ByteClasses() & bcWide)) return TNLPBase::ScreenMatch();
  std::size_t at = 0, length = 0;
  if (!ClassesMayMatch(ctx.ByteClasses()) || !FindPair(ctx.Sentence(), at, length)) return false;
  ScreenFound(at, length);
  return true;
}

void TNLPBloodPressure::Prepare() {
  TNLPBase::Prepare();
  pairScan_.Invalidate();
  specialScan_.Invalidate();
  goalScan_.Invalidate();
}

bool TNLPBloodPressure::WantsToken(std::string_view word) const {
  const bool knownNormal = normalResult_ && normalSentence_ != 0 && normalSentence_ == Context->SentenceSerial();
  return !knownNormal || std::any_of(word.begin(), word.end(), IsSideSeparator);
}

bool TNLPBloodPressure::NormalMatch() {
  TNLPContext& ctx = *Context;
  // The answer holds for every word of a sentence; it is worked out (and
  // marked) once.
  if (normalSentence_ != 0 && normalSentence_ == ctx.SentenceSerial()) {
    if (!normalResult_) ctx.Reset();
    return normalResult_;
  }
  ctx.Widen();
  bool result = false;
  if (ctx.MatchMarkIf(specialScan_, SpecialPattern, "TNLPBloodPressure.NormalMatch.SpecialCase", tkSpan)) {
    LogObject().AddFmt("TNLPBloodPressure.NormalMatch: (SpecialCase) \"%s\"", {ctx.Sentence()}, 1);
  } else if (ScreenedSentence() == ctx.SentenceSerial() && !ctx.MarkupEnabled) {
    result = true;  // the chain's screening matched this sentence already
  } else {
    result = ctx.MatchMark(Screen, "TNLPBloodPressure.NormalMatch", tkSpan);
  }
  if (!result) ctx.Reset();
  normalSentence_ = ctx.SentenceSerial();
  normalResult_ = result;
  return result;
}

bool TNLPBloodPressure::IsRoundGoal(int systolic, int diastolic) {
  return systolic % 5 == 0 && diastolic % 5 == 0 && systolic >= diastolic + 30 && systolic <= 160 &&
         diastolic <= 100;
}

void TNLPBloodPressure::RecordPressure(int systolic, int diastolic) {
  TNLPContext& ctx = *Context;
  ctx.FoundVars.Include(kVarSystolic);
  ctx.FoundVars.Include(kVarDiastolic);
  ctx.LastVarId = kVarDiastolic;
  ctx.LastValue = diastolic;
  ctx.LastWasIntention = false;
  if (ctx.Record) ctx.Record->AddBP(systolic, diastolic, esAnalysis, ctx.NoteDate);
}

void TNLPBloodPressure::RecordGoal(int systolic, int diastolic) {
  const std::string& sentence = Context->Sentence();
  WhenIntentionFound(kVarSystolic, sentence, systolic);
  WhenIntentionFound(kVarDiastolic, sentence, diastolic);
}

// Every systolic value of the part with every diastolic value, for each way
// the part splits into two sides.
void TNLPBloodPressure::ReadPairs(std::string_view part, int& minSystolic, int& minDiastolic) {
  std::string sysSide, diaSide, sysText;
  for (const char separator : {'/', '\\', '-'}) {
    SplitTokenizer.SetInput(part, separator);
    if (SplitTokenizer.TokenCount != 2) continue;
    sysSide.assign(SplitTokenizer.Token(1));
    diaSide.assign(SplitTokenizer.Token(2));
    SysTokenizer.SetInput(sysSide, '-');
    DiaTokenizer.SetInput(diaSide, '-');
    for (int i = 1; i <= SysTokenizer.TokenCount; ++i) {
      sysText.assign(SysTokenizer.Token(i));
      for (int j = 1; j <= DiaTokenizer.TokenCount; ++j) {
        char sysAfter = 0, diaAfter = 0;
        int systolic = LeadingNumber(sysText, sysAfter);
        int diastolic = LeadingNumber(DiaTokenizer.Token(j), diaAfter);
        // Shorthand in tens, on either side: 14+/9+ is 140/90.
        if (systolic >= 10 && systolic <= 19 && sysAfter == '+') systolic *= 10;
        if (diastolic >= 6 && diastolic <= 12 && diaAfter == '+') diastolic *= 10;
        if (!TLabClassificator::IsPlausibleBP(systolic, diastolic)) continue;
        minSystolic = std::min(minSystolic, systolic);
        minDiastolic = std::min(minDiastolic, diastolic);
        Pairs.AddPair(systolic, diastolic);
      }
    }
  }
}

// A goal phrase speaks of the pressure that follows it in its clause or,
// when none follows, of the one before it: "BT 150/90 i dag, mål 135/85" is
// a measurement and a goal. The word is the sentence's bytes [from, to); the
// sentence is known to hold a goal phrase.
bool TNLPBloodPressure::GoalSpeaksOf(std::size_t from, std::size_t to) {
  const TNLPContext& ctx = *Context;
  const std::string& s = ctx.Sentence();
  // The clause: the text between the commas or semicolons around the word.
  auto endsClause = [](char c) { return c == ',' || c == ';'; };
  std::size_t clauseStart = std::min(from, s.size()), clauseEnd = clauseStart;
  while (clauseStart > 0 && !endsClause(s[clauseStart - 1])) --clauseStart;
  while (clauseEnd < s.size() && !endsClause(s[clauseEnd])) ++clauseEnd;
  // One clause and no other pressure (the usual goal sentence): the phrase is this word's.
  std::size_t at = 0, length = 0;
  if (clauseStart == 0 && clauseEnd == s.size() && pairScan_.BuiltIn(Screen) && !(ctx.ByteClasses() & bcWide) &&
      !FindPair(std::string_view(s).substr(0, from), at, length) &&
      !FindPair(std::string_view(s).substr(std::min(to, s.size())), at, length))
    return true;
  // The other pressures of the clause bound the parts that speak of this one.
  THqRegEx& m = Context->Matcher2;
  std::size_t partStart = clauseStart;
  bool followed = false;
  m.SetPattern(Screen);
  m.SetSubject(s);
  for (bool found = m.Match(); found; found = m.MatchAgain()) {
    at = m.MatchedPos() - 1;
    const std::size_t end = at + m.MatchedLength();
    if (at >= clauseEnd) break;
    if (at >= clauseStart && end <= from) partStart = end;
    if (at >= to) {
      followed = true;
      break;
    }
  }
  m.SetPattern(GoalPattern);
  for (bool found = m.Match(); found; found = m.MatchAgain()) {
    at = m.MatchedPos() - 1;
    if (at >= clauseEnd) break;
    if (at >= partStart && (at < to || !followed)) return true;
  }
  return false;
}

// Where the word stands in the sentence decides; a word that cannot be found
// there is taken to be spoken of.
bool TNLPBloodPressure::GoalSpeaksOfWord(const std::optional<std::string_view>& token, std::size_t matchAt,
                                         std::size_t matchLength) {
  if (!token) return matchAt == std::string::npos || GoalSpeaksOf(matchAt, matchAt + matchLength);
  const TNLPContext& ctx = *Context;
  const std::string& sentence = ctx.Sentence();
  std::size_t at = ctx.WordOffset(ctx.Tokenizer.ItemIndex());
  if (at == std::string::npos || sentence.compare(at, token->size(), *token) != 0) at = sentence.find(*token);
  return at == std::string::npos || GoalSpeaksOf(at, at + token->size());
}

bool TNLPBloodPressure::Analyze(std::uint8_t, const std::optional<std::string_view>& token) {
  ++PassCount;
  if (!NormalMatch()) return false;
  TNLPContext& ctx = *Context;
  Pairs.Clear();
  // A word without a separator has no sides.
  if (token && std::none_of(token->begin(), token->end(), IsSideSeparator)) return false;
  try {
    Line = 2;
    // Without a word, the screen's match is the word.
    const std::size_t matchAt = !token && ctx.Matched() ? ctx.SentencePos() - 1 : std::string::npos;
    const std::size_t matchLength = token ? 0 : ctx.MatchedLen();
    Tokens.SetCommaText(token ? *token : std::string_view(ctx.MatchedText()));
    int minSystolic = INT_MAX, minDiastolic = INT_MAX;
    Line = 3;
    for (const std::string& part : Tokens) ReadPairs(part, minSystolic, minDiastolic);
    Line = 4;
    if (!Pairs.Empty()) {
      ctx.Widen();
      if (ctx.MatchIf(goalScan_, GoalPattern) && GoalSpeaksOfWord(token, matchAt, matchLength)) {
        if (Pairs.Count() == 1 && IsRoundGoal(Pairs.Systolic(0), Pairs.Diastolic(0))) {
          RecordGoal(Pairs.Systolic(0), Pairs.Diastolic(0));
        } else {
          LogObject().AddFmt(
              "TNLPBloodPressure.Analyze: Invalid or multiple goal %d/%d: %s, Token=\"%s\", Context=\"%s\" ^r",
              {Pairs.Systolic(0), Pairs.Diastolic(0), StringReplace(Pairs.CommaText(), "=", "/"),
               token ? *token : std::string_view(), ctx.Sentence()},
              1);
        }
      } else {
        RecordPressure(minSystolic, minDiastolic);
        if (Pairs.Count() > 1 && RecordAllPairs)
          for (int i = 0; i < Pairs.Count(); ++i) RecordPressure(Pairs.Systolic(i), Pairs.Diastolic(i));
      }
    }
  } catch (const std::exception& e) {
    ++ExceptionCount;
    LogObject().Add("TNLPBloodPressure.Analyze: " + Format("%s at PassCount=%d", {e.what(), PassCount}), 2);
    LogObject().Add(std::string("TNLPBloodPressure.Analyze: ") + e.what(), 1);
  }
  return !Pairs.Empty();
}

int TNLPBloodPressure::SelfTest() {
  UnexpectedCount = 0;
  CheckAnalysis("Begynte å røyke som 11-åring, men har sluttet nå.", 0, false, -1);
  CheckAnalysis("Blodtrykksmål på 130/80 synes rimelig.", kVarDiastolic, true, 80);
  CheckAnalysis("Mål BT 140/75mmHg", kVarDiastolic, true, 75);
  CheckAnalysis("BT=150/89mmHg", kVarDiastolic, false, 89);
  CheckAnalysis("SF-Mål 36cm, BT 140/75mmHg", kVarDiastolic, false, 75);
  return UnexpectedCount;
}

}  // namespace orvex
