/*
 * Checks how each kind of record entry renders as a tab-separated text line, an XML row and HTML
 * cells. It also checks how entries compare as duplicates, parse drug names and strengths, collect
 * into lab sets, match regular expressions, copy by Assign and measure their age in days. The
 * fixture sets a Norwegian number format and a clock at kNow for every test, so expected strings
 * carry comma decimals and dates stay stable. Its builders make entries with no owning record,
 * dated kDay, through the same setters real data uses. Most tests run a table of cases through one
 * method and compare exact strings; a last test, built only under the address sanitizer, checks
 * that pooled entries still report misuse.
 */
#include "vmr/HqVMREntries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMR.h"

namespace orvex {
namespace {

// Every builder dates its entry here by default; expected strings show it as 20080301 in text
// lines, 2008-03-01 in XML and 01.03.2008 in HTML once the date cell is shown.
const TDateTime kDay = EncodeDate(2008, 3, 1);
// The scoped clock reports this moment, so DaysBefore with kAnyDate and SetStopDate measure from
// it rather than from the real time.
const TDateTime kNow = EncodeDateTime(2010, 6, 15, 12, 0, 0);

class EntriesTest : public ::testing::Test {
 protected:
  // Both members are scopes undone after each test. The Norwegian settings make decimals render
  // with a comma, so 7.2 appears as 7,2 in every expected string of this fixture.
  TScopedFormatSettings locale_{TFormatSettings::Norwegian()};
  TScopedClock clock_{kNow};

  // Builds a lab entry with no owning record. The value goes through SetValue rather than a field,
  // and source and date default to lab data on kDay, so most cases differ only in variable, name
  // and value.
  static std::unique_ptr<TLabEntry> Lab(int varId, std::string_view name, double value, std::uint8_t source = esLabdata,
                                        TDateTime date = kDay) {
    auto e = std::make_unique<TLabEntry>(nullptr, source, date);
    e->VarId = static_cast<TVarId>(varId);
    e->LabName = std::string(name);
    e->SetValue(value);
    return e;
  }
  static std::unique_ptr<TDxEntry> Dx(std::string_view code, std::string_view name, std::uint8_t system = dsICPC) {
    auto e = std::make_unique<TDxEntry>(nullptr, esDxData, kDay);
    e->Code = std::string(code);
    e->Name = std::string(name);
    e->System = system;
    return e;
  }
  // Uses the setters so that ATC clean-up and the split of the name into drug name and form run as
  // they do for real data; the NameFormAndStrength cases show what the split gives.
  static std::unique_ptr<TDrugEntry> Drug(std::string_view atc, std::string_view name, std::string_view strength) {
    auto e = std::make_unique<TDrugEntry>(nullptr, esRxData, kDay);
    e->SetAtcCode(atc);
    e->SetNameAndForm(name);
    e->SetStrength(strength);
    return e;
  }
};

// ------------------------------------------------------------- text lines

TEST_F(EntriesTest, TextLinesOfEveryKind) {
  auto lab = Lab(kVarHbA1c, "HbA1c", 7.2);
  auto goal = std::make_unique<TNumericGoal>(nullptr, esLabdata, kDay);
  goal->VarId = kVarHbA1c;
  goal->LabName = "mål";
  goal->SetValue(7);
  auto note = std::make_unique<TTextEntry>(nullptr, esNotes, kDay);
  note->Text = "Røyker 10 sig";
  auto bp = std::make_unique<TBPEntry>(nullptr, esVital, kDay);
  bp->Systolic = 140;
  bp->Diastolic = 90;
  auto dx = Dx("K74", "angina?");
  auto icd = Dx("I20", "Angina pectoris", dsICD10);
  // Fixed marks a standing prescription; in the text line it shows as a trailing £ after drug name
  // and strength, while the form tabl taken from the name is left out.
  auto drug = Drug("B01AC06", "Albyl-E tabl 75 mg", "75 mg");
  drug->Fixed = true;
  auto proc = std::make_unique<TProcedureEntry>(nullptr, esProcess, kDay);
  proc->ProcedureText = "2ad spirometri";

  // Each expected line is date, kind, a code field and a text, tab-separated. The lab shows its
  // variable's name upper-cased next to its own name; the goal shows the variable id 44 and GOAL_
  // plus the name; a diagnosis joins code and system number (K74/1 for ICPC, I20/4 for ICD-10);
  // the procedure text is upper-cased.
  struct Case {
    const TVMREntry* entry;
    std::string text;
  } cases[] = {
      {lab.get(), "20080301\tLAB\tB-HBA1C\tHBA1C\t7,2"},
      {goal.get(), "20080301\tLAB\t44\tGOAL_HBA1C\t7"},
      {note.get(), "20080301\tNote\t13 tegn\tRøyker 10 sig"},  // characters, not bytes
      {bp.get(), "20080301\tFind\tBLTR\tBlodtrykk 140/90 mmHg"},
      {dx.get(), "20080301\tDiag\tK74/1\tangina?"},
      {icd.get(), "20080301\tDiag\tI20/4\tAngina pectoris"},
      {drug.get(), "20080301\tRp\tB01AC06\tAlbyl-E 75 mg £"},
      {proc.get(), "20080301\tPROC\t2AD SPIROMETRI"},
  };
  // The yyyymmdd date is eight characters, so substr(8) keeps the leading tab that MatchText
  // starts with; Matches relies on that tab in MatchesKeepsTheMatchedText.
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry->AsText(), c.text);
    EXPECT_EQ(c.entry->MatchText(), c.text.substr(8)) << "match text drops the date";
  }
  // NoteText gives the text only for a note entry; a lab entry gives an empty string.
  EXPECT_EQ(note->NoteText(), "Røyker 10 sig");
  EXPECT_EQ(lab->NoteText(), "");
}

