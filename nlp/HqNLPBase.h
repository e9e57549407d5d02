#pragma once
// Text mining: the context one sentence is analysed in, and the base of every
// analyser in the chain. An analyser recognises a fact in a sentence and
// records it in the attached record as a laboratory value or a treatment
// goal (source Analysis, dated as the note).
//
// Positions are 1-based byte positions of the UTF-8 sentence. The main
// matcher's subject is the sentence, or a window of it after NarrowTo; the
// context keeps the window's offset, so a rule match can always be placed in
// the sentence (SentencePos) and compared with a screen match.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "general/HqDateTime.h"
#include "general/HqStrings.h"
#include "general/HqTokenizer.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVariables.h"

namespace orvex {

class IPatient;
class TVMR;

enum TNLPLanguage : std::uint8_t { nlEnglish = 1, nlNorwegian = 2 };

// Tag kinds of the markup: the HTML element a marked span is wrapped in.
enum TTagKind : int { tkSpan = 0, tkFont = 1, tkCode = 2, tkSamp = 3, tkCite = 4 };

// Kinds of bytes a sentence may hold. The splitter records them as it copies
// a sentence, so that a quick test can reject a sentence that lacks a byte it
// needs without looking at the sentence again.
enum TByteClass : std::uint8_t {
  bcDigit = 1,          // 0-9
  bcSideSeparator = 2,  // "/", "\" and "-"
  bcTokenBlank = 4,     // ":" and "=", blanks to the per-token analysers
  bcWide = 8,           // bytes of characters beyond Latin-1 (digits of other scripts, letters that fold), or of none
  bcLoose = 16,         // white space other than single blanks between words
};

inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = bcDigit;
  t['/'] = t['\\'] = t['-'] = bcSideSeparator;
  t[':'] = t['='] = bcTokenBlank;
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = bcLoose;
  t[0x7F] = bcLoose;
  t[0xC0] = t[0xC1] = bcWide;
  for (int c = 0xC4; c <= 0xFF; ++c) t[static_cast<std::size_t>(c)] = bcWide;
  return t;
}();

// A byte as the per-word walk sees it: white space, control characters, ":"
// and "=" are blanks between words; every other byte stands for itself.
inline constexpr std::array<char, 256> kTokenBytes = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<char>(c);
  for (int c = 0; c <= 0x20; ++c) t[static_cast<std::size_t>(c)] = ' ';
  t[0x7F] = t[':'] = t['='] = ' ';
  return t;
}();

// The classes of a text's bytes, bcLoose also for a blank at its start or
// after another blank.
std::uint8_t ByteClassesOf(std::string_view text);

// A quick test for texts that a caseless regular expression may match: true
// when the text holds one of the needles (in any letter case), or any
// character beyond Latin-1, which might fold to one of their letters (the
// Kelvin sign to k, the long s to s). Needles are lower-case UTF-8 of ASCII
// and Latin-1 letters. False means the expression cannot match.
class TNeedleScan {
 public:
  TNeedleScan() = default;
  explicit TNeedleScan(const std::vector<std::string>& needles);
  bool Holds(std::string_view text) const;

 private:
  // False when no needle can start anywhere in the text: tests sixteen
  // places at a time for the first bytes of the needles.
  bool HeadsMayOccur(std::string_view text) const;

  static constexpr std::uint32_t kAccept = 0x80000000u;
  // state * 256 + byte -> next state * 256, kAccept set on accepting states
  std::vector<std::uint32_t> next_;
  // The first headLength_ bytes of every needle, each byte folded (| 0x20)
  // and repeated sixteen times; headLength_ 0 when there is no such test.
  std::vector<std::uint8_t> heads_;
  std::size_t headLength_ = 0;
};

// Quick tests for several patterns over one text in a single pass: which of
// up to 32 sets of needles occur in it (in any letter case). A character
// beyond Latin-1 might fold to any needle's letter, so it gives every set.
class TNeedleSets {
 public:
  explicit TNeedleSets(const std::vector<std::vector<std::string>>& sets);
  // Bit i set: the text holds a needle of set i (or a character beyond Latin-1).
  std::uint32_t Find(std::string_view text) const;

