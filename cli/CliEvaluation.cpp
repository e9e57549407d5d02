/*
 * Builds what the commands need to evaluate a patient, and runs the evaluation. WireEvaluation
 * creates the translation, sets the lab classifier's interest, creates the text mining, and builds
 * one module per kModules row, sending each module's messages into the setup's Messages. With a
 * user name, that user's ini file sets DxByLab and switches each installed module on or off.
 * Attach must come before the document is read so that its notes are mined, and Evaluate then runs
 * the active modules in table order.
 */
#include "cli/CliEvaluation.h"

#include "cli/CliCommand.h"
#include "epr/OrvexLoad.h"
#include "frames/FrameNSAM2005.h"
#include "frames/FrameSLV2003.h"
#include "general/HqClock.h"
#include "general/HqLogObject.h"
#include "general/HqShared.h"
#include "general/HqStrUtils.h"
#include "general/HqTranslate.h"
#include "nlp/HqNLPMaster.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVariables.h"

namespace orvex::cli {

namespace {

constexpr const char* kUserSection = "ORVEX";

// One instantiation per module class gives a plain function pointer that the table can store.
template <class TModule>
std::unique_ptr<TfrmBase> Make(TFrameServices& services) {
  return std::make_unique<TModule>(services);
}

struct TModuleEntry {
  const char* SettingKey;  // on or off in the user's section
  std::unique_ptr<TfrmBase> (*Create)(TFrameServices&);
};

// The modules in the driver's order: interactions, CHD prevention, smoking,
// diabetes, vaccination. A new module is one row here.
const TModuleEntry kModules[] = {
    {"CHDPREVENTION", &Make<TfrmSLV2003>},
    {"NSAMDIABETES", &Make<TfrmNSAM2005>},
};

}  // namespace

TEvaluationSetup::TEvaluationSetup() = default;
TEvaluationSetup::~TEvaluationSetup() = default;

void TEvaluationSetup::Attach(TPatient& patient) { AttachTextMining(patient.VMR(), *Mining); }

void TEvaluationSetup::Evaluate(const TPatient& patient) {
  const long double start = HighResMilliseconds();
  // The counter goes up once per run, even when no module is active.
  ++Services.EvaluationCounter;
  for (const auto& module : Modules)
    if (module->GetStatus() == msActive) module->Evaluate(patient);
  LogObject().AddFmt("orvexcli.Evaluate: Full evaluation in %s ^b", {ElapsedText(3, start)});
}

std::unique_ptr<TEvaluationSetup> WireEvaluation(const std::string& user) {
  auto setup = std::make_unique<TEvaluationSetup>();
  setup->Translation = std::make_unique<TXL>();
  RenewLabClassificator().SetInterest(DefaultLabInterest());
  setup->Mining = CreateTextMining();
  for (const TModuleEntry& entry : kModules) {
    setup->Modules.push_back(entry.Create(setup->Services));
    // The raw pointer stays valid because the setup object itself does not move when the
    // unique_ptr is returned, and the modules are destroyed with it.
    setup->Modules.back()->OnMessage = [s = setup.get()](const std::shared_ptr<TOrvexMessage>& m) {
      s->Messages.push_back(m);
    };
  }

  if (!user.empty()) {
    // The name is checked before it becomes part of a file path.
    if (!IsSafeFileName(user)) throw EUsage("--user needs a user name, not \"" + user + "\"");
    THqSettings& settings = Settings();
    const std::string file = settings.SettingsFolder() + user + ".ini";
    // A missing settings file ends the run with exit 3, naming the path.
    if (!FileExists(file)) throw ECliError(kExitNotFound, "user " + user + " has no settings file " + file);
    settings.SelectUser(user);
    if (TIniFile* ini = settings.UserIni.get()) {
      setup->Services.Abstraction.DxByLab = ini->ReadBool(kUserSection, "DxByLab", false);
      // Modules were pushed in table order, so index i here matches row i of kModules.
      for (std::size_t i = 0; i < setup->Modules.size(); ++i) {
        TfrmBase& module = *setup->Modules[i];
        // A module that is not installed keeps that status and loads no user settings.
        if (module.GetStatus() == msNotInstalled) continue;
        // A key missing from the ini counts as on.
        module.SetStatus(ini->ReadBool(kUserSection, kModules[i].SettingKey, true) ? msActive : msSwitchedOff);
        module.LoadUserSettings();
      }
    }
  }
  // Every status is decided before the first patient, so that what one module
  // tells the others (the diabetes module being active) holds from the start.
  for (const auto& module : setup->Modules) module->GetStatus();
  return setup;
}

}  // namespace orvex::cli
