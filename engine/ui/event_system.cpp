#include "engine/ui/event_system.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_revision.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"
#include "engine/ui/ui_geometry.h"

namespace engine {
namespace {

bool IsLiveHandler(Component* c) {
  return c && !c->IsDestroyPending() && c->IsActiveAndEnabled();
}

// One bit per handler interface, so that the walks up the hierarchy at every event test a
// component's interfaces without a dynamic_cast each time.
template <class H>
constexpr uint32_t kKind = 0;
template <> constexpr uint32_t kKind<PointerEnterHandler> = 1u << 0;
template <> constexpr uint32_t kKind<PointerExitHandler> = 1u << 1;
template <> constexpr uint32_t kKind<PointerDownHandler> = 1u << 2;
template <> constexpr uint32_t kKind<PointerUpHandler> = 1u << 3;
template <> constexpr uint32_t kKind<PointerClickHandler> = 1u << 4;
template <> constexpr uint32_t kKind<InitializePotentialDragHandler> = 1u << 5;
template <> constexpr uint32_t kKind<BeginDragHandler> = 1u << 6;
template <> constexpr uint32_t kKind<DragHandler> = 1u << 7;
template <> constexpr uint32_t kKind<EndDragHandler> = 1u << 8;
template <> constexpr uint32_t kKind<DropHandler> = 1u << 9;
template <> constexpr uint32_t kKind<ScrollHandler> = 1u << 10;
template <> constexpr uint32_t kKind<SelectHandler> = 1u << 11;
template <> constexpr uint32_t kKind<DeselectHandler> = 1u << 12;
template <> constexpr uint32_t kKind<UpdateSelectedHandler> = 1u << 13;
template <> constexpr uint32_t kKind<MoveHandler> = 1u << 14;
template <> constexpr uint32_t kKind<SubmitHandler> = 1u << 15;
template <> constexpr uint32_t kKind<CancelHandler> = 1u << 16;
template <> constexpr uint32_t kKind<TextInputHandler> = 1u << 17;
constexpr uint32_t kKindsKnown = 1u << 31;

template <class... H>
uint32_t KindsOf(Component* c) {
  return ((dynamic_cast<H*>(c) ? kKind<H> : 0u) | ...);
}

template <class H>
bool Implements(Component* c) {
  static_assert(kKind<H> != 0, "every handler interface needs a bit");
  uint32_t kinds = c->HandlerKinds();
  if (!kinds) {
    kinds = kKindsKnown |
            KindsOf<PointerEnterHandler, PointerExitHandler, PointerDownHandler, PointerUpHandler,
                    PointerClickHandler, InitializePotentialDragHandler, BeginDragHandler, DragHandler,
                    EndDragHandler, DropHandler, ScrollHandler, SelectHandler, DeselectHandler,
                    UpdateSelectedHandler, MoveHandler, SubmitHandler, CancelHandler, TextInputHandler>(c);
    c->SetHandlerKinds(kinds);
  }
  return (kinds & kKind<H>) != 0;
}

template <class H>
bool HasHandler(Node* node) {
  for (const auto& c : node->Components())
    if (Implements<H>(c.get()) && IsLiveHandler(c.get())) return true;
  return false;
}

// The hit node or the nearest ancestor with a handler of kind H.
template <class H>
Node* HandlerNode(Node* node) {
  for (; node; node = node->Parent())
    if (HasHandler<H>(node)) return node;
  return nullptr;
}

// Calls every live handler of kind H on the node, in component order. Components added by a
// handler wait for the next event; one disabled or destroyed by an earlier handler is skipped.
template <class H, class F>
void Execute(Node* node, F&& call) {
  if (!node) return;
  bool any = false;
  for (const auto& c : node->Components()) any = any || Implements<H>(c.get());
  if (!any) return;  // the common case up the hierarchy: no list to allocate
  // Listed first: a handler may add components. Plain pointers hold, since destruction waits
  // for the end of the frame; one destroyed by an earlier handler reads as pending and is skipped.
  // Few nodes carry more than four.
  Component* inline_targets[4];
  std::vector<Component*> more;
  size_t count = 0;
  for (const auto& c : node->Components()) {
    if (!Implements<H>(c.get())) continue;
    if (count < 4)
      inline_targets[count] = c.get();
    else
      more.push_back(c.get());
    ++count;
  }
  for (size_t i = 0; i < count; ++i) {
    Component* c = i < 4 ? inline_targets[i] : more[i - 4];
    if (!IsLiveHandler(c)) continue;
    try {
      call(*dynamic_cast<H*>(c));
    } catch (const std::exception& e) {
      Log::Exception(std::string("UI event handler failed: ") + e.what());
    } catch (...) {
      Log::Exception("UI event handler failed");
    }
  }
}

template <class H, class F>
Node* ExecuteHierarchy(Node* start, F&& call) {
  Node* node = HandlerNode<H>(start);
  Execute<H>(node, call);
  return node;
}

Node* CommonAncestor(Node* a, Node* b) {
  for (Node* x = a; x; x = x->Parent())
    for (Node* y = b; y; y = y->Parent())
      if (x == y) return x;
  return nullptr;
}

}  // namespace

EventSystem* EventSystem::Current(World& world) {
  UiInput* input = world.FindService<UiInput>();
  if (!input) return nullptr;
  for (auto it = input->systems_.rbegin(); it != input->systems_.rend(); ++it)
    if (EventSystem* es = it->Get(); es && !es->IsDestroyPending() && es->IsActiveAndEnabled()) return es;
  return nullptr;
}

Graphic* EventSystem::Raycast(Vec2 position) const {
  if (hit_targets_revision_ != SceneRevision()) RebuildHitTargets();
  const HitTarget* best = nullptr;
  const Clip* rects = hit_rects_.data();
  const size_t n = hit_rects_.size();
  // With the far edges negated, "inside" is four <= tests of one sign, one vector compare where
  // there are vectors: the scan then has one branch per rectangle, hardly ever taken, instead of
  // up to four that a grid of rectangles makes hard to predict. NaN is outside either way.
#if defined(__SSE2__)
  const __m128 p = _mm_setr_ps(position.x, position.y, -position.x, -position.y);
  static_assert(sizeof(Clip) == 4 * sizeof(float));
  auto inside = [&](const Clip& r) { return _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(&r.x0), p)) == 0xf; };