// With VarId left at zero and source esAnalysis, the kind field reads NLP and the code field 0,
// and the label is LabName upper-cased with Å included; 80.5 prints as 80,5 under the fixture's
// locale.
TEST_F(EntriesTest, GoalWithoutVariableShowsItsLabName) {
  auto goal = std::make_unique<TNumericGoal>(nullptr, esAnalysis, kDay);
  goal->LabName = "Vektmål";
  goal->SetValue(80.5);
  EXPECT_EQ(goal->AsText(), "20080301\tNLP\t0\tVEKTMÅL\t80,5");
}

// ------------------------------------------------------------- XML rows

TEST_F(EntriesTest, XmlRowsOfEveryKind) {
  auto lab = Lab(kVarHbA1c, "HbA1c", 7.2);
  auto raw = Lab(kVarUMicroalbumin, "U-Malb", 0.25);
  // RawData becomes its own attribute after the value, escaped, so <0,5 turns into &lt;0,5.
  raw->RawData = "<0,5";
  auto goal = std::make_unique<TNumericGoal>(nullptr, esLabdata, kDay);
  goal->VarId = kVarHbA1c;
  goal->SetValue(7);
  auto bp = std::make_unique<TBPEntry>(nullptr, esVital, kDay);
  bp->Systolic = 140;
  bp->Diastolic = 90;
  bp->DocId = "AB";
  auto dx = Dx("K74", "angina?");
  auto nameOnly = Dx("", "brystsmerter", dsName);
  auto note = std::make_unique<TTextEntry>(nullptr, esNotes, kDay);
  note->Text = "BT <140 & \"bra\"";
  auto proc = std::make_unique<TProcedureEntry>(nullptr, esProcess, kDay);
  proc->ProcedureText = "2AD";
  auto drug = Drug("C10AA01", "Zocor", "20 mg");
  drug->PrescriptionNo = "123";
  drug->Reference = "R&1";
  drug->ReiterationText = "3";
  drug->Dose = "1x1";
  drug->Start = EncodeDate(2008, 1, 1);
  drug->Stop = EncodeDate(2008, 12, 31);
  drug->Fixed = true;
  drug->DocId = "AB";
  auto plain = Drug("", "Paracet", "");
  auto set = std::make_unique<TLabSetEntry>(nullptr, esLabdata, kDay);

  // Every row begins alike; AsXML's argument fills patid, and the % is replaced by the type digit
  // of each kind: 2 lab, 9 goal, 7 blood pressure, 5 diagnosis, 6 note, 8 procedure, 4 drug.
  const std::string start = "<row type=\"%\" patid=\"1\" date=\"2008-03-01\" ";
  auto row = [&](char type, const std::string& rest) {
    std::string s = start;
    s[s.find('%')] = type;
    return s + rest;
  };
  struct Case {
    const TVMREntry* entry;
    std::string xml;
  } cases[] = {
      {lab.get(), row('2', "labcode=\"44\" labname=\"HbA1c\" labresult=\"7,2\"/>")},
      {raw.get(), row('2', "labcode=\"5\" labname=\"U-Malb\" labresult=\"0,25\" rawdata=\"&lt;0,5\"/>")},
      {goal.get(), row('9', "labcode=\"44\" labname=\"GOAL_HBA1C\" labresult=\"7\"/>")},
      {bp.get(), row('7', "sbp=\"140\" dbp=\"90\" docid=\"AB\"/>")},
      {dx.get(), row('5', "dxcode=\"K74\" dxsystem=\"1\" dxname=\"angina?\"/>")},
      {nameOnly.get(), row('5', " dxname=\"brystsmerter\"/>")},
      {note.get(), row('6', "note=\"BT &lt;140 &amp; &quot;bra&quot;\"/>")},
      {proc.get(), row('8', "procid=\"2AD\"/>")},
      {drug.get(), row('4', "rxcode=\"C10AA01\" rxname=\"Zocor\" rxstrength=\"20 mg\" rxno=\"123\" rxref=\"R&amp;1\" "
                            "rxreit=\"3\" rxdose=\"1x1\" rxstart=\"2008-01-01\" rxstop=\"2008-12-31\" "
                            "rxongoing=\"1\" docid=\"AB\"/>")},
      {plain.get(), row('4', "rxname=\"Paracet\" />")},
  };
  // Empty attributes are left out but their separating space stays: the diagnosis with no code
  // gives two spaces before dxname, and the drug with only a name a space before />. The goal row
  // carries GOAL_HBA1C though its LabName was never set.
  for (const Case& c : cases) EXPECT_EQ(c.entry->AsXML("1"), c.xml);
  // A lab set writes no row of its own.
  EXPECT_EQ(set->AsXML("1"), "");
}

