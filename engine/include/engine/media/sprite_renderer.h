#pragma once
// Draws a sprite at its node. Renderers draw in sorting order (higher on top); flips mirror the
// sprite about its pivot without touching the node's scale. Switching the component off hides it.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/bounds.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/media/sprite_frame.h"

namespace engine {

// Frames shown in turn (an animation's): a renderer showing one of them can hold the whole list.
using SpriteFrameList = std::vector<std::shared_ptr<const SpriteFrame>>;

// On a line of its own: what showing a frame reads and writes is then one.
class alignas(ObjectArena::kLineSize) SpriteRenderer : public Component {
 public:
  const std::shared_ptr<const SpriteFrame>& GetSprite() const { return list_ ? (*list_)[index_] : sprite_; }
  void SetSprite(std::shared_ptr<const SpriteFrame> sprite) {
    list_.reset();
    sprite_ = std::move(sprite);
  }
  // Shows `(*list)[index]` (index below the list's size) and holds the list instead of the frame:
  // stepping through one list's frames then moves no reference count (they are atomic).
  void SetSpriteFrom(const std::shared_ptr<const SpriteFrameList>& list, size_t index) {
    if (sprite_) sprite_.reset();
    if (list_ != list) list_ = list;
    index_ = index;
  }
  bool FlipX() const { return flip_x_; }
  void SetFlipX(bool flip) { flip_x_ = flip; }
  bool FlipY() const { return flip_y_; }
  void SetFlipY(bool flip) { flip_y_ = flip; }
  int SortingOrder() const { return sorting_order_; }
  void SetSortingOrder(int order) { sorting_order_ = order; }
  Color GetColor() const { return color_; }
  void SetColor(Color color) { color_ = color; }

  // Where the sprite shown is kept (what showing another writes), for prefetching; never read through.
  const void* SpriteFieldAddress() const { return &list_; }

  // World-space box of the drawn sprite (size in units times the node's world scale, placed by the
  // pivot, flips applied); zero size at the node's position without a sprite.
  Bounds GetBounds() const;

 private:
  std::shared_ptr<const SpriteFrameList> list_;  // never changed once shared
  size_t index_ = 0;
  std::shared_ptr<const SpriteFrame> sprite_;  // shown while list_ is null
  bool flip_x_ = false;
  bool flip_y_ = false;
  int sorting_order_ = 0;
  Color color_ = Color::White();
};

}  // namespace engine
