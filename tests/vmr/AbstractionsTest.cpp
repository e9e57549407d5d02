/*
 * Tests how patient abstractions read a patient record: matching diagnoses by code tables and
 * notes, date cutoffs, tentative and cancelled diagnoses, the diabetes type, microalbuminuria and
 * pregnancy, and how per-patient data files and stopped-drug marks are read and written. The
 * fixture pins the clock, the locale, a log capture and a scratch program folder, and points the
 * patient file template there, so each data file lands at a known path. Each test builds
 * diagnoses, labs, notes or drugs, then checks both the answer and what the abstraction leaves
 * behind in LastFound, Evidence, EvidenceSource and LabFlag.
 */
#include "vmr/HqPatientAbstractions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "general/HqStrUtils.h"
#include "general/HqStrings.h"
#include "general/IniFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Scratch.h"
#include "vmr/HqPatient.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMR.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Dates are day counts with the time of day as a fraction, as the +0.5 offsets and int casts below
// rely on. kNow lies half a day after kToday.
const TDateTime kNow = EncodeDateTime(2010, 6, 15, 12, 0, 0);
const TDateTime kToday = EncodeDate(2010, 6, 15);

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// A patient and an abstraction in a scratch program folder, at a pinned
// time and locale, with the log lines they write.
class AbstractionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(programFolder_);
    // Data files then resolve to programFolder_ + "data/Tindra_<key>.TXT", the path that
    // DataFileOf rebuilds.
    SetPatientFileTemplate(programFolder_ + "orvex", "Tindra");

    patient_.SetID("1001");
    patient_.SetDOB(D(1960, 1, 1));
    patient_.SetGenderId(1);
  }
  // The template is process-wide, so it is cleared to keep later tests from reading this scratch
  // tree.
  void TearDown() override { ClearPatientFileTemplate(); }

  std::string DataFileOf(const std::string& key) const { return programFolder_ + "data/Tindra_" + key + ".TXT"; }
  // Writes the patient's data file as the practice would edit it by hand.
  void WriteDataFile(const std::string& text, const std::string& key = "1001") {
    // An empty text still creates an empty file, which cancels nothing.
    testing::WriteFile(DataFileOf(key), text);
  }
  TDxEntry* Dx(const std::string& code, std::uint8_t system, TDateTime date, const std::string& name = "Diagnose") {
    return patient_.VMR().AddDx(code, name, esDxData, system, date);
  }
  TLabEntry* Lab(int varId, double value, TDateTime date, const std::string& name = "Prøve") {
    // The -1 and "" arguments are passed as they stand for every lab these tests add.
    return patient_.VMR().AddLab(varId, name, -1, esLabdata, "", value, date);
  }

  // Members are built in declaration order and destroyed in reverse. So patient_ and abstraction_
  // go before the scratch tree is removed, and the clock and locale are restored last.
  TScopedFormatSettings locale_{TFormatSettings::Norwegian()};
  TScopedClock clock_{kNow};
  testing::TLogCapture log_;
  testing::TScratchFolder scratch_{"orvex-abstr"};
  // This must stay declared after scratch_, because its initializer reads scratch_.Path().
  const std::string programFolder_ = scratch_.Path() + "prog/";
  TPatient patient_;
  TPatientAbstraction abstraction_;
};

// ------------------------------------------------------------- the tables

TEST_F(AbstractionsTest, EveryPatternOfTheTablesCompiles) {
  for (int k = 0; k < kDxKindCount; ++k) {
    for (int s = 0; s < kDxSystemCount; ++s)
      EXPECT_TRUE(RegExValid(abstraction_.CodePattern[k][s]) || abstraction_.CodePattern[k][s].empty())
          << "kind " << k << " system " << s;
    // A note pattern that does not compile would raise in the middle of HasDx.
    EXPECT_TRUE(abstraction_.NotePattern[k].empty() || RegExValid(abstraction_.NotePattern[k])) << "kind " << k;
  }
  EXPECT_EQ(abstraction_.CodeList[dkStroke][dsICD10], "I63,I64,I65,I66,I67,I69,G45");
  EXPECT_EQ(abstraction_.CodeList[dkHypertensionOrganDamage][dsICPC], "");
}

TEST_F(AbstractionsTest, DefaultsAndProcessWideInstances) {
  // The fixture's own instance and the process-wide one both start with the same limits.
  for (const TPatientAbstraction* a : {&abstraction_, &PatientAbstraction()}) {
    EXPECT_FALSE(a->DxByLab);
    EXPECT_DOUBLE_EQ(a->HbA1cLimit, 7.0);
    EXPECT_DOUBLE_EQ(a->RandomGlucoseLimit, 11.0);
    EXPECT_DOUBLE_EQ(a->FastingGlucoseLimit, 8.0);
    EXPECT_EQ(a->EvidenceLevel, 0);
  }
  // One instance for the process, not one per thread (as the entry pool is):
  // another thread gets the same objects, and a limit set there holds here.
  const TPatientAbstraction* abstractionThere = nullptr;
  const TDrugData* drugsThere = nullptr;
  std::thread([&] {
    abstractionThere = &PatientAbstraction();
    drugsThere = &DrugData();
    // The change made on the other thread is checked after join, so it must be visible on this
    // thread.
    PatientAbstraction().HbA1cLimit = 6.5;
  }).join();
  EXPECT_EQ(abstractionThere, &PatientAbstraction());
  EXPECT_EQ(drugsThere, &DrugData());
  EXPECT_DOUBLE_EQ(PatientAbstraction().HbA1cLimit, 6.5);
  // The process-wide limit outlives this test, so it is set back for the tests that follow.
  PatientAbstraction().HbA1cLimit = 7.0;
}

