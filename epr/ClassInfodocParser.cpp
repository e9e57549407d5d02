/*
 * Turns a patient's journal data into dated records and reports the diagnoses and prescriptions
 * found in them through the OnRecord, OnDx and OnDrug handlers. ParseJournal cuts the data at
 * separator bytes and passes each selected record to ParseRecord. ParseRecord checks the date,
 * stores it in date_ and, for kinds 5 and 6, hands the text to ParseDrugs or ParseDiagnoses. These
 * two readers are small state machines driven by text markers, and both stamp every result with
 * date_. A non-zero date argument overrides date_ when they are called directly. FlushDrug uses
 * the regular expression held in tablets_ to clean each drug name.
 */
#include "epr/ClassInfodocParser.h"

#include <cctype>

#include "epr/ClassInfodocPersonalia.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

constexpr char kSeparator = '\xFF';

// Two decimal digits at `at` as 0..99, or -1 when either is missing or not a digit.
int DecimalPair(std::string_view s, std::size_t at) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool StartsCI(std::string_view s, std::size_t at, std::string_view word) {
  // Fails rather than reading past the end when fewer than word.size() characters remain after
  // `at`.
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[at + i])) != std::toupper(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// Blanks of the diagnosis texts: the blank and the control characters (line breaks).
bool DxBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

enum TDxState { dxNone, dxCode1, dxText1, dxCode2, dxText2, dxIgnore };

// "DK:" "D:" "BK:" "BI:" (or ";" for ":"); the capital first letter is exact,
// the rest of the marker is compared without regard to case.
TDxState DxMarker(std::string_view s, std::size_t i, std::size_t& length) {
  // The caller must ensure i < s.size(); only the following characters are bounds-checked here.
  auto separator = [&](std::size_t k) { return k < s.size() && (s[k] == ':' || s[k] == ';'); };
  auto upper = [&](std::size_t k) { return k < s.size() ? std::toupper(static_cast<unsigned char>(s[k])) : 0; };
  if (s[i] == 'D') {
    // "Dk: J06" matches with length 3; "D:" alone gives the first label with length 2.
    if (upper(i + 1) == 'K' && separator(i + 2)) return length = 3, dxCode1;
    if (separator(i + 1)) return length = 2, dxText1;
  } else if (s[i] == 'B') {
    if (upper(i + 1) == 'K' && separator(i + 2)) return length = 3, dxCode2;
    if (upper(i + 1) == 'I' && separator(i + 2)) return length = 3, dxText2;
  }
  return dxNone;
}

// 0 means no code. Without a known "/" mark, the first character decides: "R05" gives 1 and "460"
// gives 2.
int CodingSystem(const std::string& code, char mark) {
  if (code.empty()) return 0;
  switch (mark) {
    case '0': return 4;  // ICD-10
    case '9': return 2;  // ICD-9
    case 'C':
    case 'c': return 1;  // ICPC
    default: return std::isalpha(static_cast<unsigned char>(code[0])) ? 1 : 2;
  }
}

bool StrengthChar(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == ','; }

}  // namespace

TInfodocKinds InfodocKinds(int from, int to) {
  TInfodocKinds kinds;
  // from is clamped to 0 and to is capped at 255; from > to gives an empty set.
  for (int k = std::max(from, 0); k <= to && k < 256; ++k) kinds.set(static_cast<std::size_t>(k));
  return kinds;
}

TInfodocParser::TInfodocParser() : tablets_("(^|\\b)ta?bl?(\\.|\\s)") {}

int TInfodocParser::RecordKind(std::uint8_t type) {
  // 131 gives 3, 210 gives 2, 135 gives 7.
  if (type >= 128 && type <= 134) return type - 128;
  if (type >= 208 && type <= 214) return type - 208;
  return 7;
}

void TInfodocParser::ParseJournal(std::string_view id, std::string_view data, const TInfodocKinds& kinds) {
  patientId_.assign(id);
  // Without a zero byte, find returns npos and the whole view is kept.
  data = data.substr(0, data.find('\0'));
  // What stands before the first separator begins with the first block's date: no record.
  std::size_t pos = data.find(kSeparator);
  while (pos != std::string_view::npos) {
    const std::size_t start = pos + 1;
    const std::size_t next = data.find(kSeparator, start);
    const std::string_view record = data.substr(start, (next == std::string_view::npos ? data.size() : next) - start);
    // Two adjacent separators produce an empty record, which is skipped.
    if (!record.empty() && kinds.test(static_cast<unsigned char>(record[0]))) ParseRecord(record);
    pos = next;
  }
}

