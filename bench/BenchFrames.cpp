// Classifying 10,000 patients into the ESC 2003 priority groups, as a day's
// batch or a population review does: each patient a small record (a few
// diagnoses, lipids, pressures, a smoking status, a prescription) generated
// from a fixed seed and sorted before timing. The goal is the 10,000 within
// 50 ms on one core. Beside it, the same patients' diagnosis questions and
// value reads alone, to show what the classifier adds to them. And one
// evaluation of the CHD prevention module for a patient with a 2,000-entry
// record, and of the diabetes module for the same record (goal: 0.2 ms each). Figures are the fastest of five repetitions in CPU
// time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchRandom.h"
#include "bench/BenchRatio.h"
#include "frames/FrameNSAM2005.h"
#include "frames/FrameSLV2003.h"
#include "frames/FrameServices.h"
#include "frames/HqRecordView.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "vmr/HqPatient.h"
#include "vmr/HqPatientAbstractions.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

using orvex::bench::TRandom;

constexpr int kPatients = 10000;
const TDateTime kNow = EncodeDateTime(2026, 3, 2, 12, 0, 0);

struct TPopulation {
  std::vector<std::unique_ptr<TPatient>> Patients;
  TPatientAbstraction Abstraction;
  std::unique_ptr<TFrameServices> Services;

  TPopulation() {
    PinClock(kNow);
    ClearPatientFileTemplate();
    LogObject().MinLevel = 5;
    Services = std::make_unique<TFrameServices>(&Abstraction);
    TRandom r(20260302);
    const struct {
      const char* Code;
      std::uint8_t System;
    } dx[] = {{"K76", dsICPC}, {"T90", dsICPC}, {"E11", dsICD10}, {"T89", dsICPC}, {"K86", dsICPC},
              {"I63", dsICD10}, {"R95", dsICPC}, {"K87", dsICPC},  {"L86", dsICPC}, {"A04", dsICPC}};
    for (int i = 0; i < kPatients; ++i) {
      auto p = std::make_unique<TPatient>();
      p->SetID(std::to_string(100000 + i));
      p->SetGenderId(1 + r.Below(2));
      p->SetDOB(kNow - r.Between(20, 90) * 365.25);
      TVMR& v = p->VMR();
      for (int k = r.Below(4); k > 0; --k) {
        const auto& d = dx[r.Below(10)];
        v.AddDx(d.Code, "Diagnose", esDxData, d.System, kNow - r.Between(30, 3000));
      }
      for (int k = 1 + r.Below(3); k > 0; --k) {
        const TDateTime date = kNow - r.Between(10, 2000);
        v.AddLab(kVarCholesterol, "S-Kolesterol", -1, esLabdata, "", r.Between(3.5, 8.5), date);
        v.AddLab(kVarHdl, "S-HDL", -1, esLabdata, "", r.Between(0.7, 2.2), date);
        v.AddLab(kVarLdl, "S-LDL", -1, esLabdata, "", r.Between(1.5, 6.5), date);
      }
      for (int k = r.Below(4); k > 0; --k)
        v.AddBP(110 + r.Below(80), 65 + r.Below(45), esVital, kNow - r.Between(5, 1500));
      if (r.Below(3) > 0) v.AddLab(kVarSmokingStatus, "Røykestatus", -1, esAnalysis, "", 1 + r.Below(3), kNow - 100);
      if (r.Below(4) == 0) v.AddLab(kVarUAcr, "U-AKR", -1, esLabdata, "", r.Between(0.5, 6), kNow - 200);
      if (r.Below(3) == 0) v.AddDrug("C10AA01", "Simvastatin tabl 20 mg", esRxData, false, 0, 0, "", kNow - 60);
      v.SortNow();
      Patients.push_back(std::move(p));
    }
  }
};

TPopulation& Population() {
  static TPopulation population;
  return population;
}

void BM_Classify(benchmark::State& state) {
  TPopulation& pop = Population();
  TESC2003& esc = pop.Services->ESC;
  int groups = 0;
  for (auto _ : state)
    for (const auto& p : pop.Patients) groups += esc.Classify(TRecordView(*p, pop.Abstraction));
  benchmark::DoNotOptimize(groups);
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond);

