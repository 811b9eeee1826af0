// The event listener's thirteen slots and their argument shapes, driven by real input, and its
// claim on every event kind (a drag on it never scrolls the view behind it).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/ui/button.h"
#include "engine/ui/scroll_rect.h"
#include "shell/ui/event_trigger_listener.h"
#include "ui_fixture.h"

namespace shell {
namespace {

class EventTriggerListenerTest : public testing::UiFixture {};

// Every slot writes its name and arguments as text into a set, so events that repeat, such as
// drags, count once. The final comparison fails on a missing entry as well as on an unexpected
// one.
TEST_F(EventTriggerListenerTest, ThirteenSlotsWithTheirArgumentShapes) {
  engine::Node* node = Rect(root_, "L", 100, 100, 200, 200);
  engine::Node* other = Rect(root_, "O", 500, 100, 100, 100);
  // The first Get attaches a listener and later ones return the same component; a null node gives
  // null.
  EventTriggerListener* l = EventTriggerListener::Get(node);
  ASSERT_EQ(EventTriggerListener::Get(node), l);
  EXPECT_EQ(node->GetComponents<EventTriggerListener>().size(), 1u);
  EXPECT_EQ(EventTriggerListener::Get(nullptr), nullptr);

  std::set<std::string> seen;
  auto go_ptr = [&](const char* slot) {
    // The slot name is captured by value because the parameter is gone when the event fires; the
    // set is shared by reference.
    return [&seen, slot](engine::Node* go, const engine::PointerEvent& e) {
      seen.insert(std::string(slot) + "(" + go->Name() + ",ptr " + std::to_string(e.pointer_id) + ")");
    };
  };
  auto go_only = [&](const char* slot) {
    return [&seen, slot](engine::Node* go) { seen.insert(std::string(slot) + "(" + go->Name() + ")"); };
  };
  auto ptr = [&](const char* slot) {
    return [&seen, slot](const engine::PointerEvent& e) {
      seen.insert(std::string(slot) + "(ptr " + std::to_string(e.pointer_id) + ")");
    };
  };
  l->onClick = go_ptr("onClick");
  l->onDown = go_ptr("onDown");
  l->onEnter = go_ptr("onEnter");
  l->onExit = go_ptr("onExit");
  l->onUp = go_ptr("onUp");
  l->onSelect = go_only("onSelect");
  l->onDeselect = go_only("onDeselect");
  l->onUpdateSelect = go_only("onUpdateSelect");
  l->onBeginDrag = ptr("onBeginDrag");
  l->onDrag = ptr("onDrag");
  l->onDrop = ptr("onDrop");
  l->onEndDrag = ptr("onEndDrag");
  l->onMove = [&](const engine::AxisEvent& e) { seen.insert("onMove(dir " + std::to_string(int(e.move_dir)) + ")"); };

  engine::Vec2 c = Centre(node);
  input_.PointerMove(c);
  input_.PointerDown(c);
  Step();  // enter, select, down; update-selected at the end of the input phase
  // Moving 30 pixels starts a drag but stays inside the 200-pixel node, so the release also drops
  // on L itself. The key then reaches L because the press selected it, and the separate click
  // supplies a press and release in one place.
  input_.PointerMove({c.x + 30, c.y});
  input_.PointerUp({c.x + 30, c.y});
  input_.Key("right");
  input_.Click(c);
  Step();
  // Leaving L gives the exit, and clicking elsewhere takes the selection away. The other node has
  // no listener, so its name must not appear in the set.
  input_.PointerMove(Centre(other));
  input_.Click(Centre(other));
  Step();
  const std::set<std::string> expected = {
      "onEnter(L,ptr -1)", "onDown(L,ptr -1)",   "onSelect(L)",       "onUpdateSelect(L)", "onBeginDrag(ptr -1)",
      "onDrag(ptr -1)",    "onUp(L,ptr -1)",     "onDrop(ptr -1)",    "onEndDrag(ptr -1)", "onMove(dir 2)",
      "onClick(L,ptr -1)", "onExit(L,ptr -1)",   "onDeselect(L)"};
  EXPECT_EQ(seen, expected);

  // Emptied slots ignore their events.
  l->onClick = l->onDown = l->onEnter = l->onExit = l->onUp = nullptr;
  // Slots are cleared in one chain per signature, since each assignment hands its slot on to the
  // next.
  l->onSelect = l->onDeselect = l->onUpdateSelect = nullptr;
  l->onBeginDrag = l->onDrag = l->onDrop = l->onEndDrag = nullptr;
  l->onMove = nullptr;
  seen.clear();
  input_.Click(c);
  Step();
  EXPECT_TRUE(seen.empty());
}

// Drags the same item with different components on it and checks whether the scroll view behind it
// moves. A button lets the drag through, while a listener takes it even with no slot filled.
TEST_F(EventTriggerListenerTest, AListenerInsideAScrollViewTakesTheDrag) {
  struct Case {
    const char* item;  // what the dragged item carries
    bool scrolls;
  };
  const Case cases[] = {{"nothing", true}, {"Button", true}, {"empty listener", false}, {"listener", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    engine::Node* view = Rect(root_, "view", 0, 0, 300, 300);
    auto* scroll = view->AddComponent<engine::ScrollRect>();
    engine::Node* content = Rect(view, "content", 0, 0, 300, 300);
    scroll->SetContent(content);
    scroll->SetHorizontal(false);
    // The content is exactly as large as the view, so there is no overflow to scroll; unrestricted
    // movement lets it shift anyway and makes a drag visible.
    scroll->SetMovement(engine::ScrollRect::MovementType::Unrestricted);
    engine::Node* item = Rect(content, "item", 50, 50, 200, 100);
    int begins = 0;
    if (std::string(c.item) == "Button") item->AddComponent<engine::Button>();
    if (std::string(c.item) == "empty listener") EventTriggerListener::Get(item);
    if (std::string(c.item) == "listener")
      EventTriggerListener::Get(item)->onBeginDrag = [&](const engine::PointerEvent&) { ++begins; };
    engine::Vec2 from = Centre(item);
    // Both moves go straight up, as horizontal scrolling is off, and the whole gesture is handled
    // in the single Step below.
    input_.TouchDown(0, from);
    input_.TouchMove(0, {from.x, from.y + 20});
    input_.TouchMove(0, {from.x, from.y + 40});
    input_.TouchUp(0, {from.x, from.y + 40});
    Step();
    float moved = content->GetTransform().AnchoredPosition().y;
    EXPECT_EQ(moved != 0, c.scrolls) << moved;
    // Two moves make one drag, so the filled slot fires exactly once.
    EXPECT_EQ(begins, std::string(c.item) == "listener" ? 1 : 0);
    // The listener's callback refers to this pass's counter, so the view is removed before the
    // counter goes out of scope. It would also lie under the next case's view.
    engine::Object::Destroy(view);
    Step();
  }
}

}  // namespace
}  // namespace shell
