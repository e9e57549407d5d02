/*
 * Tests the drug-interaction engine TEM against a small fixture knowledge base and against the one
 * shipped in the binary folder. The EngineTest fixture loads the fixture folder and hooks
 * OnInteraction, so every reported pair lands in `pairs`. Tests clear that list before each
 * CheckList or FindInteractions call and compare it as "ATC1-ATC2" strings. The free tests cover
 * code normalisation, word classification, load failures and integrity checks. The shipped-base
 * tests also generate a demo practice database through SOCI and SQLite and check that the engine
 * knows every drug it prescribes.
 */
#include "frames/HqInteractionEngine.h"

#include <gtest/gtest.h>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "demo/DemoPractice.h"
#include "general/HqDateTime.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

using testing::TLogCapture;
using testing::TScratchFolder;

// The path ends in a slash, so it names a folder that Load can take as it stands.
const std::string kFixture = ORVEX_TEST_DATA "/interactions/";

// One reported interaction, with fields in the order the tests list them; the defaulted ==
// compares all six fields, so an expected TPair must give the text and both names exactly.
struct TPair {
  std::string Atc1, Atc2, Text, Name1, Name2;
  int Level;
  bool operator==(const TPair&) const = default;
};

// Lets gtest print a TPair on a mismatch; the text is left out, so two pairs that differ only in
// text print alike.
std::ostream& operator<<(std::ostream& os, const TPair& p) {
  return os << p.Atc1 << "|" << p.Atc2 << "|" << p.Level << "|" << p.Name1 << "|" << p.Name2;
}

// The fixture knowledge base, with every reported pair collected.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    em.Load(kFixture);
    // The callback delivers the second name before the first; the lambda takes them in that order
    // and stores them in TPair's own field order.
    em.OnInteraction = [this](const std::string& a1, const std::string& a2, const std::string& text, int level,
                              const std::string& name2, const std::string& name1) {
      pairs.push_back({a1, a2, text, name1, name2, level});
    };
  }
  // Turns each reported pair into "ATC1-ATC2"; for example ATC1 "B01A A03" and ATC2 "M01A" give
  // "B01A A03-M01A", kept in report order.
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (const auto& p : pairs) codes.push_back(p.Atc1 + "-" + p.Atc2);
    return codes;
  }
  TEM em;
  std::vector<TPair> pairs;
};

TEST(EngineCodes, NormalizeCode) {
  // Seven-character codes become the first four characters, a blank and the rest. Surrounding
  // blanks go and an underscore counts as the blank. Codes of four characters stay as they are,
  // and a five-character code such as "B01AA" splits as "B01A A".
  const std::pair<const char*, const char*> cases[] = {
      {"C09AA05", "C09A A05"}, {" C09A_A05 ", "C09A A05"}, {"C09A A05", "C09A A05"}, {"M01A", "M01A"},
      {"Z9PP", "Z9PP"},        {"B01AA", "B01A A"},        {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TEM::NormalizeCode(in), out) << in;
}

TEST(EngineCodes, WordKind) {
  // A single upper-case letter, or an upper-case start with digits, counts as a code, and lower
  // case counts as nothing. Three letters ("IBU", "ØRE") are too short for a word, while four or
  // more letters, an underscore-joined name or a code with trailing letters count as a word.
  const std::pair<const char*, TWordKind> cases[] = {
      {"", wkNone},          {"A", wkCode},          {"a", wkNone},       {"C1", wkCode},     {"C09AA05", wkCode},
      {"Z9PP", wkCode},      {"C09A_A05", wkCode},   {"IBU", wkNone},     {"IBUX", wkWord},   {"MAREVAN", wkWord},
      {"C09AA05XY", wkWord}, {"PARALGIN_FORTE", wkWord}, {"ØRE", wkNone}, {"ÆRLIG", wkWord},
  };
  for (const auto& [in, kind] : cases) EXPECT_EQ(TEM::WordKind(in), kind) << in;
}

TEST(EngineLoad, MissingFolderGivesTheReasonsAndProgress) {
  TScratchFolder dir("kb");
  TLogCapture log;
  TEM em;
  std::vector<std::string> progress;
  bool loaded = false;
  em.OnProgress = [&](const std::string& s) { progress.push_back(s); };
  em.OnLoaded = [&] { loaded = true; };
  // Load reports failure yet still fires OnLoaded and walks every progress step, so a caller
  // waiting for OnLoaded is not left hanging on a bad folder.
  EXPECT_FALSE(em.Load(dir.Path()));
  EXPECT_TRUE(loaded);
  // Only three files give an error; a missing classification file produces none.
  EXPECT_EQ(em.Errors, (std::vector<std::string>{"Substances not found", "Interactions not found", "MetaMembers not found"}));
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "Creating tables", "Resolving path", "Loading substances", "Loading interactions",
                          "Loading metamembers", "Loading classification", "Creating substance index",
                          "Creating interaction index", "Creating metamember index", "Creating classification index",
                          "Loading finished"}));
  EXPECT_EQ(em.BaseFolder, dir.Path());
  // With no files read, the knowledge base date stays at -1.
  EXPECT_EQ(em.KnowledgeBaseDate, -1);
  EXPECT_TRUE(log.Has("TEM.Load: KORVIBase = " + dir.Path() + " ^b"));
  EXPECT_TRUE(log.Has("TEM.Load: Interactions not found"));
}

