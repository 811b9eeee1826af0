/*
 * Passes drag events on to a CarouselView, after the EventTrigger base has had them. The start and
 * end positions are stored before the view's handler runs, because its OnEndDrag measures the
 * swipe from them.
 */
#include "shell/ui/carousel_drag_area.h"

#include "shell/ui/carousel_view.h"

namespace shell {

void CarouselDragArea::SetScrollView(CarouselView* view) {
  view_ = view;
}

CarouselView* CarouselDragArea::View() const {
  return dynamic_cast<CarouselView*>(view_.Get());
}

void CarouselDragArea::OnBeginDrag(const engine::PointerEvent& e) {
  EventTrigger::OnBeginDrag(e);
  if (CarouselView* view = View()) {
    view->startPos = e.position;
    view->OnBeginDrag();
  }
}

void CarouselDragArea::OnDrag(const engine::PointerEvent& e) {
  EventTrigger::OnDrag(e);
  if (CarouselView* view = View()) view->OnDrag(e.delta);
}

void CarouselDragArea::OnEndDrag(const engine::PointerEvent& e) {
  EventTrigger::OnEndDrag(e);
  if (CarouselView* view = View()) {
    view->endPos = e.position;
    view->OnEndDrag();
  }
}

}  // namespace shell