#else
  auto inside = [&](const Clip& r) {
    return (r.x0 <= position.x) & (r.y0 <= position.y) & (r.x1 <= -position.x) & (r.y1 <= -position.y);
  };
#endif
  for (size_t i = 0; i < n; ++i) {
    if (!inside(rects[i])) continue;
    const HitTarget& t = hit_targets_[i];
    if (best && t.order < best->order) continue;
    bool clipped = false;
    for (size_t k = t.clip_begin; k < t.clip_end && !clipped; ++k) {
      const Clip& c = clips_[k];
      clipped = !(position.x >= c.x0 && position.x <= c.x1 && position.y >= c.y0 && position.y <= c.y1);
    }
    if (!clipped) best = &t;
  }
  return best ? best->graphic : nullptr;
}

void EventSystem::RebuildHitTargets() const {
  hit_targets_.clear();
  hit_rects_.clear();
  clips_.clear();
  std::vector<Clip> masks;
  World& world = GetWorld();
  for (Scene* scene : {&world.ActiveScene(), &world.PersistentScene()})
    for (size_t i = 0; i < scene->RootCount(); ++i) CollectHitTargets(scene->Root(i), masks);
  hit_targets_revision_ = SceneRevision();
}

// Depth first in drawing order, so a later target of the same sorting order is on top. A node's
// own graphics are clipped by the masks above it; its children also by its own mask.
void EventSystem::CollectHitTargets(Node* node, std::vector<Clip>& masks) const {
  if (!node->ActiveSelf()) return;
  size_t clip_begin = clips_.size();
  clips_.insert(clips_.end(), masks.begin(), masks.end());
  size_t clip_end = clips_.size();
  for (Graphic* g : node->GetComponents<Graphic>()) {
    if (!g->Enabled() || !g->RaycastTarget() || !node->GetTransform().IsRect()) continue;
    Canvas* canvas = Canvas::Of(node);
    if (!canvas) continue;  // outside any canvas nothing is drawn
    hit_targets_.push_back({g, canvas->EffectiveSortingOrder(), clip_begin, clip_end});
    Rect r = ScreenRectOf(*node);
    // The sums Rect::Contains would make; the far edges negated for the scan.
    hit_rects_.push_back({r.x, r.y, -(r.x + r.width), -(r.y + r.height)});
  }
  size_t pushed = 0;
  for (Mask* mask : node->GetComponents<Mask>())
    if (mask->Enabled()) {
      Rect r = ScreenRectOf(*node);
      masks.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
      ++pushed;
    }
  for (size_t i = 0; i < node->ChildCount(); ++i) CollectHitTargets(node->Child(i), masks);
  masks.resize(masks.size() - pushed);
}

