#include "shell/ui/j_scroll_rect.h"

#include <cmath>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "engine/ui/event_system.h"

namespace shell {

using engine::Vec2;
using engine::Vec3;

int JScrollRect::TouchCount() const { return GetWorld().Service<engine::UiInput>().State().TouchCount(); }

void JScrollRect::OnBeginDrag(const engine::PointerEvent& event) {
  if (TouchCount() < 2) ScrollRect::OnBeginDrag(event);
}

void JScrollRect::OnDrag(const engine::PointerEvent& event) {
  int n = TouchCount();
  if (n >= 2) {
    touchNum = n;  // pinching: the content does not scroll
    return;
  }
  if (n == 1 && touchNum >= 2) {
    // The pinch is over: restart from where the remaining finger is instead of replaying its
    // travel since the first begin drag.
    touchNum = n;
    ScrollRect::OnBeginDrag(event);
    return;
  }
  ScrollRect::OnDrag(event);
}

void JScrollRect::OnUpdate() {
  const engine::InputState& input = GetWorld().Service<engine::UiInput>().State();
  engine::Node* content = Content();
  if (!content) return;
  engine::Transform& ct = content->GetTransform();
  if (input.TouchCount() >= 1) lastScale = ct.LocalScale().x;
  engine::Node* viewport = AssignedViewport();
  if (input.TouchCount() < 2 || !viewport) return;

  const engine::Screen& screen = GetWorld().Service<engine::Screen>();
  float w = static_cast<float>(screen.Width());
  float h = static_cast<float>(screen.Height());
  const engine::Touch& t0 = *input.GetTouch(0);
  const engine::Touch& t1 = *input.GetTouch(1);
  Vec2 p0 = t0.position;
  Vec2 p1 = t1.position;
  float dx = std::abs(p0.x - p1.x);
  float dy = std::abs(p0.y - p1.y);
  auto remember = [&] {
    preX = dx;
    preY = dy;
  };
  if (t1.phase == engine::TouchPhase::Began) return remember();
  if (t0.phase != engine::TouchPhase::Moved && t1.phase != engine::TouchPhase::Moved) return remember();

  float s = ct.LocalScale().x;
  float ax = (dx - preX) * 1.5f / w;
  float ay = (dy - preY) * 1.5f / h;
  float e = s + (std::abs(ax) > std::abs(ay) ? ax : ay);
  // A zero scale would divide by zero below and put the content at infinity.
  if (!(e > minScale && e < maxScale) || lastScale == 0 || !std::isfinite(lastScale)) return remember();

  middlePos = Vec3{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, 1};
  Vec2 view = viewport->GetTransform().RectSize();
  float fx = middlePos.x / w * view.x;
  float fy = middlePos.y / h * view.y;
  Vec3 p = ct.LocalPosition();
  ct.SetLocalScale(Vec3{e, e, 1});
  // The content point under the pinch centre stays there: f = p + s q = p' + e q. Signed
  // positions, so content scrolled past its bounds (p > 0) does not jump either.
  ct.SetLocalPosition(Vec3{fx - (fx - p.x) * e / lastScale, fy - (fy - p.y) * e / lastScale, 0});
  lastScale = e;
  remember();
}

}  // namespace shell
