#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {
namespace {

struct Hit {
  Graphic* graphic = nullptr;
  int order = 0;
};

// Depth first in drawing order, so a later candidate of the same sorting order is on top.
void CollectHits(Node* node, Vec2 point, Hit& best) {
  if (!node->ActiveSelf()) return;
  for (Graphic* g : node->GetComponents<Graphic>()) {
    if (!g->Enabled() || !g->RaycastTarget() || !g->ContainsScreenPoint(point)) continue;
    Canvas* canvas = Canvas::Of(node);
    if (!canvas) continue;  // outside any canvas nothing is drawn
    int order = canvas->EffectiveSortingOrder();
    if (!best.graphic || order >= best.order) best = {g, order};
  }
  for (size_t i = 0; i < node->ChildCount(); ++i) CollectHits(node->Child(i), point, best);
}

// The nearest active, enabled component implementing H on `node` or above it.
template <class H>
Component* FindHandler(Node* node) {
  for (; node; node = node->Parent())
    for (const auto& c : node->Components())
      if (!c->IsDestroyPending() && c->IsActiveAndEnabled() && dynamic_cast<H*>(c.get())) return c.get();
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
  Hit best;
  World& world = GetWorld();
  for (Scene* scene : {&world.ActiveScene(), &world.PersistentScene()})
    for (size_t i = 0; i < scene->RootCount(); ++i) CollectHits(scene->Root(i), position, best);
  return best.graphic;
}

void EventSystem::OnEnable() {
  GetWorld().Service<UiInput>().systems_.push_back(Ref<EventSystem>(this));
}

void EventSystem::OnDisable() {
  if (UiInput* input = GetWorld().FindService<UiInput>())
    std::erase_if(input->systems_, [this](const Ref<EventSystem>& r) { return !r || r.Get() == this; });
  press_node_ = nullptr;
  press_target_ = nullptr;
  click_target_ = nullptr;
}

void EventSystem::PointerDown(const PointerEvent& raw) {
  PointerEvent event = raw;
  Graphic* hit = Raycast(event.position);
  Node* hit_node = hit ? hit->GetNode() : nullptr;
  event.hit = hit_node;
  event.press = hit_node;
  press_node_ = hit_node;
  click_target_ = FindHandler<PointerClickHandler>(hit_node);
  Component* down = FindHandler<PointerDownHandler>(hit_node);
  press_target_ = down;
  if (down) dynamic_cast<PointerDownHandler*>(down)->OnPointerDown(event);
}

void EventSystem::PointerUp(PointerEvent event) {
  Graphic* hit = Raycast(event.position);
  Node* hit_node = hit ? hit->GetNode() : nullptr;
  event.hit = hit_node;
  event.press = press_node_;
  Ref<Component> click_target = click_target_;
  Node* press_node = press_node_.Get();
  press_node_ = nullptr;
  press_target_ = nullptr;
  click_target_ = nullptr;

  if (Component* up = FindHandler<PointerUpHandler>(press_node))
    dynamic_cast<PointerUpHandler*>(up)->OnPointerUp(event);
  // A click needs the pointer to come up over the handler it went down on.
  Component* click = click_target.Get();
  if (click && click == FindHandler<PointerClickHandler>(hit_node) && !click->IsDestroyPending() &&
      click->IsActiveAndEnabled())
    dynamic_cast<PointerClickHandler*>(click)->OnPointerClick(event);
}

void EventSystem::PointerMove(const PointerEvent& event) {
  (void)event;
}

UiInput::UiInput(World& world) : world_(world) {
  // The hook outlives this service when a test replaces it.
  world_.AddPhaseHook(FramePhase::Input, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Deliver();
  });
}

void UiInput::PointerDown(Vec2 position, int button) {
  queue_.push_back({Kind::Down, position, button});
}
void UiInput::PointerUp(Vec2 position, int button) {
  queue_.push_back({Kind::Up, position, button});
}
void UiInput::PointerMove(Vec2 position) {
  queue_.push_back({Kind::Move, position, 0});
}

void UiInput::Click(Vec2 position, int button) {
  PointerDown(position, button);
  PointerUp(position, button);
}

void UiInput::Deliver() {
  if (queue_.empty()) return;
  auto events = std::move(queue_);
  queue_.clear();
  for (const Raw& raw : events) {
    // Looked up per event: a handler may switch the event system off.
    EventSystem* es = EventSystem::Current(world_);
    if (!es) continue;
    PointerEvent event;
    event.position = raw.position;
    event.delta = raw.position - es->last_position_;
    event.button = raw.button;
    es->last_position_ = raw.position;
    switch (raw.kind) {
      case Kind::Down:
        es->PointerDown(event);
        break;
      case Kind::Up:
        es->PointerUp(event);
        break;
      case Kind::Move:
        es->PointerMove(event);
        break;
    }
  }
}

}  // namespace engine
