#pragma once
// A sprite: a named picture of a size in pixels with a pivot. Only its identity, size and pivot
// matter headless; sprites are shared, immutable values (std::shared_ptr<const Sprite>).

#include <string>

#include "engine/core/math.h"

namespace engine {

struct Sprite {
  std::string name;
  Vec2 size{100, 100};      // pixels
  Vec2 pivot{0.5f, 0.5f};   // 0..1 of the size, from the lower-left corner
  float pixels_per_unit = 100;
};

}  // namespace engine
