/*
 * Shared checks of the cardiovascular modules: each check reads the patient's record view, gathers
 * its evidence in a TEvidenceScope of its own and ends in one message sent through AddMessage. The
 * drug-class checks look for the newest prescription that matches a pattern and grade it as found,
 * old or missing. CheckASA adds two steps to that: an INR shortcut and a blood-pressure note. Goal
 * evaluation takes the current value from CurrentValue, then a goal from the record or from the
 * goal service, and moves the level by the percent distance to the goal as GoalDistance sets it.
 * The findings kept in members (MicroalbuminState and the remembered drug entries) last until
 * Clear runs again.
 */
#include "frames/FrameBaseCHD.h"

#include <algorithm>
#include <cmath>

#include "frames/FrameServices.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMREntries.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

// Marker in a message body: CheckASA puts its pressure note just before it, and the goal messages
// wrap their percent hint in it.
constexpr std::string_view kInformationSpan = "<span class=\"information\">";
// Appended to the body, together with the " (men lenge siden)" header suffix, when the newest
// prescription is older than maxAge.
constexpr std::string_view kOldDrug =
    "Orvex lurer på om behandlingen kan være (auto)seponert. "
    "Hvis ja og medikamentklassen <b>heretter er uaktuell</b>, kan meldingen avvises. ";

// Puts text just before the first occurrence of marker, or at the end.
std::string InsertBefore(std::string body, std::string_view marker, std::string_view text) {
  // When the marker is missing, the text goes at the end, so the text is never lost.
  const std::size_t at = body.find(marker);
  body.insert(at == std::string::npos ? body.size() : at, text);
  return body;
}

// Used as the evidence basis when a value fails Plausible, so the message shows the range it was
// checked against.
std::string RangeText(int varId) {
  const TVarRange r = TLabClassificator::Range(varId);
  return Format("plausible %g..%g", {r.Min, r.Max});
}

bool Plausible(int varId, double value) { return LabClassificator().IsValid(varId, value); }

}  // namespace

// Percent thresholds for each variable, used with distances measured against the current value.
// For example, a value of 150 against a goal of 140, where lower is better, is 10/150 = 6.7% off;
// under the pressure thresholds {10, 2} the level stays as it is.
TGoalDistance GoalDistance(int varId) {
  switch (varId) {
    case kVarBp:
    case kVarSystolic:
    case kVarDiastolic:
      return {10, 2};
    case kVarTriglycerides:
      return {40, 5};
    case kVarHbA1c:
      return {15, 5};
    default:
      return {20, 5};
  }
}

TfrmBaseCHD::TfrmBaseCHD(TFrameServices& services, std::string moduleName)
    : TfrmBase(services, std::move(moduleName)) {
  // Starts the findings in their undetermined state, the same as every later Clear.
  TfrmBaseCHD::Clear();
}

void TfrmBaseCHD::Clear() {
  TfrmBase::Clear();
  // -2 means not yet determined; CheckMicroalbumin sets MicroalbuminState to 1, 0 or -1.
  MicroalbuminState = Dyslipidaemia = Smoker = -2;
  // These point into the patient's record, so they are reset before the next patient is evaluated.
  BetablockerEntry = StatinEntry = nullptr;
}

std::string TfrmBaseCHD::DrugText(const TDrugEntry* drug) {
  // The drug name is escaped because the body is HTML.
  if (drug)
    return Format("Sist gitt i form av <b>%s</b> den <b>%s</b>. ", {XmlEscape(drug->DrugName), DateToStr(drug->Date)});
  return "<span class=\"information\"> "
         "Denne behandlingen ble ikke funnet i journalen.  Hvis behandlingen skrives ut av annen lege, lag en resept "
         "med antall 0, eller skriv inn i faste medisiner. "
         "</span>";
}

