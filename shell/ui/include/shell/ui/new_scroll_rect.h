#pragma once
// A scroll view that tells the scripts when a drag begins and ends (after its own handling).

#include <functional>

#include "engine/ui/scroll_rect.h"

namespace shell {

class NewScrollRect : public engine::ScrollRect {
 public:
  using Callback = std::function<void()>;

  // Replace the earlier callback; an empty one is skipped.
  void SetBeginDragCallback(Callback beginDragCallback) { this->beginDragCallback = std::move(beginDragCallback); }
  void SetEndDragCallback(Callback endDragCallback) { this->endDragCallback = std::move(endDragCallback); }

  void OnBeginDrag(const engine::PointerEvent& event) override;
  void OnDrag(const engine::PointerEvent& event) override;
  void OnEndDrag(const engine::PointerEvent& event) override;

  Callback beginDragCallback;
  Callback endDragCallback;
};

}  // namespace shell
