/*
 * Tests TVMR, a patient's record of dated entries. The add operations clean, scale, check and
 * index values, and sorting waits until entries are read. Lab, goal, pressure, drug and diagnosis
 * queries take date windows, and searches use regular expressions. Further tests cover weighting
 * of doctor ids, derived smoking and Cockcroft-Gault values, copying, and XML and HTML output. The
 * VMRTest fixture pins the clock and the Norwegian format settings and captures log lines, so
 * tests check both entries and logged messages; LabQueryTest seeds lab values, and HtmlTest
 * unwraps AsHtml output.
 */
#include "vmr/HqVMR.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "general/HqStrings.h"
#include "tests/support/LogCapture.h"
#include "vmr/HqPatient.h"
#include "vmr/HqRegEx.h"

namespace orvex {
namespace {

// The pinned present: an empty record reports it as FirstDate, and Clear sets the period from it.
const TDateTime kNow = EncodeDateTime(2010, 6, 15, 12, 0, 0);

// D gives midnight of a day, and DT adds an hour, so tests can place two entries on one day in a
// known order.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
TDateTime DT(int y, int m, int d, int h) { return EncodeDateTime(y, m, d, h, 0, 0); }

// The message of the EVMRError that call raises, or "" when it raises none.
template <class F>
std::string RaisedText(F call) {
  // Only EVMRError is caught; any other exception still reaches the test.
  try {
    call();
  } catch (const EVMRError& e) {
    return e.what();
  }
  return "";
}

// A record at a pinned time and locale, with the log lines it writes.
class VMRTest : public ::testing::Test {
 protected:
  // The records's entries in sort order as "type:text" for compact checks.
  static std::vector<std::string> Texts(TVMR& vmr) {
    // Entry(i) sorts the record first if needed, so reading through Texts also leaves the record
    // sorted.
    std::vector<std::string> out;
    for (int i = 0; i < vmr.Count(); ++i) out.push_back(vmr.Entry(i)->MatchText());
    return out;
  }
  static std::vector<int> Types(TVMR& vmr) {
    std::vector<int> out;
    for (int i = 0; i < vmr.Count(); ++i) out.push_back(vmr.Entry(i)->EntryType);
    return out;
  }
  // The bool comparison adds 0 or 1 for each entry.
  static int CountSource(TVMR& vmr, std::uint8_t source) {
    int n = 0;
    for (int i = 0; i < vmr.Count(); ++i) n += vmr.Entry(i)->Source == source;
    return n;
  }

  // Members are built in the order declared and destroyed in reverse, so vmr_ is created after,
  // and destroyed before, the pinned locale and clock.
  TScopedFormatSettings locale_{TFormatSettings::Norwegian()};
  TScopedClock clock_{kNow};
  testing::TLogCapture log_;
  TVMR vmr_;
};

// ------------------------------------------------------------- add operations

TEST_F(VMRTest, NumericValuesAreScaledCheckedAndIndexed) {
  // A height up to a few metres is taken as metres and multiplied by 100, and an HbA1c given as a
  // fraction is multiplied by 100. A value that fits no range is refused: a nullptr is returned
  // and no entry is added.
  struct Case {
    int var;
    double given;
    double stored;  // -1: refused
  } cases[] = {
      {kVarHeight, 1.82, 182}, {kVarHeight, 182, 182}, {kVarHeight, 3, -1},  // 3 m is neither metres nor centimetres
      {kVarHbA1c, 0.071, 7.1}, {kVarHbA1c, 7.1, 7.1},  {kVarHbA1c, 0.5, -1},
      {kVarDiastolic, 141, -1}, {kVarWeight, 80, 80},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps Count and MaxSequence to that one call.
    TVMR vmr;
    TLabEntry* e = vmr.AddLab(c.var, " Navn ", 4, esLabdata, "raw", c.given, D(2009, 1, 1));
    if (c.stored < 0) {
      EXPECT_EQ(e, nullptr) << c.var << "=" << c.given;
      EXPECT_EQ(vmr.Count(), 0);
    } else {
      ASSERT_NE(e, nullptr) << c.var << "=" << c.given;
      EXPECT_NEAR(e->Value(), c.stored, 1E-9);
      EXPECT_EQ(e->LabName, "Navn");
      EXPECT_EQ(e->RawData, "raw");
      EXPECT_EQ(e->Sequence, 4);
    }
    // The variable and the sequence 4 are recorded before the value is checked, so a refused call
    // still changes VariablesPresent and MaxSequence.
    EXPECT_TRUE(vmr.VariablesPresent().Contains(c.var)) << "even a refused value marks its variable";
    EXPECT_EQ(vmr.MaxSequence(), 4);
  }
  EXPECT_TRUE(log_.Has("TVMR.AddNumericEntry: Invalid value Navn=3  (HT)"));
}

TEST_F(VMRTest, NumericKindsAndNames) {
  // A kind of 3 is not a numeric kind: the call returns nullptr and logs the error instead of
  // raising.
  EXPECT_EQ(vmr_.AddNumericEntry(3, kVarWeight, -1, esLabdata, "", 80, "Vekt", D(2009, 1, 1)), nullptr);
  EXPECT_TRUE(log_.Has("TVMR.AddNumericEntry: Error \"Invalid numeric type\", PassCount="));
  EXPECT_EQ(vmr_.Count(), 0);

  TNumericGoal* goal = vmr_.AddGoal(kVarHbA1c, "mål", -1, esAnalysis, "", 7, D(2009, 1, 1));
  ASSERT_NE(goal, nullptr);
  EXPECT_EQ(goal->EntryType, etGoal);
  TLabEntry* status = vmr_.AddLab(kVarSmokingStatus, "røyk", -1, esLabdata, "", 2, D(2009, 1, 1));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->LabName, "Røykestatus (0-3)") << "the status always carries its own name";
  // Entries added with sequence -1 leave MaxSequence at its empty value of -1.
  EXPECT_EQ(vmr_.MaxSequence(), -1);
}

TEST_F(VMRTest, DiagnosesAreCleanedAndRemapped) {
  // A blank code gives no entry.
  EXPECT_EQ(vmr_.AddDx("  ", "tom", esDxData, dsICPC, D(2009, 1, 1)), nullptr);
  TDxEntry* dx = vmr_.AddDx(" k74 ", "angina?", esDxData, dsICPC, D(2009, 1, 1));
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->Code, "K74");
  EXPECT_TRUE(dx->Tentative);
  // The code is trimmed and upper-cased, and a name ending in "?" marks the diagnosis Tentative;
  // dxsystem 1 is how ICPC appears in XML.
  EXPECT_EQ(dx->AsXML("1"), "<row type=\"5\" patid=\"1\" date=\"2009-01-01\" dxcode=\"K74\" dxsystem=\"1\" dxname=\"angina?\"/>");

  struct Case {
    const char* code;
    const char* name;
    std::uint8_t system;
    const char* newCode;
    std::uint8_t newSystem;
  } cases[] = {
      {"T90", "Diabetes insulinbehandlet", dsICPC, "T89", dsICPC},
      {"T90", "Diabetes, ikke insulin", dsICPC, "T90", dsICPC},
      {"T90", "Diabetes insulin", dsICD10, "T90", dsICD10},  // only ICPC is remapped
      {"K92", "Raynauds fenomen", dsICPC, "I730", dsICD10},
      {"K92", "Akrocyanose", dsICPC, "I730", dsICD10},
      {"K92", "Aneurisme aorta", dsICPC, "I72", dsICD10},
      {"K92", "Claudicatio", dsICPC, "K92", dsICPC},
  };
  for (const Case& c : cases) {
    TDxEntry* e = vmr_.AddDx(c.code, c.name, esDxData, c.system, D(2009, 1, 1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, c.newCode) << c.name;
    EXPECT_EQ(e->System, c.newSystem) << c.name;
  }
}

TEST_F(VMRTest, OtherAddOperations) {
  EXPECT_EQ(vmr_.AddProcedure("", esProcess, D(2009, 1, 1)), nullptr);
  // Leading blanks and zeros are stripped from procedure text, and an empty text gives no entry.
  TProcedureEntry* proc = vmr_.AddProcedure(" 0 02ad", esProcess, D(2009, 1, 1));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->ProcedureText, "2ad");

