#pragma once
// The map movement subsystem's entry point for hosts: registers its component types (ZombieNav,
// WaypointNav2D, SpriteAnimator, HeroAnimtionEvent, RouglikeAnimtionEvent) and, by linking this
// module, its Lua surface. Call once before the frame loop starts.

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterMapMovementComponents(engine::ComponentRegistry& registry);

}  // namespace shell
