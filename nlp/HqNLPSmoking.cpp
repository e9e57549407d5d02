/*
 * Classifies a patient's smoking from the sentences of a note and records status, daily smoking
 * and wish to quit. SetLanguage sets the language's patterns, builds the derived ones and ties
 * each to its needle table, and Prepare drops the cached scans. Analyze first discards sentences
 * about smoked food or other people's smoking, then narrows to a window around the screen match
 * and tries the rules in a fixed order until one records a value. When none does, the negation
 * words near the smoking word decide by their parity. Before running its regular expression, each
 * rule checks its needles against the window.
 */
#include "nlp/HqNLPSmoking.h"

#include <algorithm>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "vmr/HqRegEx.h"

namespace orvex {

// Texts every match of a pattern holds (in any letter case). Where a pattern
// allows white space (\s) between two letters, each character \s stands for
// below U+0100 gives a needle; beyond Latin-1 any needle may be there.
struct TSmokingNeedles {
  // Needles of the screen, of the food pattern and of passive smoking, each checked against a
  // whole sentence.
  TNeedleScan Screen, Food, Passive;
  // The rules' needles by TNLPSmoking::TRule, found in the window in one pass.
  TNeedleSets Rules;
  // The rules that have needles; one without is always tried.
  std::uint32_t RulesWithNeedles;
};

namespace {

const char* BoolText(bool b) { return b ? "True" : "False"; }

// Any value other than the two named intentions, UNKNOWN included, logs as "UNKNOWN".
const char* IntentionName(int intention) {
  switch (intention) {
    case TNLPSmoking::MOTIVATED: return "MOTIVATED";
    case TNLPSmoking::UNMOTIVATED: return "UNMOTIVATED";
    default: return "UNKNOWN";
  }
}

// Any variable other than smoking status and daily smoker, such as the wish to quit, is reported
// under the motivation name.
const char* LabNameOf(TVarId varId) {
  switch (varId) {
    case kVarSmokingStatus: return "SMKCLAS";
    case kVarDailySmoker: return "SMOKER";
    default: return "SMKMOTIV";
  }
}

// Bit i is set when rule i has at least one needle, so a rule count above 32 would not fit the
// mask; in both tables below the last rule has none in English but two in Norwegian.
std::uint32_t WithNeedles(const std::vector<std::vector<std::string>>& rules) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (!rules[i].empty()) mask |= 1u << i;
  return mask;
}

// The tables are static, so the returned reference, kept in needles_, stays valid for as long as
// the program runs.
const TSmokingNeedles& NeedlesOf(std::uint8_t language) {
  // In the order of TNLPSmoking::TRule.
  static const std::vector<std::vector<std::string>> kRulesEn = {
      {"unmotivated", "not want"},
      {"plan", "motivated", "ready to", "ready for", "decide", "attempt", "think", "want", "hope", "consider",
       "discuss", "goal", "should", "could", "would"},
      {"uncertain", "unsure", "ambiv"},
      {"smok", "hx", "ist"},
      {"party"},
      {"hashish", "crack", "mari", "pot", "joint"},
      {"not stop"},
      {"smok", "tobacco", "quit", "discontinued", "stopped", "cigar"},
      {"years ago", "in the past", "smoked", "did smoke", "distant", "remote"},
      {"this pregnancy", "just", "recent", "ago"},
      {"smoke", "abandoned", "stopped", "quit"},
      {"ikke", "icke", "ikkje", "ickje", "ej", "inte"},
      {"no", "or", "negative", "neither", "none", "deny", "denie"},
      {},  // the answer's ":" or "=" is optional
  };
  // The Norwegian set also holds Swedish and Nynorsk forms. The "f d" entries give one needle for
  // each white-space character below U+0100 that \s in "f\sd" may match, as the struct's rule
  // requires.
  static const std::vector<std::vector<std::string>> kRulesNo = {
      {"nsker ", "vil ", "motiver"},
      {"nske", "jobb", "avsikt", "förs", "fors", "nker p", "plan", "motivert", "klar ", "hå", "overve", "disk",
       "samtale", "vurd", "må", "bør", "burde", "borde", "kan", "kunne", "vil", "skal", "skulle"},
      {"osäk", "usik", "ambiv"},
      {"aldri"},
      {"fest", "selsk"},
      {"hasj", "crack", "mari", "pot", "joint"},
      {" slut"},
      {"eks", "ex", "f d", "f\td", "f\nd", "f\vd", "f\fd", "f\rd", "f\xC2\x85" "d", "f\xC2\xA0" "d", "tid", "kfri",
       "leng", "før", "seponert", "slut", "kut", "röka"},
      {"år siden", "kesug", "e rø", "tid", "sedan", "varit", "lenge siden"},
      {"kesug", "nylig", "denne gravid", "nettopp", "akkurat", "just"},
      {"kfri", "sep", "slut", "kutt"},
      {"ikke", "icke", "ikkje", "ickje", "ej", "inte"},
      {"nei", "verken", "ingen", "noll", "null", "nesten", "nærmest", "bortimot", "korkje", "ikke", "ikkje"},
      {":", "="},
  };
  // Initialised in the order of the struct's fields: screen, food, passive, rule needles, then the
  // mask built from the same rule table.
  static const TSmokingNeedles kEnglish{
      TNeedleScan({"smok", "tob", "nicotine", "cigar", "pack"}),
      TNeedleScan({"food"}),
      TNeedleScan({"partner", "wife", "father", "brother", "sister", "room", "mother", "husband", "daughter", "son",
                   "sensi", "tobacco smoke"}),
      TNeedleSets(kRulesEn),
      WithNeedles(kRulesEn),
  };
  static const TSmokingNeedles kNorwegian{
      TNeedleScan({"røk", "røyk", "rök", "ryg", "tob", "nikotin", "igar"}),
      TNeedleScan({"krø", "krö", "strø", "strö", "forø", "forö", "mat"}),
      TNeedleScan({"partner", "samboer", "far", "mor", "mann", "kon", "reag", "reak", "tobaksr", "tobakksr", "kexp",
                   "keksp"}),
      TNeedleSets(kRulesNo),
      WithNeedles(kRulesNo),
  };
  // Every language other than English gets the Norwegian needles, matching the else branch of
  // SetLanguage.
  return language == nlEnglish ? kEnglish : kNorwegian;
}

}  // namespace