const PointerEvent* EventSystem::Pointer(int pointer_id) const {
  if (delivering_ && delivering_->pointer_id == pointer_id) return delivering_;
  auto it = pointers_.find(pointer_id);
  return it == pointers_.end() ? nullptr : &it->second;
}

void EventSystem::OnEnable() {
  GetWorld().Service<UiInput>().systems_.push_back(Ref<EventSystem>(this));
}

void EventSystem::OnDisable() {
  if (UiInput* input = GetWorld().FindService<UiInput>())
    std::erase_if(input->systems_, [this](const Ref<EventSystem>& r) { return !r || r.Get() == this; });
  pointers_.clear();
  selected_ = nullptr;
}

void EventSystem::SetSelected(Node* node) {
  if (selected_.Get() == node) return;
  Node* old = selected_.Get();
  selected_ = node;
  BaseEvent event{old};
  Execute<DeselectHandler>(old, [&](DeselectHandler& h) { h.OnDeselect(event); });
  if (selected_.Get() != node) return;  // a deselect handler selected something else
  event.selected = node;
  Execute<SelectHandler>(node, [&](SelectHandler& h) { h.OnSelect(event); });
}

void EventSystem::EnterExit(PointerEvent& p, Node* target) {
  Node* old = p.enter.Get();
  if (old == target) return;
  Node* common = target && old ? CommonAncestor(old, target) : nullptr;
  for (Node* n = old; n && n != common; n = n->Parent())
    Execute<PointerExitHandler>(n, [&](PointerExitHandler& h) { h.OnPointerExit(p); });
  p.enter = target;
  for (Node* n = target; n && n != common; n = n->Parent())
    Execute<PointerEnterHandler>(n, [&](PointerEnterHandler& h) { h.OnPointerEnter(p); });
}

void EventSystem::Press(PointerEvent& p) {
  Node* hit = p.hit.Get();
  p.eligible_for_click = true;
  p.delta = {};
  p.dragging = false;
  p.use_drag_threshold = true;
  p.press_position = p.position;
  SetSelected(HandlerNode<SelectHandler>(hit));
  Node* press = ExecuteHierarchy<PointerDownHandler>(hit, [&](PointerDownHandler& h) { h.OnPointerDown(p); });
  if (!press) press = HandlerNode<PointerClickHandler>(hit);
  p.press = press;
  p.raw_press = hit;
  p.drag = HandlerNode<DragHandler>(hit);
  Execute<InitializePotentialDragHandler>(p.drag.Get(),
                                          [&](InitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
}

void EventSystem::Move(PointerEvent& p) {
  Node* drag = p.drag.Get();
  if (!drag) return;
  if (!p.dragging) {
    float distance = (p.position - p.press_position).Length();
    if (p.use_drag_threshold && distance < drag_threshold_) return;
    Execute<BeginDragHandler>(drag, [&](BeginDragHandler& h) { h.OnBeginDrag(p); });
    p.dragging = true;
  }
  if (Node* press = p.press.Get(); press && press != drag) {
    Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(p); });
    p.eligible_for_click = false;
    p.press = nullptr;
    p.raw_press = nullptr;
  }
  Execute<DragHandler>(drag, [&](DragHandler& h) { h.OnDrag(p); });
}

void EventSystem::Release(PointerEvent& p) {
  Node* press = p.press.Get();
  Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(p); });
  Node* click = HandlerNode<PointerClickHandler>(p.hit.Get());
  if (press && press == click && p.eligible_for_click)
    Execute<PointerClickHandler>(press, [&](PointerClickHandler& h) { h.OnPointerClick(p); });
  Node* drag = p.drag.Get();
  bool dropped = drag && p.dragging;
  if (dropped) ExecuteHierarchy<DropHandler>(p.hit.Get(), [&](DropHandler& h) { h.OnDrop(p); });
  p.eligible_for_click = false;
  p.press = nullptr;
  p.raw_press = nullptr;
  if (dropped) Execute<EndDragHandler>(drag, [&](EndDragHandler& h) { h.OnEndDrag(p); });
  p.dragging = false;
  p.drag = nullptr;
}

