#pragma once
// A visible UI element on a rect node: a colour, and whether pointer hit tests see it.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Graphic : public Component {
 public:
  Color GetColor() const { return color_; }
  void SetColor(Color color) { color_ = color; }
  // Hit tests of the event system consider only raycast targets.
  bool RaycastTarget() const { return raycast_target_; }
  void SetRaycastTarget(bool target) { raycast_target_ = target; }
  // True when the screen point lies inside the node's rect (its axis-aligned world bounds).
  bool ContainsScreenPoint(Vec2 point) const;

 private:
  Color color_ = Color::White();
  bool raycast_target_ = true;
};

// A plain coloured rectangle (sprites come later).
class Image : public Graphic {};

}  // namespace engine
