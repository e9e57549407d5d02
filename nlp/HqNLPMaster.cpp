#include "nlp/HqNLPMaster.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "nlp/HqNLPBP.h"
#include "nlp/HqNLPNumeric.h"
#include "nlp/HqNLPSmoking.h"
#include "platform/SystemInfo.h"
#include "platform/TextEncoding.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex {

namespace {

constexpr std::size_t kLongSentence = 241;

bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// A-Z, Ä, Å, Æ, Ö, Ø at byte i (UTF-8).
bool IsUpperAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 'A' && c <= 'Z') return true;
  if (c != 0xC3 || i + 1 >= s.size()) return false;
  const auto d = static_cast<unsigned char>(s[i + 1]);
  return d == 0x84 || d == 0x85 || d == 0x86 || d == 0x96 || d == 0x98;
}

// The end of the character that starts at byte i (a stray byte is one).
std::size_t CharEnd(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(i + length, s.size());
}

bool HoldsMoreThanBlanks(std::string_view s) {
  for (char c : s)
    if (!IsBlankOrControl(static_cast<unsigned char>(c))) return true;
  return false;
}

// Ends the context's text (and gives the classifier its interest back) on every way out.
class TTextScope {
 public:
  TTextScope(TNLPContext& ctx, std::uint8_t source) : ctx_(ctx) { ctx_.BeginText(source); }
  ~TTextScope() { ctx_.EndText(); }
  TTextScope(const TTextScope&) = delete;
  TTextScope& operator=(const TTextScope&) = delete;

 private:
  TNLPContext& ctx_;
};

// A text that is safe as an argument of Format's pattern position.
std::string FormatSafe(std::string_view s) { return StringReplace(s, "%", "%%"); }

std::string LogFolder() {
  const std::string& logFile = LogObject().LogFileName;
  return logFile.empty() ? ProgramFolder() + "LOGS/" : ExtractFilePath(logFile);
}

}  // namespace

TNLPMaster::TNLPMaster() : context_(std::make_unique<TNLPContext>()) {
  static constexpr const char* kIconNames[] = {"skipped", "screen", "numbers", "nlpinfo"};
  const std::string folder = LogFolder();
  for (std::size_t i = 0; i < Icons.size(); ++i) {
    const std::string name = kIconNames[i];
    const std::string file = Format("%s0000%s.gif", {folder, name});
    if (FileExists(file))
      Icons[i] = Format("<img title=\"%s\" src=\"%s\" border=\"0\">",
                        {FormatSafe(HtmlText(LookupText("TNLPMaster." + name, true))), FormatSafe(HtmlText(file))});
    else
      Icons[i] = Format(". <span title=\"%s\" class=\"small\" >%s</span>", {"%s", name.substr(0, 3)});
  }
  Context = context_.get();
  buffer_.reserve(TNLPContext::kSentenceSize);
  SetLanguage(nlNorwegian);
}

TNLPMaster::~TNLPMaster() {
  LogObject().Add("TNLPMaster.Destroy: Start");
  analysers_.clear();
}

TNLPBase& TNLPMaster::AddAnalyzer(std::unique_ptr<TNLPBase> analyzer) {
  analyzer->Context = context_.get();
  analyzer->SetLanguage(context_->Language);
  analysers_.push_back(std::move(analyzer));
  return *analysers_.back();
}

void TNLPMaster::SetLanguage(std::uint8_t language) {
  TNLPBase::SetLanguage(language);
  context_->Language = language;
  for (auto& a : analysers_) a->SetLanguage(language);
}

void TNLPMaster::Prepare() {
  TNLPBase::Prepare();
  for (auto& a : analysers_) a->Prepare();
}

void TNLPMaster::AnalyzeText(TVMR* record, std::string_view text, std::string& marked, std::uint8_t source,
                             TDateTime date) {
  marked.clear();
  if (source >= esCalculated && source <= esTempData) return;
  // A note added while a note is mined (by a handler of the record's
  // additions) would overwrite the sentence under analysis.
  if (running_) {
    LogObject().Add("TNLPMaster.AnalyzeText: Called while analysing, text skipped ^r");
    return;
  }
  running_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{running_};
  const long double start = HighResMilliseconds();
  CharCount += static_cast<std::int64_t>(text.size());
  AnalyzeData(record, text, source, date);
  TimeSpent += HighResMilliseconds() - start;
  if (context_->MarkupEnabled) marked = Output.Text();
}

