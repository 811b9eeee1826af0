#pragma once
// The base of carousel items: its place in the carousel's lists, its offset along the curves,
// and four looks the carousel asks for (all empty here). Frame-loop thread only.

#include <string>

#include "engine/core/component.h"

namespace shell {

class CarouselItem : public engine::Component {
 public:
  std::string TypeName() const override { return "CarouselItem"; }

  int curveOffSetIndex = 0;
  int curRealIndex = 0;
  float dCurveCenterOffset = 0;
  int nameIdx = 0;
  int childNameIdx = 0;

  int CurveOffSetIndex() const { return curveOffSetIndex; }
  void SetCurveOffSetIndex(int v) { curveOffSetIndex = v; }
  int RealIndex() const { return curRealIndex; }
  void SetRealIndex(int v) { curRealIndex = v; }
  float CenterOffSet() const { return dCurveCenterOffset; }
  void SetCenterOffSet(float v) { dCurveCenterOffset = v; }
  int ChildNameIdx() const { return childNameIdx; }

  // Local position (xValue, 1, 1), then SetItemDepth, then local scale (scale, scale, 1).
  void UpdateScrollViewItems(float xValue, float depthCurveValue, int depthFactor, float itemCount,
                             float scaleValue);

  virtual void SetItemDepth(float depthCurveValue, int depthFactor, float itemCount) {
    (void)depthCurveValue, (void)depthFactor, (void)itemCount;
  }
  virtual void SetSelectState(bool isCenter) { (void)isCenter; }
  virtual void SetDisabled() {}
  virtual void ShowOrHideEff(bool isShow) { (void)isShow; }
};

}  // namespace shell
