#pragma once
// Draws a sprite at its node. Renderers draw in sorting order (higher on top); flips mirror the
// sprite about its pivot without touching the node's scale. Switching the component off hides it.

#include <memory>

#include "engine/core/bounds.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/media/sprite_frame.h"

namespace engine {

class SpriteRenderer : public Component {
 public:
  const std::shared_ptr<const SpriteFrame>& GetSprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<const SpriteFrame> sprite) { sprite_ = std::move(sprite); }
  bool FlipX() const { return flip_x_; }
  void SetFlipX(bool flip) { flip_x_ = flip; }
  bool FlipY() const { return flip_y_; }
  void SetFlipY(bool flip) { flip_y_ = flip; }
  int SortingOrder() const { return sorting_order_; }
  void SetSortingOrder(int order) { sorting_order_ = order; }
  Color GetColor() const { return color_; }
  void SetColor(Color color) { color_ = color; }

  // World-space box of the drawn sprite (size in units times the node's world scale, placed by the
  // pivot, flips applied); zero size at the node's position without a sprite.
  Bounds GetBounds() const;

 private:
  std::shared_ptr<const SpriteFrame> sprite_;
  bool flip_x_ = false;
  bool flip_y_ = false;
  int sorting_order_ = 0;
  Color color_ = Color::White();
};

}  // namespace engine
