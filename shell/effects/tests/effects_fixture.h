#pragma once
// A world on the manual clock with a UI canvas (drawn by a camera, or an overlay) and effects built
// on it: a node with a still particle system (no emission, particles that neither move nor die),
// its renderer and a UiParticle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/particle_system_renderer.h"
#include "engine/ui/canvas.h"
#include "shell/effects/ui_particle.h"

namespace shell::effects_testing {

struct Effect {
  engine::Node* node = nullptr;
  engine::ParticleSystem* ps = nullptr;
  engine::ParticleSystemRenderer* renderer = nullptr;
  UiParticle* ui = nullptr;
};

class EffectsWorld : public ::testing::Test {
 protected:
  EffectsWorld() {
    camera_node_ = engine::Node::Create(world_, "Camera");
    camera_ = camera_node_->AddComponent<engine::Camera>();
    canvas_node_ = engine::Node::Create(world_, "Canvas");
    canvas_node_->GetTransform().MakeRect();
    canvas_ = canvas_node_->AddComponent<engine::Canvas>();
    canvas_->SetWorldCamera(camera_);
  }

  // An overlay canvas keeps the scale its node is given (no camera lays it out).
  void MakeOverlay(engine::Vec3 scale = {1, 1, 1}) {
    canvas_->SetWorldCamera(nullptr);
    canvas_node_->GetTransform().SetLocalScale(scale);
  }

  Effect MakeEffect(const std::string& name, engine::Node* parent = nullptr,
                    engine::SimulationSpace space = engine::SimulationSpace::Local,
                    engine::ScalingMode mode = engine::ScalingMode::Hierarchy) {
    Effect e;
    e.node = engine::Node::Create(world_, name, parent ? parent : canvas_node_);
    e.node->GetTransform().MakeRect();
    e.ps = e.node->AddComponent<engine::ParticleSystem>();
    e.ps->Stop();
    e.ps->emission.enabled = false;
    e.ps->main.start_speed = 0;
    e.ps->main.start_lifetime = 1000;
    e.ps->main.simulation_space = space;
    e.ps->main.scaling_mode = mode;
    e.renderer = e.node->AddComponent<engine::ParticleSystemRenderer>();
    e.ui = e.node->AddComponent<UiParticle>();
    return e;
  }

  // Places `count` particles at `at` (in the system's simulation space).
  static void Place(engine::ParticleSystem* ps, int count, engine::Vec3 at, float size = 4) {
    std::vector<engine::Particle> buffer(static_cast<size_t>(count));
    for (auto& p : buffer) {
      p.position = at;
      p.start_size = size;
      p.start_lifetime = p.remaining_lifetime = 1000;
    }
    ps->main.max_particles = std::max(ps->main.max_particles, count);
    ps->SetParticles(buffer, count);
  }

  void Step(double seconds = 1.0 / 60) {
    clock_->Advance(seconds);
    world_.Tick();
  }

  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_}};
  engine::Node* camera_node_ = nullptr;
  engine::Camera* camera_ = nullptr;
  engine::Node* canvas_node_ = nullptr;
  engine::Canvas* canvas_ = nullptr;
};

}  // namespace shell::effects_testing