void EventSystem::Key(const std::string& name) {
  Node* selected = selected_.Get();
  Execute<TextInputHandler>(selected, [&](TextInputHandler& h) { h.OnKeyInput(name); });
  AxisEvent axis{{}, MoveDirection::None, selected};
  if (name == "left") axis = {{-1, 0}, MoveDirection::Left, selected};
  else if (name == "right") axis = {{1, 0}, MoveDirection::Right, selected};
  else if (name == "up") axis = {{0, 1}, MoveDirection::Up, selected};
  else if (name == "down") axis = {{0, -1}, MoveDirection::Down, selected};
  BaseEvent base{selected};
  if (axis.move_dir != MoveDirection::None)
    Execute<MoveHandler>(selected, [&](MoveHandler& h) { h.OnMove(axis); });
  else if (name == "return" || name == "enter")
    Execute<SubmitHandler>(selected, [&](SubmitHandler& h) { h.OnSubmit(base); });
  else if (name == "escape")
    Execute<CancelHandler>(selected, [&](CancelHandler& h) { h.OnCancel(base); });
}

void EventSystem::Deliver(const InputEvent& e) {
  using K = InputEvent::Kind;
  Ref<EventSystem> self(this);
  // Handlers get a copy that lives on this stack: one may switch the event system off, which
  // clears the records.
  // The record is moved out, not copied (its handles would each take a reference count), and
  // Pointer() answers with the one being delivered meanwhile.
  auto with_record = [&](int id, bool create, auto&& body) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) {
      if (!create) return;
      it = pointers_.try_emplace(id).first;
      it->second.pointer_id = id;
      it->second.position = e.position;
    }
    PointerEvent p = std::move(it->second);
    p.delta = e.position - p.position;
    p.position = e.position;
    Graphic* hit = Raycast(e.position);
    p.hit = hit ? hit->GetNode() : nullptr;
    const PointerEvent* outer = delivering_;
    delivering_ = &p;
    bool keep = body(p);
    if (!self) return;
    delivering_ = outer;
    if (!IsActiveAndEnabled()) return;
    // Looked up again: a handler may have switched the event system off and on, clearing records.
    if (keep)
      pointers_[id] = std::move(p);
    else
      pointers_.erase(id);
  };
  switch (e.kind) {
    case K::MouseDown:
      with_record(-1 - e.id, true, [&](PointerEvent& p) {
        p.button = e.id;
        if (e.id == 0) EnterExit(p, p.hit.Get());
        Press(p);
        return true;
      });
      break;
    case K::MouseUp:
      with_record(-1 - e.id, true, [&](PointerEvent& p) {
        p.button = e.id;
        Release(p);
        if (e.id == 0) EnterExit(p, p.hit.Get());
        return true;
      });
      break;
    case K::MouseMove:
      for (int b = 2; b >= 0; --b)
        with_record(-1 - b, b == 0, [&](PointerEvent& p) {
          if (b == 0) EnterExit(p, p.hit.Get());
          Move(p);
          return true;
        });
      break;
    case K::TouchDown:
      with_record(e.id, true, [&](PointerEvent& p) {
        p.button = 0;
        EnterExit(p, p.hit.Get());
        Press(p);
        return true;
      });
      break;
    case K::TouchMove:
      with_record(e.id, false, [&](PointerEvent& p) {
        EnterExit(p, p.hit.Get());
        Move(p);
        return true;
      });
      break;
    case K::TouchUp:
      with_record(e.id, false, [&](PointerEvent& p) {
        Release(p);
        EnterExit(p, nullptr);
        return false;
      });
      break;
    case K::Scroll:
      with_record(-1, true, [&](PointerEvent& p) {
        p.scroll_delta = e.scroll_delta;
        ExecuteHierarchy<ScrollHandler>(p.hit.Get(), [&](ScrollHandler& h) { h.OnScroll(p); });
        p.scroll_delta = {};
        return true;
      });
      break;
    case K::Key:
      Key(e.text);
      break;
    case K::Text:
      Execute<TextInputHandler>(selected_.Get(), [&](TextInputHandler& h) { h.OnTextInput(e.text); });
      break;
    default:
      break;
  }
}

void EventSystem::UpdateSelected() {
  BaseEvent event{selected_};
  Execute<UpdateSelectedHandler>(selected_.Get(), [&](UpdateSelectedHandler& h) { h.OnUpdateSelected(event); });
}

}  // namespace engine