// A missing class gives a level 3 DrugGive message with the advice. A prescription at most maxAge
// days old gives level 1 DrugFound, and an older one gives level 2 DrugOld. For example, with
// maxAge 365, a prescription 400 days old gives level 2.
TDateTime TfrmBaseCHD::CheckDrugClass(std::string_view drugs, std::string_view id, std::string_view foundHeader,
                                      std::string_view foundBody, std::string_view giveHeader,
                                      std::string_view advice, double maxAge, const TDrugEntry** remember) {
  // Keeps this check's notes apart, so the caller's gathered evidence is put back after the
  // message.
  TEvidenceScope scope(*this);
  const TDrugEntry* drug = Patient().FindDrug(drugs, Now());
  if (!drug) {
    NoteEntry(id, "", nullptr);
    NoteComparison(id, -1, maxAge, "no prescription of the class", MessageKindName(TMessageKind::DrugGive));
    AddMessage(3, id, advice, giveHeader, TMessageKind::DrugGive);
    return -1;
  }
  // Written only when a drug is found; otherwise the target keeps its value, which is nullptr
  // after Clear.
  if (remember) *remember = drug;
  const double age = drug->DaysBefore(Now());
  std::string header(foundHeader);
  std::string body = std::string(foundBody) + DrugText(drug);
  int level = 1;
  TMessageKind kind = TMessageKind::DrugFound;
  // The comparison is strict: a prescription exactly maxAge days old still counts as DrugFound.
  if (age > maxAge) {
    header += " (men lenge siden)";
    body += kOldDrug;
    level = 2;
    kind = TMessageKind::DrugOld;
  }
  NoteEntry(id, drug->DrugName, drug);
  NoteComparison(id, age, maxAge, "days since the prescription, longest expected", MessageKindName(kind));
  AddMessage(level, id, body, header, kind);
  return drug->Date;
}

TDateTime TfrmBaseCHD::CheckBetablocker(std::string_view advice, double maxAge) {
  // Also stores the found entry in BetablockerEntry for later rules of the evaluation.
  return CheckDrugClass(kBetablockerDrugs, "BETABLOCKER", "Betablokker gitt",
                        "Denne personen har fått betablokker som anbefalt. ", "Vurder å gi betablokker", advice, maxAge,
                        &BetablockerEntry);
}

TDateTime TfrmBaseCHD::CheckStatin(std::string_view advice, double maxAge) {
  return CheckDrugClass(kStatinDrugs, "STATIN", "Lipidsenkende behandling gitt",
                        "Pasienten har fått lipidsenkende behandling som anbefalt. ", "Vurder lipidsenkende behandling",
                        advice, maxAge, &StatinEntry);
}

void TfrmBaseCHD::CheckASA(std::string_view advice, double maxAge) {
  TEvidenceScope scope(*this);
  const TRecordView& patient = Patient();
  const TDateTime now = Now();
  const TLabEntry* inr = patient.LatestLab(kVarInr);
  // The check needs both a recent INR and a value above 1.5. A recent INR of 1.5 or less falls
  // through to the normal advice and is only noted as evidence.
  if (inr && inr->DaysBefore(now) < 182.625 && inr->Value() > 1.5) {
    NoteLab(kVarInr, inr->Value(), inr);
    NoteComparison("INR", inr->Value(), 1.5, "INR above 1.5 in the last 182.625 days: on warfarin",
                   MessageKindName(TMessageKind::DrugNotNeeded));
    AddMessage(1, "ASA", "Det er målt INR-verdier som tyder på at pasienten bruker Marevan.  Råd om ASA er utelatt. ",
               "INR-verdier funnet", TMessageKind::DrugNotNeeded);
    return;
  }
  if (inr) NoteLab(kVarInr, inr->Value(), inr);

  std::string pressureNote;
  const double systolic = patient.LabValue(kVarSystolic);
  // A pressure of 160 or more adds a note but does not change the level or the kind of the
  // message.
  if (systolic >= 160) {
    NoteLab(kVarSystolic, systolic, patient.LatestLab(kVarSystolic));
    NoteComparison("SBP", systolic, 160, "pressure to control before ASA", "noted");
    pressureNote = Format(
        "Det anbefales at blodtrykket er <b>godt kontrollert før man gir ASA</b>.  Siste systoliske blodtrykk var "
        "<b>%.0f</b> mmHg. ",
        {systolic});
  }

  const TDrugEntry* drug = patient.FindDrug(kAntithromboticDrugs, now);
  std::string header;
  std::string body;
  int level;
  TMessageKind kind;
  if (drug) {
    const double age = drug->DaysBefore(now);
    header = "Antitrombotisk behandling gitt";
    body = "Denne personen har fått antitrombotisk behandling som anbefalt. " + DrugText(drug);
    level = 1;
    kind = TMessageKind::DrugFound;
    if (age > maxAge) {
      header += " (men lenge siden)";
      body += kOldDrug;
      level = 2;
      kind = TMessageKind::DrugOld;
    }
    NoteEntry("ASA", drug->DrugName, drug);
    NoteComparison("ASA", age, maxAge, "days since the prescription, longest expected", MessageKindName(kind));
  } else {
    header = "Vurder å gi acetylsalicylsyre";
    // The not-found note goes before the quotation table that the advice ends with, so it appears
    // above the quoted source.
    body = InsertBefore(std::string(advice), kQuotationStart, DrugText(nullptr));
    level = 3;
    kind = TMessageKind::DrugGive;
    NoteEntry("ASA", "", nullptr);
    NoteComparison("ASA", -1, maxAge, "no antithrombotic prescription", MessageKindName(kind));
  }
  // Inserted after both branches, so the note appears whether or not a drug was found.
  if (!pressureNote.empty()) body = InsertBefore(std::move(body), kInformationSpan, pressureNote);
  AddMessage(level, "ASA", body, header, kind);
}