  EXPECT_EQ(vmr_.AddText(" \r\n ", esNotes, D(2009, 1, 1)), nullptr);
  // The text is trimmed of blanks and line breaks, and text that is blank after trimming gives no
  // entry.
  TTextEntry* note = vmr_.AddText("  Røyker ikke.\r\n", esNotes, D(2009, 1, 1));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Text, "Røyker ikke.");

  EXPECT_TRUE(vmr_.AllDrugsCoded());
  // The ATC code is upper-cased and the name is split into DrugName and Form. A stop date twenty
  // years ahead is stored as 0.
  TDrugEntry* drug = vmr_.AddDrug("c10aa01", "Zocor tabl 20 mg", esRxData, true, kNow + 20 * 365, D(2008, 1, 1),
                                  "20 mg", D(2009, 1, 1));
  ASSERT_NE(drug, nullptr);
  EXPECT_EQ(drug->AtcCode, "C10AA01");
  EXPECT_EQ(drug->DrugName, "Zocor");
  EXPECT_EQ(drug->Form, "tabl");
  EXPECT_EQ(drug->Stop, 0);
  EXPECT_EQ(drug->Start, D(2008, 1, 1));
  EXPECT_TRUE(drug->Fixed);
  EXPECT_TRUE(vmr_.AllDrugsCoded());
  // A drug with "-" as its code is uncoded and makes AllDrugsCoded false.
  vmr_.AddDrug("-", "Ukjent", esRxData, false, D(2009, 6, 1), 0, "", D(2009, 1, 1));
  EXPECT_FALSE(vmr_.AllDrugsCoded());

  // AddBP adds the pressure entry plus a systolic and a diastolic lab value with the fixed names
  // SysBT and DiaBT. Each SortKey is the negated value.
  TBPEntry* bp = vmr_.AddBP(150, 95, esVital, D(2009, 2, 1));
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->SortKey, -150);
  TLabEntry* sys = vmr_.LatestLab(kVarSystolic);
  TLabEntry* dia = vmr_.LatestLab(kVarDiastolic);
  ASSERT_TRUE(sys && dia);
  EXPECT_EQ(sys->LabName, "SysBT");
  EXPECT_EQ(dia->LabName, "DiaBT");
  EXPECT_EQ(sys->Value(), 150);
  EXPECT_EQ(dia->Value(), 95);
  EXPECT_EQ(sys->SortKey, -150);
  EXPECT_EQ(dia->SortKey, -95);
  EXPECT_EQ(sys->Source, esVital);
  EXPECT_EQ(sys->Date, D(2009, 2, 1));
  // Seven entries: the procedure, the note, the two drugs, the pressure entry and its two lab
  // values.
  EXPECT_EQ(vmr_.Count(), 7);
}

TEST_F(VMRTest, AddingNothingRaises) {
  EXPECT_THROW(
      {
        try {
          // Add checks for null before taking the entry; the catch block checks the message and
          // rethrows, so EXPECT_THROW still sees the exception.
          vmr_.Add(nullptr);
        } catch (const EVMRError& e) {
          EXPECT_STREQ(e.what(), "TVMR.Notify: Items can not be nil");
          throw;
        }
      },
      EVMRError);
}

// ------------------------------------------------------------- order and indexes

TEST_F(VMRTest, SortOrderNewestFirstWithTypePriority) {
  const TDateTime day = D(2009, 1, 1);
  vmr_.AddDrug("A", "Drug", esRxData, false, 0, 0, "", day);
  vmr_.AddDx("K74", "Dx", esDxData, dsICPC, day);
  vmr_.AddLab(kVarWeight, "W", -1, esVital, "", 80, day);
  vmr_.AddLab(kVarCholesterol, "C", -1, esLabdata, "", 5, day);
  vmr_.AddLab(kVarWeight, "W", -1, esLabdata, "", 81, day);
  vmr_.AddLab(kVarWeight, "W", -1, esLabdata, "", 79, day);
  vmr_.AddGoal(kVarWeight, "G", -1, esLabdata, "", 75, day);
  vmr_.AddText("Note", esNotes, day);
  // These procedures are built directly with their SortKey set before Add, so only SortKey orders
  // them within the day.
  for (int key : {1, 5}) {
    auto proc = std::make_unique<TProcedureEntry>(nullptr, esProcess, day);
    proc->ProcedureText = "P" + std::to_string(key);
    proc->SortKey = key;
    vmr_.Add(std::move(proc));
  }
  vmr_.AddText("Older", esNotes, day - 1);
  vmr_.AddText("Newer", esNotes, day + 0.5);
  auto* bp = vmr_.AddBP(150, 95, esVital, day);
  ASSERT_NE(bp, nullptr);
  // Additions leave the record unsorted; the first Entry call made by Texts sorts it.
  EXPECT_FALSE(vmr_.Sorted());

  // Days run newest first. Within one day the order is procedures (higher SortKey first), notes,
  // the pressure entry, goals, lab values, diagnoses and prescriptions.
  EXPECT_EQ(Texts(vmr_), (std::vector<std::string>{
                             "\tNote\t5 tegn\tNewer",
                             "\tPROC\tP5",
                             "\tPROC\tP1",
                             "\tNote\t4 tegn\tNote",
                             "\tFind\tBLTR\tBlodtrykk 150/95 mmHg",
                             "\tLAB\t9\tGOAL_WT\t75",
                             "\tLAB\tVEKT\tW\t79",   // lab values: source, variable, value
                             "\tLAB\tVEKT\tW\t81",
                             "\tLAB\tS-KOLESTEROL\tC\t5",
                             "\tFIND\tVEKT\tW\t80",
                             "\tFIND\tSYSBT\tSYSBT\t150",
                             "\tFIND\tDIABT\tDIABT\t95",
                             "\tDiag\tK74/1\tDx",
                             "\tRp\tA\tDrug ",
                             "\tNote\t5 tegn\tOlder",
                         }));
  EXPECT_TRUE(vmr_.Sorted());
}

TEST_F(VMRTest, SortsLazilyAfterAdditions) {
  vmr_.AddText("B", esNotes, D(2009, 1, 1));
  vmr_.AddDx("K74", "x", esDxData, dsICPC, D(2008, 1, 1));
  // Reading an entry sorts the record, which here was already in order.
  EXPECT_EQ(vmr_.Entry(0)->NoteText(), "B");
  EXPECT_TRUE(vmr_.Sorted());
  vmr_.AddText("C", esNotes, D(2010, 1, 1));
  vmr_.AddDx("K75", "y", esDxData, dsICPC, D(2009, 6, 1));
  EXPECT_FALSE(vmr_.Sorted());
  // The newer note added later is moved to the front on the next read.
  EXPECT_EQ(vmr_.Entry(0)->NoteText(), "C");
  ASSERT_EQ(vmr_.Diagnoses().size(), 2u);
  // Sorting the record sorts the diagnosis list too, so the 2009 K75 comes before the 2008 K74.
  EXPECT_EQ(vmr_.Diagnoses()[0]->Code, "K75") << "the side lists are sorted with the record";
  EXPECT_EQ(vmr_.FindDx("K74", dsICPC)->Code, "K74");
}

