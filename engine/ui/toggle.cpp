/*
 * Keeps an on/off control, the graphic that shows its state and the group it belongs to in step.
 * Toggle::Set stores the new state, lets an enabled group switch other members off, refreshes the
 * graphic and invokes the listeners last. The group's list may hold stale entries, so membership
 * is decided by what each toggle's Group() returns.
 */
#include "engine/ui/toggle.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"

namespace engine {

ToggleGroup* Toggle::Group() const {
  // A directly set group wins. Otherwise the component is looked up on the node at each call, so
  // it may be added after the node was set.
  if (ToggleGroup* g = group_.Get()) return g;
  Node* node = group_node_.Get();
  return node ? node->GetComponent<ToggleGroup>() : nullptr;
}

void Toggle::SetGroup(ToggleGroup* group) {
  // Group() has to be read before the fields change, or the old group could not be found.
  if (ToggleGroup* old = Group()) old->Unregister(this);
  group_ = group;
  group_node_ = nullptr;
  if (group) {
    group->Register(this);
    if (is_on_ && group->IsActiveAndEnabled()) group->NotifyToggleOn(this, true);
  }
}

void Toggle::SetGroupNode(Node* node) {
  group_ = nullptr;
  group_node_ = node;
}

void Toggle::SetGraphicNode(Node* node) {
  graphic_ = node;
  UpdateGraphic();
}

void Toggle::OnEnable() {
  if (ToggleGroup* g = Group()) g->Register(this);
  UpdateGraphic();
}

void Toggle::OnDestroy() {
  if (ToggleGroup* g = Group()) g->Unregister(this);
}

void Toggle::Set(bool on, bool notify) {
  if (on == is_on_) return;
  bool was = is_on_;
  // Stored before the group is told: when B goes on and A is switched off, AnyTogglesOn() already
  // sees B, so A is not forced back on.
  is_on_ = on;
  ToggleGroup* group = Group();
  if (group && group->IsActiveAndEnabled() && IsActiveAndEnabled()) {
    group->Register(this);
    if (is_on_) {
      group->NotifyToggleOn(this, notify);
    } else if (!group->AllowSwitchOff() && !group->AnyTogglesOn() && !group->switching_all_off_) {
      is_on_ = true;  // the group wants one on
    }
  }
  UpdateGraphic();
  // Switching off the last toggle may have been undone above, and then there is no change to
  // report.
  if (notify && is_on_ != was) on_value_changed_.Invoke(is_on_);
}

void Toggle::UpdateGraphic() {
  Node* node = graphic_.Get();
  if (!node) return;
  for (Graphic* g : node->GetComponents<Graphic>()) g->SetEnabled(is_on_);
}

void Toggle::OnPointerClick(const PointerEvent& event) {
  if (event.button == 0 && IsInteractable()) SetIsOn(!is_on_);
}

void Toggle::OnSubmit(const BaseEvent&) {
  if (IsInteractable()) SetIsOn(!is_on_);
}

void ToggleGroup::Register(Toggle* toggle) {
  if (std::none_of(toggles_.begin(), toggles_.end(), [&](const Ref<Toggle>& r) { return r.Get() == toggle; }))
    toggles_.emplace_back(toggle);
}

void ToggleGroup::Unregister(Toggle* toggle) {
  std::erase_if(toggles_, [&](const Ref<Toggle>& r) { return !r || r.Get() == toggle; });
}

std::vector<Toggle*> ToggleGroup::Members() const {
  std::vector<Toggle*> out;
  // Builds a separate list, so callers can loop over it while handlers register or unregister
  // toggles.
  for (const auto& r : toggles_)
    if (Toggle* t = r.Get(); t && t->Group() == this) out.push_back(t);
  return out;
}

bool ToggleGroup::AnyTogglesOn() const {
  for (Toggle* t : Members())
    if (t->IsOn()) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (Toggle* t : Members())
    if (t->IsOn()) out.push_back(t);
  return out;
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool notify) {
  for (Toggle* t : Members()) {
    if (t == toggle || !t->IsOn()) continue;
    if (notify)
      t->SetIsOn(false);
    else
      t->SetIsOnWithoutNotify(false);
  }
}

void ToggleGroup::SetAllTogglesOff() {
  // Without this flag the last toggle to go off would be put back on by Set.
  switching_all_off_ = true;
  for (Toggle* t : Members()) t->SetIsOn(false);
  switching_all_off_ = false;
}

}  // namespace engine
