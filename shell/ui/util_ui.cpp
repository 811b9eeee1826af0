/*
 * Static helpers that wire UI nodes to script callbacks, gather children and components into
 * script tables, and answer small questions about the network and integer bits. Clicks registered
 * through RegisterClick pass DebouncedClick, which asks isDoClick for permission and afterwards
 * remembers the handler and the clicked node. That memory is static, so these clicks share one
 * debounce across all nodes until SetUp resets it. AddClick and AddClick4Tips go another way: they
 * assign a slot on a listener component, outside the debounce.
 */
#include "shell/ui/util_ui.h"

#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/reachability.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "shell/ui/button4_tips.h"
#include "shell/ui/event_trigger_listener.h"
#include "shell/ui/j_button.h"
#include "shell/ui/j_button_no_ani.h"
#include "shell/ui/record_btn_destroy.h"

namespace shell {

// Written by SetUp and by the time test in isDoClick. Clicks let through by an earlier rule leave
// it as it was.
double UtilUi::clickTime = 0;
double UtilUi::timeSpan = 0.5;
bool UtilUi::m_bDoClickDetection = false;
engine::Ref<engine::Node> UtilUi::preGameObj;
ClickHandlerId UtilUi::preClickAction;

namespace {

// Counts up from 1, so a record's identity is not reused in the way a freed record's address could
// be.
uint64_t next_record_id = 1;

// Pieces of `text` between `separator`s, empty ones included.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  // "a;;b" gives "a", "" and "b", and an empty text gives one empty piece. The result therefore
  // has at least one element, which RegisterComponents relies on when it reads pieces[0]. The
  // pieces are views, so the text must outlive them.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The children a ";" list names, in order. An empty path would find the node itself ("a;b;"
// would register the node a second time), so it finds nothing.
std::vector<engine::Node*> FindChildren(engine::Node* node, std::string_view list, char separator = ';') {
  std::vector<engine::Node*> out;
  for (std::string_view path : Split(list, separator)) {
    if (path.empty()) continue;
    if (engine::Node* child = node->Find(path)) out.push_back(child);
  }
  return out;
}

bool HasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// A registration of RegisterClick: the registering node and its callback.
struct ClickRecord {
  const uint64_t id = UtilUi::NewRecordId();
  engine::Ref<engine::Node> node;
  std::function<void(std::string)> callback;
};

// One listed child of a RegisterClick, with the registration it belongs to.
struct ChildClickRecord {
  const uint64_t id = UtilUi::NewRecordId();
  engine::Ref<engine::Node> child;
  std::shared_ptr<ClickRecord> parent;
};

void EnsureRecordBtnDestroy(engine::Node* node) {
  if (!node->GetComponent<RecordBtnDestroy>()) node->AddComponent<RecordBtnDestroy>();
}

// Returns true when the caller must stop. The two checks are separate so that both messages appear
// if both arguments are missing.
bool LogMissing(engine::Node* go, const luab::LuaFunction& luafunc) {
  if (!go) engine::Log::Error("button you find is Null,check Ctrl part");
  if (luafunc.Empty()) engine::Log::Error("button fun is null");
  return !go || luafunc.Empty();
}

}  // namespace

void UtilUi::SetUp() {
  // The span starts now: if detection is switched on straight away, the time test turns clicks
  // down for the first half second.
  clickTime = Now();
  timeSpan = 0.5;
  m_bDoClickDetection = false;
  preGameObj = nullptr;
  preClickAction = {};
}

uint64_t UtilUi::NewRecordId() { return next_record_id++; }

double UtilUi::Now() {
  engine::World* world = engine::World::Current();
  // Without a current world the time is 0, so SetUp can run before a world exists.
  return world ? world->GetClock().RealSeconds() : 0;
}

bool UtilUi::isDoClick(engine::Node* node, const ClickHandlerId& handler) {
  if (!m_bDoClickDetection) return true;
  if (node) {
    if (auto* b = node->GetComponent<JButton>(); b && b->bDoRepeatClick) return true;
    if (auto* b = node->GetComponent<JButtonNoAni>(); b && b->bDoRepeatClick) return true;
  }
  if (node && preGameObj.Get() == node && !(preClickAction == handler)) return true;
  double now = Now();
  // A refused click does not restart the span, so steady fast tapping still gets a click through
  // each time the span has run out.
  if (now - clickTime > timeSpan) {
    clickTime = now;
    return true;
  }
  return false;
}

// The tested node is the one isDoClick judges; the clicked node gives its name to the callback and
// is the one remembered. For a listed child, the tested node is the registering one. A click on
// the child right after one on that node thus passes as a different handler, while a click on one
// child right after another falls to the time test, unless the registering node allows repeats.
void UtilUi::DebouncedClick(engine::Node* tested, engine::Node* clicked, const ClickHandlerId& handler,
                            const std::function<void(std::string)>& callback) {
  if (!isDoClick(tested, handler)) return;
  // Checked after isDoClick, so a click dropped for multiple touches may already have moved
  // clickTime.
  if (tested && tested->GetWorld().Service<engine::UiInput>().State().TouchCount() > 1) return;
  // Taken before the callback runs, since the callback may destroy the clicked node. The raw
  // pointer is not used after that.
  engine::Ref<engine::Node> clicked_ref(clicked);
  if (callback) {
    auto call = callback;  // the script may replace the callback while it runs
    call(clicked ? clicked->Name() : std::string());
  }
  // Stored after the callback, so a click raised inside it is still compared with the earlier one.
  // A click with no callback is remembered as well.
  preClickAction = handler;
  preGameObj = clicked_ref;
}

// Listens on the node's own button, if it has one, and on the button of each listed child;
// children without a button are skipped. Listeners are added, not replaced, so registering a node
// twice leaves two of them.
void UtilUi::RegisterClick(engine::Node* node, std::optional<std::string> table,
                           std::function<void(std::string)> onClick) {
  if (!node) return;
  auto record = std::make_shared<ClickRecord>();
  record->node = node;
  record->callback = std::move(onClick);
  if (auto* button = node->GetComponent<engine::Button>()) {
    EnsureRecordBtnDestroy(node);
    button->OnClick().AddListener([record] {
      engine::Node* n = record->node.Get();
      if (n) DebouncedClick(n, n, {record->id, ClickHandlerId::Element}, record->callback);
    });
  }
  if (!HasText(table)) return;
  for (engine::Node* child : FindChildren(node, *table)) {
    auto* button = child->GetComponent<engine::Button>();
    if (!button) continue;
    EnsureRecordBtnDestroy(child);
    auto child_record = std::make_shared<ChildClickRecord>();
    child_record->child = child;
    child_record->parent = record;
    // Both nodes are looked up again at click time, and the click is ignored if either the child
    // or the registering node is gone.
    button->OnClick().AddListener([child_record] {
      engine::Node* c = child_record->child.Get();
      engine::Node* n = child_record->parent->node.Get();
      if (c && n) DebouncedClick(n, c, {child_record->id, ClickHandlerId::Child}, child_record->parent->callback);
    });
  }
}

// Toggles skip the debounce. The callback gets the node's name on every change and is not told
// whether the toggle went on or off.
void UtilUi::RegisterToggleClick(engine::Node* node, std::optional<std::string> table,
                                 std::function<void(std::string)> onToggleClick) {
  if (!node) return;
  // One shared callback serves the node and its children. The local lambda borrows this variable
  // by reference only during the call, while each listener keeps its own shared_ptr.
  auto callback = std::make_shared<std::function<void(std::string)>>(std::move(onToggleClick));
  auto listen = [&callback](engine::Node* n) {
    auto* toggle = n->GetComponent<engine::Toggle>();
    if (!toggle) return;
    toggle->OnValueChanged().AddListener([callback, ref = engine::Ref<engine::Node>(n)](bool) {
      if (*callback && ref) (*callback)(ref->Name());
    });
  };
  listen(node);
  if (!HasText(table)) return;
  for (engine::Node* child : FindChildren(node, *table)) listen(child);
}

// Clears the button's whole click list, whoever added the listeners. Children listed in an earlier
// RegisterClick keep theirs.
void UtilUi::RemoveAllClick(engine::Node* node) {
  if (!node) return;
  if (auto* button = node->GetComponent<engine::Button>()) button->OnClick().RemoveAllListeners();
}

// Works like RegisterToggleClick, but the callback has no arguments: it learns neither the value
// nor which slider moved.
void UtilUi::RegisterSliderValueChanged(engine::Node* node, std::optional<std::string> table,
                                        std::function<void()> onValueChanged) {
  if (!node) return;
  auto callback = std::make_shared<std::function<void()>>(std::move(onValueChanged));
  auto listen = [&callback](engine::Node* n) {
    if (auto* slider = n->GetComponent<engine::Slider>())
      slider->OnValueChanged().AddListener([callback](float) {
        if (*callback) (*callback)();
      });
  };
  listen(node);
  if (!HasText(table)) return;
  for (engine::Node* child : FindChildren(node, *table)) listen(child);
}

void UtilUi::RegisterChild(engine::Node* node, std::optional<std::string> child, const luab::LuaTable& tb) {
  if (!node || tb.Empty() || !HasText(child)) return;
  // The key is the child's own name, not the path that found it, so of two children with equal
  // names the later one in the list stays.
  for (engine::Node* found : FindChildren(node, *child)) tb.RawSet(found->Name(), found);
}

// Each item is a type, optionally followed by "@" and children separated by "&".
// "Button@ok&cancel" stores the node's own Button under "Button" and the children's under
// "ok_Button" and "cancel_Button". Components that are not found leave no entry.
void UtilUi::RegisterComponents(engine::Node* node, std::optional<std::string> child, const luab::LuaTable& tb) {
  if (!node || tb.Empty() || !HasText(child)) return;
  for (std::string_view item : Split(*child, ';')) {
    std::vector<std::string_view> pieces = Split(item, '@');
    std::string type(pieces[0]);
    if (type.empty()) continue;
    if (engine::Component* own = node->GetComponent(type)) tb.RawSet(type, own);
    if (pieces.size() < 2) continue;
    for (engine::Node* found : FindChildren(node, pieces[1], '&'))
      if (engine::Component* c = found->GetComponent(type)) tb.RawSet(found->Name() + "_" + type, c);
  }
}

void UtilUi::ClearChild(engine::Node* node) {
  if (!node) return;
  // Runs from the last child to the first, so the remaining indices stay valid even if a destroyed
  // child leaves the list at once. With no children the body is not entered.
  for (size_t i = node->ChildCount(); i-- > 0;) engine::Object::Destroy(node->Child(i));
}

namespace {
engine::NetworkReachability Reachability() {
  engine::World* world = engine::World::Current();
  // Falls back to probing directly, so the network properties also answer when there is no current
  // world.
  return world ? world->Service<engine::Network>().Reachability() : engine::ProbeInterfaces();
}
}  // namespace

bool UtilUi::NetAvailable() { return Reachability() != engine::NetworkReachability::NotReachable; }
bool UtilUi::IsWifi() { return Reachability() == engine::NetworkReachability::ReachableViaLocalArea; }

// Each event type is a single slot, so a second call with the same type replaces the first
// handler. Types are case-sensitive: "down" matches no branch and sets the click handler.
void UtilUi::AddClick(engine::Node* go, const luab::LuaFunction& luafunc, std::optional<std::string> type) {
  if (LogMissing(go, luafunc)) return;
  EventTriggerListener* listener = EventTriggerListener::Get(go);
  engine::Ref<engine::Node> node(go);
  const std::string t = type.value_or("");
  // The script gets the node it registered, looked up through the Ref, and the node passed in by
  // the listener is ignored.
  auto with_go = [&] {
    return [f = luafunc.As<void(engine::Node*, const engine::PointerEvent&)>(), node](
               engine::Node*, const engine::PointerEvent& e) { f(node.Get(), e); };
  };
  auto go_only = [&] {
    return [f = luafunc.As<void(engine::Node*)>(), node](engine::Node*) { f(node.Get()); };
  };
  auto event_only = luafunc.As<void(const engine::PointerEvent&)>();
  if (t == "Down") {
    listener->onDown = with_go();
  } else if (t == "Up") {
    listener->onUp = with_go();
  } else if (t == "Enter") {
    listener->onEnter = with_go();
  } else if (t == "Exit") {
    listener->onExit = with_go();
  } else if (t == "Select") {
    listener->onSelect = go_only();
  } else if (t == "Deselect") {
    listener->onDeselect = go_only();
  } else if (t == "UpdateSelect") {
    listener->onUpdateSelect = go_only();
  } else if (t == "BeginDrag") {
    listener->onBeginDrag = event_only;
  } else if (t == "Drag") {
    listener->onDrag = event_only;
  } else if (t == "EndDrag") {
    listener->onEndDrag = event_only;
  } else if (t == "Drop") {
    listener->onDrop = event_only;
  } else if (t == "Move") {
    listener->onMove = luafunc.As<void(const engine::AxisEvent&)>();
  } else {
    listener->onClick = with_go();  // "Click", and any other text or none
  }
}

// Unlike AddClick there is no default: a missing or unknown type assigns nothing, although the
// Button4Tips has been fetched by then.
void UtilUi::AddClick4Tips(engine::Node* go, const luab::LuaFunction& luafunc, std::optional<std::string> type) {
  if (LogMissing(go, luafunc)) return;
  Button4Tips* tips = Button4Tips::Get(go);
  engine::Ref<engine::Node> node(go);
  auto go_only = [f = luafunc.As<void(engine::Node*)>(), node](engine::Node*) { f(node.Get()); };
  const std::string t = type.value_or("");
  if (t == "Down") {
    tips->onDown = go_only;
  } else if (t == "Up") {
    tips->onUp = go_only;
  } else if (t == "Click") {
    tips->onClick = go_only;
  }
}

// Removes the component itself, so the node loses its handlers for all event types together.
void UtilUi::RemoveListener(engine::Node* go) {
  if (!go) return;
  if (auto* listener = go->GetComponent<EventTriggerListener>()) engine::Object::Destroy(listener);
}

void UtilUi::RectTransformTranslate(engine::Node* rect, float x, float y) {
  if (!rect) return;
  engine::Transform& t = rect->GetTransform();
  engine::Vec3 p = t.LocalPosition();
  t.SetLocalPosition({p.x + x, p.y + y, p.z});
}

// Despite its name, mask is a bit index: for 5, index 1 gives 0 and index 2 gives 1. Only its low
// six bits count, so 64 acts as 0 and -1 as 63, which keeps the shift within range.
int64_t UtilUi::getIntegerBit(int64_t integer, int32_t mask) {
  return static_cast<int64_t>((static_cast<uint64_t>(integer) >> (static_cast<uint32_t>(mask) & 63u)) & 1u);
}

// Setting index 1 in 5 gives 7, and clearing index 0 in 5 gives 4. The work is done unsigned so
// that bit 63, the sign bit, is handled like the others.
int64_t UtilUi::setIntegerBit(int64_t integer, int32_t mask, bool flag) {
  uint64_t bit = uint64_t{1} << (static_cast<uint32_t>(mask) & 63u);
  uint64_t v = static_cast<uint64_t>(integer);
  return static_cast<int64_t>(flag ? v | bit : v & ~bit);
}

}  // namespace shell