// The variables this analyser may set are those from the tobacco amount to the wish to quit.
TNLPSmoking::TNLPSmoking() {
  Interest = TVarSet::Range(kVarTobaccoGrams, kVarQuitWish);
  // Width passed to NarrowTo around the screen match; the rules see only that window.
  Window = 24;
  // The class names match those handed to MatchMark and Mark below, so each rule's markup gets its
  // own colour.
  Style += "." + ClassName() +
           " { border-left: 2px solid red; border-right: 2px solid red; color: black; }\r\n"
           ".CheckNegations { color: crimson; font-weight: bold; }\r\n"
           ".DoesNotSmoke { background-color: limegreen; color: white; }\r\n"
           ".HasRecentlyQuit { background-color: orange; }\r\n"
           ".HasNeverSmoked { background-color: green; color: white; }\r\n"
           ".IsExSmoker { background-color: yellow; color: red; }\r\n"
           ".IsPassiveSmoker { background-color: lightyellow; }\r\n"
           ".IsCurrentSmoker { background-color: mistyrose; }\r\n"
           ".SmokesCrackOrPot. { background-color: wheat; }\r\n"
           ".WantsToQuit { background-color: lightgreen; }\r\n";
  // Setting the language builds every pattern and scan, so the object can be used directly after
  // construction.
  SetLanguage(nlNorwegian);
}