// ------------------------------------------------------------- conditions by code

struct TCodeCase {
  int Kind;
  const char* Code;
  // dsName marks a diagnosis without a coding system. The cases show that such an entry matches
  // any system's codes.
  std::uint8_t System;
  const char* Name;
  bool Expected;
};

TEST_F(AbstractionsTest, ConditionsByCode) {
  // The cases cover: codes of one kind that do not count for a neighbouring kind; ICD-9 entries,
  // which are never matched; and a name-only entry that still counts. An empty name does not stop
  // a code from matching.
  const TCodeCase cases[] = {
      {dkCHD, "K74", dsICPC, "Angina pectoris", true},
      {dkCHD, "K76", dsICPC, "Kronisk iskemisk hjertesykdom", true},
      {dkCHD, "K77", dsICPC, "Hjertesvikt", false},
      {dkCHD, "I21", dsICD10, "Akutt hjerteinfarkt", true},
      {dkCHD, "I26", dsICD10, "Lungeemboli", false},
      {dkCHD, "K74", dsICD9, "ICD-9 codes are not searched", false},
      {dkCHD, "410", dsICD9, "Acute myocardial infarction", false},
      {dkCHD, "K75", dsName, "a diagnosis without coding system counts for any", true},
      {dkDiabetes, "T90", dsICPC, "Diabetes type 2", true},
      {dkDiabetes, "E14", dsICD10, "Diabetes uspesifisert", true},
      {dkDiabetes, "E12", dsICD10, "Underernæringsdiabetes", false},
      {dkDiabetesType1, "T89", dsICPC, "Diabetes type 1", true},
      {dkDiabetesType1, "E10", dsICD10, "Diabetes type 1", true},
      {dkDiabetesType1, "E11", dsICD10, "Diabetes type 2", false},
      {dkDiabetesType2, "E11", dsICD10, "Diabetes type 2", true},
      {dkDiabetesType2, "T89", dsICPC, "Diabetes type 1", false},
      {dkStroke, "K90", dsICPC, "Hjerneslag", true},
      {dkStroke, "K89", dsICPC, "TIA", true},
      {dkStroke, "G45", dsICD10, "TIA", true},
      {dkStroke, "I69", dsICD10, "Følger etter hjerneslag", true},
      {dkStroke, "I68", dsICD10, "", false},
      {dkHypertension, "K86", dsICPC, "Hypertensjon", true},
      {dkHypertension, "I13", dsICD10, "", true},
      {dkHypertension, "I15", dsICD10, "Sekundær hypertensjon", false},
      {dkHypertensionOrganDamage, "K87", dsICPC, "Hypertensjon med organkomplikasjoner", true},
      {dkHypertensionOrganDamage, "K86", dsICPC, "Hypertensjon", false},
      {dkHypertensionOrganDamage, "I10", dsICD10, "Essensiell hypertensjon", false},
      {dkHypertensionOrganDamage, "I12", dsICD10, "", true},
      {dkPeripheralArterial, "K92", dsICPC, "Claudicatio intermittens", true},
      {dkPeripheralArterial, "I70", dsICD10, "Aterosklerose", true},
      {dkPeripheralArterial, "I73", dsICD10, "Claudicatio intermittens", true},
      {dkPeripheralArterial, "I73", dsICD10, "Raynauds syndrom", false},
      {dkCOPD, "R95", dsICPC, "KOLS", true},
      {dkCOPD, "J44", dsICD10, "KOLS", true},
      {dkCOPD, "J45", dsICD10, "Astma", false},
      {dkAtrialFibrillation, "K78", dsICPC, "Atrieflimmer", true},
      {dkAtrialFibrillation, "I48", dsICD10, "Atrieflimmer", true},
      {dkHeartFailure, "K77", dsICPC, "Hjertesvikt", true},
      {dkHeartFailure, "I50", dsICD10, "Hjertesvikt", true},
      {dkAsthma, "R96", dsICPC, "Astma", true},
      {dkAsthma, "J45", dsICD10, "Astma", true},
      {dkAsthma, "R95", dsICPC, "KOLS", false},
      {dkHypertensiveHeart, "I119", dsICD10, "Hypertensiv hjertesykdom", true},
      {dkHypertensiveHeart, "I10", dsICD10, "Essensiell hypertensjon", false},
      {dkParkinson, "N87", dsICPC, "Parkinsonisme", true},
      {dkParkinson, "G20", dsICD10, "Parkinsons sykdom", true},
      {dkPregnancy, "W29", dsICPC, "Svangerskapsplager", true},
      {dkPregnancy, "W84", dsICPC, "Svangerskap med høy risiko", false},
  };
  for (const TCodeCase& c : cases) {
    // Each case uses a fresh patient, so earlier diagnoses cannot answer for it.
    TPatient p;
    p.SetID("1001");
    p.VMR().AddDx(c.Code, c.Name, esDxData, c.System, D(2008, 3, 1));
    // The system is printed as int, because a uint8_t would print as a character.
    EXPECT_EQ(abstraction_.HasDx(&p, c.Kind), c.Expected) << "kind " << c.Kind << " " << c.Code << "/" << int(c.System);
    if (c.Expected) {
      ASSERT_NE(abstraction_.LastFound, nullptr);
      EXPECT_EQ(abstraction_.Evidence, abstraction_.LastFound->AsText());
      EXPECT_EQ(abstraction_.EvidenceSource, esDxData);
    } else {
      // abstraction_ is reused across the cases, so a miss must reset LastFound rather than leave
      // the previous hit there.
      EXPECT_EQ(abstraction_.LastFound, nullptr);
    }
  }
}

