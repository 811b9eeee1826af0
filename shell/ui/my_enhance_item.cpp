/*
 * Places one carousel entry in the draw order and switches its look between selected and resting.
 * The item's own number comes from its node name at creation, its child's number from the first
 * child's name whenever SetItemDepth needs it. Reaching the front while the view moves is passed
 * on through EnhanceControl's rotateCallback. The graphic and effects are looked up again on each
 * change of look, so a replaced first child is picked up.
 */
#include "shell/ui/my_enhance_item.h"

#include <algorithm>
#include <charconv>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "shell/ui/carousel_view.h"
#include "shell/ui/enhance_control.h"

namespace shell {
namespace {

constexpr engine::Color kRestingColor{191 / 255.0f, 191 / 255.0f, 191 / 255.0f, 1};

}  // namespace

int MyEnhanceItem::ParseIndex(const std::string& text, const std::string& node_name) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be one number: "12" gives 12, while "12a", an empty text or a value too
  // large for int gives -1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    engine::Log::Error("MyEnhanceItem: \"" + node_name + "\" has no number in its name");
    return -1;
  }
  return value;
}

void MyEnhanceItem::OnCreate() {
  const std::string& name = GetNode()->Name();
  // The number starts at the fifth character, so "item7" gives 7.
  nameIdx = ParseIndex(name.size() > 4 ? name.substr(4) : std::string(), name);
}

engine::Node* MyEnhanceItem::FirstChild() const {
  engine::Node* node = GetNode();
  return node->ChildCount() > 0 ? node->Child(0) : nullptr;
}

int MyEnhanceItem::ReadChildNameIdx() {
  engine::Node* child = FirstChild();
  if (!child) {
    engine::Log::Error("MyEnhanceItem: \"" + GetNode()->Name() + "\" has no child");
    return -1;
  }
  return ParseIndex(child->Name(), child->Name());
}

void MyEnhanceItem::SetItemDepth(float depthCurveValue, int, float itemCount) {
  int a = static_cast<int>(depthCurveValue * itemCount);  // truncated towards zero
  int k = std::min(a, 2);
  // The index stays within 0 to 2: with 5 items a curve value of 0.5 gives 2.5, cut to 2, and 0.9
  // gives 4, capped to 2.
  GetNode()->SetSiblingIndex(std::max(k, 0));
  // While oldDelth is -1 the child's number is read but no rotation is reported.
  if (oldDelth == -1) {
    childNameIdx = ReadChildNameIdx();
  } else if (CarouselView* view = CarouselView::GetInstance();
             a > 1 && k != oldDelth && view && view->deltaX != 0) {
    childNameIdx = ReadChildNameIdx();
    EnhanceControl* control = EnhanceControl::instance.Get();
    if (control && control->rotateCallback) {
      // Called through a copy, so the callback may replace rotateCallback while it runs.
      auto call = control->rotateCallback;
      call(view->deltaX < 0, nameIdx, childNameIdx);
    }
  }
  if (k != oldDelth) oldDelth = k;
}

engine::SkeletonGraphic* MyEnhanceItem::FindGraphic() {
  engine::Node* child = FirstChild();
  skeletonGraphic = child ? child->GetComponentInChildren<engine::SkeletonGraphic>(true) : nullptr;
  return skeletonGraphic.Get();
}

void MyEnhanceItem::SetEffects(bool shown) {
  engine::Node* child = FirstChild();
  if (!child) return;
  for (const char* name : {"eff_Hero_Ani", "eff_Hero_Ani_other"})
    for (size_t i = 0; i < child->ChildCount(); ++i)
      if (child->Child(i)->Name() == name) {
        child->Child(i)->SetActive(shown);
        break;
      }
}

void MyEnhanceItem::SetSelectState(bool isCenter) {
  // Without a graphic nothing changes, not even isDisabled or the effects.
  engine::SkeletonGraphic* graphic = FindGraphic();
  if (!graphic) return;
  isDisabled = !isCenter;
  graphic->SetTimeScale(isCenter ? 1.0f : 0.0f);
  graphic->SetColor(isCenter ? engine::Color::White() : kRestingColor);
  SetEffects(isCenter);
}

void MyEnhanceItem::SetDisabled() {
  engine::SkeletonGraphic* graphic = FindGraphic();
  if (!graphic) return;
  isDisabled = true;
  graphic->SetTimeScale(0);
  graphic->SetColor(kRestingColor);
  SetEffects(false);
}

void MyEnhanceItem::ShowOrHideEff(bool isShow) {
  SetEffects(isShow);
}

}  // namespace shell
