#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "general/HqTranslate.h"
#include "nlp/HqNLPMaster.h"
#include "tests/nlp/NLPTestSupport.h"
#include "tests/support/LogCapture.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::NLPTest;
using testing::TLogCapture;
using testing::TMinedRecord;
using testing::Values;

constexpr TDateTime kNoteDate = 45123.0;

// Every note added to a record is mined: its findings become entries of
// source Analysis dated as the note.
TEST_F(NLPTest, NotesAddedToARecordYieldAnalysisEntries) {
  TMinedRecord mined;
  const auto findings = mined.Note("Vekt ca 84,5 kg. BT 150/90. Røyker ikke.", esNotes, kNoteDate);
  EXPECT_THAT(Values(findings), ElementsAre("9=84.5", "bp 150/90", "14=150", "15=90", "139=0"));
  for (const auto& f : findings) {
    EXPECT_EQ(f.Source, esAnalysis) << f;
    EXPECT_EQ(f.Date, kNoteDate) << f;
  }
  EXPECT_EQ(findings[0].LabName, "Vekt");
  EXPECT_EQ(findings[0].RawData, "Vekt ca 84,5");
  EXPECT_EQ(findings[4].LabName, "SMOKER");

  // The record keeps the note itself, with no markup unless asked for.
  TVMREntry* note = mined.Record().FindEntry("BT 150", TEntryTypes{etText}, 1);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(static_cast<TTextEntry*>(note)->MarkedText, "");
}

TEST_F(NLPTest, APatientsRecordTakesTheFindings) {
  auto master = CreateTextMining();
  TPatient patient;
  master->AnalyzeData(patient, "Veier 92 kg.", esNotes, kNoteDate);
  ASSERT_NE(patient.VMR().LatestLab(kVarWeight), nullptr);
  EXPECT_EQ(patient.VMR().LatestLab(kVarWeight)->Value(), 92);
  EXPECT_EQ(master->Ctx().Patient, &patient);
}

TEST_F(NLPTest, CalculatedAndOtherDerivedSourcesAreNotMined) {
  TMinedRecord mined;
  for (std::uint8_t source : {esCalculated, esAnalysis, esAbstracted, esUserInput, esTempData})
    EXPECT_THAT(mined.Note("Vekt 84 kg. Røyker ikke.", source), IsEmpty()) << int(source);
  EXPECT_EQ(mined.Master().SentenceCount, 0);
  EXPECT_THAT(mined.Note("Vekt 84 kg.", esADR), Not(IsEmpty()));
}

TEST_F(NLPTest, SentencesNoAnalyserTakesAddNothing) {
  TMinedRecord mined;
  EXPECT_THAT(mined.Note("Pasienten er i fin form. Ingen nye plager. Kontroll ved behov."), IsEmpty());
  EXPECT_EQ(mined.Master().SentenceCount, 3);
  EXPECT_EQ(mined.Record().Count(), 1);  // the note
}

// What a note may tell depends on its source; the classifier's own interest
// is given back afterwards, whatever it was.
TEST_F(NLPTest, InterestIsNarrowedBySourceAndRestored) {
  TMinedRecord mined;
  const std::string text = "Vekt 80 kg. S-Ferritin 12. Røyker ikke.";
  EXPECT_THAT(Values(mined.Note(text, esLabdata)), ElementsAre("9=80", "76=12", "139=0"));
  EXPECT_THAT(Values(mined.Note(text, esNotes)), ElementsAre("9=80", "139=0"));
  EXPECT_THAT(Values(mined.Note(text, esHistory)), ElementsAre("139=0"));
  EXPECT_TRUE(LabClassificator().Interest().IsFull());

  const TVarSet own{kVarWeight, kVarFerritin, kVarDailySmoker};
  LabClassificator().SetInterest(own);
  EXPECT_THAT(Values(mined.Note(text, esNotes)), ElementsAre("9=80", "139=0"));
  EXPECT_EQ(LabClassificator().Interest(), own);
}

// Words the chain looked up are remembered, but a mapping made in between
// (a loader's, a mapping file's) counts.
TEST_F(NLPTest, NewMappingsReachTheChain) {
  TMinedRecord mined;
  EXPECT_THAT(mined.Note("Tyngde 81 kg."), IsEmpty());
  LabClassificator().SetMapping(kVarWeight, "TYNGDE", "Tyngde");
  EXPECT_THAT(Values(mined.Note("Tyngde 81 kg.")), ElementsAre("9=81"));
}

TEST_F(NLPTest, MarkupShowsWhatWasFoundAndEscapesTheNote) {
  TMinedRecord mined;
  mined.Master().Ctx().MarkupEnabled = true;
  mined.Note("Vekt 84 kg & BT <ukjent>. Pasienten er i fin form. Røyker ikke.");
  TVMREntry* note = mined.Record().FindEntry("Vekt 84", TEntryTypes{etText}, 1);
  ASSERT_NE(note, nullptr);
  const std::string& marked = static_cast<TTextEntry*>(note)->MarkedText;
  // A sentence only the per-word analysers read is shown as it is.
  EXPECT_THAT(marked, HasSubstr("Vekt 84 kg &amp; BT &lt;ukjent&gt;. <span title=\"TokensOnly\""));
  EXPECT_THAT(marked, Not(HasSubstr("TNLPNumeric")));
  EXPECT_THAT(marked, HasSubstr("\r\nPasienten er i fin form.~ \r\n"));
  // The smoking word inside the denial that decided the sentence.
  EXPECT_THAT(marked, HasSubstr("<span id=\"4\" class=\"DoesNotSmoke\""));
  EXPECT_THAT(marked, HasSubstr("<cite id=\"3\" class=\"TNLPSmoking\""));
  EXPECT_LT(marked.find("<span id=\"4\""), marked.find("<cite id=\"3\""));
  EXPECT_LT(marked.find("</cite><!-- id=\"3\" -->"), marked.find("</span><!-- id=\"4\" -->"));
  EXPECT_THAT(marked, HasSubstr("FullyAnalyzed"));

  std::string out;
  mined.Master().Ctx().MarkupEnabled = false;
  mined.Master().AnalyzeText(nullptr, "Vekt 84 kg", out, esNotes, kNoteDate);
  EXPECT_EQ(out, "");
}

