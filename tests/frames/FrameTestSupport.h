#pragma once
// Patients built in a few lines at a pinned date, and a module whose
// messages a test reads back.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frames/FrameBaseCHD.h"
#include "frames/FrameServices.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqFormatSettings.h"
#include "general/HqTranslate.h"
#include "tests/support/LogCapture.h"
#include "vmr/HqPatient.h"
#include "vmr/HqPatientAbstractions.h"

namespace orvex::testing {

inline const TDateTime kNow = EncodeDateTime(2026, 3, 2, 12, 0, 0);

// A patient of that sex and age (years; 0 leaves the date of birth unknown)
// whose entries are dated so many days before the pinned now.
class TTestPatient {
 public:
  TTestPatient(int sex, double age, const std::string& id = "1001") {
    patient.SetID(id);
    patient.SetGenderId(sex);
    patient.SetFullName("Nordmann, Kari");
    if (age > 0) patient.SetDOB(kNow - age * 365.25);
  }
  TTestPatient& Lab(int var, double value, double daysAgo = 10) {
    patient.VMR().AddLab(var, "Prøve", -1, esLabdata, "", value, kNow - daysAgo);
    return *this;
  }
  TTestPatient& Goal(int var, double value, double daysAgo = 10) {
    patient.VMR().AddGoal(var, "Mål", -1, esLabdata, "", value, kNow - daysAgo);
    return *this;
  }
  TTestPatient& Dx(const std::string& code, std::uint8_t system, double daysAgo = 400,
                   const std::string& name = "Diagnose") {
    patient.VMR().AddDx(code, name, esDxData, system, kNow - daysAgo);
    return *this;
  }
  TTestPatient& Drug(const std::string& atc, const std::string& name, double daysAgo = 30) {
    patient.VMR().AddDrug(atc, name, esRxData, false, 0, 0, "", kNow - daysAgo);
    return *this;
  }
  TTestPatient& Note(const std::string& text, double daysAgo = 30) {
    patient.VMR().AddText(text, esNotes, kNow - daysAgo);
    return *this;
  }
  TTestPatient& BP(int systolic, int diastolic, double daysAgo = 10) {
    patient.VMR().AddBP(systolic, diastolic, esVital, kNow - daysAgo);
    return *this;
  }
  operator const TPatient&() const { return patient; }

  TPatient patient;
};

// A pinned clock and locale, a private abstraction, the shared services,
// a text table of the test's own, and the messages of one module.
class TFrameFixture {
 public:
  TFrameFixture() {
    ClearPatientFileTemplate();
    SetTextLookup([this](std::string_view key, bool trim) {
      auto it = texts.find(std::string(key));
      std::string text = it == texts.end() ? std::string(key) : it->second;
      return trim ? text : text + " ";
    });
  }
  ~TFrameFixture() { SetTextLookup(nullptr); }

  // Wires the module's messages into Messages.
  template <class TModule>
  TModule& Wire(TModule& module) {
    module.OnMessage = [this](const std::shared_ptr<TOrvexMessage>& m) { Messages.push_back(m); };
    module.Pause = nullptr;
    return module;
  }
  // The messages with that identifier.
  std::vector<std::shared_ptr<TOrvexMessage>> With(const std::string& id) const {
    std::vector<std::shared_ptr<TOrvexMessage>> out;
    for (const auto& m : Messages)
      if (m->Id == id) out.push_back(m);
    return out;
  }

  // The identifiers of the messages, in order.
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const auto& m : Messages) ids.push_back(m->Id);
    return ids;
  }
  // The first message with that identifier, or nullptr.
  const TOrvexMessage* Find(const std::string& id) const {
    for (const auto& m : Messages)
      if (m->Id == id) return m.get();
    return nullptr;
  }

  TScopedFormatSettings locale{TFormatSettings::Norwegian()};
  TScopedClock clock{kNow};
  TLogCapture log;
  TPatientAbstraction abstraction;
  TFrameServices services{&abstraction};
  std::map<std::string, std::string> texts;
  std::vector<std::shared_ptr<TOrvexMessage>> Messages;
};

}  // namespace orvex::testing