TEST_F(VMRTest, IndexesFollowAdditions) {
  EXPECT_EQ(vmr_.FirstDate(), kNow);
  EXPECT_EQ(vmr_.LastDate(), 0);
  // Doc ids are indexed when the entry is added, so an id set afterwards never reaches DocIds.
  vmr_.AddText("a", esNotes, D(2009, 1, 1))->DocId = "late";  // set after adding: not indexed
  auto* lab = vmr_.AddLab(kVarWeight, "W", 7, esLabdata, "", 80, D(2008, 3, 1));
  ASSERT_NE(lab, nullptr);
  auto note = std::make_unique<TTextEntry>(nullptr, esNotes, D(2008, 3, 1) + 0.5);
  note->Text = "b";
  note->DocId = "ab";
  vmr_.Add(std::move(note));
  auto again = std::make_unique<TDxEntry>(nullptr, esDxData, D(2007, 1, 1));
  again->DocId = "AB";
  again->Code = "K74";
  vmr_.Add(std::move(again));
  auto other = std::make_unique<TDrugEntry>(nullptr, esRxData, D(2011, 1, 1));
  other->DocId = "CD";
  TVMREntry* added = vmr_.Add(std::move(other));
  EXPECT_EQ(added->Owner, &vmr_);

  // Doc ids are kept once regardless of case, under the spelling added first, in caseless order.
  // Dates keep each day once in ascending order, so the lab value and the note of 2008-03-01 share
  // one day.
  EXPECT_EQ(vmr_.DocIds().CommaText(), "ab,CD");
  EXPECT_EQ(vmr_.Dates().CommaText(), "2007-01-01,2008-03-01,2009-01-01,2011-01-01");
  EXPECT_EQ(vmr_.LastDate(), D(2011, 1, 1));
  EXPECT_EQ(vmr_.FirstDate(), D(2007, 1, 1));
  EXPECT_EQ(vmr_.MaxSequence(), 7);
  EXPECT_EQ(vmr_.Drugs().size(), 1u);
  EXPECT_EQ(vmr_.Diagnoses().size(), 1u);

  vmr_.AbstractValues[kVarSmokingStatus] = 2;
  // Clear empties the entries and every index, resets the cached abstract values to -1, and sets
  // the period from ten years before the pinned now to the end of its day.
  vmr_.Clear();
  EXPECT_EQ(vmr_.Count(), 0);
  EXPECT_EQ(vmr_.DocIds().Count(), 0);
  EXPECT_EQ(vmr_.Dates().Count(), 0);
  EXPECT_EQ(vmr_.Drugs().size(), 0u);
  EXPECT_TRUE(vmr_.VariablesPresent().Empty());
  EXPECT_EQ(vmr_.LastDate(), 0);
  EXPECT_EQ(vmr_.FirstDate(), kNow);
  EXPECT_EQ(vmr_.MaxSequence(), -1);
  EXPECT_EQ(vmr_.AbstractValues[kVarSmokingStatus], -1);
  EXPECT_EQ(vmr_.PeriodStart, D(2000, 6, 15));
  EXPECT_GT(vmr_.PeriodEnd, D(2010, 6, 15) + 0.99);
  EXPECT_LT(vmr_.PeriodEnd, D(2010, 6, 16));
}

TEST_F(VMRTest, NewNotesGoToTextMining) {
  struct Call {
    std::string text;
    int source;
    TDateTime date;
  };
  std::vector<Call> calls;
  std::vector<TVMREntry*> added;
  // The hook receives each new note, may set the marked text stored in MarkedText, and may add
  // entries to the same record during the call.
  vmr_.OnNewText = [&](TVMR& record, const std::string& text, std::string& marked, std::uint8_t source, TDateTime date) {
    calls.push_back({text, source, date});
    marked = "[" + text + "]";
    record.AddLab(kVarWeight, "Vekt", -1, esAnalysis, text, 84, date);  // findings come back from inside the call
  };
  vmr_.OnAdd = [&](TVMR&, TVMREntry& e) { added.push_back(&e); };

  TTextEntry* note = vmr_.AddText("Vekt 84", esNotes, D(2009, 1, 1));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Vekt 84");
  EXPECT_EQ(calls[0].source, esNotes);
  EXPECT_EQ(calls[0].date, D(2009, 1, 1));
  EXPECT_EQ(note->MarkedText, "[Vekt 84]");
  ASSERT_EQ(vmr_.Count(), 2);
  EXPECT_EQ(vmr_.LatestLab(kVarWeight)->Source, esAnalysis);
  // OnAdd fires for the note and again for the lab value the hook added from inside the note's
  // call.
  EXPECT_EQ(added.size(), 2u);

  // More than ten years before the newest entry: old notes are not mined, other sources are.
  vmr_.AddText("Gammel", esNotes, D(1998, 1, 1));
  vmr_.AddText("Anamnese", esHistory, D(1998, 1, 1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "Anamnese");
}

TEST_F(VMRTest, NewRecordsStartWithTheDefaultTextMiner) {
  int calls = 0;
  // A record takes the default hook when it is constructed; the patient's record is built while
  // the hook is set.
  TVMR::SetDefaultOnNewText([&](TVMR&, const std::string&, std::string& marked, std::uint8_t, TDateTime) {
    ++calls;
    marked = "m";
  });
  TPatient patient;
  // Clearing the default afterwards leaves the patient's record with its hook, while the record
  // built later gets none.
  TVMR::SetDefaultOnNewText(nullptr);
  EXPECT_EQ(patient.VMR().AddText("Notat", esNotes, D(2009, 1, 1))->MarkedText, "m");
  EXPECT_EQ(calls, 1);
  TVMR later;
  later.AddText("Notat", esNotes, D(2009, 1, 1));
  EXPECT_EQ(calls, 1);
}

TEST_F(VMRTest, RemoveDuplicatesReplacesOneOlderEntry) {
  vmr_.AddText("Samme", esNotes, D(2009, 1, 1));
  vmr_.AddText("Samme", esNotes, D(2009, 1, 1));
  EXPECT_EQ(vmr_.Count(), 2) << "off by default";
  vmr_.RemoveDuplicates = true;
  // A caseless duplicate on the same date removes one older twin, so the count stays at 2, and the
  // new entry is flagged Duplicate.
  TTextEntry* third = vmr_.AddText("SAMME", esNotes, D(2009, 1, 1));
  EXPECT_EQ(vmr_.Count(), 2) << "only one older entry goes";
  EXPECT_TRUE(third->Duplicate);
  EXPECT_FALSE(vmr_.AddText("Annen", esNotes, D(2009, 1, 1))->Duplicate);

  // In a sorted record the older twin is found by its date.
  TVMR sorted;
  // The 50 notes cycle through seven texts over 50 days, so "Notat 3" lies on days 3, 10, 17, 24,
  // 31, 38 and 45.
  for (int i = 0; i < 50; ++i) sorted.AddText("Notat " + std::to_string(i % 7), esNotes, D(2000, 1, 1) + i);
  sorted.SortNow();
  sorted.RemoveDuplicates = true;
  // This replaces the day-3 twin, leaving 50 entries; the next call has no twin on day 5 and adds
  // one.
  sorted.AddText("Notat 3", esNotes, D(2000, 1, 1) + 3);
  sorted.AddText("Notat 3", esNotes, D(2000, 1, 1) + 5);  // same text, other day
  EXPECT_EQ(sorted.Count(), 51);
  // A maxCount of 0 counts every hit. Newest first, Entry(4) is day 45, and the seven "Notat 3"
  // days plus day 5 give 8 hits.
  EXPECT_EQ(sorted.FindEntry("Notat 3", TEntryTypes{etText}, 0), sorted.Entry(4));  // dated day 45
  EXPECT_EQ(sorted.FoundCount(), 8);
}

// ------------------------------------------------------------- lab queries

class LabQueryTest : public VMRTest {
 protected:
  // Two HbA1c values share 2009-06-15, at 08:00 and 15:00, to test how a day's end and a start
  // time are treated.
  void SetUp() override {
    VMRTest::SetUp();
    vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 6.5, D(2008, 1, 1));
    vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7.4, DT(2009, 6, 15, 8));
    vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7.0, DT(2009, 6, 15, 15));
    vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 8.0, D(2010, 1, 1));
    vmr_.AddLab(kVarGlucoseFasting, "F-Glu", -1, esLabdata, "", 9.0, D(2009, 1, 1));
    vmr_.AddLab(kVarGlucoseRandom, "Glu", -1, esLabdata, "", 12.0, D(2009, 2, 1));
  }
  // -1 stands for no entry, which matches the -1 the value queries return.
  double Value(const TNumericEntry* e) { return e ? e->Value() : -1; }
};

