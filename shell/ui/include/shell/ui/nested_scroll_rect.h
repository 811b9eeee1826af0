#pragma once
// Sits on the node of an inner scroll view inside an outer one that scrolls the other way, and
// decides at the start of each drag which of the two moves.
//
// Both this component and the inner scroll view receive the node's drag events; this one hands
// them on to the outer view. At begin drag a mostly sideways first movement (strictly between 45
// and 135 degrees from upright, i.e. |dx| > |dy|) enables the horizontal view and disables the
// vertical one; anything else, a zero movement included, counts as upright. End drag enables
// both again. Without an outer view (none set, no scroll view above) it logs one error line
// when created and hands nothing on.

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/pointer_event.h"
#include "engine/ui/scroll_rect.h"

namespace shell {

class NestedScrollRect : public engine::Component,
                         public engine::BeginDragHandler,
                         public engine::DragHandler,
                         public engine::EndDragHandler {
 public:
  // The outer view; set in the scene data (as a node) or found above this node when created.
  engine::Ref<engine::ScrollRect> anotherScrollRect;
  // True when the inner view scrolls vertically (and the outer horizontally).
  bool thisIsUpAndDown = false;
  // The inner view on this node, found when created.
  engine::Ref<engine::ScrollRect> thisScrollRect;

  // Scene data: the node whose scroll view is the outer one.
  void SetAnotherScrollRectNode(engine::Node* node) { another_node_ = node; }

  void OnBeginDrag(const engine::PointerEvent& event) override;
  void OnDrag(const engine::PointerEvent& event) override;
  void OnEndDrag(const engine::PointerEvent& event) override;

 protected:
  void OnCreate() override;

 private:
  // Finds what is still missing; the scene may attach the inner view after this component.
  void Resolve();

  engine::Ref<engine::Node> another_node_;
};

}  // namespace shell
