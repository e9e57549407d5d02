/*
 * Checks TStrDb, a table loaded from a tab-separated file named after the table inside a given
 * folder, with named fields, named indexes over lists of field numbers, key ranges and key lookup.
 * Before each test the fixture writes the sample file, loads it and adds two indexes. A test then
 * selects an index by name, which resets any range, and walks the rows with First, Eof and Next,
 * reading fields of the current row. Comparisons of field names, index names and keys ignore case,
 * and keys sort the Norwegian letters after z.
 */
#include "frames/HqStrDb.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"

namespace orvex {
namespace {

using testing::TLogCapture;
using testing::TScratchFolder;

// Rows in no particular order, Norwegian letters in both cases, and one row
// with a field too few.
constexpr std::string_view kNames =
    "Åse \t 3 \t a\n"
    "zeta \t 1 \t b\r\n"
    "ærlig \t 2 \t c\n"
    "\n"
    "Ørret \t 2 \t d\n"
    "broken \t 9\n"
    "Abel \t 1 \t e\n"
    "ÆRLIG \t 1 \t f\n";

// Collects one field from each row the cursor visits, so the result shows both the order and the
// range of the selected index.
std::vector<std::string> Walk(TStrDb& db, int field) {
  std::vector<std::string> out;
  for (db.First(); !db.Eof(); db.Next()) out.push_back(db.Field(field));
  return out;
}

class StrDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Names.tsv", kNames);
    ASSERT_TRUE(db.Load(dir.Path())) << db.LastError();
    // NameIdx sorts by field 0. RankIdx sorts by Rank first and Name second, so keys passed to
    // SetRange and Locate list their values in that order.
    db.AddIndex({0}, "NameIdx");
    db.AddIndex({1, 0}, "RankIdx");
  }
  TScratchFolder dir{"strdb"};
  TStrDb db{"Names", {"Name", "Rank", "Tag"}};
};

TEST_F(StrDbTest, LoadsRowsSkippingBlankAndBrokenLines) {
  // Eight lines minus the blank one and the one with two fields leave 6 rows.
  EXPECT_EQ(db.RowCount(), 6);
  EXPECT_EQ(db.FieldCount(), 3);
  EXPECT_EQ(db.Row(1)[2], "b");  // the carriage return is not part of the field
}

TEST_F(StrDbTest, BrokenRowIsLoggedAndTheRestLoads) {
  TLogCapture log;
  TStrDb again("Names", {"Name", "Rank", "Tag"});
  ASSERT_TRUE(again.Load(dir.Path()));
  EXPECT_EQ(again.RowCount(), 6);
  EXPECT_TRUE(log.Has("TStrDb.Load: Names line 6 has 2 fields, not 3 ^r"));
}

TEST_F(StrDbTest, FieldIndexIgnoresCase) {
  EXPECT_EQ(db.FieldIndex("rank"), 1);
  EXPECT_EQ(db.FieldIndex("TAG"), 2);
  EXPECT_EQ(db.FieldIndex("Missing"), -1);
}

TEST_F(StrDbTest, IndexSortsWithoutCaseAndNorwegianLettersLast) {
  db.SetIndexName("nameidx");  // names of indexes ignore case too
  EXPECT_EQ(db.IndexName(), "NameIdx");
  // Æ, Ø and Å follow z in that order. The keys ærlig and ÆRLIG compare equal and keep their file
  // order.
  EXPECT_EQ(Walk(db, 0), (std::vector<std::string>{"Abel", "zeta", "ærlig", "ÆRLIG", "Ørret", "Åse"}));
}

TEST_F(StrDbTest, RangeComparesOnlyTheGivenKeyFields) {
  db.SetIndexName("RankIdx");
  db.SetRange({"2"}, {"2"});
  // Only the two rows with rank 2 remain, ordered by the second key field, the name.
  EXPECT_EQ(Walk(db, 0), (std::vector<std::string>{"ærlig", "Ørret"}));
  db.SetRange({"1", "ÆRLIG"}, {"1", "zzz"});
  EXPECT_EQ(Walk(db, 0), std::vector<std::string>{});  // "ærlig" sorts after "zzz"
  db.SetRange({"1", "b"}, {"1", "æ"});
  // Of the rank 1 rows, Abel sorts before b and ÆRLIG sorts after æ because it is longer, so only
  // zeta lies inside the range.
  EXPECT_EQ(Walk(db, 0), (std::vector<std::string>{"zeta"}));
  db.ClearRange();
  EXPECT_EQ(Walk(db, 0).size(), 6u);
  db.SetRange({"4"}, {"9"});
  // The ranks run only from 1 to 3, because the row with 9 was never loaded. SetRange therefore
  // leaves the cursor at the end at once, and Field then gives an empty string.
  EXPECT_TRUE(db.Eof());
  EXPECT_EQ(db.Field(0), "");
}

TEST_F(StrDbTest, SelectingAnIndexResetsTheRange) {
  db.SetIndexName("RankIdx");
  db.SetRange({"3"}, {"3"});
  ASSERT_EQ(Walk(db, 0).size(), 1u);
  db.SetIndexName("NameIdx");
  EXPECT_EQ(Walk(db, 0).size(), 6u);
}

TEST_F(StrDbTest, LocateFindsKeysWithoutCase) {
  db.SetIndexName("NameIdx");
  ASSERT_TRUE(db.Locate({"ØRRET"}));
  EXPECT_EQ(db.Field(2), "d");
  EXPECT_EQ(db.IndexItem(), "Ørret \t ¤P=3");
  db.Next();
  EXPECT_EQ(db.Field(0), "Åse");
  // A prefix of a key does not match.
  EXPECT_FALSE(db.Locate({"Ørre"}));
  db.SetIndexName("RankIdx");
  // With both keys the match is the rank 1 spelling, tag f, not the rank 2 row ærlig.
  ASSERT_TRUE(db.Locate({"1", "ærlig"}));
  EXPECT_EQ(db.Field(2), "f");
}

TEST_F(StrDbTest, WithoutAnIndexRangesRaiseAndLocateFails) {
  db.SetIndexName("");
  EXPECT_EQ(db.IndexName(), "");
  try {
    db.SetRange({"a"}, {"z"});
    FAIL() << "no exception";
  } catch (const EStrDbError& e) {
    EXPECT_STREQ(e.what(), "TStrDb.SetRange, NoIndexSelected");
  }
  // Locate needs an index, and without one it reports failure instead of raising.
  EXPECT_FALSE(db.Locate({"zeta"}));
  EXPECT_EQ(Walk(db, 0).front(), "Åse");  // file order
}

TEST(StrDbLoadTest, MissingFileFailsWithTheReason) {
  TScratchFolder dir("strdb");
  TStrDb db("Absent", {"A"});
  // The reason names the file that the table name maps to.
  EXPECT_FALSE(db.Load(dir.Path()));
  EXPECT_NE(db.LastError().find("Absent.tsv"), std::string::npos);
  EXPECT_EQ(db.RowCount(), 0);
  db.AddIndex({0}, "AIdx");
  db.SetIndexName("AIdx");
  // An index over an empty table starts at the end.
  EXPECT_TRUE(db.Eof());
}

TEST(StrDbLoadTest, FileNameCaseMayDiffer) {
  TScratchFolder dir("strdb");
  dir.Write("interactions.tsv", "A \t B\n");
  TStrDb db("Interactions", {"A", "B"});
  ASSERT_TRUE(db.Load(dir.Path()));
  // The first line is an ordinary data row, not a header.
  EXPECT_EQ(db.Row(0)[1], "B");
}

}  // namespace
}  // namespace orvex
