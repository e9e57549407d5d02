// orvexcli risk: the cardiovascular risk calculators on values given on the
// command line, each printing its percentage with four decimals, exactly as
// the model returns it (SCORE's -200 beyond its ages, Framingham's -1 for an
// unknown input).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "frames/HqRiskModels.h"
#include "general/HqFormat.h"
#include "general/HqStrUtils.h"

namespace orvex::cli {
namespace {

// Infinity stands for no bound on a real input.
constexpr double kAny = std::numeric_limits<double>::infinity();
constexpr const char* kNames = "score, framingham, ukpds-chd or ukpds-stroke";

// One input of a calculator: a real number, or a whole number within a range.
struct TInput {
  std::string Name;
  std::string Help;
  // A whole input must have no fraction; Min and Max are inclusive, and Value is set while the
  // command line is parsed.
  bool Whole = false;
  double Min = -kAny;
  double Max = kAny;
  double Value = 0;
};

// Compute reads Inputs by position, so its indices follow the order the inputs are listed in. App
// is kept so Run can ask which calculator was parsed.
struct TCalculator {
  std::string Name;
  std::string Summary;
  std::vector<TInput> Inputs;
  std::function<double(const std::vector<TInput>&)> Compute;
  CLI::App* App = nullptr;
};

TInput Real(const std::string& name, const std::string& help) { return {name, help, false, -kAny, kAny, 0}; }
// Without bounds a whole number is held to ±1e9, and RangeText then calls it just "a whole
// number".
TInput Whole(const std::string& name, const std::string& help, double min = -1e9, double max = 1e9) {
  return {name, help, true, min, max, 0};
}

// For example, sex (1 to 2) gives "1 or 2" and years (from 0) gives "a whole number from 0". The
// upper bound of a wider range is not named.
std::string RangeText(const TInput& in) {
  if (!in.Whole) return "a number";
  if (in.Min == 0 && in.Max == 1) return "0 or 1";
  if (in.Max - in.Min == 1) return Format("%.0f or %.0f", {in.Min, in.Max});
  return in.Min <= -1e9 ? "a whole number" : Format("a whole number from %.0f", {in.Min});
}

// The parse callback holds the input by reference, so calculators_ and each Inputs vector must not
// be resized after Define. Each option is required, so Compute never sees an unset value.
void AddInput(CLI::App& app, TInput& in) {
  const std::string option = "--" + in.Name;
  app.add_option_function<std::string>(
         option,
         [&in, option](const std::string& text) {
           double v = 0;
           // Infinity and NaN are refused, and 2.5 is refused for a whole input: each gives
           // CLI11's validation error naming what was given.
           const bool number = TryStrToFloat(text, v) && std::isfinite(v);
           if (!number || (in.Whole && v != std::floor(v)) || v < in.Min || v > in.Max)
             throw CLI::ValidationError(option, "needs " + RangeText(in) + ", not \"" + text + "\"");
           in.Value = v;
         },
         in.Help)
      ->type_name(in.Whole ? "N" : "X")
      ->required();
}

// The cast drops any fraction; whole inputs have none after validation.
int I(const std::vector<TInput>& in, std::size_t i) { return static_cast<int>(in[i].Value); }

class TRiskCommand : public TCommand {
 public:
  // The list order of each calculator's inputs is the order of the positional arguments in its
  // model call; reordering one without the other passes values to the wrong parameter.
  TRiskCommand() {
    calculators_ = {
        {"score",
         "SCORE: 10-year risk of cardiovascular death (percent), -200 outside ages 20-84",
         {Whole("sex", "1 man, 2 woman", 1, 2), Real("age", "years"),
          Whole("smoker", "1 current smoker, else 0", 0, 1), Real("sbp", "systolic pressure, mmHg"),
          Real("chol", "total cholesterol, mmol/l")},
         [this](const std::vector<TInput>& in) {
           TScoreModel model;
           // "low" selects chart 0; anything else, in practice "high", selects 1.
           model.Region = region_ == "low" ? 0 : 1;
           return model.Score(I(in, 0), in[1].Value, I(in, 2), in[3].Value, in[4].Value);
         }},
        {"framingham",
         "Framingham: 10-year coronary risk (percent), -1 when an input is unknown or out of range",
         {Whole("sex", "1 man, 2 woman"), Real("age", "years, 30-74"), Real("chol", "total cholesterol, mmol/l"),
          Real("hdl", "HDL cholesterol, mmol/l"), Real("sbp", "systolic pressure, mmHg"),
          Whole("smoker", "1 smoker, 0 not; -1 or -2 unknown"),
          Whole("diabetes", "0 none, 1 or 2 diabetes; -1 to -3 unknown"),
          Whole("lvh", "left-ventricular hypertrophy 1, else 0; -1 or -2 unknown")},
         [](const std::vector<TInput>& in) {
           return TScoreModel::Framingham(I(in, 0), in[1].Value, in[2].Value, in[3].Value, in[4].Value, I(in, 5),
                                          I(in, 6), I(in, 7));
         }},
        {"ukpds-chd",
         "UKPDS: coronary risk of a type 2 diabetic after the years (percent)",
         {Real("age", "years"), Whole("female", "1 woman, 0 man", 0, 1), Whole("smoking", "2 current smoker"),
          Whole("ethnicity", "2 Afro-Caribbean"), Whole("years", "the risk after this many years", 0),
          Real("duration", "years since diabetes was found (over 20 counts as 20)"),
          Real("ratio", "total/HDL cholesterol"), Real("hba1c", "HbA1c, percent"),
          Real("sbp", "systolic pressure, mmHg")},
         [](const std::vector<TInput>& in) {
           return UKPDSCoronary(in[0].Value, I(in, 1), I(in, 2), I(in, 3), I(in, 4), in[5].Value, in[6].Value,
                                in[7].Value, in[8].Value);
         }},
        {"ukpds-stroke",
         "UKPDS: stroke risk of a type 2 diabetic after the years (percent)",
         {Real("age", "years"), Whole("female", "1 woman, 0 man", 0, 1), Whole("smoking", "2 current smoker"),
          Whole("years", "the risk after this many years", 0),
          Real("duration", "years since diabetes was found (over 20 counts as 20)"),
          Real("ratio", "total/HDL cholesterol"), Real("sbp", "systolic pressure, mmHg"),
          Whole("af", "atrial fibrillation 1, else 0", 0, 1)},
         [](const std::vector<TInput>& in) {
           return UKPDSStroke(in[0].Value, I(in, 1), I(in, 2), I(in, 3), in[4].Value, in[5].Value, in[6].Value,
                              I(in, 7));
         }},
    };
  }

