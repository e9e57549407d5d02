// orvexcli demo-db: writes the demo practice as an SQLite database and, on
// request, the data-link file through which the program reaches it as it
// would reach a practice's Tindra server.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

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
  std::string Summary() const override { return "writes the synthetic demo practice as a Tindra database (SQLite)"; }
  void Define(CLI::App& app) override {
    app.add_option("OUT.db", out_, "the database file to write")->required();
    AddIntOption(app, "--patients", patients_, 1, kDemoMaxPatients, "how many patients, default 200");
    // Because the maximum is the largest int64, the help reads "of 0 or more".
    AddIntOption(app, "--seed", seed_, 0, std::numeric_limits<std::int64_t>::max(),
                 "the generator's seed, default 1; the same seed writes the same practice");
    // The option pointer is kept so that Run can tell, through count(), whether --date was given.
    dateOption_ = AddDayOption(app, "--date", date_, "the practice's today, in the years 2000 to 2039; default today");
    app.add_flag("--write-udl", writeUdl_, "also writes Tindra.UDL beside the program, pointing at OUT.db");
    app.add_flag("--force", force_, "replaces OUT.db, and a Tindra.UDL that points elsewhere");
    AddJsonFlag(app, json_);
  }

  int Run() override {
    TDemoOptions options;
    options.Patients = static_cast<int>(patients_);
    options.Seed = static_cast<std::uint64_t>(seed_);
    // Without --date, the day comes from Today().
    options.Today = dateOption_->count() ? date_ : Today();
    const int year = YearOf(options.Today);
    // The message names --date when it was given, otherwise the current day.
    if (year < 2000 || year > 2039)
      throw EUsage((dateOption_->count() ? "--date" : std::string("today (--now)")) +
                   " must lie in the years 2000 to 2039, not " +
                   FormatDateTime("yyyy-mm-dd", options.Today));

    namespace fs = std::filesystem;
    // An absolute, normalized path means the messages, the database and the data-link text all
    // name the same full path.
    const std::string path = fs::absolute(out_).lexically_normal().string();
    CheckWritable("OUT.db", path);
    // The data-link file is checked first so that a refusal leaves nothing written.
    std::string connect;
    try {
      // The connect text is built before anything is written; a path it cannot hold becomes a
      // usage error (exit 2).
      connect = SqliteConnectText(path);
    } catch (const std::exception&) {
      throw EUsage("OUT.db: a data-link file cannot name " + path + " (quotes or control characters)");
    }
    const std::string udl = ProgramFolder() + "Tindra.UDL";
    std::string existing;  // read as the data module reads it
    // Without --force, an existing UDL is allowed only if it can be read and already holds this
    // same connect text.
    if (writeUdl_ && !force_ && FileExists(udl) && (!ReadDataLinkFile(udl, existing) || existing != connect))
      throw ECliError(kExitFailed, udl + " exists and points elsewhere; --force replaces it");
    // An existing database is refused unless --force is given, and force_ is also passed on to the
    // writer.
    if (!force_ && fs::exists(path)) throw ECliError(kExitFailed, path + " exists; --force replaces it");

    const TDemoPractice demo(options);
    try {
      demo.WriteSqliteFile(path, force_);
    } catch (const std::exception& e) {
      // Fail never returns, so the UDL is written only after the database has been written.
      Fail("cannot write the demo practice to " + path, e);
    }
    // The UDL gets the connect text and a newline, replacing any existing file.
    if (writeUdl_) WriteOutput(udl, connect + "\n");

    const TDemoSummary& s = demo.Summary();
    // The date shown is taken from the options the practice was built with.
    const std::string day = FormatDateTime("yyyy-mm-dd", demo.Options().Today);
    if (json_) {
      PrintJson({{"file", path},
                 {"udl", writeUdl_ ? nlohmann::ordered_json(udl) : nlohmann::ordered_json(nullptr)},
                 {"date", day},
                 {"seed", options.Seed},
                 {"patients", s.Patients},
                 {"adults", s.Adults},
                 {"riskAdults", s.RiskAdults},
                 {"diabetics", s.Diabetics},
                 {"smokers", s.Smokers},
                 {"exSmokers", s.ExSmokers},
                 {"neverSmokers", s.NeverSmokers},
                 {"pregnant", s.Pregnant},
                 {"elderly", s.Elderly},
                 {"interactionPatients", s.InteractionPatients},
                 {"newPatients", s.NewPatients},
                 {"appointmentsToday", s.AppointmentsToday},
                 {"contacts", s.Contacts},
                 {"diagnoses", s.Diagnoses},
                 {"prescriptions", s.Prescriptions},
                 {"labResults", s.LabResults},
                 {"notes", s.Notes},
                 {"formEntries", s.FormEntries}});
      return kExitDone;
    }
    // The seed is cast to unsigned long long to match %llu.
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
    if (writeUdl_) std::printf("Data-link file %s: %s\n", udl.c_str(), connect.c_str());
    return kExitDone;
  }

 private:
  std::string out_;
  // The defaults here match the help text: 200 patients and seed 1.
  std::int64_t patients_ = 200;
  std::int64_t seed_ = 1;
  // Read only when --date was given.
  TDateTime date_ = 0;
  CLI::Option* dateOption_ = nullptr;
  bool writeUdl_ = false;
  bool force_ = false;
  bool json_ = false;
};

TRegister<TDemoDbCommand> reg;

}  // namespace
}  // namespace orvex::cli
