#include "engine/core/random.h"

#include <algorithm>

namespace engine {

Random::Random(World&) : generator_(std::random_device{}()) {}

void Random::Seed(uint32_t seed) { generator_.seed(seed); }

float Random::Range(float min, float max) {
  // The std distributions are undefined on an empty range; written as !(max > min) so NaN is empty too.
  if (!(max > min)) return min;
  double t = std::generate_canonical<double, 32>(generator_);
  return std::clamp(static_cast<float>(min + (static_cast<double>(max) - min) * t), min, max);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  std::uniform_int_distribution<int64_t> d(min, static_cast<int64_t>(max) - 1);
  return static_cast<int>(d(generator_));
}

}  // namespace engine