 private:
  static constexpr std::uint8_t kWide = 0xFF;  // the class of bytes beyond Latin-1
  std::array<std::uint8_t, 256> class_{};  // byte -> class of its folded value
  std::size_t classes_ = 1;                // class 0: bytes in no needle
  // state * classes_ + class -> the next state (times classes_) in the low
  // half, the sets whose needles end there in the high half
  std::vector<std::uint64_t> next_;
  std::uint32_t all_ = 0;
};

// The quick test of one pattern field of an analyser. SetLanguage records
// the pattern as it built it, with needles every match of it holds; while
// the field still holds that pattern, a text without the needles cannot
// match. Whether it does is checked once per text, after Invalidate.
class TPatternScan {
 public:
  void Set(std::string_view builtPattern, const TNeedleScan* needles);
  void Invalidate() { checked_ = false; }
  // False when the pattern (the field's current text) cannot match the text.
  bool MayMatch(const std::string& pattern, std::string_view text) const {
    if (!checked_) Check(pattern);
    return !builtIn_ || !needles_ || needles_->Holds(text);
  }
  // The field holds the pattern as it was built (with or without needles).
  bool BuiltIn(const std::string& pattern) const {
    if (!checked_) Check(pattern);
    return builtIn_;
  }

 private:
  void Check(const std::string& pattern) const;

  std::string built_;
  const TNeedleScan* needles_ = nullptr;
  mutable bool checked_ = false;
  mutable bool builtIn_ = false;
};

class TNLPContext {
 public:
  // Room of the sentence buffer; a longer sentence is split by the master.
  static constexpr std::size_t kSentenceSize = 4096;

  TNLPContext();
  TNLPContext(const TNLPContext&) = delete;
  TNLPContext& operator=(const TNLPContext&) = delete;

  int TagCounter = 1;
  THqTokenizer Tokenizer{1024};
  IPatient* Patient = nullptr;  // not owned
  TVMR* Record = nullptr;       // not owned
  TStringList Markup;           // "%.5d=<tag>" lines, positions in the sentence
  void ClearMarkup();
  THqRegEx Matcher;
  THqRegEx Matcher2;
  bool MarkupEnabled = false;
  TVarId LastVarId = 0;
  double LastValue = -1;
  bool LastWasIntention = false;
  TVarSet FoundVars;
  std::uint8_t Language = nlNorwegian;
  TDateTime NoteDate = 0;

  const std::string& Sentence() const { return sentence_; }
  // Changes with every SetSentence, so an analyser can tell a new sentence.
  std::uint64_t SentenceSerial() const { return sentenceSerial_; }

  void Reset();
  // The sentence (cut to kSentenceSize bytes) becomes the main matcher's subject.
  void SetSentence(std::string_view sentence);
  // SetSentence taking the buffer's text; the buffer is left empty. The
  // classes (TByteClass) must include those of every byte in the buffer.
  void TakeSentence(std::string& buffer, std::uint8_t byteClasses);
  // The classes of the sentence's bytes: a class not included does not occur.
  std::uint8_t ByteClasses() const { return byteClasses_; }
  // Makes the whole sentence the subject again after NarrowTo.
  void Widen();
  // The 0-based byte offset in the sentence of the index-th word (1-based)
  // of the per-word walk; npos when there is no such word.
  std::size_t WordOffset(int index) const;

  // Sets the pattern on the main matcher and matches from the start of its subject.
  bool Match(std::string_view pattern);
  bool MatchNext();
  // The first match at or after a 1-based position of the subject.
  bool MatchFrom(std::size_t pos);
  bool MatchMark(std::string_view pattern, std::string_view className, int tagKind);
  // Match and MatchMark when the quick test lets the subject match the
  // pattern; false at once (the matcher left as it was) otherwise.
  bool MatchIf(const TPatternScan& scan, const std::string& pattern);
  bool MatchMarkIf(const TPatternScan& scan, const std::string& pattern, std::string_view className, int tagKind);
  // The text the next match is made in: the sentence or its window.
  const std::string& Subject() {
    EnsureSubject();
    return Matcher.Subject();
  }
  bool Matched() const { return Matcher.FoundMatch(); }
  std::string MatchedText() const { return Matcher.MatchedText(); }
  // Position in the subject (the window after NarrowTo); 0 without a match.
  std::size_t MatchedPos() const { return Matcher.MatchedPos(); }
  std::size_t MatchedLen() const { return Matcher.MatchedLength(); }
  // The last match's position in the sentence; 0 without a match.
  std::size_t SentencePos() const { return Matched() ? Matcher.MatchedPos() + windowOffset_ : 0; }
  // Bytes of the sentence before the subject.
  std::size_t WindowOffset() const { return windowOffset_; }

