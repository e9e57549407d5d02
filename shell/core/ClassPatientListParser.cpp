/*
 * Reads a patient document, element by element, into a TPatient and its VMR record. Go checks the
 * target, resets the per-reading state and starts Scan. HandleRow takes each element's name and
 * attributes and works out its row type and date, with HandleNamedRow for named elements; ApplyRow
 * then dispatches to the adders, and HandleContent puts element text into the note last opened.
 * CurrentPatient, CurrentNote, RowType, ElementName, Skipping, AutoDate and pressureValues_ carry
 * state from one element to the next, so each row depends on the rows read before it.
 */
#include "shell/core/ClassPatientListParser.h"

#include <cmath>
#include <exception>
#include <vector>

#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"
#include "general/HqUtils.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

namespace orvex {

namespace {

constexpr std::size_t kMaxElementName = 255;

// The name cut to 255 bytes without splitting a UTF-8 sequence.
void AssignElementName(std::string& out, const std::string& name) {
  if (name.size() <= kMaxElementName) {
    out = name;
    return;
  }
  std::size_t n = kMaxElementName;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  out.assign(name, 0, n);
}

bool TryIsoDate(std::string_view text, TDateTime& out) {
  // Most texts that are no ISO date are told by their shape, without the
  // cost of an exception.
  auto digit = [&text](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // Only a text whose first ten characters have the YYYY-MM-DD shape gets past this; IsoToDateTime
  // may still refuse such a text, and the catch turns that into false.
  if (text.size() < 10 || !digit(0) || !digit(1) || !digit(2) || !digit(3) || text[4] != '-' || !digit(5) ||
      !digit(6) || text[7] != '-' || !digit(8) || !digit(9))
    return false;
  try {
    out = IsoToDateTime(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A whole day number, for comparing dates by day.
int DayNumber(TDateTime date) { return static_cast<int>(std::floor(date)); }

// The first "/" whose neighbouring digits make a plausible pressure, as
// results like "BT 140/85" carry one.
bool PressureInResult(std::string_view result, int& systolic, int& diastolic) {
  std::size_t slash = result.find('/');
  while (slash != std::string_view::npos) {
    std::size_t b = slash;
    while (b > 0 && result[b - 1] >= '0' && result[b - 1] <= '9') --b;
    std::size_t e = slash + 1;
    while (e < result.size() && result[e] >= '0' && result[e] <= '9') ++e;
    // Longer runs of digits are no pressure and must not overflow.
    if (slash - b >= 1 && slash - b <= 4 && e - slash - 1 >= 1 && e - slash - 1 <= 4) {
      const int s = std::stoi(std::string(result.substr(b, slash - b)));
      const int d = std::stoi(std::string(result.substr(slash + 1, e - slash - 1)));
      // "BT 140/85" gives s = 140 and d = 85, which pass. In "1/2/2020" the first slash gives 1
      // and 2 and the second gives 2 and 2020; both fail the ranges, so the result is false.
      if (s > 100 && s < 250 && d > 50 && d < 130 && d < s) {
        systolic = s;
        diastolic = d;
        return true;
      }
    }
    // The search goes on past each slash that fails, so the first plausible pair wins.
    slash = result.find('/', slash + 1);
  }
  return false;
}

}  // namespace

// AutoDate is the date that undated lab, dx, rx and note elements start from.
TPatientListParser::TPatientListParser() : AutoDate(EncodeDate(2000, 1, 1)) {}

void TPatientListParser::Go() {
  CurrentNote = nullptr;
  RowType = -1;
  ElementName.clear();
  // Throws before anything is read when Target is missing.
  if (Target == nullptr) throw EPatientListParserError("TPatientListParser.Go: No target object for parsing");
  LogObject().AddFmt("TPatientListParser.Go: TargetClass=%s", {"TPatient"}, 1);
  // Reading always works on the Target object; later patient keys rename it through SetID instead
  // of switching objects. AutoDate is not reset here, so a second Go continues the days of the
  // first.
  CurrentPatient = Target;
  pressureValues_.clear();
  Skipping = false;
  Scan();
}

bool TPatientListParser::SelectPatient(const TXmlAttributes& attributes, const char* attributeName) {
  std::string_view key = attributes.Value(attributeName);
  // Falls back to the "id" attribute when the named one is absent.
  if (key.empty()) key = attributes.Value("id");
  // No key, or no patient, leaves the selection as it is; every path returns true.
  if (key.empty() || CurrentPatient == nullptr) return true;
  if (key == CurrentPatient->ID()) return true;
  // The new key goes to the same TPatient object. pressureValues_ and CurrentNote are cleared so
  // that later rows neither pair with the previous patient's pressures nor add text to that
  // patient's note.
  CurrentPatient->SetID(key);
  pressureValues_.clear();
  CurrentNote = nullptr;
  LogObject().AddFmt("TPatientListParser.SelectPatient: [%s] selected ^l", {key}, 1);
  return true;
}

void TPatientListParser::HandleRow(const std::string& name, const TXmlAttributes& attributes, bool /*empty*/) {
  // Now stays the date for types 0, 1 and 3 and for named rows other than lab, dx, rx and note.
  TDateTime rowDate = Now();
  AssignElementName(ElementName, name);
  RowType = -1;
  if (const std::string_view type = attributes.Value("type"); !type.empty()) {
    int value = 0;
    // A type that is no number leaves RowType at -1, so the element is handled by its name.
    if (TryStrToInt(type, value)) RowType = value;
  }

  if (RowType == -1) {
    HandleNamedRow(attributes, rowDate);
  } else if (RowType >= 2 && RowType != 3) {
    const std::string_view date = attributes.Value("date");
    if (TryIsoDate(date, rowDate)) {
      // A row whose ISO date lies in the future is dropped before the Skipping test and before it
      // is logged.
      if (rowDate > Now()) return;  // not yet happened
    } else {
      // Dates that are not ISO are read leniently instead.
      rowDate = LaxStrToDate(date);
    }
  }

  // Once a "stop" element sets Skipping, rows are dropped until a "start" element.
  if (Skipping) return;
  LogObject().AddFmt("TPatientListParser.HandleRow: %s", {name}, 0);
  if (RowType == 3) {
    // Type 3 rows only teach the lab classifier a code and a name; nothing is added to the record.
    LabClassificator().MapsToLabTest(attributes.Value("labcode"), attributes.Value("labname"));
    return;
  }
  // Type 1 rows keep the current patient; other rows may switch it by patid or id.
  if (RowType != 1 && !SelectPatient(attributes, "patid")) return;
  ApplyRow(attributes, rowDate);
}

void TPatientListParser::HandleNamedRow(const TXmlAttributes& attributes, TDateTime& rowDate) {
  RowType = -1;
  // "stop" and "start" are honoured even while skipping, since they are the only way back out.
  if (SameText(ElementName, "stop")) {
    Skipping = true;
    return;
  }
  if (SameText(ElementName, "start")) {
    Skipping = false;
    return;
  }
  // While skipping, other names do nothing here; RowType stays -1 and HandleRow returns at its own
  // Skipping test.
  if (Skipping) return;

  if (SameText(ElementName, "patient")) {
    // RowType 0 makes ApplyRow fill the patient's own fields; HandleRow calls SelectPatient again,
    // which finds the same key and does nothing.
    RowType = 0;
    SelectPatient(attributes, "patid");
    return;
  }
  static constexpr struct {
    const char* Name;
    int Type;
  } kDatedRows[] = {{"lab", 2}, {"dx", 5}, {"rx", 4}, {"note", 6}};
  for (const auto& row : kDatedRows) {
    if (!SameText(ElementName, row.Name)) continue;
    RowType = row.Type;
    const std::string_view date = attributes.Value("date");
    if (!date.empty()) {
      rowDate = IsoToDateTime(date);  // an unreadable date ends the reading
    } else {
      // Each undated row takes AutoDate and moves it on one day, so three undated rows get
      // AutoDate, AutoDate+1 and AutoDate+2 in document order.
      rowDate = AutoDate;
      AutoDate += 1;
    }
    return;
  }
  // The remaining names leave RowType at -1, so ApplyRow adds nothing for them after their action
  // here.
  if (SameText(ElementName, "clear")) {
    if (CurrentPatient != nullptr) {
      LogObject().Add("TPatientListParser: Clearing VMR ^o", 1);
      CurrentNote = nullptr;
      pressureValues_.clear();
      // CurrentNote points at an entry of this record and pressureValues_ describes entries in it,
      // so both are cleared along with it.
      CurrentPatient->VMR().Clear();
    }
  } else if (SameText(ElementName, "autodate")) {
    // An unreadable value throws out of the reading, as an unreadable row date does.
    AutoDate = IsoToDateTime(attributes.Value("value"));
  } else if (SameText(ElementName, "check")) {
    VerifyLab(attributes);
  } else if (SameText(ElementName, "stored_value")) {
    if (SelectPatient(attributes, "patid") && CurrentPatient != nullptr)
      CurrentPatient->SetStoredValue(attributes.Value("name"), attributes.Value("value"));
  }
}

void TPatientListParser::ApplyRow(const TXmlAttributes& attributes, TDateTime rowDate) {
  if (CurrentPatient == nullptr) return;
  // The entry a row stands for carries the row's document author, as written;
  // what the record derives from it (a pressure's two values, text-mining
  // findings) does not, as it did not when the document was written.
  TVMR& record = CurrentPatient->VMR();
  std::vector<TVMREntry*> added;
  // For patient rows docid names the doctor, so it is not used as a document id there.
  const std::string docId(RowType != 0 ? attributes.Value("docid") : std::string_view());
  TVMR::TAddEvent previousOnAdd = record.OnAdd;
  if (!docId.empty()) {
    const int rowType = RowType;
    // While the row is applied, every added entry of the row's own type is collected, and any
    // handler already installed still runs.
    record.OnAdd = [&added, &previousOnAdd, rowType](TVMR& r, TVMREntry& e) {
      if (e.EntryType == rowType) added.push_back(&e);
      if (previousOnAdd) previousOnAdd(r, e);
    };
  }
  ApplyRowEntries(attributes, rowDate);
  if (!docId.empty()) {
    // The handler refers to locals of this call, so it is removed before returning; only then are
    // the collected entries given the docid.
    record.OnAdd = previousOnAdd;
    for (TVMREntry* e : added) record.SetEntryDocId(*e, docId);
  }
}

void TPatientListParser::ApplyRowEntries(const TXmlAttributes& attributes, TDateTime rowDate) {
  // Any std::exception from an adder is logged, and the rest of that row is lost; reading goes on
  // with the next element.
  try {
    TVMR& vmr = CurrentPatient->VMR();
    switch (RowType) {
      case 0:
        AddPatientRow(attributes);
        break;
      case etLab:
        AddLabRow(attributes, rowDate);
        break;
      case etDrug:
        AddDrugRow(attributes, rowDate);
        break;
      case etDx: {
        // Coding systems are small numbers; anything outside a byte is free text.
        int system = LeadingInt(attributes.Value("dxsystem"), 0);
        // E.g. dxsystem "300" or "-1" becomes dsName, and a missing value gives 0.
        if (system < 0 || system > 255) system = dsName;
        vmr.AddDx(attributes.Value("dxcode"), attributes.Value("dxname"), esDxData, static_cast<std::uint8_t>(system),
                  rowDate);
        break;
      }
      case etText: {
        std::string text(attributes.Value("note"));
        // With NoteFromContent an empty note attribute gets a placeholder text, which
        // HandleContent later replaces with the element's text.
        if (text.empty() && NoteFromContent) text = "Content";
        // CurrentNote keeps the entry so that HandleContent can set its text.
        CurrentNote = vmr.AddText(text, esNotes, rowDate);
        break;
      }
      case etBP:
        AddVitalRow(attributes, rowDate);
        break;
      case etProcedure:
        vmr.AddProcedure(attributes.Value("procid"), esProcess, rowDate);
        break;
      case etGoal:
        AddGoalRow(attributes, rowDate);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    LogObject().AddFmt("Parse error OnNewRow 2: %s\\nRow type:%d", {e.what(), RowType}, 4);
  }
}

void TPatientListParser::AddPatientRow(const TXmlAttributes& attributes) {
  TPatient& p = *CurrentPatient;
  // The fields are set in order, and the first exception stops the rest: an unreadable patdob
  // leaves patstatus unset.
  try {
    p.SetFullName(attributes.Value("patname"));
    p.SetDoctor(attributes.Value("docid"));
    p.NationalId = std::string(attributes.Value("nationalid"));
    p.SetGenderId(LeadingInt(attributes.Value("patsex"), 0));
    if (attributes.Has("patdob")) p.SetDOB(IsoToDateTime(attributes.Value("patdob")));
    p.Status = LeadingInt(attributes.Value("patstatus"), 0);
  } catch (const std::exception& e) {
    LogObject().AddFmt("Error in patient data [%s]: %s", {p.ID(), e.what()}, 1);
  }
}

void TPatientListParser::AddLabRow(const TXmlAttributes& attributes, TDateTime rowDate) {
  TVMR& vmr = CurrentPatient->VMR();
  const std::string_view result = attributes.Value("labresult");
  int systolic = 0, diastolic = 0;
  // A result holding a pressure becomes one BP entry plus diastolic and systolic lab values, and
  // nothing else of the row is read.
  if (PressureInResult(result, systolic, diastolic)) {
    vmr.AddBP(systolic, diastolic, esLabdata, rowDate);
    vmr.AddLab(kVarDiastolic, "DBP", -1, esLabdata, "", diastolic, rowDate);
    vmr.AddLab(kVarSystolic, "SBP", -1, esLabdata, "", systolic, rowDate);
    return;
  }
  TLabClassificator& lc = LabClassificator();
  const double value = LaxStrToFloat(result, false);

  // The record writes the two values of a pressure after the pressure itself.
  if (!pressureValues_.empty()) {
    const int code = StrToIntDef(attributes.Value("labcode"), -1);
    // Only a systolic or diastolic code under the classifier's own name for it can be such a copy.
    if ((code == kVarSystolic || code == kVarDiastolic) && AnsiSameText(attributes.Value("labname"), lc.NiceName(code))) {
      for (auto it = pressureValues_.begin(); it != pressureValues_.end(); ++it) {
        // The first remembered value with the same day, variable and value is used up, and the row
        // is dropped, because the BP entry already holds it. E.g. vitals 140/85 followed by lab
        // rows SBP 140 and DBP 85 on that day store no second copy; a further identical lab row is
        // kept.
        if (it->Day == DayNumber(rowDate) && it->VarId == code && it->Value == value) {
          pressureValues_.erase(it);
          return;
        }
      }
    }
  }

  // Names are upper-cased before mapping and storing.
  const std::string name = UpperCase(attributes.Value("labname"));
  const int varId = lc.MapsToLabTest(attributes.Value("labcode"), name);
  // Unmapped names, and variables outside the classifier's interest set, are not stored.
  if (varId <= kVarMax && lc.Interest().Contains(varId))
    vmr.AddLab(varId, name, -1, esLabdata, attributes.Value("rawdata"), value, rowDate);
}

void TPatientListParser::AddVitalRow(const TXmlAttributes& attributes, TDateTime rowDate) {
  TVMR& vmr = CurrentPatient->VMR();
  TLabClassificator& lc = LabClassificator();
  const int sbp = LeadingInt(attributes.Value("sbp"), 0);
  const int dbp = LeadingInt(attributes.Value("dbp"), 0);
  // Both values must be positive; a single value is neither stored nor remembered.
  if (sbp > 0 && dbp > 0) {
    vmr.AddBP(sbp, dbp, esVital, rowDate);
    // Remembered so that AddLabRow can drop the record's own copies of these two values.
    pressureValues_.push_back({DayNumber(rowDate), kVarSystolic, sbp});
    pressureValues_.push_back({DayNumber(rowDate), kVarDiastolic, dbp});
  }
  const double height = LaxStrToFloat(attributes.Value("height"), false);
  // Height, weight and pulse are each stored only when positive, whether or not a pressure was
  // given.
  if (height > 0) vmr.AddLab(kVarHeight, lc.NiceName(kVarHeight), -1, esVital, "", height, rowDate);
  const double weight = LaxStrToFloat(attributes.Value("weight"), false);
  if (weight > 0) vmr.AddLab(kVarWeight, lc.NiceName(kVarWeight), -1, esVital, "", weight, rowDate);
  const int pulse = LeadingInt(attributes.Value("hr"), 0);
  if (pulse > 0) vmr.AddLab(kVarPulse, lc.NiceName(kVarPulse), -1, esVital, "", pulse, rowDate);
  LogObject().AddFmt("GetVitals: %s BP %d/%d P%d H%n W%n", {CurrentPatient->ID(), sbp, dbp, pulse, height, weight}, 0);
}

void TPatientListParser::AddDrugRow(const TXmlAttributes& attributes, TDateTime rowDate) {
  // Start and stop dates are kept when the document gives them: a stopped
  // drug must not read back as a current one.
  TDateTime start = 0, stop = 0;
  if (!TryIsoDate(attributes.Value("rxstart"), start)) start = 0;
  if (!TryIsoDate(attributes.Value("rxstop"), stop)) stop = 0;
  // The drug counts as ongoing only when rxongoing is exactly "1".
  TDrugEntry* drug = CurrentPatient->VMR().AddDrug(attributes.Value("rxcode"), attributes.Value("rxname"), esRxData,
                                                   attributes.Value("rxongoing") == "1", stop, start,
                                                   attributes.Value("rxstrength"), rowDate);
  // When AddDrug returns no entry, the extra fields are not set.
  if (drug == nullptr) return;
  drug->PrescriptionNo = std::string(attributes.Value("rxno"));
  drug->Reference = std::string(attributes.Value("rxref"));
  drug->ReiterationText = std::string(attributes.Value("rxreit"));
  drug->Dose = std::string(attributes.Value("rxdose"));
  // An unreadable date here throws to ApplyRowEntries after the other fields are already set.
  if (const std::string_view stoppedBefore = attributes.Value("rxstoppedbefore"); !stoppedBefore.empty())
    drug->StoppedBefore = IsoToDateTime(stoppedBefore);
}

void TPatientListParser::AddGoalRow(const TXmlAttributes& attributes, TDateTime rowDate) {
  // Goals come only from documents the record wrote, whose labcode is the
  // variable itself.
  const int varId = StrToIntDef(attributes.Value("labcode"), -1);
  // No classifier mapping is applied; codes outside 0..kVarMax, or codes that are not numbers, are
  // dropped.
  if (varId < 0 || varId > kVarMax) return;
  CurrentPatient->VMR().AddGoal(varId, attributes.Value("labname"), -1, esLabdata, attributes.Value("rawdata"),
                                LaxStrToFloat(attributes.Value("labresult"), false), rowDate);
}

void TPatientListParser::VerifyLab(const TXmlAttributes& attributes) {
  TLabClassificator& lc = LabClassificator();
  const std::string_view lab = attributes.Value("lab");
  // The lab attribute serves as both code and name for the mapping.
  const int a = lc.MapsToLabTest(lab, lab);
  if (const std::string_view var = attributes.Value("var"); !var.empty()) {
    const int b = lc.MapsToLabTest(var, var);
    // Logs whether var maps to the same variable as lab.
    LogObject().AddFmt(a == b ? "TPatientListParser.VerifyLab: %s = %s = %s ^g"
                              : "TPatientListParser.VerifyLab: %s = %s <> %s ^y",
                       {lab, lc.NiceName(a), lc.NiceName(b)}, 1);
  }
  std::string comment(attributes.Value("comment"));
  if (!comment.empty()) comment = Format("Comment: \"%s\"", {comment});
  if (const std::string_view last = attributes.Value("last"); !last.empty()) {
    // An unreadable expected value counts as 0.
    const double expected = StrToFloatDef(last, 0);
    if (CurrentPatient == nullptr) return;
    // Variables from kVarTobaccoGrams to kVarQuitWish are refreshed by UpdateAbstractions before
    // they are read, so the check sees the rows read so far.
    if (a >= kVarTobaccoGrams && a <= kVarQuitWish) CurrentPatient->VMR().UpdateAbstractions();
    const double found = CurrentPatient->LabValue(a);
    // SameValue decides the match, not ==.
    if (SameValue(found, expected))
      LogObject().AddFmt("TPatientListParser.VerifyLab: %s [%s] = \"%g\" [OK] %s ^g", {lab, lc.NiceName(a), found, comment},
                         1);
    else
      LogObject().AddFmt("TPatientListParser.VerifyLab: %s [%s] Found \"%g\" <> Expected \"%g\" %s ^y",
                         {lab, lc.NiceName(a), found, expected, comment}, 1);
  }
}

void TPatientListParser::HandleContent(const std::string& text) {
  if (Skipping || CurrentPatient == nullptr) return;
  // Text that follows a note row fills that note's entry.
  if (RowType == etText && CurrentNote != nullptr) {
    CurrentPatient->VMR().SetNoteText(*CurrentNote, text);
  } else if (ElementName == "TEXT") {
    CurrentPatient->VMR().AddText(text, esNotes, Now());
  }
}

// ---------------------------------------------------------------- helpers

void ReadPatientDocument(TPatient& patient, const std::string& source, bool online) {
  TPatientListParser reader;
  reader.Target = &patient;
  reader.NoteFromContent = true;
  // online false makes the reader work offline.
  reader.ForceOffline = !online;
  reader.LoadFromFile(source);
  // The source is logged before Go, so it appears even when Go throws.
  LogObject().Add(source, 1);
  reader.Go();
}

std::string PatientDocumentName(const std::string& folder, const std::string& key) {
  // A key refused by IsSafeFileName gives an empty name, which stands for no document.
  if (!IsSafeFileName(key)) {
    LogObject().AddFmt("PatientDocumentName: Refused patient key \"%s\" as a file name ^r", {key}, 4);
    return {};
  }
  // The name is the key with ".xml" added, inside the given folder.
  return IncludeTrailingPathDelimiter(folder) + key + ".xml";
}

}  // namespace orvex
