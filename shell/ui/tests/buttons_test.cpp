// The toolkit's buttons: press scale, click sound and debounce, name-carrying callbacks, the
// forwarders, and the guard that clears the debounce record with its button.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/scene_loader.h"
#include "shell/script_host/lua_manager.h"
#include "shell/ui/button4_tips.h"
#include "shell/ui/extention_button.h"
#include "shell/ui/j_button.h"
#include "shell/ui/j_button_no_ani.h"
#include "shell/ui/j_pointer_down.h"
#include "shell/ui/record_btn_destroy.h"
#include "ui_fixture.h"

namespace shell {
namespace {

// Builds buttons from scene data, sends input at their centres and writes sounds and callbacks as
// strings into one list. A single list lets a test check the order between sounds and handlers,
// not just their number.
class ButtonsTest : public testing::UiFixture {
 protected:
  // Scene data in the tests refers to this clip by name, so it has to be registered before a
  // button is built.
  ButtonsTest() { world_.Service<engine::AssetTable>().Add<engine::AudioClip>("click"); }
  // The sound callback holds a pointer to this fixture and must not outlive it.
  ~ButtonsTest() override { LuaManager::playAudioFunc = nullptr; }

  // A 100 x 100 button at (x, 0) built from scene data, so OnCreate sees its fields.
  engine::Node* Build(const std::string& type, const std::string& fields, float x = 0,
                      const std::string& scale = "[1, 1, 1]") {
    // The counter gives each button its own name, b0, b1 and so on, so that name-carrying
    // callbacks can be told apart. With anchors and pivot at 0, a button at x = 200 covers 200 to
    // 300.
    std::string json = R"({"nodes": [{"name": "b)" + std::to_string(built_++) + R"(", "scale": )" + scale +
                       R"(, "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100],
                       "anchoredPosition": [)" + std::to_string(x) + R"(, 0]},
       "components": [{"type": "Image"}, {"type": ")" + type + R"(", "fields": {)" + fields + "}}]}]}";
    engine::SceneLoadResult r = engine::SceneLoader::LoadString(world_, json, "button", {root_});
    // A failed load fails the test with the loader's message and yields null.
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.Ok() ? r.roots[0] : nullptr;
  }
  // Press and Release each run a frame of their own, so a test can inspect or change the button
  // while it is held.
  void Press(engine::Node* node) {
    input_.PointerDown(Centre(node));
    Step();
  }
  void Release(engine::Node* node) {
    input_.PointerUp(Centre(node));
    Step();
  }
  void ListenToSound() {
    LuaManager::playAudioFunc = [this](engine::Ref<engine::Object> clip) {
      // A call without a clip is recorded as "sound:none", which keeps it distinct from no call at
      // all.
      events_.push_back("sound:" + (clip ? clip->Name() : std::string("none")));
    };
  }
  std::function<void(std::string)> Record(std::string tag) {
    // The tag is copied into the function, which is called long after Record has returned.
    return [this, tag](std::string name) { events_.push_back(tag + ":" + name); };
  }
  int built_ = 0;
  std::vector<std::string> events_;
};