TEST_F(AbstractionsTest, HypertensiveHeartDiseaseNeedsTheHeartInTheName) {
  Dx("K87", dsICPC, D(2008, 1, 1), "Hypertensjon med organkomplikasjoner");
  EXPECT_TRUE(abstraction_.HasDx(&patient_, dkHypertension));
  EXPECT_TRUE(abstraction_.HasDx(&patient_, dkHypertensionOrganDamage));
  // The K87 name lacks the heart, so this kind stays false even though both hypertension kinds
  // hold.
  EXPECT_FALSE(abstraction_.HasDx(&patient_, dkHypertensiveHeart));

  // A discarded K87 still lets the ICD-10 code decide.
  Dx("I119", dsICD10, D(2005, 1, 1), "Hypertensiv hjertesykdom");
  ASSERT_TRUE(abstraction_.HasDx(&patient_, dkHypertensiveHeart));
  // The newer K87 does not qualify, so the search goes on to the older ICD-10 entry.
  EXPECT_EQ(abstraction_.LastFound->Code, "I119");

  Dx("K87", dsICPC, D(2009, 1, 1), "Hypertensiv hjertesykdom");
  EXPECT_TRUE(abstraction_.HasDx(&patient_, dkHypertensiveHeart));
  // Once a newer entry qualifies, it is the one found, which shows that entries are tried newest
  // first.
  EXPECT_EQ(abstraction_.LastFound->Date, D(2009, 1, 1));
}

TEST_F(AbstractionsTest, DatesTentativeAndSets) {
  struct TCase {
    TDateTime DxDate;
    const char* Name;
    TDateTime ADate;
    bool Expected;
  };
  // The cutoff compares whole days: an entry at 18:00 on the cutoff day counts, and one on the
  // next day does not. A trailing "?" makes the diagnosis tentative, and tentative diagnoses never
  // count.
  const TCase cases[] = {
      {D(2008, 3, 1), "Angina", kAnyDate, true},
      {D(2008, 3, 1), "Angina", D(2008, 3, 1), true},                       // recorded on the cutoff day
      {D(2008, 3, 1) + 0.75, "Angina", D(2008, 3, 1), true},                // later that same day
      {D(2008, 3, 2), "Angina", D(2008, 3, 1), false},                      // recorded after the cutoff
      {D(2008, 3, 1), "Angina?", kAnyDate, false},                          // tentative
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.VMR().AddDx("K74", c.Name, esDxData, dsICPC, c.DxDate);
    EXPECT_EQ(abstraction_.HasDx(&p, dkCHD, c.ADate), c.Expected) << c.Name << " " << c.DxDate << " " << c.ADate;
  }

  // The set is walked in ascending kind order and stops at the first hit.
  Dx("K86", dsICPC, D(2010, 1, 1), "Hypertensjon");
  Dx("T90", dsICPC, D(2005, 1, 1), "Diabetes type 2");
  Dx("R96", dsICPC, D(2009, 1, 1), "Astma");
  // The braces list kind numbers as a set. The order they are written in does not matter, as the
  // {11, 5} call shows by still taking the lower-numbered hit.
  ASSERT_TRUE(abstraction_.HasDx(&patient_, TDxKinds{1, 2, 3, 5, 11}));
  EXPECT_EQ(abstraction_.LastFound->Code, "T90");
  ASSERT_TRUE(abstraction_.HasDx(&patient_, {11, 5}));
  EXPECT_EQ(abstraction_.LastFound->Code, "K86");
  EXPECT_FALSE(abstraction_.HasDx(&patient_, TDxKinds{}));
  // Numbers that select no matching kind give false and do not throw.
  EXPECT_FALSE(abstraction_.HasDx(&patient_, TDxKinds{15, -1}));
  EXPECT_FALSE(abstraction_.HasDx(nullptr, dkHypertension));
  // The asthma entry from 2009 lies after the cutoff of 31.12.2008.
  EXPECT_EQ(abstraction_.HasDx(&patient_, dkAsthma, D(2008, 12, 31)), false);
  // Each hit writes the entry's text to the log. K86 is found only by the {11, 5} call, so there
  // is exactly one such line.
  EXPECT_EQ(log_.Count("TPatientAbstraction.HasDx: 20100101\tDiag\tK86/1\tHypertensjon"), 1);
}

// ------------------------------------------------------------- cancelled diagnoses

