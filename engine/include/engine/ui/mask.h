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

}  // namespace engine