void TNLPSmoking::SetLanguage(std::uint8_t language) {
  TNLPBase::SetLanguage(language);
  if (language == nlEnglish) {
    FoodPattern = R"(smok.*food)";
    TobaccoPattern = R"(\btob(acco|\.|\b)|nicotine)";
    AlcoholPattern = R"(alcohol|ethanol|drink)";
    SmokePattern = R"(smok(e(d|s|r)?|ing?))";
    CigarettePattern = R"(cigar((ette)?s)?|pack.{0,2}year|packs?\sper)";
    PartyPattern = R"(party)";
    NotStopPattern = R"(not stop)";
    DefiniteExPattern =
        R"(\b((ex-?|(former|past))\s?(smoker|tobacco)|(quit|discontinued|stopped)(\ssmoking)?(\sin)?(\s(\d{4}|\d{2}))?|(distant|past|remote)(\s(hist(ory)?|hx(\sof)?)?\scigar(ette)?|smok(er|ing))(\shist(ory)?|hx))?)";
    PossibleExPattern = R"(years ago|in the past|smoked|did smoke|(distant|remote)(\shist(ory)?|hx)?)";
    CannabisPattern = R"((hashish|crack|mari[hj]uana|pot|joint))";
    QuitPattern = R"((smoke.?free|abandoned|stopped|quit)\b)";
    // Either a word for recency, optionally followed by "quit", or whatever AgoPattern matches.
    RecentQuitPattern = R"((this pregnancy|\bjust\b|\brecent(ly)?)\s*(quit)?|)" + AgoPattern;
    IntentPattern =
        R"(\b(plans?|motivated|ready (to|for)|decides?|attempts?|thinks?|wants?|hopes?|considers?|discuss(ed)?|goal|should|could|would)\b)";
    NonIntentPattern = R"(unmotivated|not want)";
    AmbivalentPattern = R"(un(certain|sure)|ambiv\w+)";
    PassivePattern = R"(sensi|tobacco smoke)";
  } else {
    FoodPattern = R"(\b(k|st)r[øö]k|for[øö]|r[øö]y?kt\s+mat\b)";
    TobaccoPattern = R"(\btob(akk?|\.|\b)|nikotin)";
    AlcoholPattern = R"(alkohol|etanol|etyl|drikker)";
    SmokePattern = R"(r(øy?|ö)k(j?[ae]r?)?|ryger?)";
    CigarettePattern = R"([sc]igar(e(tt)?(r)?)?)";
    PartyPattern = R"(fest|selsk)";
    NotStopPattern = R"((ikkj?e|ej) slutt?(a|et))";
    // Embeds SmokePattern, so SmokePattern has to be assigned before this line; the same holds for
    // RecentQuitPattern below.
    DefiniteExPattern = R"(\be(ks|x)|f\sd|tid[il]\w*\s(stor)?()" + SmokePattern +
                        R"()|røy?kfri|ikkj?e\s*leng(er|re)|før|seponerte?|(sl|k)utt?[ae](de|t)?\b|x[\-\s]?röka)";
    PossibleExPattern = R"(år siden|røy?kesug|ikkj?e røy?kt|tid(igare|l)|sedan|varit|lenge siden)";
    CannabisPattern = R"((hasj|crack|mari[hj]uana|pot|joint))";
    QuitPattern = R"((r(ö|øy?)kfri|\bsep(\.|oner[et]?)|slutt?[ae](de|t)?|kutte?)\b)";
    RecentQuitPattern =
        R"(røy?kesug|(nylig\w*|denne gravid|nettopp|akkurat|just)\s*(sl|k)utt?[ae]t?\s*()" + SmokePattern + ")?";
    IntentPattern =
        R"(önskemål|jobb(e|a)r med|avsikt|f[öo]rs[öø]k|\b(t[eæ]nker på|plan(er|legger)|motivert|klar (for|til)|[øö]nsker|hå[bp]er|overve[ij]er|disk(ut(erer)?)?|samtaler? om|vurd(erer)?|mål?|b(ør|[uo]rde)|k(an|unne)|vil(le)?|sk(al|ulle))\b)";
    NonIntentPattern = R"(([öø]nsker|vil) (n[ou]ll|ej|inte|i[ck]kj?e)|((n[ou]ll|ej|inte|i[ck]kj?e)\s*|u)motiver)";
    AmbivalentPattern = R"(osäk\w+|usik\w+|ambiv\w+)";
    PassivePattern = R"(rea[gk].*r[øö]\w+|tobakk?sr[øö]y?k|r[öø]y?ke(x|ks)p)";
  }
  // The screen is any smoking, tobacco or cigarette word. CurrentPattern wraps it in a group
  // followed, after optional white space, by YesPattern.
  Screen = SmokePattern + "|" + TobaccoPattern + "|" + CigarettePattern;
  CurrentPattern = "(" + Screen + R"()\s*?)" + YesPattern;
  // A negation either joined to the front of a smoking word ("ikke-røyker") or following it
  // ("røyker ikke", "röker ej").
  DenialPattern = R"((i[ck]kj?e|ej|inte)[\s-]?r[øö]y?k\w+?|r[øö]y?k\w+?\s+(i[ck]kj?e|ej|inte))";
  passive_ = OthersPattern + "|" + PassivePattern;
  // Needles hold only for the patterns as built here. A scan built with nullptr has no needles and
  // always lets its pattern run. The rule scans get none because the rule needles are searched
  // together through needles_->Rules.
  needles_ = &NeedlesOf(language);
  screenScan_.Set(Screen, &needles_->Screen);
  foodScan_.Set(FoodPattern, &needles_->Food);
  othersScan_.Set(OthersPattern, nullptr);
  passiveScan_.Set(PassivePattern, &needles_->Passive);  // the needles of others and passive smoking
  for (int rule = 0; rule < kRules; ++rule) ruleScans_[static_cast<std::size_t>(rule)].Set(RulePattern(rule), nullptr);
  Prepare();
}

