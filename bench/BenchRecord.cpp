// One patient's record of 5,000 mixed entries (twenty years of a busy
// patient, generated from a fixed seed, in loader order: diagnoses,
// prescriptions, lab values, vital signs, notes): building it, sorting it
// and the queries one evaluation of the guideline modules makes. The goal
// is the whole of it within 1 ms on one core. Building includes clearing the
// previous patient's record, as a patient change does. The figure printed
// at the end is the fastest of five repetitions in CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <string>
#include <vector>

#include "bench/BenchRandom.h"
#include "bench/BenchRatio.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

using orvex::bench::TRandom;

constexpr int kEntries = 5000;
const TDateTime kToday = EncodeDate(2010, 6, 15);

// A day of the last twenty years before today.
TDateTime Day(TRandom& r) { return kToday - 1 - r.Below(20 * 365); }

struct TLabKind {
  int VarId;
  const char* Name;
  double Lo, Hi;
};
const TLabKind kLabs[] = {
    {kVarCholesterol, "S-KOL", 3.5, 8.5},  {kVarLdl, "S-LDL", 1.5, 5.5},        {kVarTriglycerides, "S-TG", 0.6, 4.0},
    {kVarHdl, "S-HDL", 0.8, 2.2},          {kVarHbA1c, "B-HBA1C", 5.2, 10.5},   {kVarCreatinine, "S-KREAT", 55, 140},
    {kVarGlucoseFasting, "F-GLUKOSE", 4.5, 9}, {kVarGlucoseRandom, "S-GLUKOSE", 4.5, 14}, {kVarTsh, "S-TSH", 0.5, 4.5},
    {kVarCrp, "CRP", 1, 60},               {kVarInr, "INR", 1.0, 3.5},          {kVarUAcr, "U-ALB/KREA", 0.2, 6},
    {22, "B-HB", 11, 16},                  {28, "B-TPK", 150, 400},             {87, "S-NA", 135, 145},
    {88, "S-K", 3.5, 5.0},
};
struct TDrugKind {
  const char* Atc;
  const char* Name;
  const char* Strength;
};
const TDrugKind kDrugs[] = {
    {"C10AA01", "Simvastatin tabl 20 mg", "20 mg"}, {"C10AA05", "Lipitor tabl 40 mg", "40 mg"},
    {"B01AC06", "Albyl-E tabl 75 mg", "75 mg"},     {"A10BA02", "Metformin tabl 500 mg", "500 mg"},
    {"C09AA05", "Ramipril kaps 5 mg", "5 mg"},      {"C07AB02", "Selo-Zok depottabl 50 mg", "50 mg"},
    {"N02BE01", "Paracet tabl 500 mg", "500 mg"},   {"C03CA01", "Furix tabl 40 mg", "40 mg"},
    {"R03AC02", "Ventoline inh 0,1 mg", "0,1 mg"},  {"", "Multivitamin", ""},
    {"J01CE02", "Apocillin tabl 660 mg", "660 mg"}, {"N05CF01", "Imovane tabl 7,5 mg", "7,5 mg"},
};
struct TDxKind {
  const char* Code;
  const char* Name;
  std::uint8_t System;
};
const TDxKind kDiagnoses[] = {
    {"K86", "Hypertensjon ukomplisert", dsICPC}, {"T90", "Diabetes type 2", dsICPC}, {"R74", "Øvre luftveisinfeksjon", dsICPC},
    {"L03", "Korsryggsmerter", dsICPC},          {"P17", "Tobakkmisbruk", dsICPC},   {"K74", "Angina pectoris?", dsICPC},
    {"I10", "Essensiell hypertensjon", dsICD10}, {"E11", "Diabetes mellitus type 2", dsICD10}, {"A04", "Slapphet", dsICPC},
};
const char* const kNotes[] = {
    "Kontroll av blodtrykk og blodsukker. Føler seg bra, ingen brystsmerter. Fortsetter som før.",
    "Røyker ca 10 sigaretter daglig, ønsker ikke å slutte nå. Informert om risiko.",
    "Hoste i 2 uker, ingen feber. Lungestetoskopi normal. Avventer.",
    "Vekt 84 kg, BT 148/92. Diskutert kost og mosjon. Ny kontroll om 3 mnd.",
    "Smerter i korsrygg etter løft. Ingen utstråling. Råd om aktivitet, Paracet ved behov.",
    "Lab: HbA1c 7,2, LDL 3,1. Øker Metformin. Fotundersøkelse uten anmerkning.",
    "Ringt pasienten med svar på prøver. Alt normalt.",
};

