// Writing the patient document of a record of 5,000 mixed entries and
// reading it back into a patient, as the file exchange and the self-test do
// (goal: both together in at most 10 ms). Prints the time of each and of
// the pair: the fastest of several repetitions, since the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "general/HqClock.h"
#include "general/HqDateTime.h"
#include "general/HqLogObject.h"
#include "shell/core/ClassPatientListParser.h"
#include "vmr/HqPatient.h"
#include "vmr/HqVMR.h"

using namespace orvex;

namespace {

// FillPatient counts a blood pressure as three entries and stops once its tally reaches this
// value, so the tally can end at 5,000, 5,001 or 5,002.
constexpr int kEntries = 5000;

// A deterministic record: lab values under the names practices use, blood
// pressures, prescriptions, diagnoses, notes and goals over fifteen years.
void FillPatient(TPatient& p) {
  p.SetID("31415");
  p.SetFullName("Nordmann, Kari");
  p.SetGenderId(2);
  p.SetDOB(EncodeDate(1950, 6, 15));
  p.SetDoctor("AB");
  static const struct {
    int Var;
    const char* Name;
    double Low, High;
  } labs[] = {{44, "HBA1C", 5.5, 9.5},           {34, "S-KOLESTEROL", 3.5, 8},  {37, "S-HDL-KOLESTEROL", 0.8, 2},
              {48, "S-KREATININ", 50, 140},      {9, "VEKT", 55, 110},          {36, "S-TRIGLYSERIDER", 0.6, 4},
              {35, "S-LDL-KOLESTEROL", 1.5, 5.5}, {22, "B-HB", 10, 16}};
  static const char* drugs[][3] = {{"C10AA01", "Simvastatin", "20 mg"}, {"B01AC06", "Albyl-E", "75 mg"},
                                   {"C09AA05", "Ramipril", "5 mg"},     {"A10BA02", "Metformin", "500 mg"}};
  static const char* dx[][2] = {{"K86", "Hypertensjon"}, {"T90", "Diabetes type 2"}, {"K74", "Angina pectoris"},
                                {"R95", "KOLS"}};
  // The seed is fixed, and the standard fixes std::mt19937's output sequence. Only raw draws
  // reduced with % are used, because the standard distributions may differ between libraries, so
  // every call builds the same record.
  std::mt19937 random(5000);
  TVMR& vmr = p.VMR();
  const TDateTime first = EncodeDate(1995, 1, 1);
  int added = 0;
  for (int i = 0; added < kEntries; ++i) {
    // Dates fall within 5,400 days after first, about fourteen years and nine months.
    const TDateTime date = first + static_cast<double>(random() % 5400);
    // Entry types are drawn by share out of 20: 0–10 lab value (55%), 11–12 blood pressure (10%),
    // 13–15 prescription (15%), 16 diagnosis (5%), 17–18 note (10%), 19 goal (5%).
    const int kind = static_cast<int>(random() % 20);
    if (kind < 11) {
      const auto& l = labs[random() % std::size(labs)];
      // The value moves through the range in thousandths. For HBA1C, a draw of 503 gives 5.5 + 4.0
      // × 0.503 = 7.512, which the next line truncates to one decimal: 75.12 → 75 → 7.5.
      const double v = l.Low + (l.High - l.Low) * static_cast<double>(random() % 1000) / 1000.0;
      vmr.AddLab(l.Var, l.Name, -1, esLabdata, "", static_cast<int>(v * 10) / 10.0, date);
      added += 1;
    } else if (kind < 13) {
      vmr.AddBP(120 + static_cast<int>(random() % 60), 70 + static_cast<int>(random() % 30), esVital, date);
      added += 3;
    } else if (kind < 16) {
      const auto& d = drugs[random() % std::size(drugs)];
      vmr.AddDrug(d[0], d[1], esRxData, random() % 2 == 0, 0, date - 30, d[2], date);
      added += 1;
    } else if (kind < 17) {
      const auto& d = dx[random() % std::size(dx)];
      vmr.AddDx(d[0], d[1], esDxData, dsICPC, date);
      added += 1;
    } else if (kind < 19) {
      // The note holds &, < and >, which an XML writer has to escape.
      vmr.AddText("Kontroll. Røyker ikke, BT tatt, vekt & kost diskutert <ok>.", esNotes, date);
      added += 1;
    } else {
      vmr.AddGoal(44, "HbA1c", -1, esLabdata, "", 7, date);
      added += 1;
    }
  }
}

TPatient& Source() {
  // The lambda runs once on first use, setting the log level and pinning the clock before the
  // record is filled. Every benchmark and the size line share this one record, which is never
  // freed.
  static TPatient* p = [] {
    LogObject().MinLevel = 3;
    PinClock(EncodeDate(2010, 6, 15));
    auto* patient = new TPatient();
    FillPatient(*patient);
    return patient;
  }();
  return *p;
}

const std::string& Document() {
  // The document is written once and cached, so BM_ReadDocument times only the reading.
  static const std::string text = Source().AsXML(2);
  return text;
}

// Each call parses into a new TPatient, so constructing and destroying the target record is part
// of the measured reading. Using the entry count keeps the parse from being optimized away.
void Read(const std::string& text) {
  TPatient target;
  TPatientListParser reader;
  reader.Target = &target;
  reader.NoteFromContent = true;
  reader.SetText(text);
  reader.Go();
  benchmark::DoNotOptimize(target.VMR().Count());
}

void BM_WriteDocument(benchmark::State& state) {
  TPatient& p = Source();
  for (auto _ : state) benchmark::DoNotOptimize(p.AsXML(2));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_ReadDocument(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) Read(text);
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The floor under reading: the same record built by the add operations alone.
void BM_BuildRecord(benchmark::State& state) {
  // This call is made only so that the log level and pinned clock are set before timing; its
  // record is not used.
  Source();
  for (auto _ : state) {
    TPatient target;
    FillPatient(target);
    benchmark::DoNotOptimize(target.VMR().Count());
  }
}
BENCHMARK(BM_BuildRecord)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Each iteration writes a new document and parses it; main holds this pair to the 10 ms goal.
void BM_WriteAndReadDocument(benchmark::State& state) {
  TPatient& p = Source();
  for (auto _ : state) Read(p.AsXML(2));
}
BENCHMARK(BM_WriteAndReadDocument)->Unit(benchmark::kMillisecond)->Repetitions(7);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Calling Source and Document here builds the record and the cached document before any
  // benchmark starts.
  std::printf("record of %d entries, document of %zu bytes\n", Source().VMR().Count(), Document().size());
  // Passing false makes the reporter keep wall-clock times rather than CPU times.
  orvex::bench::TFastestReporter reporter(false);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Fastest gives -1 for a benchmark that did not run.
  auto ms = [&](const char* name) { return reporter.Fastest(name); };  // the benchmarks' unit is ms
  std::printf("\nfastest of 7: write %.2f ms, read %.2f ms, write and read %.2f ms (goal <= 10 ms: %s)\n",
              ms("BM_WriteDocument"), ms("BM_ReadDocument"), ms("BM_WriteAndReadDocument"),
              ms("BM_WriteAndReadDocument") <= 10 ? "met" : "NOT MET");
  // This check skips the ratio when BM_BuildRecord did not run and Fastest returned -1.
  if (ms("BM_BuildRecord") > 0)
    std::printf("read / building the record by its add operations: %.2f\n", ms("BM_ReadDocument") / ms("BM_BuildRecord"));
  benchmark::Shutdown();
  return 0;
}