// Invalidating the scans makes them rebuild on next use. Clearing passiveReady_ makes
// PassivePatternOfText check the patterns again, and a zero serial makes RuleMayMatch search the
// window anew.
void TNLPSmoking::Prepare() {
  TNLPBase::Prepare();
  for (TPatternScan* scan : {&screenScan_, &foodScan_, &othersScan_, &passiveScan_}) scan->Invalidate();
  for (TPatternScan& scan : ruleScans_) scan.Invalidate();
  passiveReady_ = false;
  windowSentence_ = 0;  // the language's needles may have changed
}

// Pointers to members indexed by TRule. The order must match TRule and the rows of kRulesEn and
// kRulesNo, and the static_assert ties the count to kRules. A pattern changed after SetLanguage is
// read at its current value.
const std::string& TNLPSmoking::RulePattern(int rule) const {
  static constexpr std::string TNLPSmoking::*kPatterns[] = {
      &TNLPSmoking::NonIntentPattern,  &TNLPSmoking::IntentPattern,     &TNLPSmoking::AmbivalentPattern,
      &TNLPSmoking::NeverPattern,      &TNLPSmoking::PartyPattern,      &TNLPSmoking::CannabisPattern,
      &TNLPSmoking::NotStopPattern,    &TNLPSmoking::DefiniteExPattern, &TNLPSmoking::PossibleExPattern,
      &TNLPSmoking::RecentQuitPattern, &TNLPSmoking::QuitPattern,       &TNLPSmoking::DenialPattern,
      &TNLPSmoking::NegationPattern,   &TNLPSmoking::CurrentPattern};
  static_assert(std::size(kPatterns) == kRules);
  return this->*kPatterns[rule];
}

// The needles of all rules are looked for once in the text the rules match
// in (the window around the smoking word), and again only when that changes.
bool TNLPSmoking::RuleMayMatch(TRule rule) {
  const std::string& pattern = RulePattern(rule);
  const std::uint32_t bit = 1u << rule;
  // A rule without needles, or whose pattern no longer equals the one its scan was built with, is
  // always tried. Needles can only rule a match out, never confirm one.
  if (!(needles_->RulesWithNeedles & bit) || !ruleScans_[static_cast<std::size_t>(rule)].BuiltIn(pattern)) return true;
  TNLPContext& ctx = *Context;
  const std::string& subject = ctx.Subject();
  // Sentence serial, window offset and window length together identify the window. All rules'
  // needles are found in one pass, and only when one of these changes.
  if (windowSentence_ != ctx.SentenceSerial() || windowOffset_ != ctx.WindowOffset() || windowSize_ != subject.size()) {
    windowSets_ = needles_->Rules.Find(subject);
    windowSentence_ = ctx.SentenceSerial();
    windowOffset_ = ctx.WindowOffset();
    windowSize_ = subject.size();
  }
  return (windowSets_ & bit) != 0;
}

// The needle test runs first and the regular expression only if it passes.
bool TNLPSmoking::MatchRule(TRule rule, std::string_view className) {
  return RuleMayMatch(rule) && Context->MatchMark(RulePattern(rule), className, tkSpan);
}

// Reuses the text SetLanguage joined unless either pattern has changed since its scan was built;
// the result is cached until the next Prepare.
const std::string& TNLPSmoking::PassivePatternOfText() {
  if (!passiveReady_) {
    if (!othersScan_.BuiltIn(OthersPattern) || !passiveScan_.BuiltIn(PassivePattern))
      passive_ = OthersPattern + "|" + PassivePattern;
    passiveReady_ = true;
  }
  return passive_;
}

// No match of the screen without one of the needles.
bool TNLPSmoking::ScreenMayMatch(std::string_view sentence) const { return screenScan_.MayMatch(Screen, sentence); }

// Records the value under the lab name that LabNameOf picks for the variable.
void TNLPSmoking::Record(TVarId varId, std::string_view rawData, double value) {
  WhenVariableFound(varId, LabNameOf(varId), rawData, value);
}

void TNLPSmoking::LogRule(const char* rule, bool result) {
  if (Detail()) LogObject().Add(Format("TNLPSmoking.%s: %s", {rule, BoolText(result)}), LogLevel);
}