void TNLPMaster::AnalyzeData(IPatient& patient, std::string_view text, std::uint8_t source, TDateTime date) {
  Run(&patient.VMR(), &patient, text, source, date);
}

void TNLPMaster::AnalyzeData(TVMR* record, std::string_view text, std::uint8_t source, TDateTime date) {
  Run(record, record ? record->Patient() : nullptr, text, source, date);
}

void TNLPMaster::Run(TVMR* record, IPatient* patient, std::string_view text, std::uint8_t source, TDateTime date) {
  TTextScope scope(*context_, source);
  Output.Clear();
  context_->Record = record;
  context_->Patient = patient;
  context_->Reset();
  context_->NoteDate = date;
  Prepare();
  Split(text, source);
}

// Per byte, the classes it gives the sentence and, in kSplitStop, whether
// the splitter must look at it; every other byte is copied as it is. White
// space and control bytes become single blanks, so no byte is loose.
constexpr std::uint8_t kSplitStop = 0x80;
constexpr std::array<std::uint8_t, 256> kSplitBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = kByteClasses[static_cast<std::size_t>(c)] & ~bcLoose;
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = kSplitStop;
  for (unsigned char c : {'\x7F', '$', '.', ';', '?', '\xC2'}) t[c] = kSplitStop;
  return t;
}();

namespace {

#if defined(__SSE2__)
// Whether each of sixteen bytes equals one of the given ones.
template <typename... Bytes>
__m128i AnyOf(__m128i v, Bytes... bytes) {
  __m128i m = _mm_setzero_si128();
  ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes))))), ...);
  return m;
}
#endif

// The end of the run of bytes from i that the splitter copies as they are,
// single blanks included (afterBlank: the sentence so far ends in a blank);
// the classes of the run's bytes are added to `classes`.
std::size_t OrdinaryRunEnd(std::string_view text, std::size_t i, bool afterBlank, std::uint8_t& classes) {
  const std::size_t n = text.size();
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // The first byte goes against the sentence so far, every later one against the byte before it.
  if (i >= n || (kSplitBytes[at(i)] & kSplitStop) || (afterBlank && at(i) == ' ')) return i;
  classes |= kSplitBytes[at(i)];
  std::size_t j = i + 1;
#if defined(__SSE2__)
  const auto load = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k)); };
  // Per class, the bytes of the run seen so far that are of it.
  __m128i digits = _mm_setzero_si128(), separators = digits, tokenBlanks = digits, wide = digits;
  const auto seen = [&](__m128i m, std::uint8_t cls) {
    if (_mm_movemask_epi8(m)) classes |= cls;
  };
  bool stopped = false;
  for (; j + 16 <= n; j += 16) {
    const __m128i v = load(j);
    const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i stop = _mm_or_si128(_mm_or_si128(control, AnyOf(v, 0x7F, '$', '.', ';', '?', 0xC2)),
                                      _mm_and_si128(blank, _mm_cmpeq_epi8(load(j - 1), _mm_set1_epi8(' '))));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    // The bytes before the first stop belong to the run.
    const int before = stops ? std::countr_zero(stops) : 16;
    const __m128i run = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(before)),
                                       _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    digits = _mm_or_si128(digits, _mm_and_si128(run, _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
    // "/" and "-" differ in one bit only.
    separators = _mm_or_si128(
        separators, _mm_and_si128(run, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('/')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
    tokenBlanks = _mm_or_si128(tokenBlanks, _mm_and_si128(run, AnyOf(v, ':', '=')));
    wide = _mm_or_si128(
        wide, _mm_and_si128(run, _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xC4))), v),
                                              AnyOf(v, 0xC0, 0xC1))));
    if (stops) {
      j += static_cast<std::size_t>(before);
      stopped = true;
      break;
    }
  }
  seen(digits, bcDigit);
  seen(separators, bcSideSeparator);
  seen(tokenBlanks, bcTokenBlank);
  seen(wide, bcWide);
  if (stopped) return j;
#endif
  for (; j < n; ++j) {
    const std::uint8_t info = kSplitBytes[at(j)];
    if ((info & kSplitStop) || (at(j) == ' ' && at(j - 1) == ' ')) break;
    classes |= info;
  }
  return j;
}

}  // namespace