TEST_F(LabQueryTest, LatestLabReadsToTheEndOfTheDay) {
  struct Case {
    TDateTime to, from;
    double value;
  } cases[] = {
      {kAnyDate, 0, 8.0},
      {D(2009, 6, 15), 0, 7.0},  // both of that day count; the later one first
      {D(2009, 6, 14), 0, 6.5},
      {D(2009, 6, 15), DT(2009, 6, 15, 12), 7.0},
      {D(2009, 6, 15), DT(2009, 6, 15, 16), -1},
      {kAnyDate, D(2010, 1, 1), 8.0},
      {kAnyDate, D(2010, 1, 2), -1},
      {D(2007, 12, 31), 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(vmr_.LatestLab(kVarHbA1c, c.to, c.from)), c.value) << c.to << " " << c.from;
  // LatestLabOf takes the newest value of any variable in the set.
  EXPECT_EQ(Value(vmr_.LatestLabOf(TVarSet{kVarGlucoseFasting, kVarGlucoseRandom})), 12.0);
  EXPECT_EQ(Value(vmr_.LatestLabOf(TVarSet{kVarGlucoseFasting, kVarGlucoseRandom}, D(2009, 1, 31))), 9.0);
  EXPECT_EQ(vmr_.LatestLab(kVarCholesterol), nullptr);

  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 5.0, 0);
  EXPECT_EQ(vmr_.LatestLab(kVarCholesterol), nullptr) << "an undated value is never the latest";
  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 6.0, kNow + 1);
  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 7.0, kNow + 2);
  // A value one day after the pinned now still counts as current, while one two days after does
  // not.
  EXPECT_EQ(Value(vmr_.LatestLabNow(kVarCholesterol)), 6.0);
}

TEST_F(LabQueryTest, ValueOnADay) {
  // LabValueOn only reads the given day, and kAnyDate gives the newest value. The day after a
  // value gives -1 instead of the value before it.
  EXPECT_EQ(vmr_.LabValueOn(kVarHbA1c, DT(2009, 6, 15, 23)), 7.0);
  EXPECT_EQ(vmr_.LabValueOn(kVarHbA1c, kAnyDate), 8.0);
  EXPECT_EQ(vmr_.LabValueOn(kVarHbA1c, D(2009, 6, 16)), -1);
  EXPECT_EQ(vmr_.LabValueOn(kVarCholesterol, kAnyDate), -1);
}

TEST_F(LabQueryTest, HighestAndLowest) {
  TLabEntry* newer = vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 8.0, D(2010, 2, 1));
  // Between equal highest values the newer entry wins.
  EXPECT_EQ(vmr_.MaxLabEntry(kVarHbA1c), newer) << "of equal values the newer";
  EXPECT_EQ(vmr_.MaxLabValue(kVarHbA1c, D(2009, 12, 31)), 7.4);
  EXPECT_EQ(vmr_.MaxLabValue(kVarHbA1c, DT(2009, 6, 15, 10)), 7.4);
  // MaxLabValue treats the midnight date as a point in time, so both 2009-06-15 values are
  // excluded and 6.5 is the highest left.
  EXPECT_EQ(vmr_.MaxLabValue(kVarHbA1c, D(2009, 6, 15)), 6.5) << "here ToDate is a point in time";
  EXPECT_EQ(vmr_.MaxLabValue(kVarCholesterol), -1);
  EXPECT_EQ(vmr_.MaxLabEntry(kVarCholesterol), nullptr);

  EXPECT_EQ(vmr_.MinLabValue(kVarHbA1c), 6.5);
  TLabEntry* twin = vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 6.5, D(2008, 6, 1));
  EXPECT_EQ(vmr_.MinLabEntry(kVarHbA1c), twin);
  EXPECT_EQ(vmr_.MinLabValue(kVarHbA1c, D(2007, 1, 1)), -1);
  // A value outside the range (copied from elsewhere, not added) is not the lowest.
  auto odd = std::make_unique<TLabEntry>(nullptr, esLabdata, D(2009, 3, 1));
  odd->VarId = kVarHbA1c;
  // SetValue on an entry added with Add skips the range check that AddLab applies.
  odd->SetValue(2);
  vmr_.Add(std::move(odd));
  // Minimum and maximum ignore the out-of-range 2, so it neither lowers the minimum nor shows up
  // anywhere else.
  EXPECT_EQ(vmr_.MinLabValue(kVarHbA1c), 6.5);
  EXPECT_EQ(vmr_.MaxLabValue(kVarHbA1c), 8.0);
}

TEST_F(LabQueryTest, Goals) {
  vmr_.AddGoal(kVarHbA1c, "mål", -1, esAnalysis, "", 7.0, D(2008, 1, 1));
  vmr_.AddGoal(kVarHbA1c, "mål", -1, esAnalysis, "", 6.5, DT(2009, 1, 1, 14));
  // Goals are kept apart from lab values and read with the same window rules: ToDate reaches the
  // end of its day, so the 14:00 goal counts.
  EXPECT_EQ(vmr_.LatestGoalValue(kVarHbA1c), 6.5);
  EXPECT_EQ(Value(vmr_.LatestGoal(kVarHbA1c, D(2009, 1, 1))), 6.5);
  EXPECT_EQ(Value(vmr_.LatestGoal(kVarHbA1c, D(2008, 12, 31))), 7.0);
  EXPECT_EQ(Value(vmr_.LatestGoal(kVarHbA1c, kAnyDate, D(2009, 1, 2))), -1);
  EXPECT_EQ(vmr_.LatestGoalValue(kVarLdl), -1);
  EXPECT_EQ(vmr_.LatestLab(kVarHbA1c)->EntryType, etLab) << "goals are not lab values";
}

// ------------------------------------------------------------- blood pressure

TEST_F(VMRTest, LatestBP) {
  int s = 0, d = 0;
  // With no pressure, the return value and both outputs are -1.
  EXPECT_EQ(vmr_.LatestBP(s, d), -1);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(d, -1);

  vmr_.AddBP(150, 95, esVital, D(2009, 5, 1));
  EXPECT_EQ(vmr_.LatestBP(s, d, D(2009, 5, 1)), D(2009, 5, 1)) << "the pressure of that very day";
  EXPECT_EQ(s, 150);
  EXPECT_EQ(d, 95);
  vmr_.AddLab(kVarSystolic, "SBT", -1, esLabdata, "", 160, D(2010, 1, 1));
  vmr_.AddLab(kVarDiastolic, "DBT", -1, esLabdata, "", 100.4, D(2010, 1, 1));
  EXPECT_EQ(vmr_.LatestBP(s, d), D(2010, 1, 1)) << "two lab values of one day are a pressure";
  EXPECT_EQ(s, 160);
  // The lab pair of one day counts as a pressure, and the diastolic 100.4 is rounded to an
  // integer.
  EXPECT_EQ(d, 100);
  EXPECT_EQ(vmr_.LatestBP(s, d, D(2009, 12, 31)), D(2009, 5, 1));
  EXPECT_EQ(s, 150);
  EXPECT_EQ(d, 95);

  // Only the newest systolic counts; a diastolic of another day never pairs with it.
  vmr_.AddLab(kVarSystolic, "SBT", -1, esLabdata, "", 170, D(2010, 3, 1));
  // The newest systolic on 2010-03-01 has no diastolic on its day, so the pair from 2010-01-01 is
  // not used and the answer comes from the 2009-05-01 pressure.
  EXPECT_EQ(vmr_.LatestBP(s, d), D(2009, 5, 1));
  EXPECT_EQ(s, 150);
  EXPECT_EQ(vmr_.LatestBP(s, d, D(2009, 1, 1)), -1);
}

TEST_F(VMRTest, HighestBP) {
  int s = 0, d = 0;
  EXPECT_EQ(vmr_.HighestBP(s, d), -1);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(d, -1);
  vmr_.AddBP(150, 95, esVital, D(2009, 5, 1));
  vmr_.AddBP(140, 100, esVital, D(2009, 8, 1));
  vmr_.AddLab(kVarSystolic, "SBT", -1, esLabdata, "", 160, D(2010, 1, 1));
  EXPECT_EQ(vmr_.HighestBP(s, d), D(2009, 8, 1)) << "the last entry that raised a maximum";
  // The two maxima are taken separately, so the 160 and the 100 come from different entries.
  EXPECT_EQ(s, 160);
  EXPECT_EQ(d, 100);
  EXPECT_EQ(vmr_.HighestBP(s, d, D(2009, 6, 1)), D(2009, 5, 1));
  EXPECT_EQ(s, 150);
  EXPECT_EQ(d, 95);
}