TEST(EngineLoad, SmallKnowledgeBaseIsNotUsable) {
  TEM em;
  // The fixture loads but is too small: 6 interaction rows against 51 needed and 23 substance rows
  // against 501. The interaction error comes first.
  EXPECT_FALSE(em.Load(kFixture));
  EXPECT_FALSE(em.Usable);
  EXPECT_EQ(em.Errors, (std::vector<std::string>{"Interactions: 6 rows, at least 51 needed",
                                                 "Substances: 23 rows, at least 501 needed"}));
  // The date is still read from the fixture even though the base is rejected.
  EXPECT_GT(em.KnowledgeBaseDate, 40000);
}

TEST(EngineLoad, IntegrityNamesEachMissingCodeOnce) {
  TScratchFolder dir("kb");
  // The only substance known is A01A A01, so X99X has no name.
  dir.Write("Substances.tsv", "A01A A01 \t a\n");
  // X99X appears once in each column, yet the integrity check must name it only once.
  dir.Write("Interactions.tsv", "A01A A01 \t X99X \t 1 \t t\nX99X \t A01A A01 \t 1 \t t\n");
  dir.Write("MetaMembers.tsv", "A01A A01 \t Z1\n");
  TEM em;
  em.Load(dir.Path());
  TLogCapture log;
  // Clears the errors left by Load so that only those from CheckIntegrity are compared.
  em.Errors.clear();
  EXPECT_FALSE(em.CheckIntegrity());
  EXPECT_EQ(em.Errors, std::vector<std::string>{"X99X Navn mangler."});
  EXPECT_EQ(log.Count("TEM.CheckIntegrity: Missing \"X99X\" ^r"), 1);
  // Without missing names a knowledge base of this size still fails.
  em.Errors.clear();
  // A self-pair of the one known code leaves no missing names, so any failure now comes from the
  // size limits alone.
  dir.Write("Interactions.tsv", "A01A A01 \t A01A A01 \t 1 \t t\n");
  em.Load(dir.Path());
  em.Errors.clear();
  EXPECT_FALSE(em.CheckIntegrity());
  EXPECT_TRUE(em.Errors.empty());
  // Without the "Ok" line, the log shows the check failed even though Errors stays empty.
  EXPECT_FALSE(log.Has("TEM.CheckIntegrity: Ok"));
}

