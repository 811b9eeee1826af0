// The Lua surface of the visual effects: shell.UiParticle and shell.SpineUtil.

#include "engine/core/component_registry.h"
#include "engine/core/node.h"
#include "engine/ui/skeleton_graphic.h"
#include "lua/classes.h"
#include "lua/exposure.h"
#include "shell/effects/effects.h"
#include "shell/effects/spine_util.h"
#include "shell/effects/ui_particle.h"

namespace shell {
namespace {

// Properties listed with a getter alone get no setter here, so parent, trailParticle and bTrail
// are offered for reading only. The two reference fields are unwrapped with Get(), which hands
// over a plain pointer, and the list sizes are cast to int64_t from size_t.
void BindEffects(luab::Binder& b) {
  b.Class<UiParticle, engine::MaskableGraphic>("shell.UiParticle")
      .Property("scale", &UiParticle::scale, &UiParticle::setScale)
      .Property("bIgnoreParent", &UiParticle::bIgnoreParent, &UiParticle::setBIgnoreParent)
      .Property("bRoot", &UiParticle::bRoot)
      .Property("bTrail", [](UiParticle& p) { return p.m_bTrail; })
      .Property("cachedParticleSystem", &UiParticle::cachedParticleSystem)
      .Property("material", &UiParticle::material, &UiParticle::setMaterial)
      .Property("mainTexture", &UiParticle::mainTexture)
      .Property("raycastTarget", &UiParticle::raycastTarget, &UiParticle::setRaycastTarget)
      .Property("parent", [](UiParticle& p) { return p.m_parent.Get(); })
      .Property("trailParticle", [](UiParticle& p) { return p.m_trailParticle.Get(); })
      .Property("childCount", [](UiParticle& p) { return static_cast<int64_t>(p.m_listChildren.size()); })
      .Method("updateMesh", &UiParticle::updateMesh)
      .Method("checkTrail", &UiParticle::checkTrail)
      .Method("setParent", &UiParticle::setParent)
      .Static("updateMeshes", &UiParticle::updateMeshes)
      .StaticProperty("activeCount",
                      [] { return static_cast<int64_t>(UiParticle::S_ListActiveParticle.size()); });
  // Find is left out of the Lua surface; scripts reach the graphic's material by node through
  // these two functions.
  b.Static("shell.SpineUtil").Static("SetMat", &SpineUtil::SetMat).Static("GetMat", &SpineUtil::GetMat);
}

// Hands BindEffects to the binding layer at namespace scope, so RegisterEffectsComponents has no
// need to call it.
LUAB_BINDINGS(BindEffects);

}  // namespace

void RegisterEffectsComponents(engine::ComponentRegistry& registry) {
  // These setters write the fields directly. Unlike the script property, which goes through
  // setBIgnoreParent, storing bIgnoreParent here does not search for the parent again.
  registry.Register<UiParticle>("UiParticle")
      .Number("scale", [](UiParticle& p, double v) { p.m_scale = static_cast<float>(v); })
      .Bool("bIgnoreParent", [](UiParticle& p, bool v) { p.m_bIgnoreParent = v; });
}

}  // namespace shell
