// Loading the shipped interaction knowledge base, and checking a patient
// with 20 current drugs against it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "frames/HqInteractionEngine.h"
#include "platform/SystemInfo.h"

namespace {

// The benchmarks live beside the program folder of the build.
std::string KnowledgeBase() { return orvex::ProgramFolder() + "../bin/"; }

// Each iteration constructs a fresh TEM and loads the knowledge base into it, so the timed work
// includes constructing and destroying the engine as well as the load.
void BM_LoadKnowledgeBase(benchmark::State& state) {
  for (auto _ : state) {
    orvex::TEM em;
    if (!em.Load(KnowledgeBase())) state.SkipWithError("knowledge base not usable");
    benchmark::DoNotOptimize(em.Usable);
  }
}
BENCHMARK(BM_LoadKnowledgeBase)->Unit(benchmark::kMillisecond);

void BM_CheckTwentyDrugs(benchmark::State& state) {
  orvex::TEM em;
  // The base is loaded once, before timing; if loading fails, the benchmark is marked skipped and
  // returns without entering the state loop.
  if (!em.Load(KnowledgeBase())) {
    state.SkipWithError("knowledge base not usable");
    return;
  }
  int reported = 0;
  // The callback only counts and ignores its six arguments, so it adds one increment per reported
  // interaction to the engine's own checking time.
  em.OnInteraction = [&](const std::string&, const std::string&, const std::string&, int, const std::string&,
                         const std::string&) { ++reported; };
  const std::vector<std::string> drugs = {
      "Marevan", "Ibux",        "Selo-Zok", "Ramipril", "Spirix",  "Furix",   "Simvastatin", "Klacid", "Cipralex", "Tramadol",
      "Levaxin", "Calcigran",   "Metformin", "Januvia", "Lantus",  "Albyl-E", "Amlodipin",   "Imovane", "Paracet",  "Moduretic mite"};
  for (auto _ : state) {
    // The count is reset each iteration, so after the loop it holds the result of a single
    // CheckList call, which becomes the pairs counter.
    reported = 0;
    em.CheckList(drugs, false);
    benchmark::DoNotOptimize(reported);
  }
  state.counters["pairs"] = reported;
}
BENCHMARK(BM_CheckTwentyDrugs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
