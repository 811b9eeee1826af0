#pragma once
// A scroll view: dragging moves the content rect inside the viewport rect (the own node unless
// set), horizontally and/or vertically.
//
// A drag moves the content to where it was at begin drag plus the pointer's travel since begin
// drag divided by the canvas scale: positions are absolute, never summed from deltas, so a drag
// restarted from another finger does not jump. Clamped keeps the content covering the viewport
// (content smaller than the viewport stays at its pivot side); Unrestricted lets it go anywhere.
// A scroll view that is not active and enabled ignores the events it receives (a nested scroll
// helper may hand them on directly). No inertia.

#include "engine/core/object.h"
#include "engine/ui/pointer_event.h"
#include "engine/core/component.h"
#include "engine/ui/ui_event.h"

namespace engine {

class Node;

class ScrollRect : public Component,
                   public InitializePotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
 public:
  enum class MovementType { Unrestricted, Clamped };

  Node* Content() const { return content_.Get(); }
  void SetContent(Node* content) { content_ = content; }
  Node* Viewport() const;
  // The viewport as set; null when none was (the own node then serves).
  Node* AssignedViewport() const { return viewport_.Get(); }
  void SetViewport(Node* viewport) { viewport_ = viewport; }
  bool Horizontal() const { return horizontal_; }
  void SetHorizontal(bool on) { horizontal_ = on; }
  bool Vertical() const { return vertical_; }
  void SetVertical(bool on) { vertical_ = on; }
  MovementType Movement() const { return movement_; }
  void SetMovement(MovementType type) { movement_ = type; }
  float ScrollSensitivity() const { return scroll_sensitivity_; }
  void SetScrollSensitivity(float s) { scroll_sensitivity_ = s; }
  bool Dragging() const { return dragging_; }

  // 0..1 per axis: 0 shows the left / bottom end of the content, 1 the right / top end.
  Vec2 NormalizedPosition() const;
  void SetNormalizedPosition(Vec2 position);
  // Moves the content (anchored position), applying the movement type.
  void SetContentPosition(Vec2 anchored);
  // Raised with the normalized position whenever the content moved.
  UiEvent<Vec2>& OnValueChanged() { return on_value_changed_; }

  void OnInitializePotentialDrag(PointerEvent& event) override;
  void OnBeginDrag(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnEndDrag(const PointerEvent& event) override;
  void OnScroll(const PointerEvent& event) override;

 private:
  float CanvasScale() const;
  // Offset (in content anchored units) that brings the content back within bounds.
  Vec2 ClampOffset(Vec2 anchored) const;

  Ref<Node> content_;
  Ref<Node> viewport_;
  bool horizontal_ = true;
  bool vertical_ = true;
  MovementType movement_ = MovementType::Clamped;
  float scroll_sensitivity_ = 1;
  bool dragging_ = false;
  Vec2 pointer_start_;
  Vec2 content_start_;
  UiEvent<Vec2> on_value_changed_;
};

}  // namespace engine