// The rules run in a fixed order, and the first one that records ends the sentence with true.
bool TNLPSmoking::Analyze(std::uint8_t, const std::optional<std::string_view>&) {
  TNLPContext& ctx = *Context;
  // The numeric analyser read an amount of tobacco in this sentence: that
  // says it all, whatever it found after it ("Røyker 10 sig/dag, puls 70").
  if (ctx.FoundVars.Contains(kVarTobaccoGrams)) return false;
  // -1 means the negations have not been counted yet. RuleId names the rule running, so that a
  // caught exception can report it.
  Negations = -1;
  RuleId = 0;
  try {
    // The food and passive checks look at the whole sentence, before the window is narrowed to the
    // smoking word.
    ctx.Widen();
    // Smoked food mentions the smoking word without being about the patient's smoking.
    if (ctx.MatchIf(foodScan_, FoodPattern)) return false;
    if (IsPassiveSmoker()) return false;
    // The chain screened this sentence already.
    if (!(State == kScreened && ScreenedSentence() == ctx.SentenceSerial()) && !ScreenMatch()) return false;
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.Analyze: Match \"%s\" => %s ^b", {ctx.Sentence(), ScreenText}, LogLevel);
    ctx.NarrowTo(Window, ScreenPos, ScreenLen);
    // CheckIntentions runs first and sets Intention, which IsExSmoker reads. NotStop is tried
    // inside IsExSmoker before the ex patterns, so "ikke sluttet å røyke" is not taken as
    // quitting.
    if (CheckIntentions() || HasNeverSmoked() || IsPartySmoker() || SmokesCrackOrPot() || IsExSmoker() ||
        DoesNotSmoke() || IsCurrentSmoker())
      return true;
    // No rule decided, so the count of nearby negations gives the verdict.
    CheckNegations();
    NegationVerdict();
    return true;
  } catch (const std::exception& e) {
    // Only the first six exceptions are logged; every one makes the sentence count as not
    // analysed.
    ++ExceptionCount;
    if (ExceptionCount <= 6)
      LogObject().Add(std::string("TNLPSmoking.Analyze: ") + e.what() + Format(" ProcId=%d ^r", {RuleId}));
    return false;
  }
}

// Someone else smokes, or the patient reacts to smoke: a mention of others
// close to the smoking word, with no comma between.
bool TNLPSmoking::IsPassiveSmoker() {
  // RuleId values follow the rules' own numbering, not their order here.
  RuleId = 10;
  TNLPContext& ctx = *Context;
  // The needles hold for the patterns as SetLanguage set them.
  const bool mayMatch = !othersScan_.BuiltIn(OthersPattern) || passiveScan_.MayMatch(PassivePattern, ctx.Sentence());
  if (!mayMatch || !ctx.MatchMark(PassivePatternOfText(), "TNLPSmoking.IsPassiveSmoker", tkSpan)) {
    LogRule("IsPassiveSmoker", false);
    return false;
  }
  const std::string& sentence = ctx.Sentence();
  // Positions are 1-based, as the substr below shows.
  const std::size_t matchPos = ctx.SentencePos();
  const std::size_t matchEnd = matchPos + ctx.MatchedLen();
  // The screen match is that of the last sentence screened (this one, in the chain).
  std::size_t from, to;
  // Spans from the earlier of the two starts to the end of the later one. For example, a screen
  // match at 11 of length 4 and an others match at 1 of length 9 give from 1 to 15, the text
  // "samboeren røyk".
  if (ScreenPos < matchPos) {
    from = ScreenPos;
    to = matchEnd;
  } else {
    from = matchPos;
    to = ScreenPos + ScreenLen;
  }
  // Clamps the span to the sentence so that substr never starts before the first character or runs
  // past the end.
  from = std::max<std::size_t>(from, 1);
  to = std::min(to, sentence.size() + 1);
  const std::string between = to > from ? sentence.substr(from - 1, to - from) : std::string();
  bool passive = false;
  // A comma puts the two words in different clauses. Otherwise, fewer than four spaces (at most
  // four words) make the smoking belong to the other person.
  if (between.find(',') != std::string::npos) {
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.IsPassiveSmoker: Proxy with comma between, no match: \"%s\" in \"%s\" ^r",
                         {between, sentence}, LogLevel);
  } else if (std::count(between.begin(), between.end(), ' ') < 4) {
    passive = true;
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.IsPassiveSmoker: Proxy close enough: \"%s\" in \"%s\" ^g", {between, sentence},
                         LogLevel);
  } else if (Detail()) {
    LogObject().AddFmt("TNLPSmoking.IsPassiveSmoker: Proxy too many words away: \"%s\" in \"%s\" ^r",
                       {between, sentence}, LogLevel);
  }
  LogRule("IsPassiveSmoker", passive);
  return passive;
}

