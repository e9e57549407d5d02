/*
 * Shared machinery for modules that evaluate a patient. Evaluate builds a record view of the
 * patient. The checks then note evidence into the pending list, and AddMessage moves that evidence
 * into the message it creates and passes the message to OnMessage. TEvidenceScope stashes the
 * caller's pending evidence for the length of one check and restores it afterwards, so each
 * check's message carries only its own evidence. Also here are lazy module status, text lookup,
 * checkbox persistence in the user ini and a test series that evaluates a record at many ages.
 */
#include "frames/FrameBase.h"

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "frames/FrameServices.h"
#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "platform/SystemInfo.h"
#include "vmr/HqPatient.h"
#include "vmr/HqRegEx.h"
#include "vmr/HqVMREntries.h"

namespace orvex {

// 0 becomes 1, 1 becomes 2, and any other level (including 3 or negatives) becomes 3.
int RaiseLevel(int level) { return level == 0 ? 1 : level == 1 ? 2 : 3; }

// 3 becomes 2, 2 becomes 1, and any other level becomes 0.
int LowerLevel(int level) { return level == 2 ? 1 : level == 3 ? 2 : 0; }

// The unit grows with the interval. For example, 400 days uses 182.625, which rounds 2.19 units to
// 2, giving 365.25. A value of 100 days uses 30.4375, which rounds 3.29 to 3, giving 91.3125.
double RoundInterval(double days) {
  double unit = 30.4375;
  if (days > 730.5) unit = 365.25;
  else if (days > 365.25) unit = 182.625;
  else if (days > 121.75) unit = 91.3125;
  return std::round(days / unit) * unit;
}

// Pause defaults to a real sleep. TestSeries calls it between evaluations, and it can be replaced
// or cleared.
TfrmBase::TfrmBase(TFrameServices& services, std::string moduleName)
    : Pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      services_(services),
      moduleName_(std::move(moduleName)) {}

TfrmBase::~TfrmBase() = default;

void TfrmBase::Clear() { LogObject().Add(ClassName() + ".Clear!", 1); }

std::shared_ptr<TOrvexMessage> TfrmBase::AddMessage(int level, std::string_view id, std::string_view body,
                                                    std::string_view header, TMessageKind kind,
                                                    TResponses responses) {
  // Without an evaluated patient the message carries id 0, an empty name and date 0.
  const int personId = view_ ? view_->PersonId() : 0;
  const std::string fullName = view_ ? view_->FullName() : std::string();
  const TDateTime dob = view_ ? view_->DOB() : 0;
  // Empty responses fall back to the module's DefaultResponses.
  auto message = std::make_shared<TOrvexMessage>(TOrvexMessage::Make(
      services_.EvaluationCounter, static_cast<std::uint8_t>(level), kind, body, header, moduleName_, id, personId,
      fullName, dob, responses.Empty() ? DefaultResponses : responses));
  message->Evidence = std::move(pending_);
  // Clearing after the move guarantees the next check starts with no evidence, whatever the
  // moved-from state holds.
  pending_.Clear();
  if (OnMessage) OnMessage(message);
  return message;
}

void TfrmBase::SelfTest() { LogObject().Add(ClassName() + ".SelfTest", 1); }

void TfrmBase::SaveUserSettings() { LogObject().Add(ClassName() + ".SaveUserSettings", 1); }

void TfrmBase::LoadUserSettings() { LogObject().Add(ClassName() + ".LoadUserSettings", 1); }

std::uint8_t TfrmBase::GetStatus() {
  // Decided once, on first use, from the install folder. StatusChanged is fired for that first
  // decision too.
  if (status_ == msUndetermined) {
    status_ = IsInstalled() ? msActive : msNotInstalled;
    StatusChanged(status_);
  }
  return status_;
}

bool TfrmBase::IsInstalled() const { return DirectoryExists(ProgramFolder() + moduleName_); }

void TfrmBase::SetStatus(std::uint8_t value) {
  // Decided first, so that switching on a module that is not installed leaves it off.
  if (GetStatus() == msNotInstalled) return;
  status_ = value;
  StatusChanged(status_);
}

void TfrmBase::Evaluate(const TPatient& patient) {
  Clear();
  pending_.Clear();
  // Replaces the previous view, so Patient() always refers to the latest evaluated record.
  view_.emplace(patient, services_.Abstraction);
}

const TRecordView& TfrmBase::Patient() const {
  if (!view_) throw EFrameError(ClassName() + ": no patient");
  return *view_;
}

std::string TfrmBase::ProgramFolder() { return orvex::ProgramFolder(); }

TIniFile* TfrmBase::UserIni() const {
  // The services' own settings win when present. Otherwise the global settings are used.
  THqSettings& settings = services_.Settings ? *services_.Settings : orvex::Settings();
  return settings.UserIni.get();
}

// ---------------------------------------------------------------------------
// evidence

TfrmBase::TEvidenceScope::TEvidenceScope(TfrmBase& module) : module_(module), outer_(std::move(module.pending_)) {
  // The scope starts the check with an empty list, while the caller's evidence waits in outer_.
  module_.pending_.Clear();
}

// Evidence noted in the scope but not taken by AddMessage is dropped here when the outer list is
// put back.
TfrmBase::TEvidenceScope::~TEvidenceScope() { module_.pending_ = std::move(outer_); }

void TfrmBase::NoteBP(int systolic, int diastolic, TDateTime date) {
  // Systolic is noted before diastolic, both with the same date.
  for (const auto& [var, value] : {std::pair{kVarSystolic, systolic}, std::pair{kVarDiastolic, diastolic}}) {
    TEvidenceValue v;
    v.Variable = var;
    v.Name = LabClassificator().VarName(var);
    v.Value = value;
    v.Date = date;
    NoteValue(std::move(v));
  }
}

void TfrmBase::NoteLab(int varId, double value, const TVMREntry* entry) {
  TEvidenceValue v;
  v.Variable = varId;
  v.Name = LabClassificator().VarName(varId);
  v.Value = value;
  if (entry) {
    v.Date = entry->Date;
    v.Source = entry->Source;
  }
  NoteValue(std::move(v));
}

void TfrmBase::NoteEntry(std::string_view name, std::string_view text, const TVMREntry* entry) {
  TEvidenceValue v;
  v.Name = std::string(name);
  // With neither text nor an entry, the evidence reads "none".
  v.Text = text.empty() && !entry ? std::string("none") : std::string(text);
  if (entry) {
    v.Date = entry->Date;
    v.Source = entry->Source;
  }
  NoteValue(std::move(v));
}

void TfrmBase::NoteComparison(std::string_view subject, double value, double goal, std::string_view basis,
                              std::string_view outcome) {
  pending_.Comparisons.push_back(
      {std::string(subject), value, goal, std::string(basis), std::string(outcome)});
}

// ---------------------------------------------------------------------------
// texts

std::string TfrmBase::Text(std::string_view key) { return LookupText(key, false); }

std::string TfrmBase::HeaderText(std::string_view key) { return LookupText(key, true); }

// For example, id "X" gives the key "HEADER.X." followed by the kind's name.
std::string TfrmBase::HeaderKey(std::string_view id, TMessageKind kind) {
  return HeaderText("HEADER." + std::string(id) + "." + MessageKindName(kind));
}

// A format that fails to fill is logged and returned unfilled, so the message still shows text.
std::string TfrmBase::SafeFormat(std::string_view format, std::initializer_list<TFmtArg> args) {
  try {
    return Format(format, args);
  } catch (const std::exception& e) {
    LogObject().AddFmt("TfrmBase.SafeFormat [%s]: %s ^y", {format, e.what()});
    return std::string(format);
  }
}

// ---------------------------------------------------------------------------
// shared checks

void TfrmBase::CheckDocumentation(std::string_view id, std::string_view pattern, double interval) {
  TEvidenceScope scope(*this);
  int level = 2;
  TMessageKind kind = TMessageKind::DataMissing;
  std::string body;
  try {
    const TVMREntry* hit = Patient().FindEntry(pattern, TEntryTypes{etText}, 1);
    if (hit) {
      const double age = hit->DaysBefore(Now());
      // With an interval of 365, a note 400 days old gives level 2 DataOld, and one 1200 days old
      // (≥1095) gives level 3. A note under 365 days gives level 1 DataFound.
      if (age >= 3 * interval) {
        level = 3;
        kind = TMessageKind::DataOld;
      } else if (age >= interval) {
        level = 2;
        kind = TMessageKind::DataOld;
      } else {
        level = 1;
        kind = TMessageKind::DataFound;
      }
      NoteEntry("NOTE", hit->LastMatch, hit);
      NoteComparison(id, age, interval, "days since the note, documentation interval", MessageKindName(kind));
    } else {
      NoteEntry("NOTE", "", nullptr);
      NoteComparison(id, -1, interval, "no note matches " + std::string(pattern), MessageKindName(kind));
    }
    body = Text("GL.DOC." + std::string(id) + "." + MessageKindName(kind));
    if (hit) {
      body = SafeFormat(body, {DateToStr(hit->Date)});
      // The note is the EPR's text: escaped before it becomes HTML.
      std::string extract = XmlEscape(hit->NoteText());
      const std::string matched = XmlEscape(hit->LastMatch);
      // A match containing "\E" would end the \Q literal quoting early, so highlighting is skipped
      // for it.
      if (!matched.empty() && matched.find("\\E") == std::string::npos) {
        THqRegEx marker("\\Q" + matched + "\\E");
        // $0 is the whole match, wrapped in a highlight span within the escaped note.
        marker.Replacement = "<span style=\"font-weight: bold; color: black; background-color: yellow\">$0</span>";
        marker.SetSubject(extract);
        if (marker.ReplaceAll()) extract = marker.Subject();
      }
      body += "<span class=\"information\"> <h2>Journalutdrag</h2>" + extract + "</span>";
    }
  } catch (const std::exception& e) {
    // Any failure turns the result into a level 0 Exception message whose body is the error text.
    LogObject().AddFmt("%s.CheckDocumentation [%s]: %s  ^r", {ClassName(), pattern, e.what()});
    body = e.what();
    level = 0;
    kind = TMessageKind::Exception;
  }
  // Called inside the scope, so this message takes the evidence noted above before the scope
  // restores the caller's list.
  AddMessage(level, id, body, HeaderKey(id, kind), kind);
}

bool TfrmBase::CheckSex(int level) {
  const int sex = Patient().GenderId();
  // Only genders 1 and 2 pass. Anything else produces a missing-sex message and returns false.
  if (sex == 1 || sex == 2) return true;
  TEvidenceScope scope(*this);
  TEvidenceValue v;
  v.Name = "SEX";
  v.Value = sex;
  NoteValue(std::move(v));
  NoteComparison("SEX", sex, -1, "1 male or 2 female", "unknown");
  AddMessage(level, "SEX.MISSING",
             "Kjønn er ikke registrert på pasienten.  Mange vurderinger er avhengig av at dette er registrert. ",
             "Kjønn mangler", TMessageKind::DataMissing);
  return false;
}

namespace {

std::string CheckBoxKey(std::string_view name) {
  // Names must start with "cb". For example, "cbShowAll" is stored under the key "ShowAll" in the
  // module's section.
  if (!name.starts_with("cb")) throw EAssertionFailed("Assertion failed (FrameBase): " + std::string(name));
  return std::string(name.substr(2));
}

}  // namespace

void TfrmBase::SaveCheckBox(std::string_view name, bool checked) {
  const std::string key = CheckBoxKey(name);
  // Without a user ini nothing is saved, and LoadCheckBox returns the current value.
  if (TIniFile* ini = UserIni()) ini->WriteBool(moduleName_, key, checked);
}

bool TfrmBase::LoadCheckBox(std::string_view name, bool current) {
  const std::string key = CheckBoxKey(name);
  if (TIniFile* ini = UserIni()) return ini->ReadBool(moduleName_, key, current);
  return current;
}

void TfrmBase::TestSeries(TPatient& testPatient, int from, int to, int step, std::string_view label) {
  // Seeded once for the whole program, not once per series.
  static std::mt19937 random(std::random_device{}());
  // A non-positive step would never advance the loop, so it becomes 1.
  if (step <= 0) step = 1;
  for (int age = from; age <= to; age += step) {
    for (int sex = 1; sex <= 2; ++sex) {
      // A new key without clearing: the series evaluates the record the caller built.
      testPatient.SetPersonId(-static_cast<int>(random() % 5000));
      testPatient.SetFullName(Format(sex == 1 ? "MALE %d, " : "FEMALE %d, ", {age}) + std::string(label));
      testPatient.SetGenderId(sex);
      // The DOB is approximated as age times 365.25 days before now.
      testPatient.SetDOB(Now() - age * 365.25);
      Evaluate(testPatient);
      if (Pause) Pause(10);
    }
  }
}

}  // namespace orvex