TEST_F(EngineTest, SubstanceLookups) {
  EXPECT_EQ(em.SubstanceName("B01AA03"), "warfarin");
  // Lower case and a missing blank are normalised before lookup.
  EXPECT_EQ(em.SubstanceName("b01a a03"), "warfarin");
  EXPECT_EQ(em.SubstanceName("X01XX01"), kAtcNotMapped);
  // SubstanceNames joins every name recorded for a code with ';' and gives an empty string for an
  // unknown code, where SubstanceName gives kAtcNotMapped.
  EXPECT_EQ(em.SubstanceNames("N02A X02"), "tramadol;Nobligan");
  EXPECT_EQ(em.SubstanceNames("X01XX01"), "");
  // CountSubstance matches a whole name, upper or lower case, including a name of two words; a
  // prefix of a name counts 0.
  EXPECT_EQ(em.CountSubstance("MAREVAN"), 1);
  EXPECT_EQ(em.CountSubstance("Moduretic mite"), 1);
  EXPECT_EQ(em.CountSubstance("Marev"), 0);
}

TEST_F(EngineTest, WordListFromNamesCodesAndMultiWordNames) {
  TLogCapture log;
  // Numbers and the dose unit are skipped. A two-word trade name is joined with an underscore.
  // Codes are upper-cased. The name repeated on the last line in another case is counted once,
  // giving 5 known words.
  const int known = em.CreateWordList("Marevan 2,5 mg\nModuretic mite 1 tablett\nC09AA05\nz9pp og alle\nKlacid, klacid", true);
  EXPECT_EQ(em.KnownWords, (std::vector<std::string>{"MAREVAN", "MODURETIC_MITE", "C09AA05", "Z9PP", "KLACID"}));
  EXPECT_EQ(known, 5);
  // Name entries carry the word after the code; code entries carry the substance name marked with
  // '*'.
  EXPECT_EQ(em.WordList, (std::vector<std::string>{"B01A A03 - MAREVAN", "C03E A01 - MODURETIC_MITE",
                                                   "C09A A05 - ramipril*", "Z9PP - p-piller*", "J01F A09 - KLACID"}));
  EXPECT_EQ(em.UnknownWords, std::vector<std::string>{"TABLETT"});
  EXPECT_TRUE(log.Has("TEM.CreateWordList: Unknown = \"TABLETT\""));
}

TEST_F(EngineTest, WordListLinesAreLookedUpByTheirCode) {
  // A line already shaped "code - text" is looked up by its code, and the text after the dash is
  // replaced by the substance name.
  em.CreateWordList("C09A A05 - whatever it was called", true);
  EXPECT_EQ(em.WordList, std::vector<std::string>{"C09A A05 - ramipril*"});
  // Without clear the lists grow; unknown words are looked up once.
  TLogCapture log;
  // With clear false the lists grow; the unknown word given twice is listed once and adds no
  // WordList entry.
  em.CreateWordList("Fantasimedisin Fantasimedisin", false);
  EXPECT_EQ(em.UnknownWords, std::vector<std::string>{"FANTASIMEDISIN"});
  EXPECT_EQ(em.WordList.size(), 1u);
}

TEST_F(EngineTest, PairsThroughPrefixMetaClassAndSubstanceRows) {
  const struct {
    std::vector<std::string> Drugs;
    std::vector<std::string> Pairs;
  } cases[] = {
      // The NSAID row is written on the 4-character group only.
      {{"Marevan", "Ibux"}, {"B01A A03-M01A"}},
      {{"naproksen", "warfarin"}, {"B01A A03-M01A"}},
      // Clarithromycin reaches the statin row through its class.
      {{"Klacid", "simvastatin"}, {"C10A A01-Z1IH"}},
      {{"sertralin", "Nobligan"}, {"N06A B06-N02A X02"}},
      {{"Z9PP", "karbamazepin"}, {"N03A F01-Z9PP"}},
      {{"Moduretic mite", "C09AA05"}, {"C09A A05-C03E A01"}},
      // Pairs that do not interact.
      {{"Ibux", "Paracet"}, {}},
      {{"Marevan", "Paracet", "Ventoline"}, {}},
      {{"simvastatin", "sertralin"}, {}},
      {{"Marevan"}, {}},
      // Three drugs, two pairs, nothing twice.
      {{"Marevan", "Ibux", "Naproksen", "Klacid", "simvastatin"}, {"B01A A03-M01A", "C10A A01-Z1IH"}},
  };
  // Pairs are cleared per case; the codes appear in the row's own order whatever the order of the
  // drugs, so warfarin with naproxen still reads "B01A A03-M01A".
  for (const auto& c : cases) {
    pairs.clear();
    em.CheckList(c.Drugs, false);
    EXPECT_EQ(Codes(), c.Pairs) << ::testing::PrintToString(c.Drugs);
  }
}