TEST_F(AbstractionsTest, CancelledDiagnosesDoNotCount) {
  // Cancellations are stored as whole day numbers under the diagnosis code.
  const int day2007 = static_cast<int>(D(2007, 6, 1));
  struct TCase {
    std::string File;
    bool Expected;
    TDateTime FoundDate;  // of the diagnosis that counts
  };
  // The number after the last dot selects the coding system the cancellations apply to, as the
  // ".4" case below shows.
  const std::string section = "[TPatDx.DxCanceled.1]\r\n";
  // Cancelling on a given day removes every record dated on or before that day. So a 2007
  // cancellation removes only the 2005 record, while a 2009 cancellation removes the noon record
  // of that same day. Keys match without regard to case ("k74").
  const TCase cases[] = {
      {"", true, D(2009, 1, 1)},
      // Cancelled between the two records: the newer one counts again.
      {(section + "K74=" + std::to_string(day2007) + "\r\n"), true, D(2009, 1, 1)},
      // Cancelled after both.
      {(section + "k74=" + std::to_string(static_cast<int>(D(2010, 1, 1))) + "\r\n"), false, 0},
      // Cancelled on the day the newer one was recorded.
      {(section + "K74=" + std::to_string(static_cast<int>(D(2009, 1, 1))) + "\r\n"), false, 0},
      // Another coding system's cancellation does not apply.
      {("[TPatDx.DxCanceled.4]\r\nK74=" + std::to_string(static_cast<int>(D(2010, 1, 1))) + "\r\n"), true,
       D(2009, 1, 1)},
      // Not a number: not cancelled.
      {(section + "K74=snart\r\n"), true, D(2009, 1, 1)},
  };
  Dx("K74", dsICPC, D(2005, 1, 1), "Angina pectoris");
  // This record lies at noon, which is why the found date is floored before comparing.
  Dx("K74", dsICPC, D(2009, 1, 1) + 0.5, "Angina pectoris");
  for (const TCase& c : cases) {
    // Each case replaces the whole file, so cancellations do not carry over between cases.
    WriteDataFile(c.File);
    EXPECT_EQ(abstraction_.HasDx(&patient_, dkCHD), c.Expected) << c.File;
    if (c.Expected) {
      ASSERT_NE(abstraction_.LastFound, nullptr) << c.File;
      EXPECT_EQ(std::floor(abstraction_.LastFound->Date), c.FoundDate) << c.File;
    }
  }

  // The last file cancels both; the cancellation can be overridden, and
  // without a file template nothing is read.
  WriteDataFile(section + "K74=" + std::to_string(static_cast<int>(D(2010, 1, 1))) + "\r\n");
  EXPECT_FALSE(abstraction_.HasDx(&patient_, dkCHD));
  abstraction_.IgnoreCancellations = true;
  EXPECT_TRUE(abstraction_.HasDx(&patient_, dkCHD));
  abstraction_.IgnoreCancellations = false;
  // Without a template no file name can be formed, so no cancellation is read.
  ClearPatientFileTemplate();
  EXPECT_TRUE(abstraction_.HasDx(&patient_, dkCHD));
}

TEST_F(AbstractionsTest, FindActiveDxAndDxPeriod) {
  Dx("E11", dsICD10, D(2003, 5, 1), "Diabetes type 2");
  Dx("E119", dsICD10, D(2008, 2, 1), "Diabetes type 2 uten komplikasjoner");
  // The tentative entry and the ICPC entry must be passed over; the name-only entry counts as
  // ICD-10.
  Dx("E11", dsICD10, D(2009, 9, 1), "Diabetes type 2?");  // tentative
  Dx("E11", dsICPC, D(2010, 1, 1), "wrong system");
  Dx("E11", dsName, D(1999, 1, 1), "no coding system");

  // These sentinels show whether DxPeriod writes its outputs at all.
  TDateTime last = 123, first = 456;
  abstraction_.Prepare(&patient_);
  EXPECT_FALSE(abstraction_.DxPeriod(&patient_, "E10", last, first, dsICD10));
  EXPECT_EQ(last, 123);  // untouched when the code is not in the record at all
  EXPECT_EQ(first, 456);

  // E119 counts under E11, so last comes from 2008 rather than from the tentative 2009 entry or
  // the ICPC 2010 entry. first comes from the 1999 name-only entry.
  ASSERT_TRUE(abstraction_.DxPeriod(&patient_, "E11", last, first, dsICD10));
  EXPECT_EQ(first, D(1999, 1, 1));
  EXPECT_EQ(last, D(2008, 2, 1));
  // Evidence is rewritten for each qualifying entry, so it ends on the last one visited.
  EXPECT_EQ(abstraction_.Evidence, "19990101\tDiag\tE11/0\tno coding system");  // the oldest, last in the walk

  // Every qualifying entry cancelled: the period is empty.
  WriteDataFile("[TPatDx.DxCanceled.4]\r\nE11=" + std::to_string(static_cast<int>(kToday)) +
                "\r\nE119=" + std::to_string(static_cast<int>(kToday)) +
                "\r\n[TPatDx.DxCanceled.0]\r\nE11=" + std::to_string(static_cast<int>(kToday)) + "\r\n");
  EXPECT_FALSE(abstraction_.DxPeriod(&patient_, "E11", last, first, dsICD10));
  // Every entry is cancelled, so the outputs are written as an empty span with first after last,
  // not left at the sentinels.
  EXPECT_GT(first, last);
  EXPECT_EQ(abstraction_.FindActiveDx(&patient_, "E11", dsICD10, kAnyDate, 0), nullptr);
  // The file is removed, so the queries that follow see no cancellations.
  fs::remove(DataFileOf("1001"));

  // FindActiveDx: newest first, within the dates, remembering the evidence.
  abstraction_.Prepare(&patient_);
  TDxEntry* dx = abstraction_.FindActiveDx(&patient_, "E11", dsICD10, kAnyDate, 0);
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->Date, D(2008, 2, 1));
  // The later date comes first and the earlier one second. Between 2000-01-01 and 2008-01-31 only
  // the 2003 entry qualifies.
  dx = abstraction_.FindActiveDx(&patient_, "E11", dsICD10, D(2008, 1, 31), D(2000, 1, 1));
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->Date, D(2003, 5, 1));
  EXPECT_EQ(abstraction_.Evidence, dx->AsText());
  // The 1999 entry lies before the lower bound, so this window holds nothing.
  EXPECT_EQ(abstraction_.FindActiveDx(&patient_, "E11", dsICD10, D(2003, 4, 30), D(2000, 1, 1)), nullptr);
  EXPECT_EQ(abstraction_.Evidence, dx->AsText()) << "a miss leaves the evidence as it was";
}

// ------------------------------------------------------------- diabetes type