// The diagnosis questions and value reads the classifier makes, nothing else.
void BM_Questions(benchmark::State& state) {
  TPopulation& pop = Population();
  double sum = 0;
  for (auto _ : state) {
    for (const auto& p : pop.Patients) {
      const TRecordView view(*p, pop.Abstraction);
      TDateTime measured = -1;
      sum += view.HasDx(dkCHD) + view.HasDx(dkStroke) + view.HasDx(dkPeripheralArterial) +
             view.HasDx(dkDiabetesType1) + view.HasDx(dkDiabetesType2) + view.HasDx(dkHypertensiveHeart) +
             view.HasMicroalbuminuria(measured, kNow);
      for (int var : {kVarCholesterol, kVarLdl, kVarSystolic, kVarDiastolic, kVarHdl}) sum += view.LabValue(var);
      for (int var : {kVarSystolic, kVarDiastolic, kVarCholesterol, kVarLdl, kVarFamilialChd})
        sum += view.MaxLabValue(var);
      sum += view.SmokingStatus();
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Questions)->Unit(benchmark::kMillisecond);

// Twenty years of a busy patient with established disease: diagnoses,
// prescriptions, lab values, pressures and notes, 2,000 entries in all.
struct TBusyPatient {
  TPatient Patient;
  TBusyPatient() {
    Population();  // the clock, the log level
    TRandom r(4711);
    Patient.SetID("777");
    Patient.SetGenderId(1);
    Patient.SetDOB(kNow - 63 * 365.25);
    TVMR& v = Patient.VMR();
    const char* codes[] = {"K76", "K86", "T90", "R95", "L86", "A04", "K78", "P17"};
    const char* drugs[][2] = {{"C07AB02", "Selo-Zok"}, {"C10AA01", "Simvastatin"}, {"B01AC06", "Albyl-E"},
                              {"C09AA05", "Ramipril"}, {"A10BA02", "Metformin"}, {"N02BE01", "Paracet"}};
    const int labs[] = {kVarCholesterol, kVarHdl, kVarLdl, kVarTriglycerides, kVarHbA1c, kVarCreatinine, kVarWeight};
    const double lo[] = {3.5, 0.7, 1.5, 0.6, 5.5, 60, 70};
    const double hi[] = {8.5, 2.2, 6.5, 4.0, 11, 160, 110};
    auto day = [&] { return kNow - r.Between(1, 7300); };
    for (int i = 0; i < 30; ++i) v.AddDx(codes[r.Below(8)], "Diagnose", esDxData, dsICPC, day());
    for (int i = 0; i < 120; ++i) {
      const auto& d = drugs[r.Below(6)];
      v.AddDrug(d[0], d[1], esRxData, false, 0, 0, "", day());
    }
    for (int i = 0; i < 1000; ++i) {
      const int k = r.Below(7);
      v.AddLab(labs[k], "Prøve", -1, esLabdata, "", r.Between(lo[k], hi[k]), day());
    }
    for (int i = 0; i < 200; ++i) v.AddBP(120 + r.Below(60), 70 + r.Below(30), esVital, day());
    for (int i = 0; i < 250; ++i) v.AddText("Kontroll. Går bra. Fortsetter samme behandling.", esNotes, day());
    v.SortNow();
  }
};

void BM_CHDBusyRecord(benchmark::State& state) {
  static TBusyPatient busy;
  TPopulation& pop = Population();
  TfrmSLV2003 chd(*pop.Services);
  chd.GFR = true;
  int messages = 0;
  chd.OnMessage = [&](const std::shared_ptr<TOrvexMessage>&) { ++messages; };
  for (auto _ : state) chd.Evaluate(busy.Patient);
  state.counters["entries"] = busy.Patient.VMR().Count();
  benchmark::DoNotOptimize(messages);
}
BENCHMARK(BM_CHDBusyRecord)->Unit(benchmark::kMillisecond);

// The same patient through the diabetes module (a type 2 diabetic: every rule runs).
void BM_DiabetesBusyRecord(benchmark::State& state) {
  static TBusyPatient busy;
  TPopulation& pop = Population();
  TfrmNSAM2005 dm(*pop.Services);
  int messages = 0;
  dm.OnMessage = [&](const std::shared_ptr<TOrvexMessage>&) { ++messages; };
  for (auto _ : state) dm.Evaluate(busy.Patient);
  state.counters["entries"] = busy.Patient.VMR().Count();
  benchmark::DoNotOptimize(messages);
}
BENCHMARK(BM_DiabetesBusyRecord)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  orvex::bench::InitializeRepeated(argc, argv);
  Population();
  orvex::bench::TFastestReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double classify = reporter.Fastest("BM_Classify");
  const double questions = reporter.Fastest("BM_Questions");
  const double busy = reporter.Fastest("BM_CHDBusyRecord");
  const double diabetes = reporter.Fastest("BM_DiabetesBusyRecord");
  if (busy >= 0)
    std::printf("\n%-44s %8.3f ms  goal <= 0.200 ms %s\n", "CHD prevention, one 2,000-entry record", busy,
                busy <= 0.2 ? "(met)" : "(NOT MET)");
  if (diabetes >= 0)
    std::printf("%-44s %8.3f ms  goal <= 0.200 ms %s\n", "diabetes, one 2,000-entry record", diabetes,
                diabetes <= 0.2 ? "(met)" : "(NOT MET)");
  if (classify >= 0 && questions > 0) {
    std::printf("\n%-44s %8.3f ms  goal <= 50.000 ms %s\n", "classify 10,000 patients (ESC 2003)", classify,
                classify <= 50.0 ? "(met)" : "(NOT MET)");
    std::printf("%-44s %8.2f   (the questions alone: %.3f ms)\n", "classification / its questions", classify / questions,
                questions);
  }
  benchmark::Shutdown();
  return 0;
}
