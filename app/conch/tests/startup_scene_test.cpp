/*
 * Checks what ReadPanel reports against a small scene laid out by hand: a panel with labels,
 * slider and button, and a VersionUI on a node of its own. The static VersionUI calls change the
 * scene, and ReadPanel then reads state, speed and progress back from the same world.
 */
#include "startup_scene.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "shell/startup/version_ui.h"

namespace conch {
namespace {

// The terminal view shows the panel as the update screen leaves it.
TEST(ReadPanel, FollowsTheUpdateScreen) {
  auto clock = std::make_shared<engine::ManualClock>();
  engine::WorldOptions options;
  options.clock = clock;
  engine::World world(options);
  // With no panel in the world yet, ReadPanel must report it as not visible instead of failing.
  EXPECT_FALSE(ReadPanel(world).visible);

  engine::Node* panel = engine::Node::Create(world, "LoadingPanel");
  panel->AddComponent<engine::Canvas>();
  engine::Node::Create(world, "stateLbl", panel)->AddComponent<engine::Text>();
  engine::Node::Create(world, "speedLbl", panel)->AddComponent<engine::Text>();
  engine::Node::Create(world, "Slider", panel)->AddComponent<engine::Slider>();
  engine::Node::Create(world, "btnRetry", panel)->AddComponent<engine::Button>();
  engine::Node::Create(world, "EventSystem", panel)->AddComponent<engine::EventSystem>();
  engine::Node::Create(world, "Startup")->AddComponent<shell::VersionUI>();
  // The tick comes after the whole tree exists and before the first static VersionUI call, which
  // names no world and so depends on the component already being in place.
  world.Tick();

  shell::VersionUI::setversionUIString("Downloading game.txt (1/1)", "1.2 MB/s");
  shell::VersionUI::setversionUILoading(0.5f);
  PanelState shown = ReadPanel(world);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.state, "Downloading game.txt (1/1)");
  EXPECT_EQ(shown.speed, "1.2 MB/s");
  EXPECT_FLOAT_EQ(shown.progress, 0.5f);

  // Hiding the panel switches the speed line off; the state line and the bar stay.
  shell::VersionUI::hideLoadingPanel("Content 1.0.1");
  shown = ReadPanel(world);
  EXPECT_EQ(shown.state, "Content 1.0.1");
  EXPECT_EQ(shown.speed, "");
  EXPECT_FLOAT_EQ(shown.progress, 0.5f);
}

}  // namespace
}  // namespace conch
