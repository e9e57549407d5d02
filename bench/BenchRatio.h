#pragma once
// Runs the registered benchmarks and prints side-by-side ratios of pairs
// measured in the same run, with the goal each ratio is held to.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::bench {

// Initialises Google Benchmark with five repetitions unless the command line
// asks for another number, so that the fastest of them can be reported.
inline void InitializeRepeated(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (char* a : args) given |= std::string_view(a).starts_with("--benchmark_repetitions");
  if (!given) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

struct TRatio {
  std::string numerator;    // benchmark name
  std::string denominator;  // benchmark name
  std::string goal;         // e.g. "<= 2.0"
  double limit = 0;         // the ratio must stay at or below (or at or above, when atLeast) this
  bool atLeast = false;
};

class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        timePerIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> timePerIteration;
};

// Keeps the fastest repetition of each benchmark (by function name): on a
// shared machine the others mostly measure the neighbours.
class TFastestReporter : public benchmark::ConsoleReporter {
 public:
  // cpuTime: the time this process ran, rather than the wall-clock time.
  explicit TFastestReporter(bool cpuTime) : cpuTime_(cpuTime) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = cpuTime_ ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      auto it = fastest_.find(name);
      if (it == fastest_.end() || t < it->second) fastest_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // In the benchmark's time unit; -1 when it did not run.
  double Fastest(const std::string& name) const {
    auto it = fastest_.find(name);
    return it == fastest_.end() ? -1.0 : it->second;
  }

 private:
  bool cpuTime_;
  std::map<std::string, double> fastest_;
};

// Returns 0; a ratio outside its goal is reported, never fails the run.
inline int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios) {
  benchmark::Initialize(&argc, argv);
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-44s %10s  %s\n", "ratio", "value", "goal");
  for (const TRatio& r : ratios) {
    auto n = reporter.timePerIteration.find(r.numerator);
    auto d = reporter.timePerIteration.find(r.denominator);
    if (n == reporter.timePerIteration.end() || d == reporter.timePerIteration.end() || d->second <= 0) continue;
    double v = n->second / d->second;
    bool met = r.atLeast ? v >= r.limit : v <= r.limit;
    std::printf("%-44s %10.2f  %s %s\n", (r.numerator + " / " + r.denominator).c_str(), v, r.goal.c_str(),
                met ? "(met)" : "(NOT MET)");
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvex::bench