TEST_F(ButtonsTest, PressScaleTable) {
  // The scales follow rest * scaleNum * 0.78: a rest scale of 2 gives 2 * 1.15 * 0.78 = 1.794, and
  // a scaleNum of 1.5 gives 1.17. Scaling also writes 1 to z, so the rows that expect a z of 2
  // show that the scale was never touched. In the JButton row with scaleNum 0 the field must read
  // 1.15 afterwards.
  struct Case {
    const char* name;
    const char* type;
    const char* fields;
    const char* scale;
    // Applied between press and release; false in the row pressed while interactable leaves the
    // button at 0.897, because restoring is skipped.
    bool interactable_at_release;
    engine::Vec3 pressed, released;
    float scale_num_after;  // -1: the type has none
  };
  const Case cases[] = {
      {"JButton at rest scale 2", "JButton", "", "[2, 2, 2]", true, {1.794f, 1.794f, 1}, {2, 2, 1}, 1.15f},
      {"JButton with scaleNum 0", "JButton", R"("scaleNum": 0)", "[1, 1, 1]", true, {0.897f, 0.897f, 1}, {1, 1, 1}, 1.15f},
      {"JButton made non-interactable while pressed", "JButton", "", "[1, 1, 1]", false, {0.897f, 0.897f, 1},
       {0.897f, 0.897f, 1}, 1.15f},
      {"JButton with scaleNum 1.5", "JButton", R"("scaleNum": 1.5)", "[1, 1, 1]", true, {1.17f, 1.17f, 1}, {1, 1, 1}, 1.5f},
      {"ExtentionButton", "ExtentionButton", "", "[2, 2, 2]", true, {1.794f, 1.794f, 1}, {2, 2, 1}, 1.15f},
      {"ExtentionButton with isScale false", "ExtentionButton", R"("isScale": false, "scaleNum": 0)", "[2, 2, 2]", true,
       {2, 2, 2}, {2, 2, 2}, 0},
      {"JButtonNoAni", "JButtonNoAni", "", "[2, 2, 2]", true, {2, 2, 2}, {2, 2, 2}, -1},
      {"non-interactable JButton", "JButton", R"("interactable": false)", "[1, 1, 1]", false, {1, 1, 1}, {1, 1, 1}, 1.15f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Node* node = Build(c.type, c.fields, 0, c.scale);
    ASSERT_NE(node, nullptr);
    auto* button = node->GetComponent<engine::Button>();
    Press(node);
    engine::Vec3 pressed = node->GetTransform().LocalScale();
    // Compared with a tolerance, since the product of float factors need not equal the decimal in
    // the table.
    EXPECT_NEAR(pressed.x, c.pressed.x, 1e-5);
    EXPECT_NEAR(pressed.y, c.pressed.y, 1e-5);
    EXPECT_NEAR(pressed.z, c.pressed.z, 1e-5);
    button->SetInteractable(c.interactable_at_release);
    Release(node);
    engine::Vec3 released = node->GetTransform().LocalScale();
    EXPECT_NEAR(released.x, c.released.x, 1e-5);
    EXPECT_NEAR(released.y, c.released.y, 1e-5);
    EXPECT_NEAR(released.z, c.released.z, 1e-5);
    // A type with neither component skips both checks, so the -1 in its row is never compared.
    if (auto* j = node->GetComponent<JButton>()) EXPECT_FLOAT_EQ(j->scaleNum, c.scale_num_after);
    if (auto* e = node->GetComponent<ExtentionButton>()) EXPECT_FLOAT_EQ(e->scaleNum, c.scale_num_after);
    // The cases build their buttons at the same place, so a leftover one would overlap the next.
    engine::Object::Destroy(node);
    Step();
  }
}

TEST_F(ButtonsTest, ClickSoundAndDebounceTable) {
  // Times are in seconds after the start of the case.
  struct Click {
    int button;  // index into the case's buttons
    double at;
  };
  // The three flags say whether a click handler and a sound callback are installed and whether
  // click detection is on; events is the full expected list, in order.
  struct Case {
    const char* name;
    std::vector<std::string> types;
    std::vector<std::string> fields;
    bool handler, sound_callback, debounce;
    std::vector<Click> clicks;
    std::vector<std::string> events;
    double click_time = 0;  // where the debounce clock ends, after set-up
  };
  // In the debounce row the second button is clicked 0.2 s after the first: its sound is still
  // heard, its handler is not, and the clock stays at 1. With bDoRepeatClick the handlers at 1.1
  // and 1.2 both run, yet the clock also stays at 1.
  const Case cases[] = {
      {"JButton without onClickHanlder makes no sound", {"JButton"}, {R"("audioClip": {"audioClip": "click"})"},
       false, true, false, {{0, 1}}, {}},
      {"JButton plays its clip, then its handler", {"JButton"}, {R"("audioClip": {"audioClip": "click"})"},
       true, true, false, {{0, 1}}, {"sound:click", "click:b"}},
      {"no clip still reaches the play callback as none", {"JButtonNoAni"}, {""}, true, true, false, {{0, 1}},
       {"sound:none", "click:b"}},
      {"no play callback: no sound, the handler runs", {"JButton"}, {""}, true, false, false, {{0, 1}}, {"click:b"}},
      {"second JButton 0.2 s later: sound, no handler", {"JButton", "JButton"}, {"", ""}, true, true, true,
       {{0, 1}, {1, 1.2}}, {"sound:none", "click:b", "sound:none"}, 1},
      {"bDoRepeatClick: never debounced", {"JButton", "JButton"}, {"", R"("bDoRepeatClick": true)"}, true, true, true,
       {{0, 1}, {1, 1.1}, {1, 1.2}}, {"sound:none", "click:b", "sound:none", "click:b", "sound:none", "click:b"}, 1},
      {"ExtentionButton is never debounced", {"ExtentionButton", "ExtentionButton"}, {"", ""}, true, true, true,
       {{0, 1}, {1, 1.1}}, {"sound:none", "click:b", "sound:none", "click:b"}},
  };
  double base = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten seconds between cases keep the last click of one from debouncing the first click of the
    // next.
    base += 10;
    TickAt(base);
    // Comes after the tick, so that the debounce clock starts at base, which is what a click_time
    // of 0 expects.
    UtilUi::SetUp();
    UtilUi::isDoClickDetection(c.debounce);
    if (c.sound_callback) ListenToSound();
    else LuaManager::playAudioFunc = nullptr;
    std::vector<engine::Node*> nodes;
    for (size_t i = 0; i < c.types.size(); ++i) {
      // Buttons 100 wide and 200 apart do not overlap, so a click reaches just the one meant.
      nodes.push_back(Build(c.types[i], c.fields[i], 200.0f * i));
      // The cast below is unchecked, so a type added to the table has to derive from
      // PressCallbackButton.
      if (c.handler)
        static_cast<PressCallbackButton*>(nodes.back()->GetComponent<engine::Button>())->onClickHanlder = Record("click");
    }
    // Drops whatever building the buttons may have recorded.
    events_.clear();
    for (const auto& click : c.clicks) ClickAt(nodes[click.button], base + click.at);
    // Names differ per node; the table checks the kinds and order.
    for (auto& e : events_)
      if (e.rfind("click:b", 0) == 0) e = "click:b";
    EXPECT_EQ(events_, c.events);
    // Only clicks that pass the time test move the debounce clock (a repeat-click button's never).
    EXPECT_EQ(UtilUi::clickTime, base + c.click_time);
    for (auto* n : nodes) engine::Object::Destroy(n);
    Step();
  }
}