void TInfodocParser::ParseRecord(std::string_view record) {
  record_.assign(record);
  // Layout: byte 0 type, bytes 1-2 DD, 4-5 MM, 7-8 YY; bytes 3 and 6 are separators.
  const int day = DecimalPair(record, 1);
  const int month = DecimalPair(record, 4);
  const int year = DecimalPair(record, 7);
  // A date of all zeros leaves date_ at its previous value and is not logged.
  if (day == 0 && month == 0 && year == 0) return;
  // YY 07 gives 1907, or 2007 when byte 6 is '#'.
  const int century = record.size() > 6 && record[6] == '#' ? 2000 : 1900;
  TDateTime date = 0;
  if (day < 0 || month < 0 || year < 0 || !TryEncodeDate(century + year, month, day, date)) {
    LogObject().AddFmt("Date error [%s]", {InfodocNorwegianText(record)}, 0);
    date_ = 0;
    return;
  }
  // Entries dated after now are dropped, here as on every other path of the loader.
  if (date >= Now()) {
    date_ = 0;
    return;
  }
  date_ = date;
  std::string_view text = record.size() > 9 ? record.substr(9) : std::string_view();
  // Only the first "~:" counts; everything from it on is cut off before any handler sees the text.
  if (const std::size_t signature = text.find("~:"); signature != std::string_view::npos) text = text.substr(0, signature);
  const int kind = RecordKind(static_cast<std::uint8_t>(record[0]));
  // OnRecord is called for every kind, before the kind-specific readers run.
  if (OnRecord) OnRecord(kind, InfodocNorwegianText(text), date_);
  // Exceptions from the readers, including those thrown by the handlers, are logged here and not
  // passed on, so the journal loop continues.
  if (kind == 5) {
    try {
      ParseDrugs(text);
    } catch (const std::exception& e) {
      LogObject().AddFmt("NewItem %s: psDrugs failed: %s", {patientId_, e.what()}, 1);
    }
  } else if (kind == 6) {
    try {
      ParseDiagnoses(text);
    } catch (const std::exception& e) {
      LogObject().AddFmt("NewItem %s: psDiagnosis failed: %s", {patientId_, e.what()}, 1);
    }
  }
}

void TInfodocParser::ParseDiagnoses(std::string_view text, TDateTime date) {
  if (!OnDx) return;
  // A zero argument keeps the date set by the last ParseRecord.
  if (date != 0) date_ = date;
  std::string code[2], label[2];
  char mark = 0;  // the coding system named after a "/", for this pair and all later ones
  // Emits both pairs and empties them. A pair is reported when its code or its label is non-empty,
  // with source 2; mark applies to each.
  auto flush = [&] {
    for (int k = 0; k < 2; ++k) {
      const std::string c = EnsureUtf8(Trim(code[k]));
      const std::string t = InfodocNorwegianText(Trim(label[k]));
      if (!c.empty() || !t.empty()) OnDx(c, t, 2, CodingSystem(c, mark), date_);
      code[k].clear();
      label[k].clear();
    }
  };
  TDxState state = dxNone;
  bool anyMarker = false;
  int previousSection = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Before the first marker, a marker is recognised anywhere; after it, only right after a blank
    // or control character.
    if (!anyMarker || (i > 0 && DxBlank(text[i - 1]))) {
      std::size_t length = 0;
      if (const TDxState marker = DxMarker(text, i, length); marker != dxNone) {
        state = marker;
        anyMarker = true;
        i += length;
        while (i < n && DxBlank(text[i])) ++i;
        continue;
      }
    }
    char c = text[i];
    std::string* target = nullptr;
    int section = 0;
    switch (state) {
      case dxCode1:
      case dxCode2:
        // A blank ends the code; what follows is skipped until the next marker.
        if (DxBlank(c)) {
          state = dxIgnore;
          ++i;
          continue;
        }
        // "/0" after a code sets the mark to '0' and consumes both characters; a trailing "/" just
        // ends the loop.
        if (c == '/') {
          if (i + 1 < n) mark = text[i + 1];
          i += 2;
          continue;
        }
        // A decimal comma becomes a point, so "J06,9" is reported as "J06.9".
        if (c == ',') c = '.';
        target = &code[state == dxCode1 ? 0 : 1];
        section = state == dxCode1 ? 4 : 5;
        break;
      case dxText1:
      case dxText2:
        target = &label[state == dxText1 ? 0 : 1];
        section = state == dxText1 ? 4 : 5;
        break;
      default:
        ++i;
        continue;
    }
    // Moving between the first pair (section 4) and the second (5) flushes both pairs, so each
    // switch starts new entries. Example: "DK: R05 D: Hoste" reports ("R05", "Hoste", 2, 1).
    if (section != previousSection) {
      flush();
      previousSection = section;
    }
    target->push_back(c);
    ++i;
  }
  // Emits whatever remains at the end of the text.
  flush();
}

