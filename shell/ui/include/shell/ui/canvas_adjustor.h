#pragma once
// Adapts a portrait UI designed for 9:16 (reference height 1136 canvas units) to the screen,
// once, when created (or, when built from scene data before the camera below it, at its start). Expects below
// its node: a child "Camera" (the camera taken is the first one on the node or below it), canvases with
// scalers, and "MaskLayer" with the side masks "imgBgMask_L" and "imgBgMask_R". Taller screens on iOS lose
// the top 132 pixels of the camera's viewport; wider screens get a centred 9:16 column, height-matched
// scalers and the masks at the column's edges. Frame-loop thread only.

#include <string>

#include "engine/core/component.h"
#include "engine/media/camera.h"

namespace shell {

class CanvasAdjustor : public engine::Component {
 public:
  std::string TypeName() const override { return "CanvasAdjustor"; }

  engine::Ref<engine::Camera> m_camera;
  bool m_bPad = false;
  bool isApplySafeViewPort = false;

  void applySafeViewPort();
  void applyPadViewPort();
  void restoreViewPort();

  // The width-to-height ratio rounded to two decimals through its text, as the check uses it.
  static float RoundedRatio(double ratio);

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  // False when there is no camera to adapt (yet).
  bool Adapt();
  bool pending_ = false;
  void SetScalerMatch(float match);
};

}  // namespace shell
