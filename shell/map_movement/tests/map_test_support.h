/*
 * Shared base for the map movement tests: the fixture's Step moves a hand-driven clock and runs
 * one world frame, so a test decides exactly how much time each frame takes.
 */
#pragma once
// A world on the manual clock and small builders for sprite animations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/sprite_frame.h"
#include "shell/map_movement/sprite_animation.h"

namespace shell::map_testing {

using Scripts::Sprite2dAnimator::SpriteAnimation;

class MapWorld : public ::testing::Test {
 protected:
  // One frame of `seconds` (game time at scale 1).
  void Step(double seconds) {
    // The clock moves first, so the tick already sees the new time.
    clock_->Advance(seconds);
    world_.Tick();
  }
  // Declared before world_, because members are built in order and world_ is given this clock.
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
};

// Frames named "<name>#<i>".
inline std::shared_ptr<SpriteAnimation> MakeAnimation(const std::string& name, std::vector<int32_t> durations,
                                                      int32_t fps = 10) {
  auto a = std::make_shared<SpriteAnimation>();
  a->setAnimationName(name);
  a->setFps(fps);
  for (size_t i = 0; i < durations.size(); ++i)
    a->frames.push_back(std::make_shared<engine::SpriteFrame>(engine::SpriteFrame{name + "#" + std::to_string(i)}));
  // Moved only after the loop, whose bound reads durations.size().
  a->framesDuration = std::move(durations);
  return a;
}

inline std::string SpriteName(const std::shared_ptr<const engine::SpriteFrame>& s) { return s ? s->name : "(none)"; }

}  // namespace shell::map_testing
