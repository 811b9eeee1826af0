#pragma once
// A press, release and click forwarder for tips shown while a finger is held down: each slot,
// when set, is called with this component's node. Scripts fill it through Util.AddClick4Tips.

#include <string>

#include "engine/core/component.h"
#include "engine/ui/pointer_event.h"
#include "shell/ui/event_trigger_listener.h"

namespace shell {

class Button4Tips : public engine::Component,
                    public engine::PointerDownHandler,
                    public engine::PointerUpHandler,
                    public engine::PointerClickHandler {
 public:
  using VoidDelegate = EventTriggerListener::VoidDelegate;

  std::string TypeName() const override { return "Button4Tips"; }

  // The Button4Tips on `go`, added first when it has none; null for a null node.
  static Button4Tips* Get(engine::Node* go);
  void SetAction(VoidDelegate down, VoidDelegate up) {
    onDown = std::move(down);
    onUp = std::move(up);
  }

  VoidDelegate onDown;
  VoidDelegate onUp;
  VoidDelegate onClick;

  void OnPointerDown(const engine::PointerEvent& event) override;
  void OnPointerUp(const engine::PointerEvent& event) override;
  void OnPointerClick(const engine::PointerEvent& event) override;
};

}  // namespace shell