// ------------------------------------------------------------- searching

TEST_F(VMRTest, FindEntryCountsEveryMatch) {
  vmr_.AddText("Røyker 10 sig. Røyker mye.", esNotes, D(2009, 1, 1));
  vmr_.AddText("Røyker ikke", esNotes, D(2008, 1, 1));
  vmr_.AddDx("P17", "Røyker", esDxData, dsICPC, D(2009, 6, 1));
  struct Case {
    TEntryTypes types;
    int maxCount;
    TDateTime to, from;
    int count;
    const char* first;  // note text of the first hit, "" for none
  } cases[] = {
      {TEntryTypes{etText}, 10, kAnyDate, 0, 3, "Røyker 10 sig. Røyker mye."},
      {TEntryTypes{etText}, 2, kAnyDate, 0, 2, "Røyker 10 sig. Røyker mye."},
      {TEntryTypes{etText}, 1, kAnyDate, 0, 1, "Røyker 10 sig. Røyker mye."},
      {TEntryTypes{etText}, 10, kAnyDate, D(2009, 1, 1), 2, "Røyker 10 sig. Røyker mye."},
      {TEntryTypes{etText}, 10, D(2008, 12, 31), 0, 1, "Røyker ikke"},
      {TEntryTypes{etText, etDx}, 0, kAnyDate, 0, 4, ""},
      {TEntryTypes{etLab}, 10, kAnyDate, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TVMREntry* hit = vmr_.FindEntry("røyk", c.types, c.maxCount, c.to, c.from);
    EXPECT_EQ(vmr_.FoundCount(), c.count) << c.maxCount;
    // LastFound keeps the entry FindEntry returned, nullptr included.
    EXPECT_EQ(vmr_.LastFound(), hit);
    if (c.count == 0) {
      EXPECT_EQ(hit, nullptr);
    } else if (*c.first) {
      EXPECT_EQ(hit->NoteText(), c.first);
    }
  }
  // The 2009-06-01 diagnosis is newer than both notes, so it is the first hit.
  EXPECT_EQ(vmr_.FindEntry("røyk", TEntryTypes{etText, etDx}, 1)->EntryType, etDx) << "newest first";
}

TEST_F(VMRTest, FindDrugTakesCommasAsAlternatives) {
  vmr_.AddDrug("", "Lipitor", esRxData, false, 0, 0, "10 mg", D(2008, 1, 1));
  vmr_.AddDrug("C10AA01", "Zocor", esRxData, false, 0, 0, "20 mg", D(2009, 1, 1));
  TDrugEntry* albyl = vmr_.AddDrug("B01AC06", "Albyl-E", esRxData, true, 0, 0, "75 mg", D(2010, 1, 1));
  albyl->StoppedBefore = D(2010, 3, 1);
  // Each comma alternative is matched caselessly against the ATC code or the drug name, newest
  // first.
  EXPECT_EQ(vmr_.FindDrug("C10A,LIPITOR")->DrugName, "Zocor");
  EXPECT_EQ(vmr_.FindDrug("C10A,LIPITOR", D(2008, 12, 31))->DrugName, "Lipitor");
  // Lipitor has no code, so "C10A" alone finds nothing up to the end of 2008.
  EXPECT_EQ(vmr_.FindDrug("C10A", D(2008, 12, 31)), nullptr);
  EXPECT_EQ(vmr_.FindDrug("lipitor", kAnyDate, D(2008, 1, 2)), nullptr);
  // A stopped drug is still found; the caller asks whether it is stopped.
  TDrugEntry* found = vmr_.FindDrug("B01AC");
  ASSERT_EQ(found, albyl);
  EXPECT_TRUE(found->IsStoppedAt(kNow));
  EXPECT_FALSE(found->IsOngoing());
}

TEST_F(VMRTest, FindDxSkipsTentativeAndOtherSystems) {
  vmr_.AddDx("K74", "Angina pectoris", esDxData, dsICPC, D(2005, 1, 1));
  vmr_.AddDx("K74", "angina?", esDxData, dsICPC, D(2009, 1, 1));
  vmr_.AddDx("I20", "Angina", esDxData, dsICD10, D(2007, 1, 1));
  vmr_.AddDx("", "Angina uten kode", esDxData, dsName, D(2008, 1, 1));
  struct Case {
    const char* codes;
    std::uint8_t system;
    TDateTime to, from;
    TDateTime found;  // date of the hit, -1 for none
  } cases[] = {
      {"K74,K75", dsICPC, kAnyDate, 0, D(2005, 1, 1)},
      {"K74", dsICD10, kAnyDate, 0, -1},
      {"K74", 0, kAnyDate, 0, D(2005, 1, 1)},
      {"I20", 0, kAnyDate, 0, D(2007, 1, 1)},
      {"I2[0-5]", dsICD10, D(2007, 1, 1), 0, D(2007, 1, 1)},
      {"K74", dsICPC, D(2004, 12, 31), 0, -1},
      {"K74", dsICPC, kAnyDate, D(2005, 1, 2), -1},
  };
  for (const Case& c : cases) {
    TDxEntry* dx = vmr_.FindDx(c.codes, c.system, c.to, c.from);
    EXPECT_EQ(dx ? dx->Date : -1, c.found) << c.codes << " " << int(c.system);
  }
}

TEST_F(VMRTest, LabCodesMarkEarlierDiagnosesTentative) {
  TDxEntry* before = vmr_.AddDx("T90", "Diabetes", esDxData, dsICPC, D(2008, 1, 1));
  // A survey lab value named after a code marks that diagnosis Tentative when the diagnosis is
  // dated before it.
  vmr_.AddLab(kVarIcpcDx, "ICPC_T90", -1, esSurvey, "", 1, D(2009, 1, 1));
  vmr_.AddLab(kVarIcpcDx, "ICPC-", -1, esSurvey, "", 1, D(2009, 1, 1));  // no code: marks nothing
  vmr_.AddLab(kVarIcd10Dx, "ICD10-I20", -1, esSurvey, "", 1, D(2009, 1, 1));
  TDxEntry* icd = vmr_.AddDx("I201", "Angina", esDxData, dsICD10, D(2008, 1, 1));
  TDxEntry* icpcAngina = vmr_.AddDx("K74", "Angina", esDxData, dsICPC, D(2008, 1, 1));
  // Marking waits until a search: the I201 and K74 diagnoses are added after the lab values but
  // dated before them. The I20 code also marks I201, while K74 is not marked because no lab value
  // names it.
  EXPECT_EQ(vmr_.FindDx("T90", dsICPC), nullptr);
  EXPECT_TRUE(vmr_.DxTentativeDone());
  EXPECT_TRUE(before->Tentative);
  EXPECT_TRUE(icd->Tentative);
  EXPECT_FALSE(icpcAngina->Tentative);

  TDxEntry* after = vmr_.AddDx("T90", "Diabetes", esDxData, dsICPC, D(2010, 1, 1));
  // A new diagnosis makes the marking due again, and one dated after the lab value stays definite.
  EXPECT_FALSE(vmr_.DxTentativeDone());
  EXPECT_EQ(vmr_.FindDx("T90", dsICPC), after);
  EXPECT_FALSE(after->Tentative);
}

// ------------------------------------------------------------- doctors

TEST_F(VMRTest, DocumentsAndDoctors) {
  double score = -5;
  std::string doc = "x";
  vmr_.DocInPeriod(score, doc, kAnyDate, 0);
  // An empty record gives no doctor and a score of 0, even when both outputs held other values.
  EXPECT_EQ(doc, "");
  EXPECT_EQ(score, 0);
  EXPECT_EQ(RaisedText([&] { vmr_.DocInPeriod(score, doc, D(2009, 1, 1), D(2009, 1, 2)); }), "DocInPeriod: FromDate>ToDate");

  TLabEntry* lab = vmr_.AddLab(kVarWeight, "W", -1, esLabdata, "", 80, kNow - 365);
  lab->DocId = "ab ";
  vmr_.DocInPeriod(score, doc, kNow, 0);
  // Doc ids are trimmed and upper-cased before they are scored.
  EXPECT_EQ(doc, "AB");
  // The running weight starts at 10, and each entry, newest first, divides it by (age in days /
  // 365 + 1), with age counted back from ToDate. A lab value scores half its weight, a
  // prescription one and a half, a note nothing. Here a single lab value gives 10 / 2 * 0.5 = 2.5.
  EXPECT_DOUBLE_EQ(score, 2.5);  // 10 / (365 / 365 + 1) * 0.5

  // A recent prescription weighs most; each later (older) entry weighs less.
  auto drug = std::make_unique<TDrugEntry>(nullptr, esRxData, kNow - 1);
  drug->DocId = "CD";
  vmr_.Add(std::move(drug));
  auto note = std::make_unique<TTextEntry>(nullptr, esNotes, kNow - 0.5);
  note->DocId = "AB";  // counts nothing, but lowers the weight of what follows
  vmr_.Add(std::move(note));
  vmr_.DocInPeriod(score, doc, kNow, 0);
  EXPECT_EQ(doc, "CD");
  const double w1 = 10 / (0.5 / 365 + 1), w2 = w1 / (1 / 365.0 + 1), w3 = w2 / 2;
  EXPECT_DOUBLE_EQ(score, 1.5 * w2);
  // The lab value 365 days back divides the weight by nearly 2, so AB stays below CD.
  EXPECT_LT(0.5 * w3, score);
  vmr_.DocInPeriod(score, doc, kNow - 2, 0);
  EXPECT_EQ(doc, "AB") << "entries after ToDate do not count";
  vmr_.DocInPeriod(score, doc, kNow, kNow - 100);
  EXPECT_EQ(doc, "CD");

  // HasDocSince trims and ignores case, and both ends are inclusive: here ToDate is a point in
  // time, so a ToDate of 1.1 days back excludes the prescription dated 1 day back.
  EXPECT_TRUE(vmr_.HasDocSince("AB ", kAnyDate, 0));
  EXPECT_TRUE(vmr_.HasDocSince("cd", kNow - 1, kNow - 1));
  EXPECT_FALSE(vmr_.HasDocSince("CD", kAnyDate, kNow - 0.9));
  EXPECT_FALSE(vmr_.HasDocSince("CD", kNow - 1.1, 0));
  EXPECT_FALSE(vmr_.HasDocSince("EF", kAnyDate, 0));
}

// ------------------------------------------------------------- smoking and abstractions

TEST_F(VMRTest, SmokingStatus) {
  struct Value {
    int var;
    double value;
    TDateTime date;
  };
  struct Case {
    std::vector<Value> values;
    TDateTime at;
    int status;
    const char* what;
  } cases[] = {
      {{}, kAnyDate, ssUnknown, "nothing known"},
      {{{kVarDailySmoker, 0, D(2009, 1, 1)}}, kAnyDate, ssNever, "not a daily smoker"},
      {{{kVarDailySmoker, 1, D(2008, 1, 1)}, {kVarSmokingStatus, 0, D(2009, 1, 1)}}, kAnyDate, ssCurrent,
       "status 0 falls back to the daily smoker"},
      {{{kVarSmokingStatus, 3, D(2009, 1, 1)}}, kAnyDate, ssPast, "ex-smoker"},
      {{{kVarSmokingStatus, 2, D(2008, 1, 1)}, {kVarSmokingStatus, 3, DT(2009, 1, 1, 9)}}, D(2009, 1, 1), ssPast,
       "to the end of the day"},
      {{{kVarSmokingStatus, 2, D(2008, 1, 1)}, {kVarSmokingStatus, 3, D(2009, 1, 2)}}, D(2009, 1, 1), ssCurrent,
       "at a date"},
      {{{kVarSmokingStatus, 2.5, D(2009, 1, 1)}}, kAnyDate, ssUnknown, "not a status code"},
  };
  for (const Case& c : cases) {
    TVMR vmr;
    for (const Value& v : c.values) vmr.AddLab(v.var, "x", -1, esLabdata, "", v.value, v.date);
    EXPECT_EQ(vmr.SmokingStatus(c.at), c.status) << c.what;
  }

  vmr_.AddLab(kVarSmokingStatus, "x", -1, esLabdata, "", 3, D(2009, 1, 1));
  TLabEntry* entry = nullptr;
  // With the cache flag set, the status is read only from AbstractValues, where -1 means nothing
  // is cached.
  EXPECT_EQ(vmr_.SmokingStatus(entry, true, kAnyDate), ssUnknown) << "the cache is empty";
  EXPECT_EQ(entry, nullptr);
  vmr_.AbstractValues[kVarSmokingStatus] = 2.7;
  // A cached 2.7 counts as current, while the stored lab value 2.5 above is not a status; a cached
  // 5 is out of range.
  EXPECT_EQ(vmr_.SmokingStatus(entry, true, kAnyDate), ssCurrent);
  vmr_.AbstractValues[kVarSmokingStatus] = 5;
  EXPECT_EQ(vmr_.SmokingStatus(entry, true, kAnyDate), ssUnknown);
  // Without the cache, the stored lab value is read, and the entry it came from is returned.
  EXPECT_EQ(vmr_.SmokingStatus(entry, false, kAnyDate), ssPast);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Value(), 3);
}