void TfrmBaseCHD::CheckMicroalbumin(int level, double interval) {
  TEvidenceScope scope(*this);
  const TRecordView& patient = Patient();
  const TDateTime now = Now();
  TDateTime date = -1;
  const bool found = patient.HasMicroalbuminuria(date, now);
  // date stays at -1 when nothing was ever measured; date > 0 is what separates "measured, not
  // found" from "never measured".
  MicroalbuminState = found ? 1 : date > 0 ? 0 : -1;
  TEvidenceValue measured;
  measured.Name = "MICROALB";
  measured.Value = MicroalbuminState;
  measured.Text = found ? patient.Evidence() : date > 0 ? "measured, not found" : "never measured";
  measured.Date = date;
  NoteValue(std::move(measured));

  const int levelGiven = level;
  std::string body;
  std::string header;
  TMessageKind kind;
  // When date is -1, since is now + 1, which places a patient who was never measured in the
  // overdue branch.
  const double since = now - date;
  if (since >= interval) {
    kind = TMessageKind::DataMissing;
    if (date > 0) {
      body = "Mikroalbuminuri/AC-ratio bør kontrolleres. ";
      header = "Sjekk mikroalbumin på nytt";
      kind = TMessageKind::DataOld;
    }
    body += Format("Orvex minner om ny måling hver <b>%0.f. måned</b>. ", {RoundInterval(interval) / 30.4375});
    // Up to three intervals overdue gives level 2, and beyond that level 3. For example, with an
    // interval of 365, a measurement 800 days old gives 2 and one 1200 days old gives 3.
    level = since <= 3 * interval ? 2 : 3;
  } else {
    body = "Mikroalbuminuri er kontrollert relativt nylig. ";
    header = "Mikroalbumin er kontrollert";
    level = 1;
    kind = TMessageKind::DataFound;
  }
  const std::string dateSentence = Format("og ble sist kontrollert <b>%s</b>.", {DateToStr(date)});
  if (MicroalbuminState == 0) {
    body += "Mikroalbuminuri ser ikke ut til å være påvist tidligere, " + dateSentence;
  } else if (MicroalbuminState == 1) {
    body += "Pasienten har fått påvist mikroalbuminuri tidligere, " + dateSentence;
  } else {
    // For a patient never measured, the body is replaced and the caller's level is restored, so
    // the overdue grading is discarded; the header is chosen by that level.
    body = "Det ser ikke ut som om det er målt hverken albumin/kreatinin-ratio (anbefalt) eller mikroalbumin i "
           "urinen. ";
    level = levelGiven;
    header = level < 2 ? "Mikroalbuminuri er ikke kontrollert" : "Mål albumin/kreatinin-ratio eller mikroalbumin i urinen";
  }
  NoteComparison("MICROALB", date > 0 ? since : -1, interval, "days since the last measurement, interval",
                 MessageKindName(kind));
  AddMessage(level, "MICROALB", body, header, kind);
}

// The first NoteLab lands in the caller's scope, so EvaluateGoal keeps the value it judges. Only
// the implausible case opens a scope of its own and repeats the note for the DataMissing message.
double TfrmBaseCHD::CurrentValue(int varId, int level, std::string_view context) {
  const TRecordView& patient = Patient();
  const double value = patient.LabValue(varId);
  const TLabEntry* entry = patient.LatestLab(varId);
  if (entry && !SameValue(entry->Value(), value)) entry = nullptr;  // an undated value, newest of all
  NoteLab(varId, value, entry);
  if (Plausible(varId, value)) return value;

  TEvidenceScope scope(*this);
  NoteLab(varId, value, entry);
  NoteComparison(LabClassificator().VarName(varId), value, -1, RangeText(varId),
                 value == -1 ? "missing" : "not plausible");
  const std::string& name = LabClassificator().VarName(varId);
  // Every id from kVarBp to kVarDiastolic reports under the BP name, so the pressure variables
  // share one message id.
  const std::string& id =
      varId >= kVarBp && varId <= kVarDiastolic ? LabClassificator().VarName(kVarBp) : name;
  AddMessage(level, id, Text("GL.QUANTITY." + name + ".DataMissing") + " " + std::string(context),
             HeaderKey(name, TMessageKind::DataMissing), TMessageKind::DataMissing);
  // The value is returned even when implausible, so callers must test Plausible themselves.
  return value;
}

