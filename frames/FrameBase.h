#pragma once
// The base of every guideline module: status and installation, the module's
// settings, turning findings into messages for the message list, and the
// routines all rule sets share (documentation check, sex check, the
// synthetic-patient test series).
//
// Why a message fired: the base's accessors note the record data they read
// and the comparisons they make as evidence of the message being built, and
// AddMessage hands what was gathered to the message. A check of the base
// gathers into a scope of its own, so its message carries its own data and
// the rule that called it keeps what it had gathered for its own message.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frames/HqRecordView.h"
#include "frames/OrvexMessage.h"
#include "general/HqFormat.h"

namespace orvex {

class TFrameServices;
class TIniFile;
class TPatient;
class TVMREntry;

// One step up: 0 -> 1, 1 -> 2, anything else -> 3 (never 4).
int RaiseLevel(int level);
// One step down: 2 -> 1, 3 -> 2, anything else -> 0.
int LowerLevel(int level);
// An interval in days rounded to whole years, half-years, quarters or
// months (by its length), again in days.
double RoundInterval(double days);

enum TModuleStatus : std::uint8_t { msUndetermined = 0, msNotInstalled = 1, msActive = 2, msSwitchedOff = 3 };

class TfrmBase {
 public:
  using TMessageEvent = std::function<void(const std::shared_ptr<TOrvexMessage>& message)>;

  explicit TfrmBase(TFrameServices& services, std::string moduleName = "GL");
  virtual ~TfrmBase();
  TfrmBase(const TfrmBase&) = delete;
  TfrmBase& operator=(const TfrmBase&) = delete;

  virtual std::string ClassName() const { return "TfrmBase"; }
  const std::string& ModuleName() const { return moduleName_; }

  // ---- the module interface
  // Forgets everything about the previous patient.
  virtual void Clear();
  // Makes the message (answer buttons: the given set, else DefaultResponses),
  // gives it the evidence gathered so far and hands it to OnMessage.
  std::shared_ptr<TOrvexMessage> AddMessage(int level, std::string_view id, std::string_view body,
                                            std::string_view header, TMessageKind kind, TResponses responses = {});
  virtual void SelfTest();
  virtual void SaveUserSettings();
  virtual void LoadUserSettings();
  // Determined once by the installation rule when still undetermined.
  virtual std::uint8_t GetStatus();
  // Clears, then takes the patient (read-only; it must outlive the evaluation).
  virtual void Evaluate(const TPatient& patient);

  // A module that is not installed stays off.
  void SetStatus(std::uint8_t value);

  // The newest note matching the pattern, judged against the interval (days).
  void CheckDocumentation(std::string_view id, std::string_view pattern, double interval);
  // True for a known sex; otherwise a "SEX.MISSING" message at the level.
  bool CheckSex(int level);

  // A Boolean setting of the module's page, under the name of its check box
  // ("cbSkipPrimary" is kept as "SkipPrimary" in the module's section). A
  // name without "cb" raises EAssertionFailed. Nothing happens without an
  // open user settings file; loading then gives `current`.
  void SaveCheckBox(std::string_view name, bool checked);
  bool LoadCheckBox(std::string_view name, bool current);

  // The program folder, with its trailing separator.
  static std::string ProgramFolder();

  // Evaluates a synthetic man and woman of every age from..to (step years) on
  // the test patient, pausing 10 ms after each.
  void TestSeries(TPatient& testPatient, int from, int to, int step, std::string_view label);

  TMessageEvent OnMessage;
  TResponses DefaultResponses{1, 5, 6};
  // The pause of the test series.
  std::function<void(int milliseconds)> Pause;

  // The evidence gathered for the next message.
  const TMessageEvidence& PendingEvidence() const { return pending_; }

 protected:
  virtual bool IsInstalled() const;
  // Called whenever the status is decided or set, with the status now held.
  virtual void StatusChanged(std::uint8_t /*status*/) {}
  bool HasPatient() const { return view_.has_value(); }
  // The patient being evaluated; EFrameError before the first Evaluate.
  const TRecordView& Patient() const;
  TFrameServices& Services() const { return services_; }
  // The user's settings file, or nullptr.
  TIniFile* UserIni() const;

  // ---- evidence
  void StartEvidence() { pending_.Clear(); }
  void NoteValue(TEvidenceValue value) { pending_.Values.push_back(std::move(value)); }
  // A numeric fact of the record (or its absence) under a name.
  void NoteLab(int varId, double value, const TVMREntry* entry);
  // A blood pressure of the record: its systolic and diastolic values.
  void NoteBP(int systolic, int diastolic, TDateTime date);
  // Any other entry (a drug, a note) with its text.
  void NoteEntry(std::string_view name, std::string_view text, const TVMREntry* entry);
  void NoteComparison(std::string_view subject, double value, double goal, std::string_view basis,
                      std::string_view outcome);
  // Gathers into a scope of its own while alive and puts the outer evidence back after.
  class TEvidenceScope {
   public:
    explicit TEvidenceScope(TfrmBase& module);
    ~TEvidenceScope();
    TEvidenceScope(const TEvidenceScope&) = delete;
    TEvidenceScope& operator=(const TEvidenceScope&) = delete;

   private:
    TfrmBase& module_;
    TMessageEvidence outer_;
  };

  // ---- texts
  // The translation of the key (a trailing blank; "\n" already a line break).
  static std::string Text(std::string_view key);
  // The same trimmed: for headers.
  static std::string HeaderText(std::string_view key);
  // "HEADER." + id + "." + kind name, trimmed.
  static std::string HeaderKey(std::string_view id, TMessageKind kind);
  // Format that leaves a text with broken placeholders as it is (logged):
  // translated texts come from a file.
  static std::string SafeFormat(std::string_view format, std::initializer_list<TFmtArg> args);

 private:
  TFrameServices& services_;
  std::string moduleName_;
  std::uint8_t status_ = msUndetermined;
  std::optional<TRecordView> view_;
  TMessageEvidence pending_;
};

class EFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvex
