// orvexcli patient: loads one patient from an EPR's database as the program
// does when the doctor opens the patient (identification, then all six parts
// of the record, every note mined), and prints the patient's XML as the
// program leaves it in "test.xml": ISO-8859-1, the patient row and the
// record rows without the notes.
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

constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

class TPatientCommand : public TCommand {
 public:
  std::string Name() const override { return "patient"; }
  std::string Usage() const override {
    return "--epr NAME [--conn TEXT] (--id ID | --dob YYYY-MM-DD [--pnr N])";
  }
  std::string Summary() const override {
    return "loads a patient from the EPR's database and prints its XML as test.xml holds it "
           "(exit 3: not found, 4: several match)";
  }
  std::vector<std::string> ValuedOptions() const override { return {"epr", "conn", "id", "dob", "pnr"}; }

  int Run(const TCliArgs& args) override {
    if (!args.Positional().empty()) throw EUsage("takes no arguments besides its options");
    const EPRId epr = EPRFromName(args.Value("epr"));
    if (epr == eprNone) throw EUsage("--epr needs the name of a supported EPR, not \"" + args.Value("epr") + "\"");
    if (epr == eprBrisel || epr == eprSvea)
      throw EUsage(std::string(EPRName(epr)) + " delivers its patients as documents, not from a database");
    const bool byId = args.Has("id");
    if (byId == args.Has("dob")) throw EUsage("give either --id or --dob");
    if (byId && args.Value("id").empty()) throw EUsage("--id needs the patient's key");
    TPatInfo info;
    if (!byId) {
      if (!ParseIsoDay(args.Value("dob"), info.DOB))
        throw EUsage("--dob needs YYYY-MM-DD, not \"" + args.Value("dob") + "\"");
      info.PersonNumber = args.Value("pnr");
    } else if (args.Has("pnr")) {
      throw EUsage("--pnr goes with --dob");
    }

    TdmOrvex dm;
    std::string user;
    if (args.Has("conn")) {
      // The text stands for what the EPR finder would have found: a database
      // connection text, or for Infodoc the folder of its own files.
      const std::string conn = args.Value("conn");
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
    dm.Connect(epr, user);

    TPatient patient;
    const std::unique_ptr<TNLPMaster> mining = CreateTextMining();
    AttachTextMining(patient.VMR(), *mining);
    int result = 0;
    if (byId) {
      patient.SetID(args.Value("id"));
      const int found = dm.AddIdentifications(patient);
      dm.Build(patient, bfAll);
      result = found > 0 ? 1 : 0;
    } else {
      result = dm.BuildByPatInfo(info, patient, bfAll);
    }
    dm.ConnectionRelease(false);

    if (result == 0) {
      std::fprintf(stderr, "orvexcli patient: Patient not found\n");
      return 3;
    }
    if (result > 1) {
      std::fprintf(stderr, "orvexcli patient: More than one patient: %d\n", result);
      return 4;
    }
    if (result < 0) {
      std::fprintf(stderr, "orvexcli patient: No patient\n");
      return 3;
    }
    const std::string xml = std::string(kXmlHeader) + patient.AsXML(1, TXmlEncoding::Latin1);
    std::fwrite(xml.data(), 1, xml.size(), stdout);
    return 0;
  }
};

TRegister<TPatientCommand> reg;

}  // namespace
}  // namespace orvex::cli
