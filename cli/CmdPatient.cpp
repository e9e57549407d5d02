// orvexcli patient: loads one patient from an EPR's database as the program
// does when the doctor opens the patient (identification, then all six parts
// of the record, every note mined), and prints the patient's XML as the
// program leaves it in "test.xml": the patient row and the record rows
// without the notes. --out writes test.xml's own bytes (ISO-8859-1).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliCommand.h"
#include "epr/OrvexDM.h"
#include "epr/OrvexEPR.h"
#include "epr/OrvexLoad.h"
#include "general/HqDateTime.h"
#include "general/HqStrUtils.h"
#include "nlp/HqNLPMaster.h"
#include "platform/SystemInfo.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVariables.h"

namespace orvex::cli {
namespace {

constexpr std::string_view kLatin1Header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
constexpr std::string_view kUtf8Header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The data module reads a key with a comma, a blank or a quote as a list of
// keys, "*" as every patient and "%" as a pattern; --id names one patient.
bool IsOneKey(std::string_view key) {
  if (key.empty() || key == "*") return false;
  for (unsigned char c : key)
    if (c <= ' ' || c == 0x7F || c == ',' || c == '"' || c == '%') return false;
  return true;
}

class TPatientCommand : public TCommand {
 public:
  std::string Name() const override { return "patient"; }
  std::string Summary() const override {
    return "loads a patient from the EPR's database and prints its XML as test.xml holds it "
           "(exit 3: not found, 4: several match)";
  }
  void Define(CLI::App& app) override {
    app.add_option("--epr", eprName_, "the EPR whose database holds the patient (Tindra, Infodoc, ...)")
        ->type_name("NAME")
        ->required();
    app.add_option("--conn", conn_,
                   "the database connection text, or Infodoc's data folder; without it the EPR is found as the "
                   "program finds it (for Tindra the data-link file Tindra.UDL beside the program)")
        ->type_name("TEXT");
    CLI::Option* id = app.add_option("--id", id_, "the patient's key in the EPR")->type_name("KEY");
    CLI::Option* dob = AddDayOption(app, "--dob", dob_, "the patient's birth date");
    app.add_option("--pnr", pnr_, "with --dob: the person number after the birth date")->type_name("N")->needs(dob);
    id->excludes(dob);
    app.add_option("--out", out_, "writes test.xml's bytes (ISO-8859-1) to FILE instead of printing the patient")
        ->type_name("FILE");
    app.footer(app.get_footer() +
               "\nStandard output carries the patient's XML in UTF-8. Exit 3: no patient has the key or birth "
               "date; 4: several do (with --dob, --pnr chooses one).");
    idOption_ = id;
    dobOption_ = dob;
  }

  int Run() override {
    const EPRId epr = EPRFromName(eprName_);
    if (epr == eprNone) throw EUsage("--epr needs the name of a supported EPR, not \"" + eprName_ + "\"");
    if (epr == eprBrisel || epr == eprSvea)
      throw EUsage(std::string(EPRName(epr)) + " delivers its patients as documents, not from a database");
    const bool byId = idOption_->count() > 0;
    if (!byId && !dobOption_->count()) throw EUsage("give --id or --dob");
    if (byId && !IsOneKey(id_))
      throw EUsage("--id takes one patient's key, not \"" + id_ + "\" (no list, wildcard, blank or quote)");
    if (!out_.empty()) CheckWritable("--out", out_);

    TdmOrvex dm;
    std::string user;
    if (!conn_.empty()) {
      // The text stands for what the EPR finder would have found: a database
      // connection text, or for Infodoc the folder of its own files.
      const std::string conn = conn_;
      const bool folder = conn.find("://") == std::string::npos;
      dm.Finder.ConnectionString = [conn](EPRId, bool) { return conn; };
      dm.Finder.DbUserName = [](EPRId) { return std::string(); };
      dm.Finder.DbPassword = [](EPRId) { return std::string(); };
      dm.Finder.AdoSupport = [folder](EPRId) { return folder ? 0 : 2; };
      dm.Finder.EPRPath = [conn, folder](EPRId) { return folder ? conn : std::string(); };
      dm.Finder.EPRLastUser = [](EPRId) { return std::string(); };
      dm.Finder.OdbcDriverFor = [](std::string_view) { return std::string(); };
    } else {
      EPRFinder().Initialize();
      user = EPRFinder().EPRLastUser(epr);
    }
    if (user.empty()) user = WindowsUserName();

    // What the main window does for a newly connected EPR: a fresh lab
    // classifier with its interest, taught the EPR's lab codes.
    dm.OnNewEPR = [](TdmOrvex& sender) {
      RenewLabClassificator().SetInterest(DefaultLabInterest());
      if (sender.Connected()) sender.LabMapRead();
    };
    const std::string database = std::string(EPRName(epr)) + "'s database";
    try {
      if (!dm.Connect(epr, user) || !dm.Connected())
        throw ECliError(kExitFailed, "cannot connect to " + database + " (--verbose shows why)");
    } catch (const ECliError&) {
      throw;
    } catch (const std::exception& e) {
      Fail("cannot connect to " + database, e);
    }

    TPatient patient;
    const std::unique_ptr<TNLPMaster> mining = CreateTextMining();
    AttachTextMining(patient.VMR(), *mining);
    int found = 0;
    bool built = false;
    const std::string sought = byId ? "the key " + id_
                                    : "the birth date " + FormatDateTime("yyyy-mm-dd", dob_) +
                                          (pnr_.empty() ? "" : " and person number " + pnr_);
    try {
      if (byId) {
        patient.SetID(id_);
        found = dm.AddIdentifications(patient);
        if (found == 1) built = dm.Build(patient, bfAll) == 1;
      } else {
        TPatInfo info;
        info.DOB = dob_;
        info.PersonNumber = pnr_;
        // One patient is identified and built; a count of several or none
        // comes back without a build, and a failed build leaves the key set
        // (a fresh patient holds a "#" placeholder).
        const int result = dm.BuildByPatInfo(info, patient, bfAll);
        const bool keyed = !patient.ID().empty() && patient.ID().front() != '#';
        found = result > 1 ? result : result == 1 || keyed ? 1 : 0;
        built = result == 1;
      }
      dm.ConnectionRelease(false);
    } catch (const std::exception& e) {
      Fail("cannot load the patient with " + sought, e);
    }

    if (found <= 0) throw ECliError(kExitNotFound, "no patient in " + database + " has " + sought);
    if (found > 1)
      throw ECliError(kExitAmbiguous, std::to_string(found) + " patients in " + database + " have " + sought +
                                          (byId ? "" : pnr_.empty() ? "; --pnr chooses one" : ""));
    if (!built)
      throw ECliError(kExitFailed, "cannot load the record of patient " + patient.ID() + " (--verbose shows why)");

    if (!out_.empty()) {
      WriteOutput(out_, std::string(kLatin1Header) + patient.AsXML(1, TXmlEncoding::Latin1));
      return kExitDone;
    }
    const std::string xml = std::string(kUtf8Header) + patient.AsXML(1, TXmlEncoding::Utf8);
    std::fwrite(xml.data(), 1, xml.size(), stdout);
    return kExitDone;
  }

 private:
  std::string eprName_, conn_, id_, pnr_, out_;
  TDateTime dob_ = 0;
  CLI::Option* idOption_ = nullptr;
  CLI::Option* dobOption_ = nullptr;
};

TRegister<TPatientCommand> reg;

}  // namespace
}  // namespace orvex::cli