// NonIntent is tried before Intent, because "not want" contains "want" and "vil ikke" contains
// "vil". Each match records a quit wish of 2, 1 or 3 and a smoking status of 2; an ambivalent
// match also counts as MOTIVATED.
bool TNLPSmoking::CheckIntentions() {
  TNLPContext& ctx = *Context;
  Intention = UNKNOWN;
  if (MatchRule(rNonIntent, "TNLPSmoking.NonIntent")) {
    const std::string raw = ctx.MatchedText();
    Record(kVarQuitWish, raw, 2);
    Record(kVarSmokingStatus, raw, 2);
    Intention = UNMOTIVATED;
  } else if (MatchRule(rIntent, "TNLPSmoking.Intent")) {
    const std::string raw = ctx.MatchedText();
    Record(kVarQuitWish, raw, 1);
    Record(kVarSmokingStatus, raw, 2);
    Intention = MOTIVATED;
  } else if (MatchRule(rAmbivalent, "TNLPSmoking.Ambivalent")) {
    const std::string raw = ctx.MatchedText();
    Record(kVarQuitWish, raw, 3);
    Record(kVarSmokingStatus, raw, 2);
    Intention = MOTIVATED;
  }
  if (Detail()) LogObject().Add(std::string("TNLPSmoking.CheckIntentions: ") + IntentionName(Intention), LogLevel);
  return Intention != UNKNOWN;
}

// A match counts only when LongIntron() is false, the case the negation log below describes as not
// too far away.
bool TNLPSmoking::HasNeverSmoked() {
  RuleId = 1;
  TNLPContext& ctx = *Context;
  bool result = false;
  if (MatchRule(rNever, "TNLPSmoking.HasNeverSmoked")) {
    const std::string raw = ctx.MatchedText();
    if (Detail()) LogObject().AddFmt("TNLPSmoking.HasNeverSmoked: Matched \"%s\"", {raw}, LogLevel);
    if (!LongIntron()) {
      Record(kVarSmokingStatus, raw, 1);
      result = true;
    }
  }
  LogRule("HasNeverSmoked", result);
  return result;
}

// Smoking at parties only records a status of 3.
bool TNLPSmoking::IsPartySmoker() {
  RuleId = 12;
  TNLPContext& ctx = *Context;
  bool result = false;
  if (MatchRule(rParty, "TNLPSmoking.IsPartySmoker")) {
    Record(kVarSmokingStatus, ctx.MatchedText(), 3);
    result = true;
  }
  LogRule("IsPartySmoker", result);
  return result;
}

// Cannabis without tobacco decides the sentence (nothing about tobacco to record).
bool TNLPSmoking::SmokesCrackOrPot() {
  // Returns true, and so ends the chain with nothing recorded, only when no tobacco or cigarette
  // word is in the window. For "røyker en joint i ny og ne" the self test expects no variable.
  RuleId = 11;
  TNLPContext& ctx = *Context;
  if (!MatchRule(rCannabis, "TNLPSmoking.SmokesCrackOrPot")) return false;
  return !ctx.MatchMark(TobaccoPattern + "|" + CigarettePattern, "TNLPSmoking.SmokesCrackOrPot: .PlusTobacco", tkSpan);
}

// The first match that holds some text: the English pattern for former
// smokers also matches nothing at every word start.
bool TNLPSmoking::MatchSomeText(TRule rule, std::string_view className) {
  // Uses Match rather than MatchMark, so that the empty matches skipped by the loop are never
  // marked.
  TNLPContext& ctx = *Context;
  bool found = RuleMayMatch(rule) && ctx.Match(RulePattern(rule));
  while (found && ctx.MatchedLen() == 0) found = ctx.MatchNext();
  if (found && ctx.MarkupEnabled) ctx.Mark(ctx.SentencePos(), ctx.MatchedLen(), className, tkSpan);
  return found;
}

// NotStop is tried before the ex patterns because "ikke sluttet" contains "slutt", which
// DefiniteEx would take as having quit.
bool TNLPSmoking::IsExSmoker() {
  RuleId = 8;
  TNLPContext& ctx = *Context;
  bool result = false;
  if (MatchRule(rNotStop, "TNLPSmoking.IsExSmoker")) {
    Record(kVarSmokingStatus, "", 2);
    result = true;
  } else if (MatchSomeText(rDefiniteEx, "TNLPSmoking.IsExSmoker")) {
    const std::string raw = ctx.MatchedText();
    if (Detail()) LogObject().AddFmt("TNLPSmoking.IsExSmoker: Definite Ex \"%s\"", {raw}, LogLevel);
    if (Intention == MOTIVATED) {
      WhenIntentionFound(kVarSmokingStatus, raw, 3);
    } else if (!HasRecentlyQuit()) {
      Record(kVarSmokingStatus, raw, 3);
      result = true;
    }
  } else if (MatchRule(rPossibleEx, "TNLPSmoking.IsExSmoker")) {
    const std::string raw = ctx.MatchedText();
    if (Detail()) LogObject().AddFmt("TNLPSmoking.IsExSmoker: Possible Ex \"%s\"", {raw}, LogLevel);
    if (!LongIntron()) {
      if (Intention == MOTIVATED) {
        WhenIntentionFound(kVarSmokingStatus, raw, 3);
      } else {
        if (!HasRecentlyQuit()) Record(kVarDailySmoker, raw, 0);
        result = true;
      }
    }
  }
  LogRule("IsExSmoker", result);
  return result;
}

