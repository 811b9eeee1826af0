/*
 * Scrolls a content node inside a viewport by drag, wheel or normalized position. These routes end
 * in SetContentPosition, which corrects the request through ClampOffset, writes it and raises the
 * change event. Rectangles are compared in screen units while anchored positions are in canvas
 * units, so CanvasScale converts between them. A drag is measured from the positions stored by
 * OnBeginDrag, not summed event by event.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_geometry.h"

namespace engine {

Node* ScrollRect::Viewport() const {
  if (Node* v = viewport_.Get()) return v;
  return GetNode();
}

float ScrollRect::CanvasScale() const {
  Canvas* canvas = Canvas::Of(GetNode());
  return canvas ? canvas->ScaleFactor() : 1.0f;
}

Vec2 ScrollRect::ClampOffset(Vec2 anchored) const {
  Node* content = content_.Get();
  Node* view = Viewport();
  if (!content || !view || movement_ == MovementType::Unrestricted) return {};
  float scale = CanvasScale();
  Vec2 now = content->GetTransform().AnchoredPosition();
  Rect c = ScreenRectOf(*content);
  Rect v = ScreenRectOf(*view);
  // The rectangle shows where the content is now, so it is shifted to where the request would put
  // it. At scale 2 a move of 10 shifts it by 20.
  c.x += (anchored.x - now.x) * scale;
  c.y += (anchored.y - now.y) * scale;
  Vec2 pivot = content->GetTransform().Pivot();
  auto axis = [](float c_min, float c_size, float v_min, float v_size, float pivot) {
    // Content of 60 in a view of 100 with pivot 1 is padded by 40 at its low side, so it comes to
    // rest at 40 to 100.
    if (c_size < v_size) {  // small content sits at its pivot side
      c_min -= (v_size - c_size) * pivot;
      c_size = v_size;
    }
    float min_offset = v_min - c_min;                      // > 0: a gap at the low end
    float max_offset = (v_min + v_size) - (c_min + c_size);  // < 0 fine, > 0: a gap at the high end
    // For a view of 0 to 100, content at 10 to 310 gives -10 and content at -250 to 50 gives +50;
    // both close the gap. The tolerance ignores rounding noise.
    if (min_offset < -0.001f) return min_offset;
    if (max_offset > 0.001f) return max_offset;
    return 0.0f;
  };
  Vec2 offset;
  if (horizontal_) offset.x = axis(c.x, c.width, v.x, v.width, pivot.x) / scale;
  if (vertical_) offset.y = axis(c.y, c.height, v.y, v.height, pivot.y) / scale;
  return offset;
}

void ScrollRect::SetContentPosition(Vec2 anchored) {
  Node* content = content_.Get();
  if (!content) return;
  anchored += ClampOffset(anchored);
  Transform& t = content->GetTransform();
  // Pulling further against an edge clamps to the same position, so no event is raised.
  if (t.AnchoredPosition() == anchored) return;
  t.SetAnchoredPosition(anchored);
  on_value_changed_.Invoke(NormalizedPosition());
}

Vec2 ScrollRect::NormalizedPosition() const {
  Node* content = content_.Get();
  Node* view = Viewport();
  if (!content || !view) return {};
  Rect c = ScreenRectOf(*content);
  Rect v = ScreenRectOf(*view);
  auto axis = [](float c_min, float c_size, float v_min, float v_size) {
    // Content that fits leaves no range to divide by. Otherwise 0 means the low edges meet and 1
    // the high edges: content 300 wide at -50 in a view of 100 at 0 gives 50 / 200 = 0.25.
    if (c_size <= v_size) return c_min > v_min ? 1.0f : 0.0f;
    return (v_min - c_min) / (c_size - v_size);
  };
  return {axis(c.x, c.width, v.x, v.width), axis(c.y, c.height, v.y, v.height)};
}

void ScrollRect::SetNormalizedPosition(Vec2 position) {
  Node* content = content_.Get();
  Node* view = Viewport();
  if (!content || !view) return;
  Rect c = ScreenRectOf(*content);
  Rect v = ScreenRectOf(*view);
  float scale = CanvasScale();
  Vec2 anchored = content->GetTransform().AnchoredPosition();
  // Inverts the ratio of NormalizedPosition: 0.25 of a spare 200 puts the low edge at -50. An axis
  // that fits is not moved here.
  if (c.width > v.width) anchored.x += ((v.x - position.x * (c.width - v.width)) - c.x) / scale;
  if (c.height > v.height) anchored.y += ((v.y - position.y * (c.height - v.height)) - c.y) / scale;
  SetContentPosition(anchored);
}

void ScrollRect::OnInitializePotentialDrag(PointerEvent&) {}

void ScrollRect::OnBeginDrag(const PointerEvent& event) {
  if (event.button != 0 || !IsActiveAndEnabled() || !content_) return;
  pointer_start_ = event.position;
  content_start_ = content_->GetTransform().AnchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(const PointerEvent& event) {
  if (!dragging_ || event.button != 0 || !IsActiveAndEnabled() || !content_) return;
  float scale = CanvasScale();
  Vec2 position = content_start_ + (event.position - pointer_start_) / scale;
  if (!horizontal_) position.x = content_start_.x;
  if (!vertical_) position.y = content_start_.y;
  SetContentPosition(position);
}

void ScrollRect::OnEndDrag(const PointerEvent& event) {
  if (event.button != 0) return;
  dragging_ = false;
}

void ScrollRect::OnScroll(const PointerEvent& event) {
  if (!IsActiveAndEnabled() || !content_) return;
  Vec2 delta = event.scroll_delta;
  delta.y = -delta.y;  // wheel up shows what lies above
  if (!horizontal_) delta.x = 0;
  if (!vertical_) delta.y = 0;
  SetContentPosition(content_->GetTransform().AnchoredPosition() + delta * scroll_sensitivity_);
}

}  // namespace engine
