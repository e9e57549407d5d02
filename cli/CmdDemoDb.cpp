// orvexcli demo-db: writes the demo practice as an SQLite database and, on
// request, the data-link file through which the program reaches it as it
// would reach a practice's Tindra server.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/CliCommand.h"
#include "demo/DemoPractice.h"
#include "epr/OrvexEPRSources.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqStrUtils.h"
#include "platform/SystemInfo.h"

namespace orvex::cli {
namespace {

class TDemoDbCommand : public TCommand {
 public:
  std::string Name() const override { return "demo-db"; }
  std::string Usage() const override {
    return "[--patients N] [--seed S] [--date YYYY-MM-DD] [--write-udl] [--force] [--json] OUT.db";
  }
  std::string Summary() const override { return "writes the synthetic demo practice as a Tindra database (SQLite)"; }
  std::vector<std::string> ValuedOptions() const override { return {"patients", "seed", "date"}; }

  int Run(const TCliArgs& args) override {
    if (args.Positional().size() != 1) throw EUsage("name one database file to write");
    TDemoOptions options;
    options.Patients = args.IntValue("patients", 200);
    if (options.Patients < 1 || options.Patients > kDemoMaxPatients)
      throw EUsage("--patients must lie in 1.." + std::to_string(kDemoMaxPatients));
    if (args.Has("seed")) {
      std::int64_t seed;
      if (!TryStrToInt64(args.Value("seed"), seed) || seed < 0)
        throw EUsage("--seed needs a whole number of 0 or more, not \"" + args.Value("seed") + "\"");
      options.Seed = static_cast<std::uint64_t>(seed);
    }
    options.Today = Today();
    if (args.Has("date") && !ParseIsoDay(args.Value("date"), options.Today))
      throw EUsage("--date needs YYYY-MM-DD, not \"" + args.Value("date") + "\"");
    const bool force = args.Flag("force");

    namespace fs = std::filesystem;
    const std::string path = fs::absolute(args.Positional()[0]).lexically_normal().string();
    // The data-link file is checked first so that a refusal leaves nothing written.
    const std::string connect = SqliteConnectText(path);
    const std::string udl = ProgramFolder() + "Tindra.UDL";
    const bool writeUdl = args.Flag("write-udl");
    std::string existing;  // read as the data module reads it
    if (writeUdl && !force && FileExists(udl) && (!ReadDataLinkFile(udl, existing) || existing != connect)) {
      std::fprintf(stderr,
                   "orvexcli demo-db: %s exists and points elsewhere; --force replaces it\n", udl.c_str());
      return 1;
    }
    if (!force && fs::exists(path)) {
      std::fprintf(stderr, "orvexcli demo-db: %s exists; --force replaces it\n", path.c_str());
      return 1;
    }

    const TDemoPractice demo(options);
    demo.WriteSqliteFile(path, force);
    if (writeUdl) {
      std::ofstream out(udl, std::ios::binary | std::ios::trunc);
      out << connect << '\n';
      out.close();
      if (!out) {
        std::fprintf(stderr, "orvexcli demo-db: cannot write %s\n", udl.c_str());
        return 1;
      }
    }

    const TDemoSummary& s = demo.Summary();
    const std::string day = FormatDateTime("yyyy-mm-dd", demo.Options().Today);
    if (args.Flag("json")) {
      std::printf(
          "{\"file\":\"%s\",\"udl\":\"%s\",\"date\":\"%s\",\"seed\":%llu,\"patients\":%d,\"adults\":%d,"
          "\"riskAdults\":%d,\"diabetics\":%d,\"smokers\":%d,\"exSmokers\":%d,\"neverSmokers\":%d,\"pregnant\":%d,"
          "\"elderly\":%d,\"interactionPatients\":%d,\"newPatients\":%d,\"appointmentsToday\":%d,\"contacts\":%d,"
          "\"diagnoses\":%d,\"prescriptions\":%d,\"labResults\":%d,\"notes\":%d,\"formEntries\":%d}\n",
          JsonEscape(path).c_str(), writeUdl ? JsonEscape(udl).c_str() : "", day.c_str(),
          static_cast<unsigned long long>(options.Seed), s.Patients, s.Adults, s.RiskAdults, s.Diabetics, s.Smokers,
          s.ExSmokers, s.NeverSmokers, s.Pregnant, s.Elderly, s.InteractionPatients, s.NewPatients,
          s.AppointmentsToday, s.Contacts, s.Diagnoses, s.Prescriptions, s.LabResults, s.Notes, s.FormEntries);
      return 0;
    }
    std::printf("Demo practice of %s (seed %llu) written to %s\n", day.c_str(),
                static_cast<unsigned long long>(options.Seed), path.c_str());
    std::printf("  %d patients, %d adults; %d adults with cardiovascular risk factors\n", s.Patients, s.Adults,
                s.RiskAdults);
    std::printf("  %d diabetics, %d smokers, %d ex-smokers, %d never smoked, %d pregnant, %d aged 65 or more\n",
                s.Diabetics, s.Smokers, s.ExSmokers, s.NeverSmokers, s.Pregnant, s.Elderly);
    std::printf("  %d patients given an interacting drug pair lately, %d new on the list\n", s.InteractionPatients,
                s.NewPatients);
    std::printf("  %d appointments today; %d contacts, %d diagnoses, %d prescriptions, %d lab results, %d notes\n",
                s.AppointmentsToday, s.Contacts, s.Diagnoses, s.Prescriptions, s.LabResults, s.Notes);
    if (writeUdl) std::printf("Data-link file %s: %s\n", udl.c_str(), connect.c_str());
    return 0;
  }
};

TRegister<TDemoDbCommand> reg;

}  // namespace
}  // namespace orvex::cli