// The three types share the callbacks of PressCallbackButton, so the same sequence is expected
// from each.
TEST_F(ButtonsTest, PointerCallbacksCarryTheNameAndDestroyIsReported) {
  TickAt(1);
  for (const char* type : {"JButton", "JButtonNoAni", "ExtentionButton"}) {
    SCOPED_TRACE(type);
    engine::Node* node = Build(type, "");
    auto* b = static_cast<PressCallbackButton*>(node->GetComponent<engine::Button>());
    b->onPointerDownHanlder = Record("down");
    b->onPointerUpHanlder = Record("up");
    b->onPointerExitHanlder = Record("exit");
    b->onDestroyHanlder = [this] { events_.push_back("destroyed"); };
    events_.clear();
    // A touch enters at down and exits after up.
    input_.TouchDown(3, Centre(node));
    input_.TouchUp(3, Centre(node));
    Step();
    // Copied while the node still exists.
    const std::string name = node->Name();
    // The whole list is compared, so an extra, missing or misplaced event fails the test.
    EXPECT_EQ(events_, (std::vector<std::string>{"down:" + name, "up:" + name, "exit:" + name}));
    engine::Object::Destroy(node);
    // The destruction is checked after a frame has run.
    Step();
    EXPECT_EQ(events_.back(), "destroyed");
  }
}

// Two buttons are needed: destroying the one that was not clicked must leave the record alone, and
// destroying the clicked one must clear both the node and the action.
TEST_F(ButtonsTest, OnlyTheRecordedButtonsDestructionClearsTheRecord) {
  TickAt(1);
  engine::Node* a = Build("JButton", "");
  engine::Node* b = Build("JButton", "", 200);
  EXPECT_NE(a->GetComponent<RecordBtnDestroy>(), nullptr);  // JButton adds one when created
  a->GetComponent<JButton>()->onClickHanlder = Record("click");
  b->GetComponent<JButton>()->onClickHanlder = Record("click");
  ClickAt(a, 2);
  // Asserted because the checks below mean nothing unless the click was recorded.
  ASSERT_EQ(UtilUi::preGameObj.Get(), a);
  engine::Object::Destroy(b);
  Step();
  EXPECT_EQ(UtilUi::preGameObj.Get(), a);
  // The stored action must survive along with the node; an owner of 0 would mean it was reset.
  EXPECT_NE(UtilUi::preClickAction.owner, 0u);
  // Needed for the log check below, when the node is gone.
  const std::string name = a->Name();
  engine::Object::Destroy(a);
  Step();
  // WasSet and not Get, because a Ref to a destroyed node gives null too; this shows that the
  // record itself was cleared.
  EXPECT_EQ(UtilUi::preGameObj.WasSet(), false);
  EXPECT_EQ(UtilUi::preClickAction, ClickHandlerId{});
  // The line holds the destroyed node's name and the recorded one's, which are the same here.
  EXPECT_EQ(log_.Sink().Count("删除：" + name + "," + name), 1u);
}

TEST_F(ButtonsTest, ForwardersPassTheirNodeOrTheEvent) {
  TickAt(1);
  engine::Node* tips_node = Rect(root_, "tips", 0, 0, 100, 100);
  Button4Tips* tips = Button4Tips::Get(tips_node);
  // A second Get returns the component that is already there, so handlers set through one pointer
  // are seen through the other.
  EXPECT_EQ(Button4Tips::Get(tips_node), tips);
  std::vector<std::string> seen;
  tips->SetAction([&](engine::Node* n) { seen.push_back("down:" + n->Name()); },
                  [&](engine::Node* n) { seen.push_back("up:" + n->Name()); });
  tips->onClick = [&](engine::Node* n) { seen.push_back("click:" + n->Name()); };
  engine::Node* pd_node = Rect(root_, "pd", 200, 0, 100, 100);
  auto* pd = pd_node->AddComponent<JPointerDown>();
  // Records the event's x to show that the event itself is forwarded; the centre of a node from
  // 200 to 300 is 250.
  pd->onPointerDownHanlder = [&](const engine::PointerEvent& e) { seen.push_back("pd-down@" + std::to_string(int(e.position.x))); };
  pd->onPointerClickHanlder = [&](const engine::PointerEvent& e) { seen.push_back("pd-click@" + std::to_string(int(e.position.x))); };
  ClickAt(tips_node, 2);
  ClickAt(pd_node, 3);
  // The down and up events come before the click. The second node has no handler for up, so it
  // adds just two entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"down:tips", "up:tips", "click:tips", "pd-down@250", "pd-click@250"}));
}

}  // namespace
}  // namespace shell