TEST_F(VMRTest, AbstractionsDeriveSmokingAndMotivation) {
  vmr_.AddLab(kVarTobaccoGrams, "Tobakk", -1, esLabdata, "", 0, D(2005, 1, 1));
  vmr_.AddLab(kVarTobaccoGrams, "Tobakk", -1, esLabdata, "", 10, D(2006, 1, 1));
  vmr_.AddLab(kVarDailySmoker, "Smoker", -1, esLabdata, "", 0, D(2008, 1, 1));
  vmr_.AddDrug("", "Champix tabl", esRxData, false, 0, 0, "", D(2009, 1, 1));
  vmr_.AddDx("P17", "Tobakkmisbruk", esDxData, dsICPC, D(2007, 1, 1));
  vmr_.AddDx("Z720", "Tobakkbruk", esDxData, dsICD10, D(2007, 2, 1));
  // Only ICPC counts P17 as smoking, so this ICD-10 P17 derives nothing.
  vmr_.AddDx("P17", "Tobakk", esDxData, dsICD10, D(2007, 3, 1));  // P17 is ICPC only
  vmr_.AddText("Røyker", esNotes, kNow + 1);                       // the future is left alone
  const int before = vmr_.Count();
  ASSERT_FALSE(vmr_.AbstractionsUpToDate);

  // Each derived entry has Source esAbstracted and sequence -1. A prescription named Champix gives
  // motivation, tobacco grams above 0 and smoking diagnoses give status 2, a daily-smoker 0 after
  // smoking gives status 3, and an early 0 grams gives never.
  vmr_.UpdateAbstractions();
  EXPECT_TRUE(vmr_.AbstractionsUpToDate);
  EXPECT_TRUE(vmr_.Sorted());
  std::vector<std::string> derived;
  for (int i = 0; i < vmr_.Count(); ++i) {
    const TVMREntry* e = vmr_.Entry(i);
    if (e->Source != esAbstracted) continue;
    const auto* lab = static_cast<const TLabEntry*>(e);
    derived.push_back(IsoDate(e->Date) + " " + std::to_string(lab->VarId) + "=" + FloatToStr(lab->Value()) + " " +
                      lab->LabName);
    EXPECT_EQ(lab->Sequence, -1);
  }
  // Each line reads date, variable id, value and name, newest first.
  EXPECT_EQ(derived, (std::vector<std::string>{
                         "2009-01-01 140=1 Champix",
                         "2008-01-01 138=3 Røykestatus (0-3)",
                         "2007-02-01 138=2 Røykestatus (0-3)",
                         "2007-01-01 138=2 Røykestatus (0-3)",
                         "2006-01-01 138=2 Røykestatus (0-3)",
                         "2005-01-01 139=0 Dagligrøyker (0/1)",
                     }));
  EXPECT_EQ(vmr_.Count(), before + 6);
  // A derived entry keeps the text row of the entry it came from as RawData.
  EXPECT_EQ(vmr_.LatestLab(kVarDailySmoker, D(2005, 1, 1))->RawData, "20050101\tLAB\tTOBAKK G/DAG\tTOBAKK\t0");
  EXPECT_TRUE(log_.Has("TVMR.UpdateAbstractions: Adding motivation \"Champix\""));
  EXPECT_TRUE(log_.Has("TVMR.UpdateAbstractions: Adding smoking \"Tobakkmisbruk\""));
  EXPECT_TRUE(log_.Has("TVMR.UpdateAbstractions: a=" + std::to_string(before) + ", n=" + std::to_string(before + 6)));
  EXPECT_EQ(vmr_.SmokingStatus(kAnyDate), ssPast);
  EXPECT_EQ(vmr_.SmokingStatus(D(2007, 6, 1)), ssCurrent);
  EXPECT_EQ(vmr_.SmokingStatus(D(2005, 6, 1)), ssNever);

  // A second run after new data replaces its own results instead of doubling them.
  vmr_.AddLab(kVarTobaccoGrams, "Tobakk", -1, esLabdata, "", 5, D(2010, 1, 1));
  EXPECT_FALSE(vmr_.AbstractionsUpToDate);
  vmr_.UpdateAbstractions();
  // The rerun removes its earlier results before deriving, so the six become seven with the 2010
  // status from 5 grams.
  EXPECT_EQ(CountSource(vmr_, esAbstracted), 7);
  EXPECT_EQ(vmr_.SmokingStatus(kAnyDate), ssCurrent);
  // The run turns RemoveDuplicates on only for its own work.
  EXPECT_FALSE(vmr_.RemoveDuplicates) << "restored after the run";
}

