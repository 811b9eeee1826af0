/*
 * Runs a carousel in which one value, curHorizontalValue, places all the items: each adds its
 * fixed centre offset and reads position, depth and scale from curves at the sum, with 0.5 as the
 * centre. StartView sets up the offsets and the first centre item. After that, drags move the
 * value directly, while rotations and the end of a drag set a target that OnUpdate tweens towards.
 * canChangeItem is false from the first movement until the tween ends, which holds back
 * auto-rotation.
 */
#include "shell/ui/carousel_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "shell/ui/carousel_drag_area.h"
#include "shell/ui/enhance_control.h"

namespace shell {
namespace {

engine::Ref<CarouselView>& Instance() {
  static engine::Ref<CarouselView> instance;
  return instance;
}

}  // namespace

CarouselView* CarouselView::GetInstance() {
  return Instance().Get();
}

void CarouselView::OnCreate() {
  Instance() = this;
}

void CarouselView::OnDestroy() {
  // A view created later has taken over the instance, so an older one being destroyed must not
  // clear it.
  if (Instance().Get() == this) Instance() = nullptr;
}

// Takes effect at the next StartView, which swaps these nodes for their CarouselItem components
// and then clears the list.
void CarouselView::SetItemNodes(const std::vector<engine::Node*>& nodes) {
  item_nodes_.assign(nodes.begin(), nodes.end());
}

void CarouselView::StartView() {
  if (!item_nodes_.empty()) {
    listItems.clear();
    for (const auto& node : item_nodes_)
      if (CarouselItem* item = node ? node->GetComponent<CarouselItem>() : nullptr) listItems.push_back(item);
    item_nodes_.clear();
  }
  // Items destroyed since the scene was built drop out.
  std::erase_if(listItems, [](const engine::Ref<CarouselItem>& item) { return !item; });
  canChangeItem = true;
  count = static_cast<int>(listItems.size());
  if (count == 0) {
    engine::Log::Error("CarouselView \"" + GetNode()->Name() + "\" has no items; the carousel stays still");
    started_ = false;
    return;
  }
  // The spacing between neighbours on the curve, rounded to four decimals: 5 items give 0.2, 3
  // give 0.3333.
  dFactor = static_cast<float>(std::lround(10000.0 / count) * 0.0001);
  mCenterIndex = (count - 1) / 2;
  for (int i = count - 1; i >= 0; --i) {
    CarouselItem* item = listItems[i].Get();
    item->SetCurveOffSetIndex(i);
    // With 5 items the offsets run from -0.4 to 0.4 and item 2 has 0; with 4 they run from -0.5 to
    // 0.25.
    item->SetCenterOffSet(dFactor * static_cast<float>(i - (count - 1 - mCenterIndex)));
    item->SetSelectState(false);
  }
  if (auto* area = GetNode()->GetComponent<CarouselDragArea>()) area->SetScrollView(this);
  if (startCenterIndex < 0 || startCenterIndex >= count) {
    engine::Log::Error(
        "## startCenterIndex < 0 || startCenterIndex >= listEnhanceItems.Count  out of index ##");
    startCenterIndex = mCenterIndex;
  }
  listSortedItems = listItems;
  totalHorizontalWidth = cellWidth * static_cast<float>(count);
  curCenterItem = listItems[startCenterIndex];
  // Brings the start item to 0.5 on the curves: an offset of 0.2 needs a value of 0.3.
  float v = 0.5f - curCenterItem->CenterOffSet();
  curHorizontalValue = centerHorizontalValue = v;
  SortCarouselItems();
  originHorizontalValue = v;
  UpdateCarouselView(v);
  enableLerpTween = false;
  started_ = true;
  // No tween runs at the start, so the first centre item is selected and reported here.
  OnTweenOver();
}

void CarouselView::OnUpdate() {
  if (!started_) return;
  if (enableLerpTween) TweenViewToTarget();
  if (canChangeItem && canAutoRotate) {
    totalTime += static_cast<float>(GetWorld().Time().delta_time);
    if (totalTime >= turnTime) {
      totalTime = 0;
      AutoRotateToLeft();
    }
  } else {
    // Any movement or open info panel restarts the wait, so a full turnTime passes before the next
    // automatic turn.
    totalTime = 0;
  }
}

void CarouselView::OpenOrCloseInfoPanel(bool isOpen) {
  canAutoRotate = !isOpen;
  if (CarouselItem* centre = curCenterItem.Get()) centre->ShowOrHideEff(!isOpen);
}

void CarouselView::AutoRotateToLeft() {
  deltaX = -100;
  RotateToLeft(true);
}

void CarouselView::RotateToLeft(bool isAutoRotate) {
  CarouselItem* centre = curCenterItem.Get();
  if (!centre || count == 0) return;
  // Wraps round, so the last item is followed by the first.
  int next = (centre->CurveOffSetIndex() + 1) % count;
  SetHorizontalTargetItemIndex(listItems[next].Get(), isAutoRotate);
}

void CarouselView::RotateToRight() {
  CarouselItem* centre = curCenterItem.Get();
  if (!centre || count == 0) return;
  int previous = (centre->CurveOffSetIndex() - 1 + count) % count;
  SetHorizontalTargetItemIndex(listItems[previous].Get(), false);
}

void CarouselView::SetHorizontalTargetItemIndex(CarouselItem* selectItem, bool isAutoRotate) {
  if (!selectItem || selectItem == curCenterItem.Get()) return;
  canChangeItem = false;
  preCenterItem = curCenterItem;
  curCenterItem = selectItem;
  float c = positionCurve.Evaluate(0.5f) * totalHorizontalWidth;
  // Counts the places between the two items in order of their current x, which the call sorts
  // afresh.
  int n = GetMoveCurveFactorCount(preCenterItem.Get(), selectItem);
  // After a drag, curHorizontalValue already includes the dragged distance, so the whole steps are
  // counted from where the drag began.
  float base = isAutoRotate ? curHorizontalValue : beginDragHorizontalValue;
  // The side of the centre the target lies on where the move starts from (base): after a drag
  // of more than half an item its current x has already passed the centre, and a step taken
  // from its current side would centre another item than the one reported.
  float target_x = positionCurve.Evaluate(base + selectItem->CenterOffSet()) * totalHorizontalWidth;
  // With 5 items, base 0.5 and a target one place to the right at offset 0.2, the step is -0.2 and
  // the value becomes 0.3, which puts the target at 0.5.
  float step = target_x > c ? -dFactor : dFactor;
  originHorizontalValue = curHorizontalValue;
  curHorizontalValue = centerHorizontalValue = step * static_cast<float>(n) + base;
  mCurrentDuration = 0;
  enableLerpTween = true;
}

int CarouselView::GetMoveCurveFactorCount(CarouselItem* pre, CarouselItem* next) {
  SortCarouselItems();
  if (!pre || !next) return 0;
  return std::abs(pre->RealIndex() - next->RealIndex());
}

// Without a tween the view jumps to targetValue and originValue is ignored; curHorizontalValue is
// left to the caller, as OnDrag does.
void CarouselView::LerpTweenToTarget(float originValue, float targetValue, bool needTween) {
  if (needTween) {
    originHorizontalValue = originValue;
    curHorizontalValue = centerHorizontalValue = targetValue;
    mCurrentDuration = 0;
  } else {
    SortCarouselItems();
    originHorizontalValue = targetValue;
    UpdateCarouselView(targetValue);
  }
  enableLerpTween = needTween;
}

void CarouselView::UpdateCarouselView(float fValue) {
  float n = static_cast<float>(listItems.size());
  for (const auto& ref : listItems) {
    CarouselItem* item = ref.Get();
    if (!item) continue;
    float p = fValue + item->CenterOffSet();
    item->UpdateScrollViewItems(positionCurve.Evaluate(p) * totalHorizontalWidth, depthCurve.Evaluate(p),
                                depthFactor, n, scaleCurve.Evaluate(p));
    item->SetDisabled();
  }
}

void CarouselView::TweenViewToTarget() {
  mCurrentDuration =
      std::min(mCurrentDuration + static_cast<float>(GetWorld().Time().delta_time), lerpDuration);
  // A duration of 0 or less completes at once instead of dividing by it.
  float t = lerpDuration > 0 ? mCurrentDuration / lerpDuration : 1.0f;
  // Linear from the origin to curHorizontalValue, which already holds the target while the tween
  // runs.
  UpdateCarouselView(originHorizontalValue + (curHorizontalValue - originHorizontalValue) * t);
  if (lerpDuration <= 0 || mCurrentDuration >= lerpDuration) {
    canChangeItem = true;
    enableLerpTween = false;
    OnTweenOver();
  }
}

void CarouselView::OnTweenOver() {
  // Deselect first: a drag that settles back on the same item makes both refs equal, and the
  // reverse order would leave it unselected.
  if (CarouselItem* pre = preCenterItem.Get()) pre->SetSelectState(false);
  CarouselItem* centre = curCenterItem.Get();
  if (!centre) return;
  centre->SetSelectState(true);
  if (EnhanceControl* control = EnhanceControl::instance.Get(); control && control->showCenterHeroCallback) {
    auto call = control->showCenterHeroCallback;
    call(centre->ChildNameIdx());
  }
}

float CarouselView::GetXPosValue(float sliderValue, float added) const {
  return positionCurve.Evaluate(sliderValue + added) * totalHorizontalWidth;
}

float CarouselView::GetScaleValue(float sliderValue, float added) const {
  return scaleCurve.Evaluate(sliderValue + added);
}

bool CarouselView::SortPosition(CarouselItem* a, CarouselItem* b) {
  return a->GetNode()->GetTransform().LocalPosition().x < b->GetNode()->GetTransform().LocalPosition().x;
}

// Gives each living item its rank from left to right as RealIndex. The sort is stable, so items at
// the same x keep their earlier order.
void CarouselView::SortCarouselItems() {
  std::erase_if(listSortedItems, [](const engine::Ref<CarouselItem>& item) { return !item; });
  std::stable_sort(listSortedItems.begin(), listSortedItems.end(),
                   [](const auto& a, const auto& b) { return SortPosition(a.Get(), b.Get()); });
  for (size_t i = 0; i < listSortedItems.size(); ++i) listSortedItems[i]->SetRealIndex(static_cast<int>(i));
}

void CarouselView::OnBeginDrag() {
  if (!started_) return;
  beginDragHorizontalValue = curHorizontalValue;
}

void CarouselView::OnDrag(engine::Vec2 delta) {
  if (!started_ || delta.x == 0) return;
  deltaX = delta.x;
  curHorizontalValue += delta.x * factor;
  canChangeItem = false;
  LerpTweenToTarget(0, curHorizontalValue, false);
}

void CarouselView::OnEndDrag() {
  if (!started_) return;
  float D = endPos.x - startPos.x;
  float W = static_cast<float>(GetWorld().Service<engine::Screen>().Width());
  // A swipe longer than moveX but shorter than one item's share of the screen turns by one item:
  // with 5 items on a 1000 pixel screen, less than 200 pixels. Other drags settle on the nearest
  // item below.
  if (moveX < D && D < dFactor * W) {
    RotateToRight();
    return;
  }
  if (-dFactor * W < D && D < -moveX) {
    RotateToLeft(false);
    return;
  }
  float v = curHorizontalValue;
  float t = std::trunc(v);
  float h = v >= 0 ? 0.5f : -0.5f;
  CarouselItem* picked = nullptr;
  float best = 0;
  for (const auto& ref : listItems) {
    CarouselItem* item = ref.Get();
    if (!item) continue;
    // Compares the fraction of v with the fraction that would centre each item. With 5 items and v
    // = 1.34, the item at offset 0.2 needs 0.3 and wins with a difference of 0.04.
    float d = std::fabs(std::fabs(v - t) - std::fabs(h - item->CenterOffSet()));
    if (!picked || d < best) {
      picked = item;
      best = d;
    }
  }
  if (!picked) return;
  originHorizontalValue = v;
  preCenterItem = curCenterItem;
  curCenterItem = picked;
  // Keeps the whole part, so the view settles without undoing full turns: in that example the
  // target is 0.3 + 1 = 1.3.
  curHorizontalValue = centerHorizontalValue = (h - picked->CenterOffSet()) + t;
  mCurrentDuration = 0;
  enableLerpTween = true;
  canChangeItem = false;
}

}  // namespace shell