void TfrmBaseCHD::EvaluateGoal(int varId, int level, std::string_view context) {
  TEvidenceScope scope(*this);
  const TRecordView& patient = Patient();
  const double value = CurrentValue(varId, level, context);
  // CurrentValue has already sent the DataMissing message, so nothing more is added here.
  if (!Plausible(varId, value)) return;
  const std::string& name = LabClassificator().VarName(varId);

  double goal = patient.GoalValue(varId);
  std::string basis = "individual goal";
  if (!Plausible(varId, goal)) {
    // The default goal is used only when the individual goal fails Plausible. If the default also
    // fails, the result is a level 1 Undefined message.
    goal = Services().Goals.GetGoal(patient, varId);
    basis = Format("default goal, scheme %d", {static_cast<int>(Services().Goals.Scheme())});
  }
  if (!Plausible(varId, goal)) {
    NoteComparison(name, value, goal, basis, "no goal");
    AddMessage(1, name, Text("GL.QUANTITY." + name + ".Undefined") + " " + std::string(context),
               HeaderKey(name, TMessageKind::DataMissing), TMessageKind::DataMissing);
    return;
  }

  const bool lowerIsBetter = TLabClassificator::LowerIsBetter(varId);
  if (lowerIsBetter ? value > goal : value < goal) {
    // The distance is relative to the current value, not the goal. A value of 200 against a goal
    // of 140, where lower is better, is 30% off, so it raises the level under the {10, 2}
    // thresholds.
    const double p = lowerIsBetter ? (value - goal) / value * 100 : (goal - value) / value * 100;
    const TGoalDistance d = GoalDistance(varId);
    if (p >= d.Raise) level = RaiseLevel(level);
    else if (p < d.Lower) level = LowerLevel(level);
    NoteComparison(name, value, goal, basis,
                   Format("GoalNotReached, %.1f%% from the goal (raise at %g%%, lower below %g%%)",
                          {p, d.Raise, d.Lower}));
    const std::string body =
        SafeFormat(Text("GL.QUANTITY." + name + ".GoalNotReached"), {value, goal}) + " " +
        std::string(kInformationSpan) +
        SafeFormat(Text(lowerIsBetter ? "MSG.GOAL.REDUCE" : "MSG.GOAL.INCREASE"), {p}) + "</span>" + " " +
        std::string(context);
    AddMessage(level, name, body, HeaderKey(name, TMessageKind::GoalNotReached), TMessageKind::GoalNotReached);
    return;
  }
  // A reached goal is always reported at level 1, whatever level was passed in.
  NoteComparison(name, value, goal, basis, "GoalReached");
  AddMessage(1, name,
             SafeFormat(Text("GL.QUANTITY." + name + ".GoalReached"), {value, goal}) + " " + std::string(context),
             HeaderKey(name, TMessageKind::GoalReached), TMessageKind::GoalReached);
}