// The recorded text is prefixed with the rule name, unlike the other rules' raw text.
bool TNLPSmoking::HasRecentlyQuit() {
  RuleId = 7;
  TNLPContext& ctx = *Context;
  if (!MatchRule(rRecentQuit, "TNLPSmoking.HasRecentlyQuit") || LongIntron()) return false;
  Record(kVarSmokingStatus, "TNLPSmoking.HasRecentlyQuit: " + ctx.MatchedText(), 3);
  return true;
}

// Three ways to deny: a joined negation, a negation after the smoking word, or a quit word before
// it. The first that matches records a daily smoker value of 0.
bool TNLPSmoking::DoesNotSmoke() {
  RuleId = 2;
  TNLPContext& ctx = *Context;
  if (MatchRule(rDenial, "TNLPSmoking.DoesNotSmoke")) {
    Record(kVarDailySmoker, ctx.MatchedText(), 0);
    return true;
  }
  // A negation after the smoking word ("tob: nei").
  ctx.Matcher.SetPattern(NoPattern);
  // Converts the 1-based sentence position of the screen match to a window position. For example,
  // ScreenPos 15 with offset 10 gives 5. A screen match at or before the offset starts the search
  // at the window's first character.
  const std::size_t screenInWindow = ScreenPos > ctx.WindowOffset() ? ScreenPos - ctx.WindowOffset() : 1;
  // This search sets ctx.Matcher itself and skips the needle test.
  if (ctx.MatchFrom(screenInWindow)) {
    if (ctx.MarkupEnabled) ctx.Mark(ctx.SentencePos(), ctx.MatchedLen(), "TNLPSmoking.DoesNotSmoke", tkSpan);
    const std::string raw = ctx.MatchedText();
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.DoesNotSmoke: Matched trailing negation at pos %d: \"%s\"",
                         {static_cast<int>(ctx.SentencePos()), raw}, LogLevel);
    if (LongIntron()) return false;
    Record(kVarDailySmoker, raw, 0);
    return true;
  }
  // Having quit, said before the smoking word ("sluttet å røyke").
  if (MatchRule(rQuit, "TNLPSmoking.DoesNotSmoke") && ctx.SentencePos() <= ScreenPos) {
    const std::string raw = ctx.MatchedText();
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.DoesNotSmoke: Matched leading \"quit\" at pos %d: \"%s\"",
                         {static_cast<int>(ctx.SentencePos()), raw}, LogLevel);
    if (LongIntron()) return false;
    Record(kVarDailySmoker, raw, 0);
    return true;
  }
  return false;
}

// A screen word followed by a yes ("røyk:ja", "tob: +") records a daily smoker value of 1.
bool TNLPSmoking::IsCurrentSmoker() {
  RuleId = 9;
  TNLPContext& ctx = *Context;
  bool result = false;
  if (MatchRule(rCurrent, "TNLPSmoking.IsCurrentSmoker")) {
    Record(kVarDailySmoker, ctx.MatchedText(), 1);
    result = true;
  }
  LogRule("IsCurrentSmoker", result);
  return result;
}

// Counts the distinct negation words close enough to the smoking word.
void TNLPSmoking::CheckNegations() {
  RuleId = 5;
  // The list is kept sorted so that IndexOf can find the fillers removed below.
  TNLPContext& ctx = *Context;
  TStringList words;
  words.SetSorted(true);
  for (bool found = RuleMayMatch(rNegation) && ctx.Match(NegationPattern); found; found = ctx.MatchNext()) {
    if (ctx.MarkupEnabled) ctx.Mark(ctx.SentencePos(), ctx.MatchedLen(), "TNLPSmoking.CheckNegations", tkSpan);
    const std::string word = ctx.MatchedText();
    // Negations that LongIntron() reports as too far away are marked but not counted.
    if (LongIntron()) {
      if (Detail())
        LogObject().AddFmt("TNLPSmoking.CheckNegations: Skipping negations too far away. (%s)", {IntronInfo}, LogLevel);
      continue;
    }
    if (Detail())
      LogObject().AddFmt("TNLPSmoking.CheckNegations: Negation is close enough: %s (%s)", {word, IntronInfo},
                         LogLevel);
    words.Add(word);
  }
  // With more than one word, "or"/"eller" are fillers and are dropped, and "no" is dropped beside
  // "not" so that the pair counts once. For example, {"no", "not"} gives a count of 1.
  if (words.Count() > 1) {
    for (const char* w : {"or", "eller"}) {
      const int i = words.IndexOf(w);
      if (i >= 0) words.Delete(i);
    }
    if (words.IndexOf("not") >= 0) {
      const int i = words.IndexOf("no");
      if (i >= 0) words.Delete(i);
    }
  }
  Negations = words.Count();
}

