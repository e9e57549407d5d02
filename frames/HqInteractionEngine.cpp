/*
 * Loads the drug tables from a folder, indexes them and decides whether they are usable, then
 * finds interactions in free text or drug lists. Load must run first: it resets the tables, loads
 * and indexes them, collects multi-word substance names, and checks row counts and that every
 * interacting code has a substance name. CreateWordList upper-cases the text and turns its tokens
 * into "code - name" lines in WordList through the substance indexes. FindInteractions widens
 * those codes to prefixes and meta groups, collects pairs from both directions of the interaction
 * table, and reports each pair as XML and through OnInteraction; CheckList runs the two in that
 * order. All methods share each table's cursor and current index; most set the index they need and
 * leave ATCIdx or ATC1Idx behind.
 */
#include "frames/HqInteractionEngine.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"
#include "platform/TextCase.h"
#include "platform/TextEncoding.h"

namespace orvex {

namespace {

// Below these row counts Load refuses the tables. Integrity also needs more than
// kIntegrityInteractions rows, so 51 to 1000 interactions pass the size check yet leave the engine
// unusable.
constexpr int kMinInteractions = 51;
constexpr int kMinSubstances = 501;
constexpr int kIntegrityInteractions = 1000;

// Returns the file's modification time as local time, or -1 when the name is empty or stat fails.
// Seconds are capped at 59, so a leap second still encodes.
TDateTime FileDate(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || stat(fileName.c_str(), &st) != 0) return -1;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

// ASCII letters and digits, parentheses, hyphen, underscore and the Norwegian letters form tokens,
// and any other code point ends one. The underscore keeps joined multi-word names whole.
bool IsTokenChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '(' || c == ')' ||
         c == '-' || c == '_' || c == U'Æ' || c == U'Ø' || c == U'Å' || c == U'æ' || c == U'ø' || c == U'å';
}

// Escapes only ampersand and angle brackets, and quotes pass unchanged; every caller puts the
// result into element content.
std::string XmlText(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void AddOnce(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

// The code of a word-list line ("C09A A05 - RAMIPRIL") or the item itself.
std::string ItemCode(std::string_view item) {
  // E.g. "C09A A05 - RAMIPRIL" gives "C09A A05"; a line without " - " is trimmed as a whole.
  const std::size_t dash = item.find(" - ");
  std::string code = Trim(dash == std::string_view::npos ? item : item.substr(0, dash));
  const std::size_t u = code.find('_');
  // Only the first underscore becomes a space, as in NormalizeCode.
  if (u != std::string::npos) code[u] = ' ';
  return code;
}

}  // namespace

TEM::TEM()
    : Substances("Substances", {"ATC", "Substance", "Language"}),
      Interactions("Interactions", {"FraATCKode", "TilATCKode", "RelevansId", "Informasjon"}),
      MetaMembers("MetaMembers", {"MemberATC", "MetaATC"}),
      Classification("Classification", {"ATC", "Substance"}) {}

void TEM::Progress(const std::string& text) {
  if (OnProgress) OnProgress(text);
}

bool TEM::Load(const std::string& folder) {
  Progress("Creating tables");
  Errors.clear();
  // The error list, the flags, the tables and the multi-word names are reset first.
  IntegrityOk = Usable = false;
  for (TStrDb* t : {&Substances, &Interactions, &MetaMembers, &Classification}) t->Clear();
  multiWordNames_.clear();

  Progress("Resolving path");
  BaseFolder = IncludeTrailingPathDelimiter(folder.empty() ? ProgramFolder() : folder);
  // The knowledge-base date is the interactions file's modification time, or -1 when that fails.
  KnowledgeBaseDate = FileDate(FindFileNoCase(BaseFolder, Interactions.Name + ".tsv"));
  LogObject().AddFmt("TEM.Load: KORVIBase = %s ^b", {BaseFolder});

  const auto load = [&](TStrDb& table, const std::string& progress, bool required) {
    Progress(progress);
    const bool ok = table.Load(BaseFolder);
    // A required table that fails to load or loads empty adds "<name> not found" to Errors; the
    // optional classification table adds nothing.
    if (required && (!ok || table.RowCount() == 0)) {
      const std::string error = table.Name + " not found";
      Errors.push_back(error);
      LogObject().AddFmt("TEM.Load: %s (%s) ^r", {error, ok ? std::string("empty") : table.LastError()});
    }
  };
  load(Substances, "Loading substances", true);
  load(Interactions, "Loading interactions", true);
  load(MetaMembers, "Loading metamembers", true);
  load(Classification, "Loading classification", false);

  Progress("Creating substance index");
  // Substances can be searched by code (ATCIdx) or by name (SubstIdx); ATC1Idx and ATC2Idx let
  // FindInteractions find a code as either drug of a pair.
  Substances.AddIndex({0}, "ATCIdx");
  Substances.AddIndex({1}, "SubstIdx");
  Substances.SetIndexName("ATCIdx");
  Progress("Creating interaction index");
  Interactions.AddIndex({0, 1}, "ATC1Idx");
  Interactions.AddIndex({1, 0}, "ATC2Idx");
  Interactions.SetIndexName("ATC1Idx");
  Progress("Creating metamember index");
  MetaMembers.AddIndex({0, 1}, "MembIdx");
  MetaMembers.SetIndexName("");
  Progress("Creating classification index");
  Classification.AddIndex({0}, "ATCIdx");
  Classification.AddIndex({1}, "SubstIdx");
  Classification.SetIndexName("ATCIdx");

  for (int r = 0; r < Substances.RowCount(); ++r) {
    // Column 1, the substance name, or the only field of a one-field row.
    const std::string& name = Substances.Row(r)[std::min<std::size_t>(1, Substances.Row(r).size() - 1)];
    // Only names containing a space are collected, upper-cased and trimmed, each once.
    if (name.find(' ') != std::string::npos) AddOnce(multiWordNames_, UpperUtf8(Trim(name)));
  }
  // Longest first, so a name is joined before a shorter name inside it could split it; the stable
  // sort keeps table order among equal lengths.
  std::stable_sort(multiWordNames_.begin(), multiWordNames_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  // The size and integrity checks run only when every required table has loaded.
  if (Errors.empty()) {
    const auto tooSmall = [&](const TStrDb& t, int minimum) {
      if (t.RowCount() >= minimum) return false;
      Errors.push_back(Format("%s: %d rows, at least %d needed", {t.Name, t.RowCount(), minimum}));
      LogObject().AddFmt("TEM.Load: %s ^r", {Errors.back()});
      return true;
    };
    // Both tables are checked, so that each reason reaches the error list.
    const bool fewInteractions = tooSmall(Interactions, kMinInteractions);
    const bool fewSubstances = tooSmall(Substances, kMinSubstances);
    // CheckIntegrity runs only when both sizes pass, so it starts with an empty error list.
    Usable = !fewInteractions && !fewSubstances && CheckIntegrity();
  }
  Progress("Loading finished");
  // Fires on failure too, so callers must check Usable or the return value.
  if (OnLoaded) OnLoaded();
  return Usable;
}

// Looks up both codes of every interaction row; each code without a substance name is logged and
// added to Errors only once, because of the missing set.
bool TEM::CheckIntegrity() {
  try {
    std::set<std::string> missing;
    for (int r = 0; r < Interactions.RowCount(); ++r) {
      const auto& row = Interactions.Row(r);
      for (std::size_t f = 0; f < 2 && f < row.size(); ++f) {
        const std::string code = Trim(row[f]);
        if (missing.count(code) || SubstanceName(code) != kAtcNotMapped) continue;
        missing.insert(code);
        LogObject().AddFmt("TEM.CheckIntegrity: Missing \"%s\" ^r", {code});
        AddOnce(Errors, code + " " + "Navn mangler.");
      }
    }
  } catch (const std::exception& e) {
    // A thrown exception's message becomes an error, so the check ends not ok instead of
    // propagating the exception.
    AddOnce(Errors, e.what());
  }
  // Needs no errors at all and more than 1000 interaction rows.
  IntegrityOk = Errors.empty() && Interactions.RowCount() > kIntegrityInteractions;
  if (IntegrityOk) LogObject().Add("TEM.CheckIntegrity: Ok");
  return IntegrityOk;
}

// Trims the code, turns the first underscore into a space, and inserts a space after the fourth
// character when none is there: "C09AA05" and "C09A_A05" both give "C09A A05", while "C09A" stays
// as it is.
std::string TEM::NormalizeCode(std::string_view code) {
  std::string s = Trim(code);
  const std::size_t u = s.find('_');
  if (u != std::string::npos) s[u] = ' ';
  if (s.size() > 4 && s[4] != ' ') s.insert(4, " ");
  return s;
}

// Length counts code points, but only the first two bytes are tested. Within 8 code points, an
// uppercase ASCII letter followed by a digit is a code ("C09AA05"), and a lone uppercase letter is
// a code too. Other tokens of 4 to 8 are words, tokens of 2 or 3 are nothing, and anything longer
// than 8 is a word.
TWordKind TEM::WordKind(std::string_view token) {
  const std::size_t n = Utf8Length(token);
  if (n == 0) return wkNone;
  const bool letter = token[0] >= 'A' && token[0] <= 'Z';
  if (n == 1) return letter ? wkCode : wkNone;
  if (n <= 8) {
    if (letter && token[1] >= '0' && token[1] <= '9') return wkCode;
    return n > 3 ? wkWord : wkNone;
  }
  return wkWord;
}

void TEM::LookupToken(const std::string& token) {
  // Tokens of 3 code points or fewer and "ALLE" are never looked up; this also drops the empty
  // tokens the splitter produces.
  if (Utf8Length(token) <= 3 || token == "ALLE") return;
  // An unknown token is looked up only once per word list; known tokens are looked up again, but
  // AddOnce keeps their lines single.
  if (std::find(UnknownWords.begin(), UnknownWords.end(), token) != UnknownWords.end()) return;
  bool found = false;
  // A code needs an exact normalized match, and its line ends in "*". A name adds one line per
  // matching code, with the token as written, underscores included.
  if (WordKind(token) == wkCode) {
    const std::string code = NormalizeCode(token);
    Substances.SetIndexName("ATCIdx");
    if (Substances.Locate({code})) {
      found = true;
      AddOnce(WordList, code + " - " + Substances.Field(1) + "*");
    }
  } else {
    // Joined multi-word names get their spaces back for the name index.
    const std::string name = StringReplace(token, "_", " ");
    Substances.SetIndexName("SubstIdx");
    Substances.SetRange({name}, {name});
    for (; !Substances.Eof(); Substances.Next()) {
      found = true;
      AddOnce(WordList, NormalizeCode(Substances.Field(0)) + " - " + token);
    }
    Substances.SetIndexName("ATCIdx");
  }
  if (found)
    AddOnce(KnownWords, token);
  else
    UnknownWords.push_back(token);
}

int TEM::CreateWordList(std::string_view text, bool clear) {
  // With clear false, new words add to the previous lists and FoundPairs keeps its pairs.
  if (clear) {
    FoundPairs.clear();
    InteractionXml.clear();
    KnownWords.clear();
    UnknownWords.clear();
    WordList.clear();
  }
  std::string upper = UpperUtf8(text);
  // Each multi-word substance name found in the text becomes one underscore-joined token, e.g. "A
  // B" becomes "A_B", longest names first.
  for (const auto& name : multiWordNames_)
    if (upper.find(name) != std::string::npos) upper = StringReplace(upper, name, StringReplace(name, " ", "_"));

  std::size_t start = 0;
  // The <= makes the text after the last newline, even when empty, count as a line.
  while (start <= upper.size()) {
    std::size_t end = upper.find('\n', start);
    if (end == std::string::npos) end = upper.size();
    std::string line = upper.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const std::size_t dash = line.find(" - ");
    // A line of more than 8 code points containing " - " is taken as a WordList line, and only the
    // part before the dash is looked up, so WordList text fed back in finds its codes again.
    if (Utf8Length(line) > 8 && dash != std::string::npos) {
      LookupToken(Trim(line.substr(0, dash)));
      continue;
    }
    std::string token;
    // Tokens are split by code point, so multi-byte letters stay whole.
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t at = pos;
      const char32_t c = NextCodePoint(line, pos);
      if (IsTokenChar(c)) {
        token.append(line, at, pos - at);
        continue;
      }
      LookupToken(token);
      token.clear();
    }
    LookupToken(token);
  }
  if (!UnknownWords.empty()) {
    std::string joined;
    for (const auto& w : UnknownWords) joined += (joined.empty() ? "" : ",") + w;
    LogObject().AddFmt("TEM.CreateWordList: Unknown = \"%s\"", {joined});
  }
  // The count of distinct known tokens, not of WordList lines.
  return static_cast<int>(KnownWords.size());
}

void TEM::FindInteractions(const std::vector<std::string>& given, bool allPairs) {
  std::vector<std::string> items;
  for (const auto& g : given) {
    const std::string code = ItemCode(g);
    if (code.empty()) continue;
    // Each code adds its 3-, 4-, 6- and 8-character prefixes and itself, so "C09A A05" adds "C09",
    // "C09A", "C09A A" and "C09A A05", and interaction rows keyed by a shorter code also match.
    for (const std::size_t n : {std::size_t{3}, std::size_t{4}, std::size_t{6}, std::size_t{8}})
      if (code.size() >= n) AddOnce(items, code.substr(0, n));
    AddOnce(items, code);
  }
  MetaMembers.SetIndexName("MembIdx");
  // n is fixed before the loop, so meta groups found here are added but not widened in turn.
  for (std::size_t i = 0, n = items.size(); i < n; ++i) {
    MetaMembers.SetRange({items[i]}, {items[i]});
    for (; !MetaMembers.Eof(); MetaMembers.Next()) AddOnce(items, Trim(MetaMembers.Field(1)));
  }
  MetaMembers.SetIndexName("");

  // A row with the item as first drug is marked /PRI, a row with the item as second drug /SEC;
  // FoundPairs is a set and is not cleared here.
  for (const auto& item : items) {
    Interactions.SetIndexName("ATC1Idx");
    Interactions.SetRange({item}, {item});
    for (; !Interactions.Eof(); Interactions.Next())
      FoundPairs.insert(Trim(Interactions.Field(0)) + "-" + Trim(Interactions.Field(1)) + "/PRI");
    Interactions.SetIndexName("ATC2Idx");
    Interactions.SetRange({item}, {item});
    for (; !Interactions.Eof(); Interactions.Next())
      FoundPairs.insert(Trim(Interactions.Field(0)) + "-" + Trim(Interactions.Field(1)) + "/SEC");
  }
  Interactions.SetIndexName("ATC1Idx");

  // A pair found from both of its drugs sits in the set twice; it is reported once.
  std::set<std::string> reported;
  for (const auto& pair : FoundPairs) {
    // Drops the 4-character "/PRI" or "/SEC" suffix.
    const std::string key = pair.substr(0, pair.size() - 4);
    const bool secondary = pair.ends_with("/SEC");
    // Without allPairs, a pair is reported only when it was found from both sides, that is, when
    // both of its drugs matched something in the list; with allPairs, a pair found from either
    // side counts.
    if (!allPairs && !(secondary && FoundPairs.count(key + "/PRI"))) continue;
    if (!reported.insert(key).second) continue;
    const std::size_t dash = key.find('-');
    ReportPair(key.substr(0, dash), key.substr(dash + 1));
  }
}

void TEM::ReportPair(const std::string& atc1, const std::string& atc2) {
  // An unmapped code is shown as "*"; a missing row or an unparsable level gives
  // kInteractionNotFound and level 4.
  if (atc1.empty() || atc2.empty()) throw EInteractionError("AddLocalInteraction: ATC.Length=0");
  const auto name = [&](const std::string& code) {
    const std::string n = SubstanceName(code);
    return n == kAtcNotMapped ? std::string("*") : n;
  };
  const std::string name1 = name(atc1), name2 = name(atc2);
  std::string text(kInteractionNotFound);
  int level = 4;
  Interactions.SetIndexName("ATC1Idx");
  if (Interactions.Locate({atc1, atc2})) {
    text = Interactions.Field(3);
    level = StrToIntDef(Trim(Interactions.Field(2)), 4);
  }
  InteractionXml.push_back("<Interaction>" +
                           Format("<Level>%s</Level><ATC1>%s</ATC1><Name1>%s</Name1><ATC2>%s</ATC2><Name2>%s</Name2><Text>%s</Text>",
                                  {std::to_string(level), XmlText(atc1), XmlText(name1), XmlText(atc2), XmlText(name2),
                                   XmlText(text)}) +
                           "</Interaction>");
  // The callback receives the second name before the first.
  if (OnInteraction) OnInteraction(atc1, atc2, text, level, name2, name1);
}

// One drug per line, so each drug is tokenized on its own; the previous lists and pairs are
// cleared first.
void TEM::CheckList(const std::vector<std::string>& drugs, bool allPairs) {
  std::string text;
  for (const auto& d : drugs) text += d + "\n";
  CreateWordList(text, true);
  FindInteractions(WordList, allPairs);
}

std::string TEM::SubstanceNames(std::string_view atc) {
  const std::string code = NormalizeCode(atc);
  std::string names;
  Substances.SetIndexName("ATCIdx");
  Substances.SetRange({code}, {code});
  for (; !Substances.Eof(); Substances.Next()) names += (names.empty() ? "" : ";") + Substances.Field(1);
  // Clears the range so that later cursor use covers the whole table again.
  Substances.ClearRange();
  return names;
}

std::string TEM::SubstanceName(std::string_view atc) {
  Substances.SetIndexName("ATCIdx");
  if (Substances.Locate({NormalizeCode(atc)})) return Substances.Field(1);
  return std::string(kAtcNotMapped);
}

// Counts rows whose name matches exactly as given, without upper-casing or normalizing, then
// restores the code index.
int TEM::CountSubstance(std::string_view name) {
  const std::string n(name);
  Substances.SetIndexName("SubstIdx");
  Substances.SetRange({n}, {n});
  int count = 0;
  for (; !Substances.Eof(); Substances.Next()) ++count;
  Substances.SetIndexName("ATCIdx");
  return count;
}

}  // namespace orvex
