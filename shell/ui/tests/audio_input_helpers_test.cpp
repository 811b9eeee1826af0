/*
 * Tests the frame-rate label, the shake and back-key listeners and two sound players on a clock,
 * input and world that the test drives by hand. A test adds the component to a fresh node, feeds
 * it time or input, and checks what it wrote, called or played. The sound callback and the effect
 * switch are static and outlive a test, so the fixture puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/media/audio_source.h"
#include "engine/ui/text.h"
#include "shell/script_host/lua_manager.h"
#include "shell/ui/audio_input_helpers.h"
#include "shell/ui/fps.h"
#include "ui_fixture.h"

namespace shell::testing {
namespace {

class HelpersTest : public UiFixture {
 protected:
  // Runs even when an assertion ends the test early, which matters because the callback captures
  // locals of the test by reference.
  ~HelpersTest() override {
    LuaManager::playAudioFunc = nullptr;
    PlayAudioEffect::effectEnabled = true;
  }
  // Queues one sample and runs a frame, so two calls in a row give a listener two consecutive
  // readings to compare.
  void Accel(engine::Vec3 a) {
    engine::InputEvent e;
    e.kind = engine::InputEvent::Kind::Accel;
    e.acceleration = a;
    input_.Queue(e);
    Step();
  }
};

TEST_F(HelpersTest, FpsTableOnTheManualClock) {
  // Frames counted over exactly one second of real time: the first tick starts the label (and
  // counts), N - 2 short ticks stay within the refresh interval, the last lands on 1.0 s.
  const char* old_tz = std::getenv("TZ");
  std::string saved_tz = old_tz ? old_tz : "";
  // The label contains the local time, so the zone is fixed for the test and put back at its end.
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ.
  tzset();
  // The ms column is 1000 divided by the frame count: 20 frames in one second give 50.00. The
  // colour changes between 30 and 20 and between 15 and 10.
  struct Case {
    int frames;
    const char* tag;
    const char* fps;
    const char* ms;
  } cases[] = {
      {60, "<color=#00ff00>", "60.00", "16.67"}, {30, "<color=#00ff00>", "30.00", "33.33"},
      {20, "<color=yellow>", "20.00", "50.00"},  {15, "<color=yellow>", "15.00", "66.67"},
      {10, "<color=red>", "10.00", "100.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    engine::Node* node = Rect(root_, "fps", 0, 0, 300, 100);
    auto* label = node->AddComponent<engine::Text>();
    // Switched off first, so that the check after the first tick proves FPS turned it on.
    label->SetSupportRichText(false);
    auto* fps = node->AddComponent<FPS>();
    double start = clock_->RealSeconds();
    TickAt(start);
    EXPECT_TRUE(label->SupportRichText());
    // For 60 frames these are 58 ticks, the last at 58 / 128 = 0.453 s, well short of the refresh
    // at 1.0 s.
    for (int i = 0; i < c.frames - 2; ++i) TickAt(start + (i + 1) / 128.0);
    EXPECT_EQ(label->GetText(), "");  // not refreshed yet
    TickAt(start + 1.0);
    std::string clock = FPS::ClockText(world_);
    EXPECT_EQ(label->GetText(), std::string(c.tag) + clock + "\nFPS:" + c.fps + " </color>\n" + c.tag +
                                    "M S:" + c.ms + "</color>");
    // The count restarts after a refresh, so the next second is not added to this one.
    EXPECT_EQ(fps->i_Frames, 0);
    engine::Object::Destroy(node);
    Step();
  }
  // The clock text is the engine's wall clock in local time.
  engine::World other(engine::WorldOptions{std::make_shared<engine::ManualClock>(
      std::chrono::system_clock::time_point(std::chrono::hours(12) + std::chrono::seconds(75)))});
  // 12 hours and 75 seconds after the epoch is 12:01:15, but only in UTC, so this has to come
  // before TZ is restored.
  EXPECT_EQ(FPS::ClockText(other), "12:01:15");
  // An unset TZ has to be removed again, because an empty one means UTC rather than the system's
  // zone.
  if (old_tz)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(HelpersTest, ShakeTable) {
  engine::Node* node = engine::Node::Create(world_, "gm", root_);
  auto* gm = node->AddComponent<OpenGMControl>();
  int calls = 0;
  gm->SetAction([&] { ++calls; });
  // What counts is the rise on one axis between two samples: -1 to 1.5 fires although 1.5 alone is
  // below the limit, a fall of 2.5 does not, and neither does a rise of exactly 2.
  struct Case {
    const char* name;
    engine::Vec3 from, to;
    bool fires;
  } cases[] = {
      {"+2.5 on y", {0, -1, 0}, {0, 1.5f, 0}, true}, {"+2.5 on x", {0, 0, 0}, {2.5f, 0, 0}, true},
      {"+2.5 on z", {0, 0, 0}, {0, 0, 2.5f}, true},  {"-2.5 on y", {0, 1.5f, 0}, {0, -1, 0}, false},
      {"+2.0 exactly", {0, 0, 0}, {0, 2, 0}, false}, {"no change", {1, 1, 1}, {1, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Accel(c.from);
    // Cleared after the first sample, so that only the step to the second one is counted.
    calls = 0;
    Accel(c.to);
    EXPECT_EQ(calls, c.fires ? 1 : 0);
  }
  // The first frame compares against zero.
  engine::Node* fresh = engine::Node::Create(world_, "gm2", root_);
  int first = 0;
  fresh->AddComponent<OpenGMControl>()->SetAction([&] { ++first; });
  Accel({0, 3, 0});
  EXPECT_EQ(first, 1);
}

TEST_F(HelpersTest, KeysAreBackPressesTapsAreNot) {
  auto* keys = engine::Node::Create(world_, "keys", root_)->AddComponent<KeyTouchListener>();
  int backs = 0;
  keys->SetAction([&] { ++backs; });
  Step();
  input_.Key("escape");
  Step();
  EXPECT_EQ(backs, 1);
  Step();  // a key is down for one frame only
  EXPECT_EQ(backs, 1);
  input_.TouchDown(1, {10, 10});
  Step();
  input_.TouchUp(1, {10, 10});
  input_.Click({20, 20});
  Step();
  EXPECT_EQ(backs, 1);
}

// Switching a node off and on again counts as a new appearance. The first panel is not switched
// again after its own checks, so the later counts come from the second node alone.
TEST_F(HelpersTest, RevisedAudioSourcePlaysOncePerAppearance) {
  engine::AudioClip clip;
  std::vector<engine::Object*> played;
  auto set_callback = [&] {
    LuaManager::playAudioFunc = [&](engine::Ref<engine::Object> c) { played.push_back(c.Get()); };
  };
  set_callback();
  engine::Node* panel = engine::Node::Create(world_, "panel", root_);
  auto* s = panel->AddComponent<RevisedAudioSource>();
  s->audioClip = &clip;
  Step();
  EXPECT_EQ(played.size(), 1u);  // the first appearance plays once (the first enabling is silent)
  panel->SetActive(false);
  panel->SetActive(true);
  EXPECT_EQ(played.size(), 2u);
  EXPECT_EQ(played.back(), &clip);

  // Started before the scripts set the callback: plays at the first enabling after it exists.
  LuaManager::playAudioFunc = nullptr;
  engine::Node* early = engine::Node::Create(world_, "early", root_);
  auto* e = early->AddComponent<RevisedAudioSource>();
  e->audioClip = &clip;
  Step();
  // The first appearance stays open as long as there was no callback to play it.
  EXPECT_TRUE(e->isFirst);
  early->SetActive(false);
  early->SetActive(true);  // still no callback: nothing
  set_callback();
  played.clear();
  early->SetActive(false);
  early->SetActive(true);
  EXPECT_EQ(played.size(), 1u);
  EXPECT_FALSE(e->isFirst);
  // Without a clip nothing is asked.
  e->audioClip = nullptr;
  early->SetActive(false);
  early->SetActive(true);
  EXPECT_EQ(played.size(), 1u);
}

TEST_F(HelpersTest, PlayAudioEffectTakesTheSecondSourceOfGame) {
  engine::AudioClip clip;
  clip.length = 2;
  engine::Node* game = engine::Node::Create(world_, "Game");
  auto* music = game->AddComponent<engine::AudioSource>();
  // The order of adding matters: the player must pick this second source, and the first must stay
  // at 0 plays.
  auto* effects = game->AddComponent<engine::AudioSource>();
  engine::Node* node = engine::Node::Create(world_, "btn", root_);
  auto* player = node->AddComponent<PlayAudioEffect>();
  ASSERT_EQ(player->audioSource.Get(), effects);
  player->PlayAudio(&clip);
  EXPECT_EQ(effects->PlayCount(), 1);
  EXPECT_TRUE(effects->IsPlaying());
  EXPECT_EQ(music->PlayCount(), 0);
  PlayAudioEffect::effectEnabled = false;
  player->PlayAudio(&clip);
  // Switched on again before the node is deactivated, so that the inactive node alone has to stop
  // the next call.
  PlayAudioEffect::effectEnabled = true;
  node->SetActive(false);
  player->PlayAudio(&clip);
  EXPECT_EQ(effects->PlayCount(), 1);
  // A node "Game" with one source: nothing to play on.
  engine::Object::Destroy(game);
  // Lets the destroyed node go, so that the lookup by name meets the new "Game" with its single
  // source.
  Step();
  engine::Node::Create(world_, "Game")->AddComponent<engine::AudioSource>();
  auto* lone = engine::Node::Create(world_, "other", root_)->AddComponent<PlayAudioEffect>();
  EXPECT_FALSE(lone->audioSource);
  // Playing without a source has to return quietly.
  lone->PlayAudio(&clip);
}

}  // namespace
}  // namespace shell::testing