TEST_F(AbstractionsTest, DiabetesTypeByCode) {
  struct TCase {
    const char* Code;
    std::uint8_t System;
    double AgeAtFirst;
    int Expected;
    const char* EvidenceTail;
  };
  // E10 and T89 give type 1, and E11 gives type 2, at any age. T90 and E14 are decided by the age
  // at the first record: 20 and 25 give type 1, while 26 and 30 give type 2. The Norwegian locale
  // prints ages as "20,0".
  const TCase cases[] = {
      {"E10", dsICD10, 40, 1, ": ICD10 E10\r\n"},
      {"E11", dsICD10, 20, 2, ": ICD10 E11\r\n"},
      {"T89", dsICPC, 40, 1, ": ICPC T89\r\n"},
      {"T90", dsICPC, 20, 1, ": ICPC T90 @ AGE 20,0\r\n"},
      {"T90", dsICPC, 30, 2, ": ICPC T90 @ AGE 30,0\r\n"},
      {"E14", dsICD10, 25, 1, ": ICD10 E14 @ AGE 25,0\r\n"},
      {"E14", dsICD10, 26, 2, ": ICD10 E14 @ AGE 26,0\r\n"},
      {"E13", dsICD10, 40, 0, ""},
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.SetDOB(D(1950, 1, 1));
    // Using 365.25 days per year makes the age a whole number. For example, 20 years puts the
    // first record in early 1970.
    const TDateTime first = D(1950, 1, 1) + c.AgeAtFirst * 365.25;
    p.VMR().AddDx(c.Code, "Diabetes", esDxData, c.System, first);
    p.VMR().AddDx(c.Code, "Diabetes", esDxData, c.System, D(2010, 2, 1));
    EXPECT_EQ(abstraction_.DiabetesType(&p), c.Expected) << c.Code << " at " << c.AgeAtFirst;
    if (c.Expected > 0) {
      // The evidence is the text of the newest entry, followed by the span from the first record
      // to 01.02.2010 and then the rule that decided.
      EXPECT_EQ(abstraction_.Evidence, p.VMR().Diagnoses().back()->AsText() + DateToStr(first) + "-01.02.2010" +
                                           c.EvidenceTail);
    }
    // A decision made by code leaves LabFlag false.
    EXPECT_FALSE(abstraction_.LabFlag);

    // Types 1 and 2 are told by their codes only: T90 is type 2 whatever the age.
    if (std::string(c.Code) == "T90") {
      // HasDx decides by code alone, so it reports type 2 for T90 even when DiabetesType says 1
      // because of age.
      EXPECT_TRUE(abstraction_.HasDx(&p, dkDiabetesType2));
      EXPECT_FALSE(abstraction_.HasDx(&p, dkDiabetesType1));
    }
  }

  // The order of the rules: E10 before E11, and a cancelled code gives way.
  Dx("E11", dsICD10, D(2001, 1, 1));
  Dx("E10", dsICD10, D(2002, 1, 1));
  EXPECT_EQ(abstraction_.DiabetesType(&patient_), 1);
  WriteDataFile("[TPatDx.DxCanceled.4]\r\nE10=" + std::to_string(static_cast<int>(kToday)) + "\r\n");
  // Once E10 is cancelled, the E11 rule decides.
  EXPECT_EQ(abstraction_.DiabetesType(&patient_), 2);
  EXPECT_EQ(abstraction_.DiabetesType(nullptr), 0);
}

TEST_F(AbstractionsTest, DiabetesByLaboratoryValues) {
  struct TCase {
    int VarId;
    double Value;
    bool DxByLab;
    TDateTime ADate;
    int Expected;
  };
  // At this date the patient is 50, old enough that a lab-only finding gives type 2.
  const TDateTime at50 = D(2010, 1, 10);  // the patient was born 1960-01-01
  // The limits are inclusive and equal the defaults: HbA1c 7.0, random glucose 11.0 and fasting
  // glucose 8.0. Without DxByLab, lab values never count.
  const TCase cases[] = {
      {kVarHbA1c, 8.1, false, kAnyDate, 0},
      {kVarHbA1c, 8.1, true, kAnyDate, 2},
      {kVarHbA1c, 7.0, true, kAnyDate, 2},
      {kVarHbA1c, 6.9, true, kAnyDate, 0},
      {kVarHbA1c, 8.1, true, D(2010, 1, 9), 0},  // measured after the cutoff
      {kVarGlucoseRandom, 11.0, true, kAnyDate, 2},
      {kVarGlucoseRandom, 10.9, true, kAnyDate, 0},
      {kVarGlucoseFasting, 8.0, true, kAnyDate, 2},
      {kVarGlucoseFasting, 7.9, true, kAnyDate, 0},
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.SetDOB(D(1960, 1, 1));
    p.VMR().AddLab(c.VarId, "Prøve", -1, esLabdata, "", c.Value, at50);
    abstraction_.DxByLab = c.DxByLab;
    EXPECT_EQ(abstraction_.DiabetesType(&p, c.ADate), c.Expected) << c.VarId << "=" << c.Value;
    EXPECT_EQ(abstraction_.HasDx(&p, dkDiabetes, c.ADate), c.Expected > 0);
    // Lab values can show diabetes, but never type 1 or type 2 on their own.
    EXPECT_FALSE(abstraction_.HasDx(&p, dkDiabetesType2, c.ADate)) << "types 1 and 2 need a code";
  }

  // The evidence line, and the type by the age at the measurement.
  abstraction_.DxByLab = true;
  Lab(kVarHbA1c, 8.1, D(1980, 6, 1), "HbA1c");
  ASSERT_EQ(abstraction_.DiabetesType(&patient_), 1);
  EXPECT_TRUE(abstraction_.LabFlag);
  EXPECT_EQ(abstraction_.EvidenceSource, esLabdata);
  // The measurement in 1980 was taken at age 20, which gives type 1 here. The evidence names the
  // upper-cased test, the value in the Norwegian format and the age.
  EXPECT_EQ(abstraction_.Evidence, "01.06.1980: HBA1C => HBA1C=8,1 [Lab] @ AGE=20");
  // A code wins over the lab values.
  Dx("E11", dsICD10, D(2000, 1, 1));
  EXPECT_EQ(abstraction_.DiabetesType(&patient_), 2);
  // Once a code decides, LabFlag is cleared again.
  EXPECT_FALSE(abstraction_.LabFlag);
}

