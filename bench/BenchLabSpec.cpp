// Classifying laboratory test names: a name already in the cache (the common
// case while loading a patient; goal: at most 100 ns) against a name seen for
// the first time, which walks the dictionary's patterns. Prints ns per call
// for each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "general/HqLogObject.h"
#include "vmr/HqVariables.h"

using namespace orvex;

namespace {

// Names as the EPRs send them, early and late in the dictionary.
const std::vector<std::string>& RealNames() {
  static const std::vector<std::string> names = {
      "S-Kreatinin", "B-Hb",       "HbA1c",      "S-Kolesterol", "S-HDL-kolesterol", "S-LDL-kolesterol",
      "S-TSH",       "S-Ferritin", "S-ALAT",     "S-Natrium",    "S-Kalium",         "CRP",
      "U-Albumin",   "P-Glukose",  "S-PSA",      "Trombocytter", "S-Vitamin B12",    "eGFR"};
  return names;
}

TLabClassificator& Classifier() {
  static TLabClassificator* c = [] {
    LogObject().MinLevel = 3;
    return new TLabClassificator();
  }();
  return *c;
}

void BM_CachedName(benchmark::State& state) {
  TLabClassificator& c = Classifier();
  std::vector<std::string> names = RealNames();
  for (std::string& n : names) c.MapsToLabTest(n, n);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string& n = names[i];
    benchmark::DoNotOptimize(c.MapsToLabTest(n, n));
    if (++i == names.size()) i = 0;
  }
}
BENCHMARK(BM_CachedName);

// Every call classifies a name it has never seen: the real names with a
// running number, and (range 1) names no variable takes, which ask every
// entry of the dictionary.
void BM_UncachedName(benchmark::State& state) {
  TLabClassificator& c = Classifier();
  const bool unknown = state.range(0) == 1;
  std::size_t i = 0;
  long serial = 0;
  std::string name;
  for (auto _ : state) {
    if (unknown)
      name = "Ukjent analyse nr. " + std::to_string(++serial);
    else
      name = RealNames()[i] + " #" + std::to_string(++serial);
    benchmark::DoNotOptimize(c.MapsToLabTest(name, name));
    if (++i == RealNames().size()) i = 0;
    // Keep the caches from growing without bound over the run.
    if (serial % 4096 == 0) {
      state.PauseTiming();
      c.SetInterest(TVarSet::All());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_UncachedName)->Arg(0)->Arg(1);

// The side-by-side figures: both kinds timed in one loop over the same names.
double NsPerCall(bool cached, int calls) {
  TLabClassificator& c = Classifier();
  std::vector<std::string> names = RealNames();
  for (std::string& n : names) c.MapsToLabTest(n, n);
  long serial = 1000000;
  const auto start = std::chrono::steady_clock::now();
  unsigned sink = 0;
  for (int k = 0; k < calls; ++k) {
    std::string& n = names[static_cast<std::size_t>(k) % names.size()];
    if (cached) {
      sink += c.MapsToLabTest(n, n);
    } else {
      std::string fresh = n + " #" + std::to_string(++serial);
      sink += c.MapsToLabTest(fresh, fresh);
    }
  }
  const auto stop = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sink);
  return std::chrono::duration<double, std::nano>(stop - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double cached = NsPerCall(true, 2000000);
  const double uncached = NsPerCall(false, 2000);
  std::printf("\nMapsToLabTest, cached name:   %8.1f ns per call (goal: at most 100 ns)%s\n", cached,
              cached <= 100 ? "" : "  ** over the goal **");
  std::printf("MapsToLabTest, uncached name: %8.1f ns per call\n", uncached);
  std::printf("uncached / cached:            %8.0f x\n", uncached / cached);
  benchmark::Shutdown();
  return 0;
}
