/*
 * Simulated clicks, touches, keys, typed text and input scripts are fed to a world with a canvas
 * and an event system, and the tests check which components react and in what order. UiFixture
 * supplies that world: a test builds nodes under the canvas root, gives input to the UiInput
 * service, calls Step to advance the clock and tick the world, and then inspects the outcome.
 * Recorder and PressOnly append to one shared log, which makes the order across nodes visible. The
 * toggle and vertex cases call their components directly, and the parser table needs no world at
 * all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/scene_loader.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Records every event kind it receives, prefixed with its tag.
class Recorder : public Component,
                 public PointerEnterHandler,
                 public PointerExitHandler,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public InitializePotentialDragHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler,
                 public DropHandler,
                 public SelectHandler,
                 public DeselectHandler,
                 public MoveHandler,
                 public SubmitHandler {
 public:
  // The log is borrowed and must outlive the recorder; the tag tells apart recorders that write to
  // the same log.
  Recorder(Log* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void OnPointerEnter(const PointerEvent&) override { Add("enter"); }
  void OnPointerExit(const PointerEvent&) override { Add("exit"); }
  void OnPointerDown(const PointerEvent&) override { Add("down"); }
  void OnPointerUp(const PointerEvent&) override { Add("up"); }
  void OnPointerClick(const PointerEvent&) override { Add("click"); }
  void OnInitializePotentialDrag(PointerEvent&) override { Add("potential"); }
  void OnBeginDrag(const PointerEvent& e) override {
    Add("begin");
    // The distance from the press to the point where the drag began shows whether the threshold
    // was respected.
    begin_delta = e.position - e.press_position;
  }
  void OnDrag(const PointerEvent&) override { Add("drag"); }
  void OnEndDrag(const PointerEvent&) override { Add("end"); }
  void OnDrop(const PointerEvent&) override { Add("drop"); }
  void OnSelect(const BaseEvent&) override { Add("select"); }
  void OnDeselect(const BaseEvent&) override { Add("deselect"); }
  // The direction is logged as its enum number, so a left move reads "move0" and a down move
  // "move3".
  void OnMove(const AxisEvent& e) override { Add("move" + std::to_string(static_cast<int>(e.move_dir))); }
  void OnSubmit(const BaseEvent&) override { Add("submit"); }
  Vec2 begin_delta;

 private:
  void Add(const std::string& what) { log_->push_back(tag_ + ":" + what); }
  Log* log_;
  std::string tag_;
};

// Only takes pointer down and click, like a plain button.
class PressOnly : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  // With no select or drag handlers here, those events have to find their receiver on an ancestor,
  // which the cancelled click test relies on.
  explicit PressOnly(Log* log) : log_(log) {}
  void OnPointerDown(const PointerEvent&) override { log_->push_back("btn:down"); }
  void OnPointerUp(const PointerEvent&) override { log_->push_back("btn:up"); }
  void OnPointerClick(const PointerEvent&) override { log_->push_back("btn:click"); }

 private:
  Log* log_;
};

// Builds an 800 x 600 canvas whose pivot is its lower left corner, so at scale 1 the positions
// given to Rect and the pointer coordinates are the same pixels.
class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    root_ = Node::Create(world_, "Canvas");
    root_->GetTransform().SetSizeDelta({800, 600});
    root_->GetTransform().SetPivot({0, 0});
    root_->AddComponent<Canvas>();
    Node::Create(world_, "EventSystem", root_)->AddComponent<EventSystem>();
  }
  // With anchors and pivot all at zero, (x, y) is the lower left corner measured from the
  // parent's: Rect(root_, "r", 0, 0, 100, 100) covers 0 to 100 on both axes. The image gives the
  // pointer something to hit; pass false where no hit is needed.
  Node* Rect(Node* parent, const std::string& name, float x, float y, float w, float h, bool image = true) {
    Node* node = Node::Create(world_, name, parent);
    Transform& t = node->GetTransform();
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({0, 0});
    t.SetPivot({0, 0});
    t.SetSizeDelta({w, h});
    t.SetAnchoredPosition({x, y});
    if (image) node->AddComponent<Image>();
    return node;
  }
  // The clock moves before the tick, so the tick sees the new time. Input given since the last
  // Step is checked only after this call.
  void Step() {
    clock_->Advance(0.016);
    world_.Tick();
  }
  // Must stay declared before world_, since members are initialised in declaration order and the
  // world is built from this clock; input_ in turn needs world_.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
  UiInput& input_ = world_.Service<UiInput>();
  Node* root_ = nullptr;
  Log log_;
};

TEST_F(UiFixture, EveryHandlerOnTheNearestNodeReceives) {
  Node* node = Rect(root_, "btn", 0, 0, 100, 100);
  int clicks = 0;
  node->AddComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
  // The button and this recorder share a node, and both must get the click: one counts it, the
  // other logs it.
  node->AddComponent<Recorder>(&log_, "a");
  node->AddComponent<Recorder>(&log_, "b")->SetEnabled(false);  // disabled ones are left out
  // A handler on the parent is not the nearest one and gets nothing.
  root_->AddComponent<Recorder>(&log_, "parent");
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(clicks, 1);
  // Enter also reaches the ancestors, hence "parent:enter", while select, press and click stop at
  // the nearest node. No exit is logged because the mouse is still over the button.
  EXPECT_EQ(log_, (Log{"a:enter", "parent:enter", "a:select", "a:down", "a:potential", "a:up", "a:click"}));
}

// Scene data gives an EventTrigger listener calls per event kind; it receives beside the other
// handlers of its node.
TEST_F(UiFixture, EventTriggerRunsTheCallsSceneDataGivesEachKind) {
  SceneLoadOptions options;
  // Loading under the canvas root puts "trig" at the canvas corner, where its 100 x 100 rect
  // contains the click at (50, 50).
  options.parent = root_;
  SceneLoadResult scene = SceneLoader::LoadString(world_, R"({"nodes": [
    {"name": "trig", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]},
     "components": [{"type": "Image"}, {"type": "Button"}, {"type": "EventTrigger", "fields": {
       "select": [{"target": {"node": "trig/label"}, "component": "Text", "method": "text", "argument": "selected"}],
       "deselect": [{"target": {"node": "trig/label"}, "component": "Text", "method": "text", "argument": "left"}],
       "pointerClick": [{"target": {"node": "flag"}, "method": "SetActive", "argument": false}]}}],
     "children": [{"name": "label", "components": [{"type": "Text"}]}]},
    {"name": "flag"}
  ]})",
                                                  "trigger.json", options);
  // Must stop the test on failure, because the roots are indexed next: 0 is "trig" and 1 is
  // "flag".
  ASSERT_TRUE(scene.Ok()) << scene.error;
  Node* trig = scene.roots[0];
  auto* trigger = trig->GetComponent<EventTrigger>();
  EXPECT_EQ(trigger->TriggerCount(EventTrigger::Kind::Select), 1u);
  EXPECT_EQ(trigger->TriggerCount(EventTrigger::Kind::Drag), 0u);
  auto* label = trig->Find("label")->GetComponent<Text>();
  int clicks = 0;
  trig->GetComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
  input_.Click({50, 50});
  Step();
  EXPECT_EQ(label->GetText(), "selected");
  // This call names no component in the scene data, so SetActive is applied to the target node
  // itself.
  EXPECT_FALSE(scene.roots[1]->ActiveSelf());
  EXPECT_EQ(clicks, 1);      // the button on the same node still gets its click
  input_.Click({500, 500});  // nothing there: the selection is cleared
  Step();
  EXPECT_EQ(label->GetText(), "left");
}

// Touch sequences on a node with every handler; the log of each case.
TEST_F(UiFixture, TouchSequences) {
  // Each case is one whole touch, pressed at (50, 50). The drag threshold is 10 pixels: a move to
  // x = 59 is 9 away and remains a tap, while x = 60 is exactly 10 and starts the drag.
  struct Case {
    const char* name;
    std::vector<Vec2> moves;  // after a down at (50, 50), before the up at the last point
    Log expected;
  } cases[] = {
      {"tap", {}, {"r:enter", "r:select", "r:down", "r:potential", "r:up", "r:click", "r:exit"}},
      {"below the threshold", {{59, 50}},
       {"r:enter", "r:select", "r:down", "r:potential", "r:up", "r:click", "r:exit"}},
      // The press took the drag itself: the click stays.
      {"drag", {{60, 50}, {70, 50}},
       {"r:enter", "r:select", "r:down", "r:potential", "r:begin", "r:drag", "r:drag", "r:up", "r:click", "r:drop",
        "r:end", "r:exit"}},
  };
  Node* node = Rect(root_, "r", 0, 0, 100, 100);
  // The recorder handles both press and drag on one node, so no other node takes the drag and the
  // click survives.
  auto* rec = node->AddComponent<Recorder>(&log_, "r");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // The down, the moves and the up all go in before a single Step, so one tick has to work
    // through them in order without merging the moves.
    input_.TouchDown(3, {50, 50});
    Vec2 last{50, 50};
    for (Vec2 m : c.moves) {
      input_.TouchMove(3, m);
      last = m;
    }
    input_.TouchUp(3, last);
    Step();
    // The selection stays with the node; clear it so the next case selects it again.
    EventSystem::Current(world_)->SetSelected(nullptr);
    // Drops the "r:deselect" that clearing the selection has just logged, which is not part of the
    // touch sequence.
    log_.pop_back();
    EXPECT_EQ(log_, c.expected);
  }
  // The last case began its drag at (60, 50) after a press at (50, 50), which leaves (10, 0).
  EXPECT_EQ(rec->begin_delta, (Vec2{10, 0}));  // begin drag came at the threshold, not before
}

TEST_F(UiFixture, ADragTakenByAnotherNodeCancelsTheClick) {
  Node* list = Rect(root_, "list", 0, 0, 400, 400);
  list->AddComponent<Recorder>(&log_, "list");
  Node* item = Rect(list, "item", 0, 0, 100, 100);
  // The item takes only press events, so the press lands on it while select and the drag events go
  // to the list above it.
  item->AddComponent<PressOnly>(&log_);
  input_.TouchDown(0, {50, 50});
  // A move of 30 pixels is well past the threshold, so the drag begins on this first move.
  input_.TouchMove(0, {50, 80});
  input_.TouchUp(0, {50, 80});
  Step();
  // As the drag's receiver is not the pressed node, the item gets its up right after the drag
  // begins, before the first drag event, and no click follows the release.
  EXPECT_EQ(log_, (Log{"list:enter", "list:select", "btn:down", "list:potential", "list:begin", "btn:up", "list:drag",
                       "list:drop", "list:end", "list:exit"}));
}

TEST_F(UiFixture, KeysMoveSubmitAndTypeToTheSelection) {
  Node* node = Rect(root_, "r", 0, 0, 100, 100);
  node->AddComponent<Recorder>(&log_, "r");
  // Keys go to the selected node, so no pointer is needed; selecting by code raises the select
  // event too, which is the first log entry.
  EventSystem::Current(world_)->SetSelected(node);
  input_.Key("left");
  input_.Key("down");
  input_.Key("return");
  Step();
  EXPECT_EQ(log_, (Log{"r:select", "r:move0", "r:move3", "r:submit"}));
  // The key state of the last tick can still be read after Step and is cleared by the next one.
  EXPECT_TRUE(input_.State().GetKeyDown("left"));
  Step();
  EXPECT_FALSE(input_.State().AnyKey());  // a key is down for one frame
}

// Follows two overlapping fingers through their phases, one Step per phase change, because a phase
// describes a single frame.
TEST_F(UiFixture, TouchPhasesAndCounts) {
  input_.TouchDown(1, {10, 10});
  Step();
  ASSERT_EQ(input_.State().TouchCount(), 1);
  EXPECT_EQ(input_.State().GetTouch(0)->phase, TouchPhase::Began);
  input_.TouchDown(2, {30, 10});
  // Finger 1 goes from x = 10 to x = 15, so its delta for this frame is (5, 0).
  input_.TouchMove(1, {15, 10});
  Step();
  ASSERT_EQ(input_.State().TouchCount(), 2);
  EXPECT_EQ(input_.State().GetTouch(0)->phase, TouchPhase::Moved);
  EXPECT_EQ(input_.State().GetTouch(0)->delta_position, (Vec2{5, 0}));
  EXPECT_EQ(input_.State().GetTouch(1)->phase, TouchPhase::Began);
  input_.TouchUp(1, {15, 10});
  Step();
  ASSERT_EQ(input_.State().TouchCount(), 2);  // an ended touch counts in its last frame
  EXPECT_EQ(input_.State().GetTouch(0)->phase, TouchPhase::Ended);
  // Finger 2 had no event in this frame, so it has gone from Began to Stationary.
  EXPECT_EQ(input_.State().GetTouch(1)->phase, TouchPhase::Stationary);
  Step();
  ASSERT_EQ(input_.State().TouchCount(), 1);
  // Once the ended touch is dropped, finger 2 moves down to index 0. An index is therefore not a
  // stable name for a finger; use finger_id.
  EXPECT_EQ(input_.State().GetTouch(0)->finger_id, 2);
  input_.Click({1, 1});  // the mouse is no touch
  Step();
  EXPECT_EQ(input_.State().TouchCount(), 1);
}

TEST_F(UiFixture, ScheduledInputAppliesAtItsFrame) {
  // The lines are deliberately out of frame order: the key on the second line must still apply two
  // frames before the click on the first.
  InputScript script = ParseInputScript("3 click 50 50\n1 key a\n");
  ASSERT_TRUE(script.Ok()) << script.error;
  input_.Schedule(script.events);
  Node* node = Rect(root_, "b", 0, 0, 100, 100);
  int clicks = 0;
  node->AddComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
  Step();  // frame 1
  EXPECT_TRUE(input_.State().GetKey("a"));
  Step();  // frame 2
  EXPECT_EQ(clicks, 0);
  Step();  // frame 3
  EXPECT_EQ(clicks, 1);
  // Here frame 0 means the next tick, although three frames have already run, so "b" comes on the
  // following Step and "c" one later.
  input_.ScheduleFromNextTick(ParseInputScript("0 key b\n1 key c").events);
  Step();
  EXPECT_TRUE(input_.State().GetKey("b"));
  Step();
  EXPECT_TRUE(input_.State().GetKey("c"));
}

TEST(InputScriptTest, LinesAndErrors) {
  // A click counts as two events, and a drag of 4 steps as six: the down, four moves and the up.
  // In a failing case the error is a prefix that includes the line number, where blank lines count
  // as well.
  struct Case {
    const char* text;
    size_t events;
    const char* error;  // "" for none
  } cases[] = {
      {"0 touch down 1 10 20\n0 touch move 1 11 20\n1 touch up 1 11 20", 3, ""},
      {"# comment\n\n5 mouse down 1 3 4\n5 mouse move 3 4\n6 mouse up 1 3 4", 3, ""},
      {"2 click 10 10", 2, ""},
      {"0 drag 4 0 0 100 0 4", 6, ""},
      {"1 type \"h\\u{1F600} \\\"q\\\"\"\n1 key return\n1 accel 0 0 -1", 3, ""},
      {"1 pause\n2 resume\n3 focus off\n4 focus on", 4, ""},
      {"0 click 10 10\nx click 1 1", 0, "line 2: "},
      {"0 click 10\n", 0, "line 1: expected click <x> <y>"},
      {"0 touch hover 1 1 1", 0, "line 1: expected down, move or up"},
      {"0 mouse down 5 1 1", 0, "line 1: bad button"},
      {"0 drag 1 0 0 1 1 0", 0, "line 1: steps must be"},
      {"0 drag 1 0 0 1 1 99999999", 0, "line 1: steps must be"},
      {"0 type \"open", 0, "line 1: unterminated"},
      {"0 type \"\\u{D800}\"", 0, "line 1: bad \\u{...} escape"},
      {"0 focus maybe", 0, "line 1: expected focus on|off"},
      {"\n\n-1 key a", 0, "line 3: expected a frame number"},
      {"0 warp 1 2", 0, "line 1: unknown input \"warp\""},
      {"0 click nan 1", 0, "line 1: bad coordinates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InputScript s = ParseInputScript(c.text);
    if (*c.error) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test that ignores the rest of the message.
      EXPECT_EQ(s.error.rfind(c.error, 0), 0u) << s.error;
      // One bad line discards the whole script, including valid lines before it.
      EXPECT_TRUE(s.events.empty());
    } else {
      EXPECT_TRUE(s.Ok()) << s.error;
      EXPECT_EQ(s.events.size(), c.events);
    }
  }
  // The arguments are finger 4, from (0, 0) to (100, 0), in 4 steps starting at frame 2. Step 2
  // therefore falls on frame 4 at x = 100 * 2 / 4 = 50, and the release on frame 2 + 4 = 6.
  InputScript drag = ParseInputScript("2 drag 4 0 0 100 0 4");
  ASSERT_EQ(drag.events.size(), 6u);
  EXPECT_EQ(drag.events[2].frame, 4);
  EXPECT_EQ(drag.events[2].event.position, (Vec2{50, 0}));
  EXPECT_EQ(drag.events[5].event.kind, InputEvent::Kind::TouchUp);
  EXPECT_EQ(drag.events[5].frame, 6);
  // The escape names a code point, which is stored as its four UTF-8 bytes.
  EXPECT_EQ(ParseInputScript("0 type \"a\\u{1F600}\"").events[0].event.text, "a\xF0\x9F\x98\x80");
}

TEST_F(UiFixture, ToggleGroupTurnsOthersOffFirstAndKeepsOneOn) {
  Node* group_node = Rect(root_, "group", 0, 0, 10, 10, false);
  auto* group = group_node->AddComponent<ToggleGroup>();
  Toggle* toggles[3];
  for (int i = 0; i < 3; ++i) {
    toggles[i] = Rect(group_node, "t" + std::to_string(i), 0, 0, 10, 10, false)->AddComponent<Toggle>();
    toggles[i]->SetGroup(group);
    // The index is captured by value because each listener runs after the loop variable is gone.
    toggles[i]->OnValueChanged().AddListener(
        [this, i](bool on) { log_.push_back("t" + std::to_string(i) + (on ? " on" : " off")); });
  }
  toggles[0]->SetIsOn(true);
  toggles[2]->SetIsOn(true);
  // The old toggle reports off before the new one reports on, so listeners never hear of two
  // toggles being on.
  EXPECT_EQ(log_, (Log{"t0 on", "t0 off", "t2 on"}));
  log_.clear();
  toggles[2]->SetIsOn(false);  // the group forbids none on: stays on, raises nothing
  EXPECT_TRUE(toggles[2]->IsOn());
  EXPECT_TRUE(log_.empty());
  // With switching off allowed, the same call that was refused above now takes effect and
  // notifies.
  group->SetAllowSwitchOff(true);
  toggles[2]->SetIsOn(false);
  EXPECT_FALSE(toggles[2]->IsOn());
  EXPECT_EQ(log_, (Log{"t2 off"}));
}

TEST_F(UiFixture, ScrollViewPositionsFollowThePointerAbsolutely) {
  root_->GetTransform().SetLocalScale({2, 2, 1});  // canvas scale 2: 1 unit = 2 px
  // At scale 2 the 100-unit view covers 200 x 200 pixels, so the press at (100, 100) falls inside
  // it.
  Node* view = Rect(root_, "view", 0, 0, 100, 100);
  auto* scroll = view->AddComponent<ScrollRect>();
  Node* content = Rect(view, "content", 0, 0, 100, 400);
  scroll->SetContent(content);
  scroll->SetHorizontal(false);
  scroll->SetMovement(ScrollRect::MovementType::Unrestricted);
  input_.TouchDown(0, {100, 100});
  // The first move passes the threshold and becomes the reference point of the drag. The pointer
  // also moves sideways to x = 130, but horizontal scrolling is off, so the content's x must stay
  // 0.
  for (float y : {120.f, 140.f, 160.f}) input_.TouchMove(0, {130, y});
  Step();
  // Start (0, 0) + (160 - 120) / 2 from begin drag at 120: never the sum of the deltas.
  EXPECT_EQ(content->GetTransform().AnchoredPosition(), (Vec2{0, 20}));
  input_.TouchUp(0, {130, 160});
  // Clamped: the 400-unit content keeps covering the 100-unit viewport, so it stays in [-300, 0].
  scroll->SetMovement(ScrollRect::MovementType::Clamped);
  input_.TouchDown(1, {100, 100});
  input_.TouchMove(1, {100, 150});  // begin drag here
  input_.TouchMove(1, {100, 0});
  Step();
  EXPECT_EQ(content->GetTransform().AnchoredPosition(), (Vec2{0, -55}));  // 20 + (0 - 150) / 2
  // Unclamped this would be 20 + (2000 - 150) / 2 = 945, so it stops at the upper limit, 0.
  input_.TouchMove(1, {100, 2000});
  Step();
  EXPECT_EQ(content->GetTransform().AnchoredPosition(), (Vec2{0, 0}));
  // Unclamped this would be 20 + (-2000 - 150) / 2 = -1055, so it stops at the lower limit, 100 -
  // 400 = -300.
  input_.TouchMove(1, {100, -2000});
  Step();
  EXPECT_EQ(content->GetTransform().AnchoredPosition(), (Vec2{0, -300}));
}

TEST_F(UiFixture, InputFieldValidatesUtf16UnitsAndNeverKeepsHalfAPair) {
  Node* node = Rect(root_, "field", 0, 0, 200, 40);
  auto* field = node->AddComponent<InputField>();
  Node* placeholder = Rect(node, "placeholder", 0, 0, 200, 40, false);
  auto* hint = placeholder->AddComponent<Text>();
  field->SetPlaceholderNode(placeholder);
  std::vector<std::string> changes;
  field->OnValueChanged().AddListener([&](const std::string& t) { changes.push_back(t); });
  std::vector<char16_t> seen;
  // Captured by reference, so the test can change the validator's behaviour later without setting
  // a new one.
  bool refuse_low_halves = true;
  // The validator sees one UTF-16 unit at a time and returns the unit to insert, or 0 to reject
  // it. An emoji outside the basic plane thus arrives as two calls.
  field->SetValidator([&](const std::u16string&, int, char16_t c) -> char16_t {
    seen.push_back(c);
    if (refuse_low_halves && c >= 0xDC00 && c <= 0xDFFF) return 0;
    return c == u'x' ? u'y' : c;  // a replacement is taken as given
  });
  input_.Click({10, 10});  // selects and focuses the field
  input_.Type("ax\xF0\x9F\x98\x80" "\xE4\xB8\xAD");
  Step();
  EXPECT_TRUE(field->IsFocused());
  EXPECT_EQ(field->Text(), "ay\xE4\xB8\xAD");  // the emoji's high half passed, its low half not
  EXPECT_EQ(seen, (std::vector<char16_t>{u'a', u'x', 0xD83D, 0xDE00, 0x4E2D}));
  // No change is reported for the emoji: a high half waiting for its partner is not yet text, and
  // after the refusal nothing was added.
  EXPECT_EQ(changes, (std::vector<std::string>{"a", "ay", "ay\xE4\xB8\xAD"}));
  // Text in the field hides the placeholder by disabling its Text component.
  EXPECT_FALSE(hint->Enabled());
  refuse_low_halves = false;
  input_.Type("\xF0\x9F\x98\x80");
  input_.Key("backspace");  // takes the whole pair
  // The second backspace removes the Chinese character, which is a single unit, and leaves "ay".
  input_.Key("backspace");
  Step();
  EXPECT_EQ(field->Text(), "ay");
  std::string ended;
  field->OnEndEdit().AddListener([&](const std::string& t) { ended = t; });
  // Return ends the edit: the field loses focus and hands its final text to the listeners.
  input_.Key("return");
  Step();
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(ended, "ay");
}

TEST_F(UiFixture, VertexStreamsOfTextAndOutline) {
  Node* node = Rect(root_, "label", 0, 0, 200, 40, false);
  auto* text = node->AddComponent<Text>();
  text->SetText("ab c\xE4\xB8\xAD");
  EXPECT_EQ(text->BuildMesh().size(), 5u * 6);  // a blank takes a quad too
  auto* outline = node->AddComponent<Outline>();
  outline->SetEffectColor({1, 0, 0, 1});
  auto mesh = text->BuildMesh();
  // The outline turns 30 vertices into 150: four shifted copies followed by the original.
  ASSERT_EQ(mesh.size(), 5u * 6 * 5);
  EXPECT_EQ(mesh.front().color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(mesh.back().color, Color::White());
  // The original starts at vertex 30 * 4 = 120, so this compares the same corner in the first copy
  // and in the original.
  EXPECT_EQ(mesh[0].position - mesh[30 * 4].position, outline->EffectDistance());
}

}  // namespace
}  // namespace engine