TEST_F(VMRTest, CockcroftGaultNeedsAPatientAndANearPair) {
  TPatient patient;
  patient.SetGenderId(1);
  patient.SetDOB(D(1950, 6, 15));
  TVMR& vmr = patient.VMR();
  // The 2000 creatinine finds no weight within five years, so it gives no value.
  vmr.AddLab(kVarCreatinine, "Kreat", -1, esLabdata, "", 90, D(2000, 1, 1));
  vmr.AddLab(kVarWeight, "Vekt", -1, esLabdata, "", 70, D(2006, 1, 1));   // 6 years after: too far
  vmr.AddLab(kVarWeight, "Vekt", -1, esLabdata, "", 80, D(2010, 1, 10));
  vmr.AddLab(kVarCreatinine, "Kreat", -1, esLabdata, "", 100, D(2010, 3, 10));  // weight within 5 years
  vmr.AddLab(kVarWeight, "Vekt", -1, esLabdata, "", 82, D(2010, 5, 1));         // creatinine within 6 months
  vmr.UpdateAbstractions();
  TLabEntry* first = vmr.LatestLab(kVarCockcroftGault, D(2010, 3, 10));
  TLabEntry* second = vmr.LatestLab(kVarCockcroftGault);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Date, D(2010, 3, 10));
  // The patient is 59.73 years old at the creatinine date; (140 - 59.73) * 80 * 1.23 / 100 =
  // 78.98, rounded to one decimal.
  EXPECT_DOUBLE_EQ(first->Value(), 79.0);  // (140 - 59.73) * 80 * 1.23 / 100
  EXPECT_EQ(second->Date, D(2010, 5, 1));
  // The new weight pairs with the creatinine less than six months earlier, so a second value is
  // dated on the weight.
  EXPECT_DOUBLE_EQ(second->Value(), 80.8);  // (140 - 59.88) * 82 * 1.23 / 100
  EXPECT_EQ(first->LabName, "COCKCROFT_GAULT");
  EXPECT_EQ(CountSource(vmr, esAbstracted), 2);

  // A new run with unchanged inputs replaces its earlier results.
  vmr.AddLab(kVarHeight, "H", -1, esLabdata, "", 180, D(2001, 1, 1));
  EXPECT_FALSE(vmr.AbstractionsUpToDate);
  vmr.UpdateAbstractions();
  EXPECT_EQ(CountSource(vmr, esAbstracted), 2);

  TPatient woman;
  woman.SetGenderId(2);
  woman.SetDOB(D(1950, 6, 15));
  woman.VMR().AddLab(kVarWeight, "Vekt", -1, esLabdata, "", 80, D(2010, 1, 10));
  woman.VMR().AddLab(kVarCreatinine, "Kreat", -1, esLabdata, "", 100, D(2010, 3, 10));
  woman.VMR().UpdateAbstractions();
  ASSERT_NE(woman.VMR().LatestLab(kVarCockcroftGault), nullptr);
  // (140 - 59.73) * 80 * 1.04 / 100 = 66.78, rounded to 66.8.
  EXPECT_DOUBLE_EQ(woman.VMR().LatestLab(kVarCockcroftGault)->Value(), 66.8);  // k = 1.04

  TVMR orphan;
  orphan.AddLab(kVarWeight, "Vekt", -1, esLabdata, "", 80, D(2010, 1, 10));
  orphan.AddLab(kVarCreatinine, "Kreat", -1, esLabdata, "", 100, D(2010, 3, 10));
  orphan.UpdateAbstractions();
  EXPECT_EQ(orphan.LatestLab(kVarCockcroftGault), nullptr) << "no patient, no age";
}

// ------------------------------------------------------------- copies

TEST_F(VMRTest, AssignCopiesEntriesAndIndexes) {
  TPatient patient;
  patient.SetID("42");
  TVMR& from = patient.VMR();
  from.AddDx("K74", "Angina", esDxData, dsICPC, D(2008, 1, 1))->DocId = "AB";
  from.AddDrug("C10AA01", "Zocor", esRxData, true, 0, D(2008, 1, 1), "20 mg", D(2008, 1, 2));
  from.AddBP(140, 90, esVital, D(2008, 2, 1));
  from.AddText("Notat", esNotes, D(2008, 3, 1));
  from.AddProcedure("2ad", esProcess, D(2008, 4, 1));
  from.AddGoal(kVarHbA1c, "mål", 3, esAnalysis, "", 7, D(2008, 5, 1));
  from.ShowUnclassified = true;

  TVMR copy;
  // Assign copies entries, indexes and flags, but not the patient link.
  copy.Assign(from);
  EXPECT_EQ(copy.Patient(), nullptr);
  EXPECT_EQ(Texts(copy), Texts(from));
  EXPECT_EQ(copy.Drugs().size(), 1u) << "the copy lists its own prescriptions only";
  EXPECT_EQ(copy.Diagnoses().size(), 1u);
  // Each entry is a new object owned by the copy.
  EXPECT_EQ(copy.Drugs()[0]->Owner, &copy);
  EXPECT_NE(copy.Drugs()[0], from.Drugs()[0]);
  EXPECT_EQ(copy.DocIds().CommaText(), "AB");
  EXPECT_EQ(copy.Dates().Count(), from.Dates().Count());
  EXPECT_EQ(copy.MaxSequence(), 3);
  EXPECT_TRUE(copy.ShowUnclassified);
  EXPECT_EQ(copy.LastDate(), from.LastDate());
  // Eight items: the diagnosis, the drug, the pressure and its two lab values, the note, the
  // procedure and the goal.
  EXPECT_TRUE(log_.Has("TVMR.CopyData: Copied 8 items"));

  // The entries present at the start are copied once, so the list growing during the copy does not
  // make it copy forever.
  copy.CopyData(copy);  // into itself: doubles once
  EXPECT_EQ(copy.Count(), 16);

  from.Add(std::make_unique<TLabSetEntry>(nullptr, esLabdata, D(2009, 1, 1)));
  TVMR other;
  // A lab set is a kind CopyData cannot copy, so it raises.
  EXPECT_EQ(RaisedText([&] { other.CopyData(from); }), "TVMR.CopyData: Unhandled EntryType");
}

// ------------------------------------------------------------- XML and HTML