  // The subject becomes the sentence from HalfWidth characters before the
  // last match to HalfWidth characters after it, clipped to the sentence.
  void NarrowTo(int halfWidth);
  // The same around a span of the sentence (1-based position).
  void NarrowTo(int halfWidth, std::size_t pos, std::size_t len);

  // The classifier's interest while a text is analysed: narrowed by the
  // text's source (notes tell body measures, pressures, smoking ...; history
  // tells smoking only). BeginText remembers the classifier's own set, which
  // EndText gives back; the classifier itself is narrowed only when a new word
  // has to be classified.
  void BeginText(std::uint8_t source);
  void EndText();
  const TVarSet& Interest() const { return inText_ ? textInterest_ : LabClassificator().Interest(); }
  // The classifier's variable for a word under the current interest (0 when
  // it names none). Words already answered are remembered while the
  // classifier maps nothing new.
  TVarId VarOfWord(std::string_view word);

  // Marks a span of the sentence (1-based position) for the markup.
  void Mark(std::size_t pos, std::size_t len, std::string_view className, int tagKind);
  // The sentence as HTML (text escaped) with the markup's tags inserted.
  std::string MarkedSentence() const;

 private:
  // Words are short: FNV-1a hashes them without a call, and a word is looked
  // up without being copied.
  struct TWordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const noexcept {
      std::uint64_t h = 14695981039346656037ull;
      for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      return static_cast<std::size_t>(h);
    }
  };
  // The answers of the words asked for lately, by a cheap hash of the word,
  // in front of the map (whose buckets cost a division).
  struct TRecentWord {
    std::string Word;
    TVarId VarId = 0;
    bool Used = false;
  };
  struct TWordMemo {
    TVarSet Interest;
    std::unordered_map<std::string, TVarId, TWordHash, std::equal_to<>> Words;
    std::array<TRecentWord, 256> Recent;
  };
  TWordMemo& MemoFor(const TVarSet& interest);

  bool inText_ = false;
  // The memo of textInterest_ while a text is analysed; -1 until looked up.
  int textMemo_ = -1;
  bool narrowed_ = false;
  TVarSet savedInterest_;
  TVarSet textInterest_;
  std::vector<TWordMemo> memos_;
  const void* memoClassifier_ = nullptr;
  int memoHits_ = -1;

  // The marked spans of the sentence, for well-nested tags.
  struct TSpan {
    std::size_t Pos, End;  // 0-based, end exclusive
    std::string Open, Close;
  };
  std::vector<TSpan> spans_;

  std::string sentence_;
  std::uint8_t byteClasses_ = 0;
  std::uint64_t sentenceSerial_ = 0;
  std::size_t windowOffset_ = 0;
  bool windowed_ = false;
  bool subjectSet_ = false;  // the matcher's subject is the sentence or its window
  void EnsureSubject() {
    if (!subjectSet_) Widen();
  }
};

// Escapes the characters that would change the meaning of HTML text.
std::string HtmlText(std::string_view text);

class TNLPBase {
 public:
  TNLPBase();
  virtual ~TNLPBase();
  TNLPBase(const TNLPBase&) = delete;
  TNLPBase& operator=(const TNLPBase&) = delete;

  TNLPContext* Context = nullptr;  // shared, not owned
  int UnexpectedCount = 0;
  int ExceptionCount = 0;
  TVarSet Interest = TVarSet::Range(1, kVarMax);
  std::string Screen;
  bool PerToken = false;
  std::string Intron;
  std::string IntronInfo;