// ------------------------------------------------------------- microalbuminuria

TEST_F(AbstractionsTest, MicroalbuminuriaByLabValues) {
  struct TCase {
    int Sex;
    int VarId;  // 0: no measurement
    double Value;
    TDateTime ADate;
    bool Expected;
    TDateTime LastMeasured;
  };
  const TDateTime day = D(2009, 4, 1);
  // The U-ACR limit depends on sex: 2.5 for sex 1, and above 3.0 for sex 2. Without a sex there is
  // no limit. Microalbumin counts from 20 and albumin from 25. When the only value lies after the
  // cutoff, no date is reported either.
  const TCase cases[] = {
      {1, 0, 0, kAnyDate, false, kNoDate},
      {1, kVarUAcr, 3.0, kAnyDate, true, day},
      {2, kVarUAcr, 3.0, kAnyDate, false, day},
      {2, kVarUAcr, 3.5, kAnyDate, true, day},
      {1, kVarUAcr, 2.5, kAnyDate, true, day},
      {1, kVarUAcr, 2.4, kAnyDate, false, day},
      {0, kVarUAcr, 9.0, kAnyDate, false, day},  // no limit without a sex
      {2, kVarUMicroalbumin, 20, kAnyDate, true, day},
      {2, kVarUMicroalbumin, 19.9, kAnyDate, false, day},
      {1, kVarUAlbumin, 25, kAnyDate, true, day},
      {1, kVarUAlbumin, 25, day - 1, false, kNoDate},  // measured after the cutoff
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.SetGenderId(c.Sex);
    if (c.VarId != 0) p.VMR().AddLab(c.VarId, "U-Alb", -1, esLabdata, "", c.Value, day);
    // The sentinel shows that last is always written, with kNoDate when nothing was measured.
    TDateTime last = 123;
    EXPECT_EQ(abstraction_.HasMicroalbuminuria(&p, last, c.ADate), c.Expected) << c.VarId << "=" << c.Value;
    EXPECT_EQ(last, c.LastMeasured) << c.VarId << "=" << c.Value;
    // LabFlag is set whether or not microalbuminuria is found.
    EXPECT_TRUE(abstraction_.LabFlag);
  }

  // The newest measurement of any of the three gives the date; the evidence
  // is the first rule that holds.
  patient_.SetGenderId(2);
  Lab(kVarUMicroalbumin, 35, D(2007, 1, 1), "U-Mikroalbumin");
  Lab(kVarUAcr, 1.0, D(2009, 1, 1), "U-ACR");
  TDateTime last = 0;
  // The 2009 U-ACR of 1.0 is below the limit for sex 2, yet it is the newest measurement and so
  // supplies the date. The evidence comes from the 2007 microalbumin value.
  ASSERT_TRUE(abstraction_.HasMicroalbuminuria(&patient_, last));
  EXPECT_EQ(last, D(2009, 1, 1));
  EXPECT_EQ(abstraction_.Evidence, "01.01.2007: U-MIKROALBUMIN => " + LabClassificator().VarName(kVarUMicroalbumin) +
                                       "=35 [Lab]");
  EXPECT_FALSE(abstraction_.HasMicroalbuminuria(nullptr, last));
  // A null patient still resets last.
  EXPECT_EQ(last, kNoDate);
}

// ------------------------------------------------------------- pregnancy

TEST_F(AbstractionsTest, PregnancyWithinTheLastYear) {
  struct TCase {
    int Sex;
    const char* Code;
    std::uint8_t System;
    TDateTime Date;
    bool Expected;
  };
  // Only sex 2 counts, and only a dated entry from today back to 365 days ago: 364 days back
  // counts, while 366 days back or 2 days ahead do not. The ICD-10 Z34 code does not count when it
  // is filed under ICPC.
  const TCase cases[] = {
      {2, "W78", dsICPC, kToday - 200, true},
      {2, "W78", dsICPC, kToday - 364, true},
      {2, "W78", dsICPC, kToday - 366, false},
      {2, "W78", dsICPC, kToday + 2, false},  // dated ahead
      {1, "W78", dsICPC, kToday - 10, false},
      {0, "W78", dsICPC, kToday - 10, false},
      {2, "W01", dsICPC, kToday - 10, true},
      {2, "W44", dsICPC, kToday - 10, false},
      {2, "Z321", dsICD10, kToday - 10, true},
      {2, "Z34", dsICD10, kToday - 10, true},
      {2, "Z30", dsICD10, kToday - 10, false},
      {2, "Z39", dsICD10, kToday - 10, false},
      {2, "Z34", dsICPC, kToday - 10, false},
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.SetGenderId(c.Sex);
    p.VMR().AddDx(c.Code, "Svangerskap", esDxData, c.System, c.Date);
    EXPECT_EQ(abstraction_.IsPregnant(&p), c.Expected) << c.Sex << " " << c.Code << " " << c.Date;
  }
  EXPECT_FALSE(abstraction_.IsPregnant(nullptr));
}

// ------------------------------------------------------------- notes