TEST_F(VMRTest, XmlNeedsAPatientAndLeavesNotesOutOnRequest) {
  vmr_.AddText("x", esNotes, D(2009, 1, 1));
  // XML output needs the patient's id, so a record without a patient raises.
  EXPECT_THROW(vmr_.AsXML(true), EVMRError);

  TPatient patient;
  patient.SetID("7");
  patient.VMR().AddText("Rød € <b>", esNotes, D(2009, 1, 1));
  patient.VMR().AddBP(140, 90, esVital, D(2008, 1, 1));
  const std::string bp = "<row type=\"7\" patid=\"7\" date=\"2008-01-01\" sbp=\"140\" dbp=\"90\"/>\r\n"
                         "<row type=\"2\" patid=\"7\" date=\"2008-01-01\" labcode=\"14\" labname=\"SysBT\" labresult=\"140\"/>\r\n"
                         "<row type=\"2\" patid=\"7\" date=\"2008-01-01\" labcode=\"15\" labname=\"DiaBT\" labresult=\"90\"/>\r\n";
  // Notes are left out unless asked for; the pressure entry is followed by its two lab rows.
  EXPECT_EQ(patient.VMR().AsXML(false), bp);
  const std::string note = "<row type=\"6\" patid=\"7\" date=\"2009-01-01\" note=\"Rød € &lt;b&gt;\"/>\r\n";
  EXPECT_EQ(patient.VMR().AsXML(true), note + bp);
  // In Latin-1 output, characters outside Latin-1, such as the euro sign, become numeric character
  // references.
  EXPECT_EQ(patient.VMR().AsXML(true, TXmlEncoding::Latin1),
            "<row type=\"6\" patid=\"7\" date=\"2009-01-01\" note=\"R\xF8" "d &#8364; &lt;b&gt;\"/>\r\n" + bp);
}

// A procedure that cannot render itself.
class TBrokenEntry : public TProcedureEntry {
 public:
  using TProcedureEntry::TProcedureEntry;
  // Both renderers throw, to test how the record walks on after a failed entry.
  std::string AsXML(std::string_view /*patId*/) const override { throw EVMRError("broken"); }
  std::string HtmlCells() const override { throw EVMRError("broken"); }
};

TEST_F(VMRTest, AnEntryThatFailsToRender) {
  TPatient patient;
  patient.SetID("7");
  TVMR& vmr = patient.VMR();
  vmr.AddText("Notat", esNotes, D(2009, 3, 1));
  auto broken = std::make_unique<TBrokenEntry>(nullptr, esProcess, D(2009, 2, 1));
  broken->ProcedureText = "x";
  vmr.Add(std::move(broken));
  vmr.AddBP(140, 90, esVital, D(2009, 1, 1));

  // Rows render newest first; AsXML stops at the failed entry and returns the rows before it.
  EXPECT_EQ(vmr.AsXML(true), "<row type=\"6\" patid=\"7\" date=\"2009-03-01\" note=\"Notat\"/>\r\n")
      << "the rows after a failed one are left out";
  EXPECT_TRUE(log_.Has("TVMR.AsXML: broken at 1 (8) ^r"));

  TStringList lines;
  // AsHtml logs the failure and goes on with the next entry.
  vmr.AsHtml(lines, TEntryTypes::All(), "");
  EXPECT_TRUE(log_.Has("TVMR.AsHtml: Failed with broken at 1 (20090201\tPROC\tX)"));
  EXPECT_EQ(lines.Count(), 4) << "table, note, pressure, end: the walk goes on";
  EXPECT_NE(lines.Text().find("140/90"), std::string::npos);
}

class HtmlTest : public VMRTest {
 protected:
  // Checks the table wrapper on the first and last lines, and returns the lines between them
  // joined by newlines.
  std::string Html(TEntryTypes types = TEntryTypes::All(), std::string_view filter = "") {
    TStringList lines;
    vmr_.AsHtml(lines, types, filter);
    EXPECT_EQ(lines[0], "<table bgcolor=\"white\" width=\"100%\">");
    EXPECT_EQ(lines[lines.Count() - 1], "</table>");
    std::string rows;
    for (int i = 1; i < lines.Count() - 1; ++i) rows += lines[i] + "\n";
    return rows;
  }
  static int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    // The search moves on by one character, so overlapping occurrences count too.
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }
};

TEST_F(HtmlTest, PressureRowsHideTheirLabValues) {
  vmr_.AddBP(150, 95, esVital, D(2009, 1, 1));
  vmr_.AddLab(kVarWeight, "Vekt", -1, esVital, "", 80, D(2009, 1, 1));
  const std::string html = Html();
  // The pressure row stands in for its two lab values, and the weight gets a row of its own.
  EXPECT_EQ(Occurrences(html, "<tr"), 2) << html;
  EXPECT_EQ(Occurrences(html, "150"), 1) << html;
  EXPECT_EQ(html.find("SysBT"), std::string::npos);
  EXPECT_NE(html.find("Vekt: <span title=\"Vekt\" class=\"val\">80</span>; <font size=\"1\" color=\"silver\">VITAL</font>"),
            std::string::npos);
  EXPECT_NE(html.find("<nobr>01.01.2009</nobr>"), std::string::npos);
  EXPECT_EQ(Occurrences(html, "<nobr>01.01.2009</nobr>"), 1) << "the date once per day";
}

TEST_F(HtmlTest, PressureFromLabValuesAloneIsShown) {
  vmr_.AddLab(kVarSystolic, "SBP", -1, esLabdata, "", 160, D(2009, 1, 1));
  vmr_.AddLab(kVarDiastolic, "DBP", -1, esLabdata, "", 100, D(2009, 1, 1));
  const std::string html = Html();
  // Without a pressure entry, the lab pair is shown with its own names, and the titles carry the
  // fixed SysBT and DiaBT names.
  EXPECT_NE(html.find("SBP: <span title=\"SysBT\" class=\"val\">160</span>; DBP: <span title=\"DiaBT\" class=\"val\">100</span>; "),
            std::string::npos)
      << html;
}

TEST_F(HtmlTest, SetsSplitByDayAndGroup) {
  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 5.2, D(2009, 1, 1));
  vmr_.AddLab(kVarHdl, "HDL", -1, esLabdata, "", 1.1, D(2009, 1, 1));
  vmr_.AddLab(kVarHbA1c, "HbA1c", -1, esLabdata, "", 7.0, D(2009, 1, 1));
  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 5.9, D(2008, 1, 1));
  vmr_.AddLab(kVarCholesterol, "Kol", -1, esLabdata, "", 6.3, D(2008, 1, 1));  // a second value that day: own set
  vmr_.AddLab(kVarUnclassified, "Skjema", -1, esSurvey, "", 1, D(2008, 1, 1));  // survey codes are not shown
  const std::string html = Html();
  // Rows: the 2009 lipids, the 2009 HbA1c, and two 2008 sets, because a second value of one
  // variable on one day starts a new set.
  EXPECT_EQ(Occurrences(html, "<tr"), 4) << html;
  EXPECT_EQ(Occurrences(html, "LIPIDS"), 3);
  EXPECT_EQ(Occurrences(html, "<nobr>01.01.2008</nobr>"), 1) << "the date once per day";
  EXPECT_EQ(html.find("Skjema"), std::string::npos);
  EXPECT_LT(html.find("Kol:"), html.find("HbA1c")) << "lipids (34, 37) before glucose (44)";
}

TEST_F(HtmlTest, TypesFilterAndRepeats) {
  vmr_.AddText("Samme notat", esNotes, D(2009, 1, 1));
  vmr_.AddText("Samme notat", esNotes, D(2009, 1, 1));
  vmr_.AddDx("K74", "Angina (stabil)", esDxData, dsICPC, D(2008, 1, 1));
  vmr_.AddDx("T90", "Diabetes", esDxData, dsICPC, D(2008, 1, 1));
  // Two equal notes on one day show as one row.
  EXPECT_EQ(Occurrences(Html(), "<tr"), 3) << "a repeat of the row above is not shown";
  EXPECT_EQ(Occurrences(Html(TEntryTypes{etDx}), "<tr"), 2);
  // The filter is a regular expression matched against the rows.
  EXPECT_EQ(Occurrences(Html(TEntryTypes::All(), "K7[45]"), "<tr"), 1);
  // A filter that does not compile is taken as plain text, with the blanks around it ignored and
  // case ignored, so it still finds the K74 row.
  const std::string text = Html(TEntryTypes::All(), " angina (st ");  // does not compile: plain text
  EXPECT_EQ(Occurrences(text, "<tr"), 1);
  EXPECT_NE(text.find("K74"), std::string::npos);
}

}  // namespace
}  // namespace orvex