TEST_F(EntriesTest, XmlValuesFollowTheLocaleDecimalSeparator) {
  // This scope sits inside the fixture's Norwegian one and ends with the test, so the same value
  // prints with a point.
  TScopedFormatSettings english{TFormatSettings::EnglishUK()};
  EXPECT_NE(Lab(kVarHbA1c, "HbA1c", 7.2)->AsXML("1").find("labresult=\"7.2\""), std::string::npos);
}

// ------------------------------------------------------------- HTML

TEST_F(EntriesTest, HtmlRowsAndCells) {
  // While ShowDate is false the date cell is empty; every row and cell string in this test starts
  // with these two cells.
  const std::string common = "<td class=\"date\" valign=top width=70><nobr></nobr></td><td class=\"vmrsource\">";
  auto bp = std::make_unique<TBPEntry>(nullptr, esVital, kDay);
  bp->Systolic = 140;
  bp->Diastolic = 90;
  EXPECT_EQ(bp->HtmlRow(), "<tr valign=\"top\">" + common +
                               "Find</td><td class=\"bp\">Blodtrykk <span class=\"val\">140/90</span> mmHg</td></tr>");
  // ShowDate fills the date cell as dd.mm.yyyy, and Highlight adds a lavender background to the
  // row.
  bp->ShowDate = true;
  bp->Highlight = true;
  EXPECT_TRUE(bp->HtmlRow().starts_with(
      "<tr valign=\"top\" bgcolor=\"lavender\"><td class=\"date\" valign=top width=70><nobr>01.03.2008</nobr>"));

  // A tentative diagnosis uses class dxtentative and adds an italic note and the comment; the name
  // is escaped, and the code system is named in small silver text at the end (ICPC here, ICD-10
  // below).
  auto dx = Dx("K74", "angina <?>");
  dx->Tentative = true;
  dx->DocId = "VIPR";
  dx->Comment = "sjekk";
  EXPECT_EQ(dx->HtmlCells(), common + "Diag</td><td class=\"dxtentative\" width=\"90%\"><b>K74</b> angina &lt;?&gt; - "
                                      "<i>fra fritekstsøk</i>; <b>Kommentar:</b> sjekk "
                                      "<font size=\"1\" color=\"silver\">ICPC</font></td>");
  auto plainDx = Dx("I20", "Angina", dsICD10);
  EXPECT_EQ(plainDx->HtmlCells(), common + "Diag</td><td class=\"dx\" width=\"90%\"><b>I20</b> Angina "
                                           "<font size=\"1\" color=\"silver\">ICD-10</font></td>");

  auto note = std::make_unique<TTextEntry>(nullptr, esNotes, kDay);
  // The < is escaped and the ¶ turns into a line break.
  note->Text = "a<b ¶c";
  EXPECT_EQ(note->HtmlCells(), common + "Note</td><td class=\"note\">a&lt;b <br>c</td>");

  auto proc = std::make_unique<TProcedureEntry>(nullptr, esProcess, kDay);
  proc->ProcedureText = "K&1";
  EXPECT_EQ(proc->HtmlCells(), common + "Proc</td><td bgcolor=silver><font color=white><b>K&amp;1</b></td>");

  // The goal cell shows the variable's nice name with (mål), the variable id as a superscript and
  // the value with two decimals, 7,00.
  auto goal = std::make_unique<TNumericGoal>(nullptr, esLabdata, kDay);
  goal->VarId = kVarHbA1c;
  goal->SetValue(7);
  EXPECT_EQ(goal->HtmlCells(), common + "Lab</td><td>B-HbA1c(mål)<sup>44</sup> =  <b>7,00</b></td>");
}