TEST_F(AbstractionsTest, NotesAreSearchedOnlyWhenAsked) {
  struct TCase {
    const char* Note;
    int Kind;
    bool Expected;
  };
  // The note patterns accept spaces or dots inside codes ("I 21.9", "I 63"), but a code glued to a
  // preceding letter ("XI63") does not match. A bare "I10" needs the words that follow it here.
  // Diabetes and asthma have no note pattern.
  const TCase cases[] = {
      {"Utført PCI, senere CABG 2004", dkCHD, true},
      {"Tidl. hjerteinfarkt I 21.9", dkCHD, true},
      {"Hjerneinfarkt, I 63 i 2007", dkStroke, true},
      {"Kode I639 fra sykehuset", dkStroke, true},
      {"Kode XI63", dkStroke, false},
      {"I10 Essensiell hypertensjon", dkHypertension, true},
      {"I10 uten videre", dkHypertension, false},
      {"Diabetes type 2", dkDiabetes, false},  // no note pattern
      {"Astma siden barndommen", dkAsthma, false},
  };
  for (const TCase& c : cases) {
    TPatient p;
    p.SetID("1001");
    p.VMR().AddText(c.Note, esNotes, D(2008, 1, 1));
    // With SearchNotes off, notes never count.
    abstraction_.SearchNotes = false;
    EXPECT_FALSE(abstraction_.HasDx(&p, c.Kind)) << c.Note;
    abstraction_.SearchNotes = true;
    EXPECT_EQ(abstraction_.HasDx(&p, c.Kind), c.Expected) << c.Note;
    EXPECT_EQ(abstraction_.NoteMentions(&p, c.Kind), c.Expected) << c.Note;
    EXPECT_FALSE(abstraction_.HasDx(&p, c.Kind, D(2007, 12, 31))) << "note after the cutoff: " << c.Note;
    // A hit found in the notes has no diagnosis entry to point at.
    EXPECT_EQ(abstraction_.LastFound, nullptr);
  }
  // A kind number out of range gives false.
  EXPECT_FALSE(abstraction_.NoteMentions(&patient_, kDxKindCount));
}

// ------------------------------------------------------------- per-patient data files

TEST_F(AbstractionsTest, PatientFileOpensOnlyWhatIsAskedFor) {
  EXPECT_EQ(PatientFileTemplate(), programFolder_ + "data/Tindra_%s.TXT");
  EXPECT_EQ(PatientFileName("1001"), DataFileOf("1001"));

  TPatientData data;
  // Without create a missing file is not opened; with create it is, but the
  // open does not make the file.
  EXPECT_FALSE(data.OpenPatientFile("1001", false));
  EXPECT_EQ(data.DataFile(), nullptr);
  ASSERT_TRUE(data.OpenPatientFile("1001", true));
  EXPECT_EQ(data.FileName(), DataFileOf("1001"));
  // With create, the object opens for the file, but nothing is written to disk until a write.
  EXPECT_FALSE(FileExists(DataFileOf("1001")));
  EXPECT_DOUBLE_EQ(data.ReadNumber("S", "x", -1), -1);

  // Another patient's file replaces it; that one exists on disk.
  WriteDataFile("[S]\r\ncomma=1,5\r\ndot=2.5\r\ntext=abc\r\n", "2002");
  ASSERT_TRUE(data.OpenPatientFile("2002", false));
  EXPECT_EQ(data.FileName(), DataFileOf("2002"));
  // Numbers may use a comma or a dot as the decimal separator, and section and key names match
  // without regard to case. Text or a missing entry gives the default.
  EXPECT_DOUBLE_EQ(data.ReadNumber("S", "comma", -1), 1.5);
  EXPECT_DOUBLE_EQ(data.ReadNumber("s", "DOT", -1), 2.5);
  EXPECT_DOUBLE_EQ(data.ReadNumber("S", "text", -1), -1);
  EXPECT_DOUBLE_EQ(data.ReadNumber("Other", "comma", -7), -7);

  // Back to the first patient, whose file does not exist: nothing is open.
  EXPECT_FALSE(data.OpenPatientFile("1001", false));
  EXPECT_EQ(data.FileName(), "");
  EXPECT_DOUBLE_EQ(data.ReadNumber("S", "comma", -1), -1);

  // The file-exchange template points at other files.
  SetPatientFileTemplate(programFolder_ + "orvex", "Orvex");
  EXPECT_EQ(PatientFileName("2002"), programFolder_ + "data/Orvex_2002.TXT");
  EXPECT_FALSE(data.OpenPatientFile("2002", false));
  ClearPatientFileTemplate();
  // Once the template is cleared there is no file name, so even create fails.
  EXPECT_FALSE(data.OpenPatientFile("2002", true));
  EXPECT_EQ(PatientFileName("2002"), "");
}

TEST_F(AbstractionsTest, PatientKeysThatAreNotFileNamesAreRefused) {
  TDrugData drugs;
  WriteDataFile("[StoppedDrugs]\r\nAlbyl=40000\r\n");
  ASSERT_TRUE(drugs.OpenPatientFile("1001", false));
  // Keys that are empty, contain path separators or "..", or contain control characters are
  // refused.
  const std::vector<std::string> keys = {"", "..", "../1001", "../../etc/passwd", "a/b", "a\\b", "10\n01", "10\x01"};
  for (const std::string& key : keys) {
    EXPECT_EQ(PatientFileName(key), "") << key;
    EXPECT_FALSE(drugs.OpenPatientFile(key, true)) << key;
    EXPECT_EQ(drugs.DataFile(), nullptr) << "another patient's file is not left open: " << key;
    EXPECT_FALSE(drugs.MarkDrugStopped(key, "Albyl E")) << key;
  }
  // A control character shows as '?' in the log line.
  EXPECT_EQ(log_.Count("TPatientData.OpenPatientFile: Refused patient key \"../1001\""), 1) << "logged once per key";
  EXPECT_EQ(log_.Count("TPatientData.OpenPatientFile: Refused patient key \"10?01\""), 1);

  // Nothing was written anywhere in the scratch tree but the one fixture.
  std::vector<std::string> files;
  // Only the fixture file may exist, so no refused key led to a file being created.
  for (const auto& entry : fs::recursive_directory_iterator(scratch_.Path()))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  EXPECT_EQ(files, std::vector<std::string>{DataFileOf("1001")});

  // A cancellation question under such a key finds nothing, and does not throw.
  TPatient p;
  p.SetID("../1001");
  p.VMR().AddDx("K74", "Angina", esDxData, dsICPC, D(2008, 1, 1));
  // The diagnosis still counts, because a refused key yields no cancellations.
  EXPECT_TRUE(abstraction_.HasDx(&p, dkCHD));
  EXPECT_FALSE(abstraction_.DxCanceled("../1001", "K74", D(2008, 1, 1), dsICPC));
}

