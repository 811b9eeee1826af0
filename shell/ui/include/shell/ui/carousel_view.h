#pragma once
// A fixed set of items laid out as a horizontal carousel along three curves (x position, scale,
// depth) of one shared view value plus each item's offset. A one-finger drag turns it; the drag's
// end steps one item or settles on the nearest with a tween of lerpDuration; at rest it turns
// left by itself every turnTime seconds. Each settle reports the centre item through the
// carousel controller (EnhanceControl). Without items the view logs an error and stays inert.
// Frame-loop thread only.

#include <string>
#include <vector>

#include "engine/core/animation_curve.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "shell/ui/carousel_item.h"

namespace shell {

class CarouselView : public engine::Component {
 public:
  std::string TypeName() const override { return "CarouselView"; }
  // The view created last that still lives.
  static CarouselView* GetInstance();

  engine::AnimationCurve scaleCurve;
  engine::AnimationCurve positionCurve;
  engine::AnimationCurve depthCurve{{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}}};
  int startCenterIndex = 0;
  float cellWidth = 10;
  float totalHorizontalWidth = 500;
  float lerpDuration = 0.2f;
  float mCurrentDuration = 0;
  int mCenterIndex = 0;
  bool enableLerpTween = true;
  float moveX = 30;
  engine::Ref<CarouselItem> curCenterItem;
  engine::Ref<CarouselItem> preCenterItem;
  float dFactor = 0.2f;
  bool canChangeItem = true;
  bool canAutoRotate = true;
  float originHorizontalValue = 0.1f;
  float curHorizontalValue = 0.5f;
  float beginDragHorizontalValue = 0;
  int depthFactor = 5;
  float turnTime = 5;
  float totalTime = 0;
  float centerHorizontalValue = 0;
  engine::Vec2 startPos;
  engine::Vec2 endPos;
  float deltaX = 0;
  std::vector<engine::Ref<CarouselItem>> listItems;
  std::vector<engine::Ref<CarouselItem>> listSortedItems;
  int count = 0;
  float factor = 0.001f;

  // The carousel's start (scripts call it OnStart, through the controller): offsets, the start
  // centre, the first placement and the first report. The engine's own start hook does nothing.
  void StartView();
  void OpenOrCloseInfoPanel(bool isOpen);
  void RotateToLeft(bool isAutoRotate);
  void RotateToRight();
  void AutoRotateToLeft();
  void SetHorizontalTargetItemIndex(CarouselItem* selectItem, bool isAutoRotate);
  int GetMoveCurveFactorCount(CarouselItem* preCenterItem, CarouselItem* newCenterItem);
  void LerpTweenToTarget(float originValue, float targetValue, bool needTween);
  void UpdateCarouselView(float fValue);
  void TweenViewToTarget();
  void OnTweenOver();
  float GetXPosValue(float sliderValue, float added) const;
  float GetScaleValue(float sliderValue, float added) const;
  void SortCarouselItems();
  static bool SortPosition(CarouselItem* a, CarouselItem* b);

  // Scene data names the item nodes; their items are taken at the start (scene components are
  // attached after the fields of the view are set).
  void SetItemNodes(const std::vector<engine::Node*>& nodes);

  // Drags, fed by CarouselDragArea (which sets startPos and endPos).
  void OnBeginDrag();
  void OnDrag(engine::Vec2 delta);
  void OnEndDrag();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  bool started_ = false;  // StartView ran with items
  std::vector<engine::Ref<engine::Node>> item_nodes_;
};

}  // namespace shell
