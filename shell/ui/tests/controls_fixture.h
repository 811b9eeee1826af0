/*
 * Base for tests that send pointer and key input to controls and look at the outcome. A test
 * places nodes under root_, queues events on input_ and calls Step to have them handled in one
 * frame.
 */
#pragma once
// A world with a full-screen canvas and an event system, stepped on a manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/platform/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace shell::testing {

class ControlsFixture : public ::testing::Test {
 protected:
  ControlsFixture() { SetScreen(1000, 1000); }

  // May be called again to resize: the canvas and event system are made only the first time. With
  // the pivot at the lower left and the size equal to the screen's, positions under the root are
  // screen pixels.
  void SetScreen(int w, int h) {
    world_.Service<engine::Screen>().SetSize(w, h);
    if (!root_) {
      root_ = engine::Node::Create(world_, "Canvas");
      root_->GetTransform().SetPivot({0, 0});
      root_->AddComponent<engine::Canvas>();
      engine::Node::Create(world_, "EventSystem", root_)->AddComponent<engine::EventSystem>();
    }
    root_->GetTransform().SetSizeDelta({static_cast<float>(w), static_cast<float>(h)});
  }

  // A rect anchored and pivoted at its parent's lower-left corner, at (x, y).
  engine::Node* Rect(engine::Node* parent, const std::string& name, float x, float y, float w, float h,
                     bool image = true) {
    engine::Node* node = engine::Node::Create(world_, name, parent);
    engine::Transform& t = node->GetTransform();
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({0, 0});
    t.SetPivot({0, 0});
    t.SetSizeDelta({w, h});
    t.SetAnchoredPosition({x, y});
    if (image) node->AddComponent<engine::Image>();
    return node;
  }

  void Step(double dt = 0.016) {
    clock_->Advance(dt);
    world_.Tick();
  }

  engine::ScopedLogCapture log_;
  // Declaration order matters here: the world takes the clock, and input_ refers to a service
  // inside the world.
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
  engine::UiInput& input_ = world_.Service<engine::UiInput>();
  engine::Node* root_ = nullptr;
};

}  // namespace shell::testing
