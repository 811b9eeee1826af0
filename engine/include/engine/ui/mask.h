#pragma once
// Clips the node's descendants to its rect, for drawing and for hit tests. The node's own graphic
// is drawn unless show_mask_graphic is off (it still takes hits).

#include "engine/core/component.h"

namespace engine {

class Mask : public Component {
 public:
  bool ShowMaskGraphic() const { return show_mask_graphic_; }
  void SetShowMaskGraphic(bool show) { show_mask_graphic_ = show; }

 private:
  bool show_mask_graphic_ = true;
};

// Clips the maskable graphics below it to its rect, by rectangle rather than stencil: it draws
// nothing of its own and needs no graphic.
class RectMask2D : public Component {};

}  // namespace engine