void TfrmBaseCHD::EvaluateGoalPair(int varA, int varB, bool sameDayOnly, std::string_view context, int level,
                                   std::string_view id) {
  const TRecordView& patient = Patient();
  const TLabEntry* entryA = patient.LatestLab(varA);
  const TLabEntry* entryB = patient.LatestLab(varB);
  // With sameDayOnly, values from different calendar days are not paired: the older entry is
  // dropped and its value becomes -1. If either value then fails Plausible, only varA is judged
  // alone by EvaluateGoal.
  if (sameDayOnly && entryA && entryB && std::floor(entryA->Date) != std::floor(entryB->Date)) {
    if (entryA->Date < entryB->Date) entryA = nullptr;
    else entryB = nullptr;
  }
  const double a = entryA ? entryA->Value() : -1;
  const double b = entryB ? entryB->Value() : -1;
  if (!Plausible(varA, a) || !Plausible(varB, b)) {
    EvaluateGoal(varA, level, context);
    return;
  }

  TEvidenceScope scope(*this);
  NoteLab(varA, a, entryA);
  NoteLab(varB, b, entryB);
  double goalA = patient.GoalValue(varA);
  double goalB = patient.GoalValue(varB);
  std::string basis = "individual goals";
  // Both goals are replaced together if either one fails, so a pair never mixes an individual goal
  // with a default one.
  if (!Plausible(varA, goalA) || !Plausible(varB, goalB)) {
    goalA = Services().Goals.GetGoal(patient, varA);
    goalB = Services().Goals.GetGoal(patient, varB);
    basis = Format("default goals, scheme %d", {static_cast<int>(Services().Goals.Scheme())});
  }
  const std::string& nameA = LabClassificator().VarName(varA);
  const std::string& nameB = LabClassificator().VarName(varB);
  const std::string idText(id);
  if (!Plausible(varA, goalA) || !Plausible(varB, goalB)) {
    NoteComparison(nameA, a, goalA, basis, "no goal");
    NoteComparison(nameB, b, goalB, basis, "no goal");
    AddMessage(level, id, Text("GL.QUANTITY." + idText + ".Undefined") + " " + std::string(context),
               "Target for " + idText + " undefined", TMessageKind::GoalMissing);
    return;
  }

  // Percent from the goal, 0 when the goal is reached.
  auto distance = [](int var, double value, double goal) {
    if (TLabClassificator::LowerIsBetter(var)) return value > goal ? (value - goal) / value * 100 : 0.0;
    return value < goal ? (goal - value) / value * 100 : 0.0;
  };
  const double pA = distance(varA, a, goalA);
  const double pB = distance(varB, b, goalB);
  const bool reachedA = TLabClassificator::LowerIsBetter(varA) ? a <= goalA : a >= goalA;
  const bool reachedB = TLabClassificator::LowerIsBetter(varB) ? b <= goalB : b >= goalB;
  if (!reachedA || !reachedB) {
    // The worse of the two distances decides, using varA's thresholds only. For example, distances
    // of 5% and 12% with {10, 2} give 12, which raises the level.
    const double w = std::max(pA, pB);
    const TGoalDistance d = GoalDistance(varA);
    std::string note;
    if (w >= d.Raise) {
      // The note is written only when the level will actually change, since RaiseLevel stops at 3
      // and LowerLevel at 0.
      if (level < 3)
        note = Format("Fordi avstanden til målet er over %.0f%% er varslingsnivået satt høyere. ", {d.Raise});
      level = RaiseLevel(level);
    } else if (w < d.Lower) {
      if (level > 1)
        note = Format("Fordi avstanden til målet er under %0.f%% er varslingsnivået satt lavere. ", {d.Lower});
      level = LowerLevel(level);
    }
    NoteComparison(nameA, a, goalA, basis, reachedA ? "reached" : Format("%.1f%% from the goal", {pA}));
    NoteComparison(nameB, b, goalB, basis, reachedB ? "reached" : Format("%.1f%% from the goal", {pB}));
    NoteComparison(idText, w, d.Raise, Format("largest distance; raise at %g%%, lower below %g%%", {d.Raise, d.Lower}),
                   "GoalNotReached");
    const std::string body =
        SafeFormat(Text("GL.QUANTITY." + idText + ".GoalNotReached"), {a, b, goalA, goalB}) + " " +
        std::string(kInformationSpan) +
        SafeFormat(Text(TLabClassificator::LowerIsBetter(varA) ? "MSG.GOAL.REDUCE" : "MSG.GOAL.INCREASE"), {w}) +
        "</span>" + " " + note + " " + std::string(context);
    AddMessage(level, id, body, HeaderKey(id, TMessageKind::GoalNotReached), TMessageKind::GoalNotReached);
    return;
  }
  NoteComparison(nameA, a, goalA, basis, "reached");
  NoteComparison(nameB, b, goalB, basis, "reached");
  // A reached pair is reported one level below the given level, unlike EvaluateGoal, which uses 1.
  AddMessage(LowerLevel(level), id,
             SafeFormat(Text("GL.QUANTITY." + idText + ".GoalReached"), {a, b, goalA, goalB}) + " " +
                 std::string(context),
             HeaderKey(id, TMessageKind::GoalReached), TMessageKind::GoalReached);
}

}  // namespace orvex
