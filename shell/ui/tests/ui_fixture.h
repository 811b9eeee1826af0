#pragma once
// A canvas with an event system on a manual clock, rect nodes with a raycast image, and input
// applied at exact times of real time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_geometry.h"
#include "shell/ui/ui_toolkit_components.h"
#include "shell/ui/util_ui.h"

namespace shell::testing {

class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    RegisterUiToolkitComponents(engine::ComponentRegistry::Global());
    UtilUi::SetUp();
    root_ = engine::Node::Create(world_, "Canvas");
    root_->GetTransform().SetSizeDelta({800, 600});
    root_->GetTransform().SetPivot({0, 0});
    root_->AddComponent<engine::Canvas>();
    engine::Node::Create(world_, "EventSystem", root_)->AddComponent<engine::EventSystem>();
  }

  // A rect at (x, y) of w x h, bottom-left pivot, with a raycast image.
  engine::Node* Rect(engine::Node* parent, const std::string& name, float x, float y, float w, float h) {
    engine::Node* node = engine::Node::Create(world_, name, parent);
    engine::Transform& t = node->GetTransform();
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({0, 0});
    t.SetPivot({0, 0});
    t.SetSizeDelta({w, h});
    t.SetAnchoredPosition({x, y});
    node->AddComponent<engine::Image>();
    return node;
  }

  // One tick whose real time is `seconds` since the clock started.
  void TickAt(double seconds) {
    clock_->Advance(seconds - clock_->RealSeconds());
    world_.Tick();
  }
  void Step() { TickAt(clock_->RealSeconds() + 0.016); }
  // A mouse click on the centre of `node`, delivered at `seconds`.
  void ClickAt(engine::Node* node, double seconds) {
    input_.Click(Centre(node));
    TickAt(seconds);
  }
  engine::Vec2 Centre(engine::Node* node) {
    engine::Rect r = engine::ScreenRectOf(*node);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }

  engine::ScopedLogCapture log_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
  engine::UiInput& input_ = world_.Service<engine::UiInput>();
  engine::Node* root_ = nullptr;
};

}  // namespace shell::testing
