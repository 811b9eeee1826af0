#pragma once
// The visual effects subsystem's entry point for hosts: registers its component type (UiParticle)
// and, by linking this module, its Lua surface (shell.UiParticle, shell.SpineUtil and the engine's
// particle types). Call once before the frame loop starts.

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterEffectsComponents(engine::ComponentRegistry& registry);

}  // namespace shell