  std::string Name() const override { return "risk"; }
  std::string Summary() const override {
    return "computes a cardiovascular risk: risk score, framingham, ukpds-chd or ukpds-stroke";
  }
  void Define(CLI::App& app) override {
    // No calculator is also accepted here so that Run can print its own message naming the
    // calculators.
    app.require_subcommand(0, 1);
    // Caught here rather than by CLI11, so that the message names what was given.
    app.add_option("CALCULATOR", stray_)->group("");
    for (TCalculator& calc : calculators_) {
      CLI::App* sub = app.add_subcommand(calc.Name, calc.Summary);
      sub->fallthrough();  // --now, --log and --verbose after the calculator's name
      for (TInput& in : calc.Inputs) AddInput(*sub, in);
      if (calc.Name == "score")
        sub->add_option("--region", region_, "the SCORE chart: high (the default) or low risk")
            ->type_name("high|low")
            ->check(CLI::IsMember({"high", "low"}));
      AddJsonFlag(*sub, json_);
      sub->footer("Prints the percentage with four decimals; --json prints an object of the inputs and \"risk\". "
                  "--now, --log and --verbose work as for every command.");
      // Run finds the chosen calculator through this pointer's parsed().
      calc.App = sub;
    }
  }

  int Run() override {
    for (const TCalculator& calc : calculators_) {
      // Only the calculator that was named on the command line is computed, and the first one
      // found returns.
      if (!calc.App->parsed()) continue;
      // A calculator name followed by a stray word is still an error.
      if (!stray_.empty()) throw EUsage("unexpected argument " + stray_);
      const double risk = calc.Compute(calc.Inputs);
      if (json_) {
        nlohmann::ordered_json out = {{"model", calc.Name}};
        for (const TInput& in : calc.Inputs) {
          // Whole inputs go out as JSON integers, so sex is written 1 rather than 1.0.
          if (in.Whole) out[in.Name] = static_cast<std::int64_t>(in.Value);
          else out[in.Name] = in.Value;
        }
        if (calc.Name == "score") out["region"] = region_;
        out["risk"] = risk;
        PrintJson(out);
      } else {
        // Four decimals always, so SCORE's out-of-age result prints as -200.0000.
        std::printf("%.4f\n", risk);
      }
      return kExitDone;
    }
    // Reached only when no calculator was parsed: a stray word is named, otherwise the list of
    // calculators is given.
    if (!stray_.empty()) throw EUsage("unknown calculator \"" + stray_ + "\" (" + std::string(kNames) + ")");
    throw EUsage(std::string("name a calculator: ") + kNames);
  }

 private:
  std::vector<TCalculator> calculators_;
  std::string region_ = "high";
  std::string stray_;
  bool json_ = false;
};

TRegister<TRiskCommand> reg;

}  // namespace
}  // namespace orvex::cli