// ------------------------------------------------------------- stopped drugs

TEST_F(AbstractionsTest, StoppedDrugsRoundTrip) {
  TDrugData drugs;
  // Marked three days ago, then read back by a fresh object.
  {
    // The mark is written while the clock stands three days earlier, so it carries that day.
    TScopedClock earlier(kNow - 3);
    ASSERT_TRUE(drugs.MarkDrugStopped("1001", "  Albyl E "));
  }
  const int markDay = static_cast<int>(kToday) - 3;
  const TDateTime mark = markDay;
  // Spaces are removed from the name before it is used as the key, and the value is a whole day
  // number.
  EXPECT_EQ(testing::ReadFile(DataFileOf("1001")), "[StoppedDrugs]\r\nAlbylE=" + std::to_string(markDay) + "\r\n");
  // A name that is only spaces is refused.
  EXPECT_FALSE(drugs.MarkDrugStopped("1001", "   "));

  struct TCase {
    const char* Name;
    TDateTime Date;
    bool Stopped;
  };
  // A name matches the mark when, with spaces removed, it is equal without regard to case, or
  // begins with the marked name in the same case. Prescriptions on the mark day count as stopped;
  // any later one is ongoing.
  const TCase cases[] = {
      {"Albyl E", mark - 30, true},
      {"ALBYL E", mark - 30, true},           // the same name in other case
      {"Albyl E forte", mark - 30, true},     // begins with the marked name
      {"albyl e forte", mark - 30, false},    // the beginning is compared with case
      {"Albyl E", mark + 0.5, true},          // on the day of marking
      {"Albyl E", mark + 1, false},           // prescribed again afterwards
      {"Paracet", mark - 30, false},
  };
  for (const TCase& c : cases)
    patient_.VMR().AddDrug("B01AC06", c.Name, esRxData, true, 0, 0, "", c.Date);

  // A fresh reader takes the marks only from the file.
  TDrugData reader;
  reader.FilterDrugs(&patient_);
  EXPECT_EQ(log_.Count("THqPatDrugs.FilterDrugs: AlbylE=" + std::to_string(markDay)), 1);
  for (const TCase& c : cases) {
    TDrugEntry* found = nullptr;
    for (TDrugEntry* d : patient_.VMR().Drugs())
      if (d->DrugName == c.Name && d->Date == c.Date) found = d;
    ASSERT_NE(found, nullptr) << c.Name;
    // StoppedBefore holds the mark's day for a stopped drug and 0 otherwise, and IsOngoing is its
    // opposite.
    EXPECT_EQ(found->StoppedBefore, c.Stopped ? markDay : 0) << c.Name << " " << c.Date;
    EXPECT_EQ(found->IsOngoing(), !c.Stopped) << c.Name << " " << c.Date;
  }
}

TEST_F(AbstractionsTest, StoppedDrugFileEditedByHand) {
  // Unreadable days count as 0 (nothing is that old); a mark without a name
  // stops nothing; no file, nothing to do.
  patient_.VMR().AddDrug("N02BE01", "Paracet", esRxData, true, 0, 0, "", D(2009, 1, 1));
  patient_.VMR().AddDrug("C10AA01", "Simvastatin", esRxData, true, 0, 0, "", D(2009, 1, 1));
  TDrugData drugs;
  drugs.FilterDrugs(&patient_);
  // Without a data file, filtering logs nothing.
  EXPECT_EQ(log_.Count("THqPatDrugs.FilterDrugs:"), 0);

  // "igår" is not a number, so it reads as day 0, which precedes every prescription. The line with
  // no name stops nothing. "Simva" is a prefix of Simvastatin, and its day is today, which is
  // after the 2009 prescription.
  WriteDataFile("[StoppedDrugs]\r\nParacet=igår\r\n=40000\r\nSimva=" + std::to_string(static_cast<int>(kToday)) +
                "\r\n");
  drugs.FilterDrugs(&patient_);
  EXPECT_EQ(log_.Count("THqPatDrugs.FilterDrugs:"), 1);
  for (TDrugEntry* d : patient_.VMR().Drugs())
    EXPECT_EQ(d->StoppedBefore, d->DrugName == "Simvastatin" ? kToday : 0) << d->DrugName;
  // A null patient is passed over without effect.
  drugs.FilterDrugs(nullptr);
}

TEST_F(AbstractionsTest, MarkThatCannotBeWrittenIsReported) {
  // "data" is taken by a plain file, so the folder cannot be made.
  std::ofstream(programFolder_ + "data") << "x";
  TDrugData drugs;
  // The data folder cannot be made, so the mark fails and the failure is logged.
  EXPECT_FALSE(drugs.MarkDrugStopped("1001", "Albyl E"));
  EXPECT_EQ(log_.Count("TDrugData.MarkDrugStopped: "), 1);
  EXPECT_EQ(log_.Count(" ^r"), 1);
}

}  // namespace
}  // namespace orvex