TEST_F(EntriesTest, LabFragments) {
  // A lab's cells are only a fragment, name, colon and value, with the variable's nice name as the
  // span title; lab sets join such fragments inside one cell.
  auto lab = Lab(kVarHbA1c, "HbA1c", 7.2);
  EXPECT_EQ(lab->HtmlCells(), "HbA1c: <span title=\"B-HbA1c\" class=\"val\">7,2</span>; ");
  // Comparator 5 puts an escaped < and a space before the value.
  lab->Comparator = 5;
  EXPECT_EQ(lab->HtmlCells(), "HbA1c: <span title=\"B-HbA1c\" class=\"val\">&lt; 7,2</span>; ");
  lab->Comparator = 1;  // "=" is not shown
  // Emphasis wraps the fragment up to its semicolon in a yellow span, leaving the trailing space
  // outside.
  lab->Emphasis = true;
  EXPECT_EQ(lab->HtmlCells(),
            "<span style=\"background-color: yellow;\">HbA1c: <span title=\"B-HbA1c\" class=\"val\">7,2</span>;</span> ");
  // With the value -1 and RawData set, the span shows the escaped raw data instead of a number;
  // the name is escaped too.
  auto negative = Lab(kVarUMicroalbumin, "U<Malb", -1);
  negative->RawData = "pos & neg";
  EXPECT_EQ(negative->HtmlCells(), "U&lt;Malb: <span title=\"U-Microalbumin\" class=\"val\">pos &amp; neg</span>; ");
}

// Pieces come in a fixed order: upper-cased drug name in bold, form and (Fast), prescription
// number, reiterations, reference, indication, dose unit before dose, a stop note with date and
// trimmed reason, then the ATC code in silver. StoppedBefore alone makes the class rxstopped.
TEST_F(EntriesTest, DrugCellInOrder) {
  auto drug = Drug("B01AC06", "Albyl-E tabl 75 mg", "75 mg");
  drug->Fixed = true;
  drug->PrescriptionNo = "12";
  drug->ReiterationCount = 2;
  drug->ReiterationText = "2";
  drug->Reference = "R1";
  drug->Indication = "Hjerte";
  drug->Dose = "1";
  drug->DoseUnit = "stk";
  drug->StoppedBefore = EncodeDate(2008, 5, 1);
  drug->StopReason = " bivirkning ";
  EXPECT_EQ(drug->HtmlCells(),
            "<td class=\"date\" valign=top width=70><nobr></nobr></td><td class=\"vmrsource\">Rp</td>"
            "<td class=\"rxstopped\" width=\"90%\"><b>ALBYL-E</b> tabl 75 mg(Fast)&nbsp;<b>No</b> 12 <b>Reit 2</b> "
            "<b>Ref</b> R1&nbsp;; <b>Indikasjon:</b> Hjerte; <b>Dssn:</b> stk 1 [Seponert 01.05.2008, "
            "<b>Årsak:</b> bivirkning]; <font size=\"1\" color=\"silver\">B01AC06</font></td>");

  // Fixed with no stop date gives class rxongoing; an empty ATC code leaves no silver code.
  auto ongoing = Drug("", "Zocor", "20 mg");
  ongoing->Fixed = true;
  EXPECT_NE(ongoing->HtmlCells().find("<td class=\"rxongoing\" width=\"90%\"><b>ZOCOR</b> 20 mg(Fast)&nbsp;&nbsp;</td>"),
            std::string::npos);
  // Not fixed gives class rx; the name is upper-cased before it is escaped, so <x> becomes
  // &lt;X&gt;.
  auto once = Drug("", "Zocor <x>", "");
  EXPECT_NE(once->HtmlCells().find("<td class=\"rx\" width=\"90%\"><b>ZOCOR &lt;X&gt;</b>&nbsp;</td>"), std::string::npos);
}