TEST_F(EngineTest, ReportedPairCarriesNamesLevelTextAndXml) {
  // The drugs are given NSAID first, but Name1 belongs to Atc1, the warfarin code.
  em.CheckList({"Ibux", "Marevan"}, false);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], (TPair{"B01A A03", "M01A", "NSAID hemmer trombocyttene & øker blødningsrisikoen; unngå.", "warfarin",
                             "NSAID-er", 4}));
  ASSERT_EQ(em.InteractionXml.size(), 1u);
  // The '&' in the text is escaped as &amp; in the XML, while the callback gets the raw text.
  EXPECT_EQ(em.InteractionXml[0],
            "<Interaction><Level>4</Level><ATC1>B01A A03</ATC1><Name1>warfarin</Name1><ATC2>M01A</ATC2>"
            "<Name2>NSAID-er</Name2><Text>NSAID hemmer trombocyttene &amp; øker blødningsrisikoen; unngå.</Text>"
            "</Interaction>");
  // A reported pair leaves both its /PRI and /SEC keys in FoundPairs.
  EXPECT_TRUE(em.FoundPairs.count("B01A A03-M01A/PRI"));
  EXPECT_TRUE(em.FoundPairs.count("B01A A03-M01A/SEC"));
}

TEST_F(EngineTest, SecondaryOnlyPairNeedsAllPairs) {
  // A lone NSAID only marks the pair as secondary and reports nothing.
  em.CheckList({"Ibux"}, false);
  EXPECT_EQ(em.FoundPairs, std::set<std::string>{"B01A A03-M01A/SEC"});
  EXPECT_TRUE(pairs.empty());
  // With all pairs on, the partner found earlier is reported for the NSAID code.
  em.FindInteractions({"M01A E01"}, true);
  EXPECT_EQ(Codes(), std::vector<std::string>{"B01A A03-M01A"});
  // With all pairs each partner of a drug is reported, a pair found from both drugs once.
  pairs.clear();
  // An empty word list with clear resets the earlier state before the next check.
  em.CreateWordList("", true);
  // Both spellings are normalised; the pair is found from each drug but reported once.
  em.FindInteractions({"B01A_A03", "M01AE01"}, true);
  EXPECT_EQ(Codes(), std::vector<std::string>{"B01A A03-M01A"});
}

TEST_F(EngineTest, PairWithoutItsRowIsReportedAtLevelFour) {
  // The theophylline row carries a stray blank after its first code, so the
  // pair is found from ciprofloxacin but its row cannot be read back.
  em.CheckList({"teofyllin", "ciprofloksacin"}, false);
  // CheckList reports nothing here.
  EXPECT_TRUE(pairs.empty());
  // Asking with all pairs from ciprofloxacin alone reaches the pair, which falls back to
  // kInteractionNotFound at level 4 with the theophylline name.
  em.FindInteractions({"J01MA02"}, true);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].Atc1, "R03D A04");
  EXPECT_EQ(pairs[0].Text, kInteractionNotFound);
  EXPECT_EQ(pairs[0].Level, 4);
  EXPECT_EQ(pairs[0].Name1, "teofyllin");
}

TEST_F(EngineTest, EmptyCodeRaises) {
  // Seeds FoundPairs with keys whose first code is empty, so FindInteractions reaches them even
  // with no drugs and raises EInteractionError with the message below.
  em.FoundPairs.insert("-M01A/PRI");
  em.FoundPairs.insert("-M01A/SEC");
  try {
    em.FindInteractions({}, false);
    FAIL() << "no exception";
  } catch (const EInteractionError& e) {
    EXPECT_STREQ(e.what(), "AddLocalInteraction: ATC.Length=0");
  }
}