void TInfodocParser::FlushDrug(std::string& name, std::string& atc) {
  // A blank name discards any collected ATC code as well, and no handler is called.
  if (Trim(name).empty()) {
    name.clear();
    atc.clear();
    return;
  }
  std::string strength;
  std::string drug = name;
  // The search is case-insensitive, and only the first "mg" counts.
  const std::size_t mg = LowerCase(drug).find("mg");
  if (mg != std::string::npos) {
    // Back from two characters before "mg" over the number's digits, blanks and
    // commas; name and strength share the character at the cut.
    long cut = static_cast<long>(mg) - 2;
    // With "mg" at position 0 or 1, the whole trimmed name becomes the strength and the name is
    // empty.
    if (cut < 0) {
      strength = Trim(drug);
      drug.clear();
    } else {
      while (cut > 0 && StrengthChar(drug[static_cast<std::size_t>(cut - 1)])) --cut;
      // "Paracet 500 mg": "mg" at 12, cut starts at 10 and walks back to 7, giving strength "500
      // mg" and name "Paracet ".
      strength = Trim(std::string_view(drug).substr(static_cast<std::size_t>(cut)));
      drug.resize(static_cast<std::size_t>(cut) + 1);
    }
  }
  // An empty replacement deletes every match of the tablets_ pattern from the name.
  tablets_.Replacement.clear();
  tablets_.SetSubject(drug);
  tablets_.ReplaceAll();
  drug = tablets_.Subject();
  std::string code = Trim(atc);
  // Only the first word of the trimmed ATC field is kept.
  code = EnsureUtf8(code.substr(0, code.find_first_of(" \t")));
  // Cleared before the handler runs, so an exception from OnDrug still leaves both empty for the
  // next drug.
  name.clear();
  atc.clear();
  OnDrug(code, InfodocNorwegianText(drug), 3, false, InfodocNorwegianText(strength), date_);
}

void TInfodocParser::ParseDrugs(std::string_view text, TDateTime date) {
  if (!OnDrug) return;
  if (date != 0) date_ = date;
  // Line breaks become blanks, so the after-blank marker rules also hold at the start of a line.
  std::string s(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  enum { drNone, drName, drReit, drDose, drAtc, drArticle, drCount, drPackage } state = drNone;
  std::string name, atc;
  bool anyMarker = false;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char previous = i > 0 ? s[i - 1] : '\0';
    const bool afterBlank = previous == ' ';
    // '~' ends the current drug at any position, regardless of what precedes it.
    if (s[i] == '~') {
      FlushDrug(name, atc);
      state = drNone;
      anyMarker = true;
      ++i;
      continue;
    }
    // "RP" starts a new drug: anywhere before the first marker, and later only after a blank or a
    // '.'.
    if ((!anyMarker || afterBlank || previous == '.') && (StartsCI(s, i, "RP ") || StartsCI(s, i, "RP:"))) {
      FlushDrug(name, atc);
      state = drName;
      anyMarker = true;
      i += 3;
      continue;
    }
    std::size_t length = 0;
    // Sets the state and the marker length when the condition holds and the word matches
    // case-insensitively at i.
    auto marker = [&](bool condition, std::string_view word, decltype(state) next) {
      if (!condition || !StartsCI(s, i, word)) return false;
      state = next;
      length = word.size();
      return true;
    };
    // Order matters: "REIT " is tried before "R ". For "ATC:" and "VNR:", the first letter must be
    // a capital.
    if (marker(afterBlank, "REIT ", drReit) || marker(afterBlank, "R ", drReit) ||
        marker(true, "DOSERING", drDose) || marker(true, "DSSN", drDose) || marker(s[i] == 'A', "ATC:", drAtc) ||
        marker(s[i] == 'V', "VNR:", drArticle) || marker(true, "NO ", drCount) || marker(true, "NO:", drCount) ||
        marker(afterBlank, "P ", drPackage)) {
      anyMarker = true;
      i += length;
      // "Dosering:" and "Dssn:" also consume their colon.
      if (state == drDose && i < n && s[i] == ':') ++i;
      continue;
    }
    // Only name and ATC characters are kept; dose, count, article and package text is skipped.
    if (state == drName) name.push_back(s[i]);
    else if (state == drAtc) atc.push_back(s[i]);
    ++i;
  }
  // The last drug, which has no ending marker, is emitted here.
  FlushDrug(name, atc);
}

}  // namespace orvex
