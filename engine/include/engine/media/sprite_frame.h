#pragma once
// A sprite as sprite renderers show it: a named picture of a size in pixels with a pivot. Only its
// identity, size and pivot matter headless; frames are shared, immutable values
// (std::shared_ptr<const SpriteFrame>). Scripts know it as engine.Sprite; the UI's sprite asset
// (core/assets.h) is a texture region that scene files name.

#include <string>

#include "engine/core/math.h"

namespace engine {

struct SpriteFrame {
  std::string name;
  Vec2 size{100, 100};      // pixels
  Vec2 pivot{0.5f, 0.5f};   // 0..1 of the size, from the lower-left corner
  float pixels_per_unit = 100;
};

}  // namespace engine