// Every drug the demo practice prescribes, read back from a generated practice.
std::vector<std::pair<std::string, std::string>> DemoDrugs() {
  // Writes a demo practice database for a fixed date into a scratch folder, opens it read-only
  // through SOCI's SQLite backend, and returns each distinct (ATC, drug name) pair, sorted.
  TScratchFolder folder("demo-drugs");
  const std::string path = folder.Path() + "demo.db";
  TDemoOptions options;
  options.Patients = 2000;  // enough that every drug of the catalogue is prescribed
  options.Today = EncodeDate(2025, 11, 12);
  TDemoPractice(options).WriteSqliteFile(path, false);
  soci::session db(*soci::factory_sqlite3(), "db=" + path + " readonly=1");
  soci::rowset<soci::row> rows = db.prepare << "SELECT DISTINCT ATC, DrugName FROM Prescription ORDER BY ATC, DrugName";
  std::vector<std::pair<std::string, std::string>> drugs;
  for (const soci::row& r : rows) drugs.emplace_back(r.get<std::string>(0), r.get<std::string>(1));
  return drugs;
}

TEST(ShippedKnowledgeBase, LoadsAndKnowsTheDemoPractice) {
  TLogCapture log;
  TEM em;
  // The error list is printed if the shipped knowledge base fails to load.
  ASSERT_TRUE(em.Load(ORVEX_BIN_DIR)) << ::testing::PrintToString(em.Errors);
  EXPECT_TRUE(em.IntegrityOk);
  EXPECT_TRUE(log.Has("TEM.CheckIntegrity: Ok"));
  EXPECT_GT(em.Interactions.RowCount(), 1000);
  // The shipped base must meet the same 501-substance minimum that rejects the fixture.
  EXPECT_GE(em.Substances.RowCount(), 501);

  const auto drugs = DemoDrugs();
  // At least 40 distinct prescriptions are needed for the check below to mean much.
  ASSERT_GE(drugs.size(), 40u);
  std::vector<std::string> names;
  for (const auto& [atc, name] : drugs) {
    // Each drug must be known both by its code and by its prescribed name.
    EXPECT_NE(em.SubstanceName(atc), kAtcNotMapped) << atc;
    EXPECT_GE(em.CountSubstance(name), 1) << name;
    names.push_back(name);
  }
  // Checking all the names together must leave no unknown word.
  em.CheckList(names, false);
  EXPECT_TRUE(em.UnknownWords.empty()) << ::testing::PrintToString(em.UnknownWords);
}

TEST(ShippedKnowledgeBase, KnownPairsFireAndOthersDoNot) {
  TEM em;
  ASSERT_TRUE(em.Load(ORVEX_BIN_DIR));
  std::vector<std::pair<std::string, int>> found;
  // Only the codes and the level are kept here.
  em.OnInteraction = [&](const std::string& a1, const std::string& a2, const std::string&, int level,
                         const std::string&, const std::string&) { found.emplace_back(a1 + "-" + a2, level); };
  // Levels and codes come from the shipped base; warfarin with an NSAID is keyed on the
  // five-character group "B01A A" here, not on the full code as in the fixture.
  const struct {
    std::vector<std::string> Drugs;
    std::vector<std::pair<std::string, int>> Pairs;
  } cases[] = {
      {{"Marevan", "Ibux"}, {{"B01A A-M01A", 4}}},
      {{"Simvastatin", "Klacid"}, {{"Z1ST-Z1IH", 4}}},
      {{"Sertralin", "Tramadol"}, {{"N02A X02-N06A B06", 3}}},
      {{"Ramipril", "Spirix"}, {{"C03D A01-C09A A05", 3}}},
      {{"Levaxin", "Calcigran"}, {{"A12A A04-H03A A01", 2}}},
      {{"Paracet", "Amoxicillin"}, {}},
      {{"Metformin", "Atorvastatin", "Levaxin", "Ventoline"}, {}},
  };
  for (const auto& c : cases) {
    found.clear();
    em.CheckList(c.Drugs, false);
    EXPECT_EQ(found, c.Pairs) << ::testing::PrintToString(c.Drugs);
  }
}

}  // namespace
}  // namespace orvex
