#pragma once
// A pointer-down and click forwarder: each callback, when set, gets the engine's pointer event
// (scripts receive a copy).

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/ui/pointer_event.h"

namespace shell {

class JPointerDown : public engine::Component,
                     public engine::PointerDownHandler,
                     public engine::PointerClickHandler {
 public:
  std::string TypeName() const override { return "JPointerDown"; }

  std::function<void(const engine::PointerEvent&)> onPointerDownHanlder;
  std::function<void(const engine::PointerEvent&)> onPointerClickHanlder;

  void OnPointerDown(const engine::PointerEvent& event) override;
  void OnPointerClick(const engine::PointerEvent& event) override;
};

}  // namespace shell
