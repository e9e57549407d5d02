#pragma once
// A small generator of our own, so that a benchmark's workload is the same on
// every platform and standard library.
#include <cstdint>

namespace orvex::bench {

class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  double Between(double lo, double hi) { return lo + (hi - lo) * (Next() % 10000) / 10000.0; }

 private:
  std::uint64_t state_;
};

}  // namespace orvex::bench
