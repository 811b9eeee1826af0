#pragma once
// Toggles and toggle groups.
//
// A click (or submit) on an interactable toggle flips it. Setting it on while it belongs to an
// active group first turns the group's other toggles off, so their value-changed events come
// before its own. Turning the group's last toggle off when the group does not allow switching
// off leaves it on, and raises nothing: the value did not change. The optional graphic (a check
// mark) is enabled exactly while the toggle is on.

#include <vector>

#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Graphic;
class Node;
class ToggleGroup;

class Toggle : public Selectable, public PointerClickHandler, public SubmitHandler {
 public:
  bool IsOn() const { return is_on_; }
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }

  // The group the toggle belongs to; null for none.
  ToggleGroup* Group() const;
  void SetGroup(ToggleGroup* group);
  // Scene data name the group's node; its ToggleGroup is looked up when needed.
  void SetGroupNode(Node* node);

  Node* GraphicNode() const { return graphic_.Get(); }
  void SetGraphicNode(Node* node);

  UiEvent<bool>& OnValueChanged() { return on_value_changed_; }

  void OnPointerClick(const PointerEvent& event) override;
  void OnSubmit(const BaseEvent& event) override;

 protected:
  void OnEnable() override;
  void OnDestroy() override;

 private:
  void Set(bool on, bool notify);
  void UpdateGraphic();

  bool is_on_ = false;
  Ref<ToggleGroup> group_;
  Ref<Node> group_node_;
  Ref<Node> graphic_;
  UiEvent<bool> on_value_changed_;
};

class ToggleGroup : public Component {
 public:
  bool AllowSwitchOff() const { return allow_switch_off_; }
  void SetAllowSwitchOff(bool allow) { allow_switch_off_ = allow; }

  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  // Turns every toggle off, allowed or not, with notification.
  void SetAllTogglesOff();

 private:
  friend class Toggle;
  void Register(Toggle* toggle);
  void Unregister(Toggle* toggle);
  // Turns every other toggle off (notifying when asked).
  void NotifyToggleOn(Toggle* toggle, bool notify);
  std::vector<Toggle*> Members() const;

  bool allow_switch_off_ = false;
  std::vector<Ref<Toggle>> toggles_;
  bool switching_all_off_ = false;
};

}  // namespace engine
