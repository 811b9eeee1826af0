#pragma once
// The world's random source (a World service): one seedable generator, so a test or a script can
// make a run repeat exactly. Frame-loop thread only.

#include <cstdint>
#include <random>

namespace engine {

class World;

class Random {
 public:
  // Seeded from the system's entropy source.
  explicit Random(World& world);
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  void Seed(uint32_t seed);
  // Uniform in [min, max]. An empty range (max <= min, or a bound that is not a number) gives min.
  float Range(float min, float max);
  // Uniform in [min, max). An empty range (max <= min) gives min.
  int Range(int min, int max);

 private:
  std::mt19937 generator_;
};

}  // namespace engine