// An odd number of negations denies smoking, an even one (none included) affirms it.
void TNLPSmoking::NegationVerdict() {
  RuleId = 3;
  // For example, one negation records 0 and two record 1. With none, 1 is recorded with empty raw
  // text.
  if (Negations > 0)
    Record(kVarDailySmoker, Format("%s (DENIED %d TIME(s))", {ScreenText, Negations}), Negations % 2 == 1 ? 0 : 1);
  else
    Record(kVarDailySmoker, "", 1);
}

// Each check analyses its text and compares the recorded variable and value with the expected
// ones. The count of mismatches is returned.
int TNLPSmoking::SelfTest() {
  LogObject().Add(ClassName() + ".SelfTest");
  UnexpectedCount = 0;
  struct TCheck {
    const char* Text;
    TVarId Var;
    double Value;
  };
  // An entry with variable 0 and value -1 expects no recording at all, as for the joint and the
  // partner who smokes.
  static constexpr TCheck kChecks[] = {
      {"Kommer til kontroll, ikke sluttet å røyke, tar medikasjon.", 138, 2},
      {"Ktr, enda ikke fullt motivert for røykeslutt", 138, 2},
      {"Kun risikofakt. kolesterol, overvekt, ikke røykt, ikke KHS/slagsykdom heriditet.", 139, 0},
      {"Ingen lungesykdom, har aldri røykt.", 138, 1},
      {"Aldrig rökt.", 138, 1},
      {"Slutade röka nån gong på 70-talet.", 138, 3},
      {"Noll cigaretter.", 139, 0},
      {"Tidigare storrökande man.", 138, 3},
      {"Tidigare rökare, slutade för cirka sju år sedan.", 138, 3},
      {"slutat röka i maj", 138, 3},
      {"röker ej", 139, 0},
      {"Ønsker ikke å slutte å røyke.", 138, 2},
      {"Pas røyker ikke, trener 2 - 3 x per uke", 139, 0},
      {"røyker en joint i ny og ne", 0, -1},
      {"tob: u.a", 139, 0},
      {"storrøyker", 139, 1},
      {"røyker ikke", 139, 0},
      {"røyker ikke lenger", 138, 3},
      {"Aldri røykt", 138, 1},
      {"ikke-røyker", 139, 0},
      {"har sluttet å røyke. ", 138, 3},
      {"kuttet røyken", 138, 3},
      {"vil slutte å røyke", 138, 2},
      {"tob: nei", 139, 0},
      {"røyk: nei", 139, 0},
      {"tobakk: nei", 139, 0},
      {"røyk:-", 139, 0},
      {"tob:-", 139, 0},
      {"tob: -", 139, 0},
      {"ingen tobak", 139, 0},
      {"tobakk:nei", 139, 0},
      {"tobak: Ej", 139, 0},
      {"røyk:nei", 139, 0},
      {"røyk:+", 139, 1},
      {"røyk:ja", 139, 1},
      {"tob:++", 139, 1},
      {"tob: +", 139, 1},
      {"diskuterer røykeslutt", 138, 2},
      {"samboeren røyker ikke", 0, -1},
      {"ønsker å bli røykfri", 138, 2},
      {"vil seponere røyken", 138, 2},
  };
  // Each check runs CheckAnalysis with its text, variable and expected value.
  for (const TCheck& c : kChecks) CheckAnalysis(c.Text, c.Var, false, c.Value);

  // Every pattern once, so that an error in one shows at start-up.
  for (const std::string* p : {&TobaccoPattern, &AlcoholPattern, &SmokePattern, &CigarettePattern, &DefiniteExPattern,
                               &PossibleExPattern, &CannabisPattern, &QuitPattern, &RecentQuitPattern, &Screen,
                               &CurrentPattern}) {
    // An invalid pattern is logged rather than thrown, so the remaining patterns are still
    // checked.
    try {
      THqRegEx::CheckPattern(*p);
    } catch (const std::exception& e) {
      LogException(e);
    }
  }
  return UnexpectedCount;
}

}  // namespace orvex