// Copies the text into the sentence buffer, ending sentences at "$", "¶" and
// at a full stop, semicolon or question mark that is followed by white space
// or a capital letter and does not end an abbreviation. White space becomes
// single blanks.
void TNLPMaster::Split(std::string_view text, std::uint8_t source) {
  std::string& s = buffer_;
  s.clear();
  bufferClasses_ = 0;
  const std::size_t n = text.size();
  auto put = [&](char c) {
    if (s.size() >= TNLPContext::kSentenceSize) Overflow(source, n);
    s.push_back(c);
  };
  auto blank = [&] {
    if (!s.empty() && s.back() != ' ') put(' ');
  };

  std::size_t i = 0;
  while (i < n) {
    // A run of ordinary bytes, single blanks between words included (a
    // blank after a blank stops it).
    const std::size_t j = OrdinaryRunEnd(text, i, s.empty() || s.back() == ' ', bufferClasses_);
    if (j > i) {
      if (s.size() + (j - i) <= TNLPContext::kSentenceSize) {
        s.append(text, i, j - i);
      } else {
        for (std::size_t k = i; k < j; ++k) put(text[k]);
      }
      i = j;
      if (i >= n) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsBlankOrControl(c)) {
      blank();
      ++i;
    } else if (c == '$') {
      EndSentence(source, n);
      ++i;
    } else if (c == 0xC2) {
      if (i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0xB6) {  // ¶
        EndSentence(source, n);
        i += 2;
      } else {
        put(static_cast<char>(c));
        ++i;
      }
    } else if (n - i - 1 >= 2 && CharEnd(text, i + 1) < n &&
               (IsBlankOrControl(static_cast<unsigned char>(text[i + 1])) || IsUpperAt(text, i + 1))) {
      // ".", ";" or "?" that may end the sentence.
      std::size_t k = i + 1;
      while (k < n && IsBlankOrControl(static_cast<unsigned char>(text[k]))) ++k;
      const bool skipped = k > i + 1;
      if (k < n) {
        if (IsUpperAt(text, k)) {
          if (EndsAbbreviation()) {
            put(static_cast<char>(c));
            if (skipped) blank();
          } else {
            EndSentence(source, n);
          }
        } else if (skipped) {
          // A lower-case word or anything else: the sentence goes on without the punctuation.
          blank();
        }
      }
      i = k;
    } else {
      put(static_cast<char>(c));
      ++i;
    }
  }
  if (HoldsMoreThanBlanks(s)) EndSentence(source, n);
  s.clear();
  bufferClasses_ = 0;
}