TEST_F(NLPTest, MarkedSentenceNestsTagsAtTheirPositions) {
  TNLPContext ctx;
  ctx.MarkupEnabled = true;
  ctx.SetSentence("røyker ikke");  // byte positions: ø takes two
  ctx.Mark(1, 7, "TNLPSmoking", tkCite);
  ctx.Mark(9, 4, "TNLPSmoking.DoesNotSmoke", tkSpan);
  ctx.Mark(1, 12, "Outer", tkCode);
  EXPECT_EQ(ctx.MarkedSentence(),
            "<code id=\"4\" class=\"Outer\" title=\"" + HtmlText(LookupText("Outer", true)) + "\">" +
                "<cite id=\"2\" class=\"TNLPSmoking\" title=\"" + HtmlText(LookupText("TNLPSmoking", true)) +
                "\">røyker</cite><!-- id=\"2\" --> <span id=\"3\" class=\"DoesNotSmoke\" title=\"" +
                HtmlText(LookupText("TNLPSmoking.DoesNotSmoke", true)) +
                "\">ikke</span><!-- id=\"3\" --></code><!-- id=\"4\" -->");
  EXPECT_EQ(ctx.Markup.Count(), 6);
  EXPECT_EQ(ctx.Markup[0].substr(0, 6), "00001=");
}

// An analyser that fails is logged (six times at most) and counted; after
// more than ten failures the chain stops for the session.
TEST_F(NLPTest, FailingAnalyserIsLoggedCountedAndFinallyStopped) {
  TLogCapture log{{.MinLevel = 1}};
  TMinedRecord mined;
  TNLPMaster& master = mined.Master();
  master.Analysers()[2]->Screen = "(unbalanced";
  for (int i = 0; i < 15; ++i) mined.Note("Vekt 80 kg.");
  EXPECT_EQ(master.Analysers()[2]->ExceptionCount, 11);
  EXPECT_THAT(log.Text(), HasSubstr("TNLPNumeric: Line 0: "));
  EXPECT_EQ(master.SentenceCount, 11);
  EXPECT_THAT(mined.Note("BT 150/90"), IsEmpty());

  TNLPBase analyser;
  log.Clear();
  for (int i = 0; i < 9; ++i) analyser.LogException(std::runtime_error("feil nr. " + std::to_string(i)));
  EXPECT_EQ(analyser.ExceptionCount, 9);
  EXPECT_EQ(log.With("TNLPBase: Line 0: feil nr.").size(), 6u);
  EXPECT_EQ(log.With(" ^r").size(), 6u);
}

// A sentence analyser that fails is logged with the sentence and counted by
// the master; the next sentence is analysed as usual.
TEST_F(NLPTest, FailingSentenceAnalyserIsLoggedWithItsSentence) {
  TLogCapture log{{.MinLevel = 1}};
  TNLPMaster master;
  auto failing = std::make_unique<TNLPBase>();  // has no Analyze of its own
  failing->Screen = "feil";
  failing->PerToken = false;
  master.AddAnalyzer(std::move(failing));
  master.AnalyzeData(nullptr, "Dette er feil. Dette er riktig. Enda en feil her.", esNotes, kNoteDate);
  EXPECT_EQ(master.SentenceCount, 3);
  EXPECT_EQ(master.ExceptionCount, 2);
  EXPECT_EQ(log.With("TNLPMaster.Analyze: TNLPBase needs to implement Analyze").size(), 2u) << log.Text();
  EXPECT_TRUE(log.Has("Enda en feil her.")) << log.Text();
}

// A handler that adds a note while one is mined does not disturb it.
TEST_F(NLPTest, NoteAddedWhileMiningIsSkipped) {
  TLogCapture log{{.MinLevel = 1}};
  TMinedRecord mined;
  TVMR& record = mined.Record();
  auto collect = record.OnAdd;
  bool added = false;
  record.OnAdd = [&](TVMR& r, TVMREntry& e) {
    collect(r, e);
    if (!added && e.EntryType == etLab) {
      added = true;
      r.AddText("Vekt 70 kg.", esNotes, kNoteDate);
    }
  };
  EXPECT_THAT(Values(mined.Note("Vekt 80 kg. BT 150/90.")), ElementsAre("9=80", "bp 150/90", "14=150", "15=90"));
  EXPECT_THAT(log.Text(), HasSubstr("TNLPMaster.AnalyzeText: Called while analysing, text skipped ^r"));
}

TEST_F(NLPTest, AnalyserWithoutAnalyzeSaysSo) {
  TNLPBase base;
  try {
    base.Analyze(esNotes);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TNLPBase needs to implement Analyze");
  }
}

}  // namespace
}  // namespace orvex
