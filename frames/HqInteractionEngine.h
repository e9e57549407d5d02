#pragma once
// The interaction engine: the knowledge base's four tables, reading drug
// names and ATC codes out of a text, and finding the interacting pairs among
// them by ATC level prefixes and class membership.
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frames/HqStrDb.h"
#include "general/HqDateTime.h"

namespace orvex {

class EInteractionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a token of a drug text is taken for.
enum TWordKind : int { wkNone = 0, wkCode = 1, wkWord = 2 };

inline constexpr std::string_view kAtcNotMapped = "ATC CODE NOT MAPPED";
inline constexpr std::string_view kInteractionNotFound = "Interaction text and level not found";

// (ATC 1, ATC 2, text, level, name 2, name 1)
using TInteractionCallback = std::function<void(const std::string& atc1, const std::string& atc2, const std::string& text,
                                                int level, const std::string& name2, const std::string& name1)>;

class TEM {
 public:
  TEM();
  TEM(const TEM&) = delete;
  TEM& operator=(const TEM&) = delete;

  TStrDb Substances;      // ATC, Substance, Language
  TStrDb Interactions;    // FraATCKode, TilATCKode, RelevansId, Informasjon
  TStrDb MetaMembers;     // MemberATC, MetaATC
  TStrDb Classification;  // ATC, Substance

  std::string BaseFolder;          // with a trailing separator
  TDateTime KnowledgeBaseDate = -1;  // of the interaction table's file; -1 when missing
  std::vector<std::string> Errors;
  bool IntegrityOk = false;
  bool Usable = false;

  // The last text scan.
  std::vector<std::string> KnownWords;
  std::vector<std::string> UnknownWords;
  std::vector<std::string> WordList;  // "code - name"
  // "FRA-TIL/PRI" and "FRA-TIL/SEC".
  std::set<std::string> FoundPairs;
  // One <Interaction> element per reported pair, since the found pairs were last cleared.
  std::vector<std::string> InteractionXml;

  std::function<void(const std::string&)> OnProgress;
  std::function<void()> OnLoaded;
  TInteractionCallback OnInteraction;

  // Reads the tables from the folder (empty: the program folder); true when
  // the knowledge base is usable.
  bool Load(const std::string& folder);
  bool CheckIntegrity();
  // Reads drug names and codes out of the text; returns the number of known words.
  int CreateWordList(std::string_view text, bool clear);
  // Items are codes or word-list lines ("code - name").
  void FindInteractions(const std::vector<std::string>& items, bool allPairs);
  void CheckList(const std::vector<std::string>& drugs, bool allPairs);

  std::string SubstanceNames(std::string_view atc);
  std::string SubstanceName(std::string_view atc);
  int CountSubstance(std::string_view name);

  // "C09AA05" and "C09A_A05" become "C09A A05".
  static std::string NormalizeCode(std::string_view code);
  static TWordKind WordKind(std::string_view token);

 private:
  void Progress(const std::string& text);
  void LookupToken(const std::string& token);
  void ReportPair(const std::string& atc1, const std::string& atc2);
  // Substance names with a blank, uppercased, longest first.
  std::vector<std::string> multiWordNames_;
};

}  // namespace orvex