// Builds the record as the loader would: batches, each in the database's order.
void Build(TVMR& vmr) {
  TRandom r(20100615);
  vmr.Clear();
  for (int i = 0; i < 150; ++i) {
    const TDxKind& d = kDiagnoses[r.Below(std::size(kDiagnoses))];
    vmr.AddDx(d.Code, d.Name, esDxData, d.System, Day(r));
  }
  for (int i = 0; i < 400; ++i) {
    const TDrugKind& d = kDrugs[r.Below(std::size(kDrugs))];
    const TDateTime day = Day(r);
    vmr.AddDrug(d.Atc, d.Name, esRxData, i % 5 == 0, 0, day, d.Strength, day);
  }
  for (int i = 0; i < 2520; ++i) {
    const TLabKind& l = kLabs[r.Below(std::size(kLabs))];
    vmr.AddLab(l.VarId, l.Name, -1, esLabdata, "", r.Between(l.Lo, l.Hi), Day(r));
  }
  for (int i = 0; i < 300; ++i) {
    const TDateTime day = Day(r);
    vmr.AddBP(120 + r.Below(60), 70 + r.Below(30), esVital, day);
    if (i % 2 == 0) vmr.AddLab(kVarWeight, "Vekt", -1, esVital, "", r.Between(70, 95), day);
  }
  for (int i = 0; i < 30; ++i) vmr.AddLab(kVarTobaccoGrams, "Tobakk", -1, esLabdata, "", r.Below(20), Day(r));
  for (int i = 0; i < 50; ++i) vmr.AddGoal(kVarHbA1c, "Mål HbA1c", -1, esAnalysis, "", 7, Day(r));
  for (int i = 0; i < 100; ++i) vmr.AddProcedure("2ad", esProcess, Day(r));
  while (vmr.Count() < kEntries) vmr.AddText(kNotes[r.Below(std::size(kNotes))], esNotes, Day(r));
}

const char* const kStatins =
    "C10A,SIMVASTATIN,PRAVASTATIN,PRAVACHOL,LIPITOR,ZARATOR,ZOCOR,MEVACOR,LESCOL,CANEF,LIPOBAY,CRESTOR,VASTA,BEZALIP,"
    "LOPID,LIPANTHYL,CHOLESTAGEL,COLESTID,LESTID,QUESTRAN,WELCHOL,NIASPAN,NICANGIN,OLBETAM,EZETROL,OMACOR";

// What one evaluation of the modules asks of the record.
void Queries(TVMR& vmr) {
  static const int kVars[] = {kVarCholesterol, kVarLdl, kVarTriglycerides, kVarHdl, kVarHbA1c,
                              kVarCreatinine,  kVarWeight, kVarHeight,     kVarGlucoseFasting, kVarGlucoseRandom};
  for (int v : kVars) benchmark::DoNotOptimize(vmr.LatestLab(v));
  benchmark::DoNotOptimize(vmr.FindDrug(kStatins));
  benchmark::DoNotOptimize(vmr.FindDx("T89,T90", dsICPC));
  benchmark::DoNotOptimize(vmr.FindDx("E10,E11,E14", dsICD10));
  int s = 0, d = 0;
  benchmark::DoNotOptimize(vmr.LatestBP(s, d));
  vmr.UpdateAbstractions();
  benchmark::DoNotOptimize(vmr.SmokingStatus(kAnyDate));
}

struct TQuiet {
  TQuiet() {
    PinClock(kToday + 0.5);
    LogObject().MinLevel = 5;
    LogObject().ConsoleOutput = nullptr;
    LabClassificator();  // built once per process, not per record
  }
};

TPatient& Patient() {
  static TQuiet quiet;
  static TPatient patient;
  patient.SetGenderId(1);
  patient.SetDOB(EncodeDate(1950, 6, 15));
  return patient;
}

void BM_Build(benchmark::State& state) {
  TVMR& vmr = Patient().VMR();
  for (auto _ : state) Build(vmr);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Build);

void BM_BuildSort(benchmark::State& state) {
  TVMR& vmr = Patient().VMR();
  for (auto _ : state) {
    Build(vmr);
    vmr.SortNow();
  }
}
BENCHMARK(BM_BuildSort);

// Build, sort and one evaluation's queries: the figure the goal is about.
void BM_BuildSortQueries(benchmark::State& state) {
  TVMR& vmr = Patient().VMR();
  for (auto _ : state) {
    Build(vmr);
    vmr.SortNow();
    Queries(vmr);
  }
}
BENCHMARK(BM_BuildSortQueries);

// The queries again on a record that is sorted and up to date, as a second
// module would find it.
void BM_QueriesOnly(benchmark::State& state) {
  TVMR& vmr = Patient().VMR();
  Build(vmr);
  Queries(vmr);
  for (auto _ : state) Queries(vmr);
}
BENCHMARK(BM_QueriesOnly);

}  // namespace


int main(int argc, char** argv) {
  orvex::bench::InitializeRepeated(argc, argv);
  orvex::bench::TFastestReporter reporter(true);  // the time this process ran
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ms = [&](const char* name) {
    const double ns = reporter.Fastest(name);
    return ns < 0 ? -1.0 : ns / 1E6;
  };
  const double total = ms("BM_BuildSortQueries");
  if (total >= 0) {
    std::printf("\nrecord of %d entries, fastest of the repetitions: build %.3f ms, sort %.3f ms, queries %.3f ms\n",
                kEntries, ms("BM_Build"), ms("BM_BuildSort") - ms("BM_Build"), total - ms("BM_BuildSort"));
    std::printf("%-44s %8.3f ms  goal <= 1.000 ms %s\n", "build + sort + queries", total,
                total <= 1.0 ? "(met)" : "(NOT MET)");
  }
  benchmark::Shutdown();
  return 0;
}