TEST_F(EntriesTest, HighlightMarksTheDiagnosisText) {
  // The tagger is shared by the whole process, so it is switched off and its pattern cleared
  // before any assertion runs; a failing check then leaves other tests unaffected. The pattern
  // matches without case, marking Angina.
  THtmlTagger& tagger = HtmlTagger();
  tagger.SetPattern("angina");
  tagger.Enabled = true;
  const std::string cells = Dx("K74", "Angina")->HtmlCells();
  tagger.Enabled = false;
  tagger.SetPattern("");
  EXPECT_NE(cells.find("<b>K74</b> <span style=\"border-bottom: 2px solid red; background-color: pink;\">Angina</span>"),
            std::string::npos);
}

// ------------------------------------------------------------- duplicates

TEST_F(EntriesTest, SameAs) {
  // Both sides of each case are built apart; the expected results show that SameAs compares type,
  // source, date within a small tolerance and each kind's own fields, texts without case.
  auto note = [](std::string_view text, std::uint8_t source = esNotes, TDateTime date = kDay) {
    auto e = std::make_unique<TTextEntry>(nullptr, source, date);
    e->Text = std::string(text);
    return e;
  };
  auto bp = [](int s, int d) {
    auto e = std::make_unique<TBPEntry>(nullptr, esVital, kDay);
    e->Systolic = s;
    e->Diastolic = d;
    return e;
  };
  auto drugWith = [&](std::string_view dose, bool fixed) {
    auto e = Drug("C10AA01", "Zocor", "20 mg");
    e->Dose = std::string(dose);
    e->Fixed = fixed;
    return e;
  };
  // The members are unique_ptr to the base type, so each builder's derived pointer converts on
  // initialisation and the entries live as long as the array.
  struct Case {
    std::unique_ptr<TVMREntry> a, b;
    bool same;
    const char* what;
  } cases[] = {
      {note("Røyker"), note("RØYKER"), true, "notes compare without case"},
      {note("Røyker"), note("Røyker", esAnalysis), false, "other source"},
      {note("Røyker"), note("Røyker", esNotes, kDay + 1E-9), true, "dates within the float tolerance"},
      {note("Røyker"), note("Røyker", esNotes, kDay + 1), false, "other date"},
      {note("Røyker"), note("Røyker ikke"), false, "other text"},
      {bp(140, 90), bp(140, 90), true, "same pressure"},
      {bp(140, 90), bp(140, 85), false, "other diastolic"},
      {Dx("K74", "Angina"), Dx("k74", "angina"), true, "same diagnosis"},
      {Dx("K74", "Angina"), Dx("K74", "Angina", dsICD10), false, "other system"},
      {Lab(kVarHbA1c, "HbA1c", 7.2), Lab(kVarHbA1c, "HBA1C", 7.2), true, "same lab value"},
      {Lab(kVarHbA1c, "HbA1c", 7.2), Lab(kVarHbA1c, "HbA1c", 7.3), false, "other value"},
      {Lab(kVarHbA1c, "HbA1c", 7.2), Lab(kVarGlucoseFasting, "HbA1c", 7.2), false, "other variable"},
      {drugWith("1x1", false), drugWith("1X1", false), true, "same prescription"},
      {drugWith("1x1", false), drugWith("2x1", false), false, "other dose"},
      {drugWith("1x1", false), drugWith("1x1", true), false, "standing and single"},
      {note("K74"), Dx("K74", ""), false, "other type"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a->SameAs(c.b.get()), c.same) << c.what;
  // A null other entry is never the same.
  EXPECT_FALSE(note("x")->SameAs(nullptr));
}

// ------------------------------------------------------------- drug values

TEST_F(EntriesTest, AtcCodesKeepDigitsAndLetters) {
  // SetAtcCode keeps only letters and digits and upper-cases them, so spaces, dashes and dots go,
  // and an input of only punctuation gives an empty code.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"c10aa05", "C10AA05"}, {"C10 AA-05", "C10AA05"}, {" n07ba01.", "N07BA01"}, {"", ""}, {"--", ""}};
  for (const Case& c : cases) {
    TDrugEntry e(nullptr, esRxData, kDay);
    e.SetAtcCode(c.in);
    EXPECT_EQ(e.AtcCode, c.out) << c.in;
  }
}

// Traced: Albyl-E tabl 75 mg with strength 75 mg gives name Albyl-E, form tabl and value 75; 10
// 000 IE reads as 10000 and 0,5 mg as 0.5 under the comma locale; a strength with no number, such
// as IE, gives 0.
TEST_F(EntriesTest, NameFormAndStrength) {
  struct Case {
    const char* name;
    const char* strength;
    const char* drugName;
    const char* form;
    double value;
  } cases[] = {
      {"Albyl-E tabl 75 mg", "75 mg", "Albyl-E", "tabl", 75},
      {"Losec enterokaps 20 MG", "20 mg", "Losec enterokaps", "", 20},
      {"Losec kaps 20mg", "20mg", "Losec", "kaps", 20},
      {"Paracet mikstur", "", "Paracet", "mikstur", 0},
      {"Kremonil krem", "", "Kremonil", "krem", 0},  // the form is cut where it stands
      {"Zocor", " 20 mg ", "Zocor", "", 20},
      {"Nitroglycerin 0,5 mg", "0,5 mg", "Nitroglycerin", "", 0.5},
      {"Fragmin", "10 000 IE", "Fragmin", "", 10000},
      {"Insulatard", "IE", "Insulatard", "", 0},
      {"10 tabl Paralgin", "", "Paralgin", "tabl", 0},  // leading non-letters go with the form
  };
  for (const Case& c : cases) {
    auto e = Drug("", c.name, c.strength);
    EXPECT_EQ(e->DrugName, c.drugName) << c.name;
    EXPECT_EQ(e->Form, c.form) << c.name;
    EXPECT_DOUBLE_EQ(e->StrengthValue, c.value) << c.name;
  }
  // The stored Strength is trimmed.
  EXPECT_EQ(Drug("", "Zocor", " 20 mg ")->Strength, "20 mg");
}

TEST_F(EntriesTest, StopDatesAndStates) {
  TDrugEntry e(nullptr, esRxData, kDay);
  // SetStopDate drops a date 20 years past the clock's now, leaving Stop at 0, but keeps one 3653
  // days ahead.
  e.SetStopDate(kNow + 20 * 365.25);
  EXPECT_EQ(e.Stop, 0) << "a stop date 20 years ahead is no stop date";
  e.SetStopDate(kNow + 3653);
  EXPECT_EQ(e.Stop, kNow + 3653);

  e.Stop = 0;
  e.Fixed = true;
  EXPECT_TRUE(e.IsOngoing());
  // With no stop date at all, a standing drug is ongoing and stopped at no date, kAnyDate
  // included.
  EXPECT_FALSE(e.IsStoppedAt(kAnyDate));
  EXPECT_EQ(e.StopDate(), 0);

  e.StoppedBefore = EncodeDate(2009, 1, 1);
  // IsStoppedAt counts only days after StoppedBefore: 1 January 2009 itself is not yet stopped,
  // the next day is.
  EXPECT_FALSE(e.IsStoppedAt(EncodeDate(2009, 1, 1)));
  EXPECT_TRUE(e.IsStoppedAt(EncodeDate(2009, 1, 2)));
  EXPECT_FALSE(e.IsOngoing());
  EXPECT_EQ(e.StopDate(), EncodeDate(2009, 1, 1));
  e.Stop = EncodeDate(2010, 1, 1);
  EXPECT_EQ(e.StopDate(), EncodeDate(2010, 1, 1)) << "Stop comes before StoppedBefore";

  // StrengthText shows Strength as it stands until both StrengthValue and StrengthUnit are set;
  // then it formats the value, 0.5 giving 0,5 mg.
  e.Strength = "1/2 tablett";
  EXPECT_EQ(e.StrengthText(), "1/2 tablett");
  e.StrengthValue = 0.5;
  EXPECT_EQ(e.StrengthText(), "1/2 tablett") << "no unit";
  e.StrengthUnit = "mg";
  EXPECT_EQ(e.StrengthText(), "0,5 mg");
}

// ------------------------------------------------------------- lab sets

TEST_F(EntriesTest, LabSetTakesOneDaySourceAndGroup) {
  // The first lipid value fixes the set's group, source and date; later ones must match source and
  // calendar day and may not bring a second, different value for a variable already held.
  auto chol = Lab(kVarCholesterol, "S-Kol", 5.2);
  auto hdl = Lab(kVarHdl, "HDL", 1.1, esLabdata, kDay + 0.4);
  auto hdlNextDay = Lab(kVarHdl, "HDL", 1.1, esLabdata, kDay + 1);
  auto ldlOtherSource = Lab(kVarLdl, "LDL", 3.1, esVital);
  auto hba1c = Lab(kVarHbA1c, "HbA1c", 7.2);
  auto cholAgain = Lab(kVarCholesterol, "S-Kol", 5.9);
  auto cholSame = Lab(kVarCholesterol, "s-kol", 5.2);
  auto note = std::make_unique<TTextEntry>(nullptr, esLabdata, kDay);

  // The set starts with no source and date 0 and takes both from its first accepted entry, hdl at
  // kDay + 0.4.
  TLabSetEntry set(nullptr, esNone, 0);
  // An empty set says so in its cell.
  EXPECT_NE(set.HtmlCells().find("<td class=\"lab\">(tomt datasett)<font"), std::string::npos);
  EXPECT_FALSE(set.Add(note.get())) << "only lab values";
  EXPECT_TRUE(set.Add(hdl.get()));
  EXPECT_EQ(set.Group, vgLipids);
  EXPECT_EQ(set.Date, kDay + 0.4);
  EXPECT_TRUE(set.Add(chol.get())) << "same day, other time";
  EXPECT_FALSE(set.Add(hdlNextDay.get())) << "other day";
  EXPECT_FALSE(set.Add(ldlOtherSource.get())) << "other source";
  EXPECT_FALSE(set.Add(hba1c.get())) << "other group";
  EXPECT_FALSE(set.Add(cholAgain.get())) << "a second, different value of a variable";
  EXPECT_TRUE(set.Add(cholSame.get())) << "a repeat of the same value";
  // Count counts accepted entries, three here, while the repeated cholesterol replaces the first
  // one in Items, so only two values are listed.
  EXPECT_EQ(set.Count, 3);
  EXPECT_EQ(set.Items[kVarCholesterol], cholSame.get());

  // The listing is not in order of adding: cholesterol comes before HDL, each as the lab fragment
  // from LabFragments with its name as entered.
  const std::string items = "s-kol: <span title=\"S-Kolesterol\" class=\"val\">5,2</span>; "
                            "HDL: <span title=\"S-HDL-Kolesterol\" class=\"val\">1,1</span>; ";
  EXPECT_EQ(set.HtmlCells(), "<td class=\"date\" valign=top width=70><nobr></nobr></td><td class=\"vmrsource\">Lab</td>"
                             "<td class=\"lab\">" + items + "<font size=\"1\" color=\"silver\">LIPIDS</font></td>");
  // The text line has an empty code field and the group name as label, followed by the same
  // fragments.
  EXPECT_EQ(set.AsText(), "20080301\tLab\t\tLIPIDS\t" + items);
}

TEST_F(EntriesTest, LabSetShowsUnclassifiedOnlyWhenAsked) {
  // An entry of the unclassified variable is accepted but kept out of the cell until
  // ShowUnclassified is set.
  auto unclassified = Lab(kVarUnclassified, "X-Ukjent", 3);
  TLabSetEntry set(nullptr, esLabdata, kDay);
  ASSERT_TRUE(set.Add(unclassified.get()));
  EXPECT_EQ(set.HtmlCells().find("X-Ukjent"), std::string::npos);
  set.ShowUnclassified = true;
  EXPECT_NE(set.HtmlCells().find("X-Ukjent: "), std::string::npos);
}

// ------------------------------------------------------------- matching and copies

TEST_F(EntriesTest, MatchesKeepsTheMatchedText) {
  TTextEntry note(nullptr, esNotes, kDay);
  // The text holds Røyk twice in different case; Matches ignores case, and LastMatch keeps the
  // text as written.
  note.Text = "Røyker 20 sig, RØYKER ikke i helgene";
  EXPECT_TRUE(note.Matches("røyk"));
  EXPECT_EQ(note.LastMatch, "Røyk");
  // MatchNext goes on after the last match; when none is left it returns false and clears
  // LastMatch.
  EXPECT_TRUE(note.MatchNext());
  EXPECT_EQ(note.LastMatch, "RØYK");
  EXPECT_FALSE(note.MatchNext());
  EXPECT_EQ(note.LastMatch, "");
  EXPECT_TRUE(note.Matches("^\\tNote\\t")) << "the match text begins with a tab and the source";
  // The match text holds no date, so 2008 is not found although the entry is dated 2008.
  EXPECT_FALSE(note.Matches("2008"));
  EXPECT_EQ(note.LastMatch, "");
  // A pattern that does not compile throws instead of returning false.
  EXPECT_THROW(note.Matches("(unbalanced"), ERegExError);
}

TEST_F(EntriesTest, AssignCopiesFieldsButNotIdentity) {
  auto from = Drug("C10AA01", "Zocor tabl", "20 mg");
  from->Fixed = true;
  from->DocId = "AB";
  from->Comment = "c";
  from->SortKey = 7;
  from->StopReason = "r";
  TVMR record;
  TVMR* someRecord = &record;
  // The target has its own owner and Guid; Assign copies content, source, sort key, comment, stop
  // reason and the parsed form, but leaves both of these as they were.
  TDrugEntry to(someRecord, esNone, 0);
  const TGuid guid = to.Guid;
  to.Assign(*from);
  EXPECT_EQ(to.Guid, guid);
  EXPECT_NE(to.Guid, from->Guid);
  EXPECT_EQ(to.Owner, someRecord);
  EXPECT_EQ(to.AsText(), from->AsText());
  EXPECT_EQ(to.AsXML("9"), from->AsXML("9"));
  EXPECT_EQ(to.Form, "tabl");
  EXPECT_EQ(to.StopReason, "r");
  EXPECT_EQ(to.Comment, "c");
  EXPECT_EQ(to.SortKey, 7);
  EXPECT_EQ(to.Source, esRxData);
  // After Assign the two entries count as duplicates.
  EXPECT_TRUE(to.SameAs(from.get()));
}

TEST_F(EntriesTest, DaysBeforeUsesNowForTheAnyDateMarker) {
  // The note is dated exactly 10 days before the clock's now, and kAnyDate stands for that now.
  TTextEntry note(nullptr, esNotes, kNow - 10);
  EXPECT_DOUBLE_EQ(note.DaysBefore(kAnyDate), 10);
  EXPECT_DOUBLE_EQ(note.DaysBefore(kNow - 4), 6);
  // OlderThan and NotOlderThan both hold at exactly 10 days, so each limit is inclusive; 10.5 and
  // 9.5 fall on the other side.
  EXPECT_TRUE(note.OlderThan(10));
  EXPECT_FALSE(note.OlderThan(10.5));
  EXPECT_TRUE(note.NotOlderThan(10));
  EXPECT_FALSE(note.NotOlderThan(9.5));
}

TEST_F(EntriesTest, NamesOfCodes) {
  EXPECT_EQ(SourceName(esAnalysis), "Analysis");
  EXPECT_EQ(SourceShortName(esAbstracted), "Abs");
  // esNone and the unknown code 42 get placeholder names rather than an empty string; comparator 1
  // shows nothing, as in LabFragments.
  EXPECT_EQ(SourceShortName(esNone), "-");
  EXPECT_EQ(SourceShortName(42), "?");
  EXPECT_EQ(DxSystemName(dsICD9CM), "ICD9-CM");
  EXPECT_EQ(ComparatorSign(1), "");
  EXPECT_EQ(ComparatorSign(8), "<>");
}

// Entries come from a per-thread pool; the address sanitizer must still see
// a use of a freed entry and a read into the pool's unused space.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; either one
// turns the death test on.
#define ORVEX_TEST_ASAN 1
#endif
#endif
#ifdef ORVEX_TEST_ASAN
// A read of a freed entry must be reported as use-after-poison, not as a heap use after free,
// which shows the pool poisons the freed slot; fprintf consumes the value so the read stays.
TEST(EntryMemoryDeathTest, SanitizerSeesFreedEntriesAndUnusedPoolSpace) {
  EXPECT_DEATH(
      {
        auto* e = new TLabEntry(nullptr, esLabdata, kDay);
        e->LabName = "HbA1c";
        delete e;
        std::fprintf(stderr, "%d\n", static_cast<int>(e->Source));
      },
      "use-after-poison");
  // Reads the byte at the entry's size rounded up to a multiple of 16, offset 112 for a size of
  // 100; the pool must leave that space poisoned, and volatile keeps the read from being dropped.
  EXPECT_DEATH(
      {
        auto e = std::make_unique<TLabEntry>(nullptr, esLabdata, kDay);
        const auto* past = reinterpret_cast<const volatile char*>(e.get()) + ((sizeof(TLabEntry) + 15) & ~15ul);
        std::fprintf(stderr, "%d\n", static_cast<int>(*past));
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace orvex