// A sentence longer than the buffer goes on as a new one, from its last blank
// when there is one in the second half, else from the last character start.
void TNLPMaster::Overflow(std::uint8_t source, std::size_t textLength) {
  std::string& s = buffer_;
  std::size_t cut = s.find_last_of(' ');
  std::size_t resume = cut + 1;
  if (cut == std::string::npos || cut < s.size() / 2) {
    cut = s.size();
    while (cut > 0 && (static_cast<unsigned char>(s[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && static_cast<unsigned char>(s[cut - 1]) >= 0xC0) --cut;
    if (cut == 0) cut = s.size();
    resume = cut;
  }
  std::string rest = s.substr(resume);
  s.resize(cut);
  // Both parts may hold any of the bytes seen.
  const std::uint8_t classes = bufferClasses_;
  EndSentence(source, textLength);
  s = std::move(rest);
  bufferClasses_ = classes;
}

// The word before the punctuation is an abbreviation ("Dr.", "pr.", "ca.").
bool TNLPMaster::EndsAbbreviation() { return EndsInAbbreviation(buffer_); }

void TNLPMaster::EndSentence(std::uint8_t source, std::size_t textLength) {
  if (!HoldsMoreThanBlanks(buffer_)) {
    buffer_.clear();
    bufferClasses_ = 0;
    return;
  }
  // Characters, not bytes ("ø" is one); a sentence that long makes its text as long.
  if (source != esLabdata && textLength >= kLongSentence && buffer_.size() >= kLongSentence) {
    const std::size_t chars = Utf8Length(buffer_);
    if (chars >= kLongSentence)
      LogObject().AddFmt("TNLPMaster.AnalyzeData: Long sentence (n=%d): %s", {static_cast<int>(chars), buffer_},
                         LogLevel);
  }
  context_->TakeSentence(buffer_, bufferClasses_);
  bufferClasses_ = 0;
  Analyze(source);
}

bool TNLPMaster::Analyze(std::uint8_t source, const std::optional<std::string_view>&) {
  if (ExceptionCount > 10) return false;
  ++SentenceCount;
  TNLPContext& ctx = *context_;
  ctx.ClearMarkup();
  ctx.FoundVars = TVarSet();

  const TVarSet& interest = ctx.Interest();
  int perToken = 0, perSentence = 0;
  TNLPBase*& current = current_;
  current = nullptr;
  try {
    for (auto& a : analysers_) {
      current = a.get();
      a->State = 0;
      if (!a->Interest.Intersects(interest) || !a->ScreenMatch()) continue;
      a->State = kScreened;
      ++(a->PerToken ? perToken : perSentence);
    }
    if (perToken == 0 && perSentence == 0) {
      if (ctx.MarkupEnabled) Output.Add(HtmlText(ctx.Sentence()) + ".~ ");
      return false;
    }
    current = nullptr;
    if (perToken > 0) AnalyzeTokens(source);
  } catch (const std::exception& e) {
    if (current) current->LogException(e);
    else LogException(e);
    if (current) ++ExceptionCount;
  }

  if (perSentence > 0) {
    try {
      for (auto& a : analysers_)
        if (!a->PerToken && a->Interest.Intersects(interest)) a->Analyze(source);
      if (ctx.MarkupEnabled) Output.Add(ctx.MarkedSentence() + Format(Icons[3], {"FullyAnalyzed"}));
    } catch (const std::exception& e) {
      ++ExceptionCount;
      LogObject().Add(std::string("TNLPMaster.Analyze: ") + e.what() + "\\n" + ctx.Sentence());
    }
  } else if (ctx.MarkupEnabled) {
    // Only a sentence the rules read is shown with its marks.
    Output.Add(HtmlText(ctx.Sentence()) + Format(Icons[2], {"TokensOnly"}));
  }
  return !ctx.FoundVars.Empty();
}

// Every word of the sentence goes to the screened per-token analysers; the
// words are the sentence split at blanks after ":" and "=" became blanks.
void TNLPMaster::AnalyzeTokens(std::uint8_t source) {
  TNLPContext& ctx = *context_;
  const TVarSet& interest = ctx.Interest();
  std::string& t = tokenText_;
  const std::string& sentence = ctx.Sentence();
  if ((ctx.ByteClasses() & (bcTokenBlank | bcLoose)) == 0) {
    // Single blanks between the words already (as the splitter leaves them).
    t.assign(sentence, 0, sentence.size() - (!sentence.empty() && sentence.back() == ' '));
  } else {
    t.resize(sentence.size() + 1);
    std::size_t len = 0;
    char last = ' ';
    for (char c : sentence) {
      const char m = kTokenBytes[static_cast<unsigned char>(c)];
      t[len] = m;
      const bool drop = (m == ' ') & (last == ' ');
      len += !drop;
      last = drop ? last : m;
    }
    if (len > 0 && t[len - 1] == ' ') --len;
    t.resize(len);
  }

  THqTokenizer& tok = ctx.Tokenizer;
  tok.SetInput(t, ' ');
  const int count = tok.TokenCount;
  // The words are handed over as views of the text, clipped as the
  // tokenizer clips them, so that an analyser may move the tokenizer.
  const std::size_t longest = static_cast<std::size_t>(tok.FMaxTokenSize - 1);
  int walked = 0;
  for (int i = 1; i <= count; ++i) {
    if (++walked > count) {
      LogObject().Add("TNLPMaster.Analyze: Got stuck in loop!");
      break;
    }
    const std::size_t from = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(i) - 1]);
    const std::size_t to = static_cast<std::size_t>(tok.Positions[static_cast<std::size_t>(i)]) - 1;
    if (to <= from || from >= t.size()) continue;
    const std::string_view word = std::string_view(t).substr(from, std::min(to - from, longest));
    for (auto& a : analysers_) {
      if (a->State != kScreened || !a->PerToken || !a->Interest.Intersects(interest) || !a->WantsToken(word)) continue;
      if (tok.ItemIndex() != i || tok.State != 1) tok.SetItemIndex(i);
      current_ = a.get();
      a->Analyze(source, word);
    }
  }
}

bool TNLPMaster::VerifySplitter(int expected) {
  if (SentenceCount == expected) {
    LogObject().Add("TNLPMaster.VerifySplitter: Success ^g");
    return true;
  }
  ++UnexpectedCount;
  LogObject().AddFmt("TNLPMaster.VerifySplitter: Failure.  Returned %d, Expected %d ^r", {SentenceCount, expected});
  return false;
}

int TNLPMaster::SelfTest() {
  LogObject().Add("TNLPMaster.SelfTest: Sentence splitting ^n");
  UnexpectedCount = 0;
  struct TSplit {
    const char* Text;
    int Count;  // sentences so far
  };
  static constexpr TSplit kSplits[] = {
      {"Tob:20", 1},
      {"Har hatt probl. med å dele ord rett.", 2},
      {"Dette er Dr. WHO som skal analyseres.", 3},
      {"Han har 4 forkjølelser pr.år.", 4},
      {"Flere har vært bort.  Han også.", 6},
      {"Forbruk tob:20 eller mer.", 7},
  };
  const int base = SentenceCount;
  for (const TSplit& s : kSplits) {
    AnalyzeData(nullptr, s.Text, esNotes, Today());
    VerifySplitter(base + s.Count);
  }

  LogObject().Add("TNLPMaster.SelfTest: Simple numeric extractions ^n");
  struct TCheck {
    const char* Text;
    TVarId Var;
    double Value;
  };
  static constexpr TCheck kChecks[] = {
      {"FAMCHD:0", 156, 0},
      {"Råd om fett og grønt( FAMCHD:0 )", 156, 0},
      {"tob:0", 137, 0},
      {"Råd om fett og grønt( SH-FAM: 1 )", 156, 1},
      {"Råd om fett og grønt( SH-FAM:0 )", 156, 0},
      {"Veier 107,3kg", 9, 107.3},
      {"KMI: 31", 10, 31},
      {"HbA1c: 9,1%", 44, 9.1},
      {"røyk:20", 137, 20},
      {"tob:20", 137, 20},
      {"tobakk: 0", 137, 0},
      {"røyker rundt 20 om dagen", 137, 20},
      {"S-Lp(a)=100", 39, 100},
      {"S-LDL-kolesterol: 3,1 := S-HDL-kolesterol 1,3, totalkol    =    5,3,  s-ferritin: 12", 76, 12},
      {"S-KREAT: 140*", 48, 140},
      {"HbA1c 9,5", 44, 9.5},
      {"S-HDL-Kolesterol: 1,3", 37, 1.3},
      {"S-KREATI: 105", 48, 105},
      {"icd10_E10=0", 144, 0},
  };
  for (const TCheck& c : kChecks) CheckAnalysis(c.Text, c.Var, false, c.Value);

  int unexpected = UnexpectedCount;
  int exceptions = ExceptionCount;
  for (auto& a : analysers_) {
    a->SelfTest();
    unexpected += a->UnexpectedCount;
    exceptions += a->ExceptionCount;
  }
  LogObject().Add("TNLPMaster.SelfTest: Tokenizer.SelfTest");
  unexpected += context_->Tokenizer.SelfTest();
  LogObject().AddFmt("TNLPMaster.SelfTest: Unexpected results=%d.  Exceptions=%d", {unexpected, exceptions});
  return unexpected;
}

std::unique_ptr<TNLPMaster> CreateTextMining() {
  auto master = std::make_unique<TNLPMaster>();
  master->AddAnalyzer(std::make_unique<TNLPSmoking>());
  master->AddAnalyzer(std::make_unique<TNLPBloodPressure>());
  master->AddAnalyzer(std::make_unique<TNLPNumeric>());
  master->SetLanguage(nlNorwegian);
  return master;
}

void AttachTextMining(TVMR& record, TNLPMaster& master) {
  record.OnNewText = [&master](TVMR& r, const std::string& text, std::string& marked, std::uint8_t source,
                               TDateTime date) { master.AnalyzeText(&r, text, marked, source, date); };
}

}  // namespace orvex