  std::string NoPattern;
  std::string ApproxPattern;
  std::string YesPattern;
  std::string NeverPattern;
  std::string NegationPattern;
  std::string AlternativesPattern;
  std::string OthersPattern;
  std::string OrPattern;
  std::string AgoPattern;
  std::string AbbreviationPattern;
  std::string GoalPattern;

  std::size_t ScreenPos = 0;  // in the sentence
  std::size_t ScreenLen = 0;
  std::string ScreenText;
  std::string Style;
  int State = 0;  // kScreened when the screen matched the current sentence
  int Window = 16;
  std::uint8_t LogLevel = 0;
  // Marks the step in progress; reported with exceptions.
  int Line = 0;

  static constexpr int kScreened = 315;

  virtual std::string ClassName() const { return "TNLPBase"; }
  // One sentence (token not given) or one word of it. True when something
  // was recognised. The base raises "<class> needs to implement Analyze".
  virtual bool Analyze(std::uint8_t source, const std::optional<std::string_view>& token = std::nullopt);
  virtual void SetLanguage(std::uint8_t language);
  // Runs the analyser's own checks; returns the number of unexpected results.
  virtual int SelfTest();
  // A quick test that holds whenever Screen can match the sentence; a
  // sentence it rejects is not given to the regular expression.
  virtual bool ScreenMayMatch(std::string_view sentence) const;
  // False when a sentence whose bytes are all of these classes (TByteClass)
  // cannot match Screen: tested before ScreenMayMatch.
  virtual bool ClassesMayMatch(std::uint8_t) const { return true; }
  // A per-token analyser answers false for a word it would pass over
  // without any effect; the chain then does not hand it over.
  virtual bool WantsToken(std::string_view) const { return true; }
  // Called before a text is analysed: the patterns may have changed since
  // the last one, but not while a text is analysed. What depends on them is
  // worked out again when first needed.
  virtual void Prepare();

  // Matches Screen against the sentence; stores ScreenPos, ScreenLen and ScreenText.
  virtual bool ScreenMatch();
  void WhenVariableFound(TVarId varId, std::string_view labName, std::string_view rawData, double value);
  void WhenIntentionFound(TVarId varId, std::string_view rawData, double value);
  // True when the last rule match is too far from the screen match to belong to it.
  bool LongIntron();
  // Self-test step: analyses text with no record attached and compares the
  // last finding with the expectation; true when equal.
  bool CheckAnalysis(std::string_view text, TVarId varId, bool isIntention, double value);
  static std::string MarkName(std::string_view prefix);
  // The last word of the text (a sentence so far, or a word) ends in an
  // abbreviation of AbbreviationPattern ("Dr", "pr", "ca").
  bool EndsInAbbreviation(std::string_view text);

  // Logs the first six exceptions of this analyser and counts every one.
  void LogException(const std::exception& e);

 protected:
  // The serial of the sentence the screen last matched.
  std::uint64_t ScreenedSentence() const { return screenedSentence_; }
  // Records a screen match found without the matcher (0-based position in the sentence).
  void ScreenFound(std::size_t at, std::size_t length);

  // True when a detail line at LogLevel would reach the log; callers test it
  // before building the line's texts.
  bool Detail() const;
  bool DetailAt(std::uint8_t level) const;

 private:
  std::uint64_t screenedSentence_ = 0;
  int intentionErrors_ = 0;
  void PrepareAbbreviations();
  // False when the matcher must decide; else the answer of the lists.
  bool ListsDecide(std::string_view text, bool& ends) const;
  bool RuledOutByLast(unsigned char last) const;
  struct TAbbreviationAnswer {
    std::uint64_t Last = 0;   // the last (up to eight) bytes
    std::uint8_t Length = 0;  // their number plus one; 0 for no answer
    bool Ends = false;
  };
  std::array<TAbbreviationAnswer, 256> abbreviationAnswers_{};
  bool abbreviationChecked_ = false;
  std::string abbreviationSource_;
  std::string abbreviationAtEnd_;
  std::uint8_t abbreviationKind_ = 0;  // the language whose pattern it is, 0 for another
  THqRegEx abbreviationMatcher_;
};

}  // namespace orvex
