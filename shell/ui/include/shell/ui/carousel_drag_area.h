#pragma once
// Turns pointer drags on its node into a carousel view's drag operations, after the engine
// trigger's own handling; does nothing until a view is bound.

#include <string>

#include "engine/ui/event_trigger.h"

namespace shell {

class CarouselView;

class CarouselDragArea : public engine::EventTrigger {
 public:
  std::string TypeName() const override { return "CarouselDragArea"; }
  void SetScrollView(CarouselView* view);
  CarouselView* View() const;

  void OnBeginDrag(const engine::PointerEvent& e) override;
  void OnDrag(const engine::PointerEvent& e) override;
  void OnEndDrag(const engine::PointerEvent& e) override;

 private:
  engine::Ref<engine::Component> view_;
};

}  // namespace shell
