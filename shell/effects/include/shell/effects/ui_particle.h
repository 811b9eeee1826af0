#pragma once
// A particle system drawn as part of the UI: a maskable UI graphic on the particle system's node.
//
// Every frame, at the before-UI-draw event, each enabled element switches the system's own renderer
// off, bakes its particles (or, for a trail element, their trails) for the canvas camera, moves the
// mesh into its local space scaled by its tree's scale, and hands the mesh to its draw handle.
// Elements on nested nodes form a tree (the nearest enabled ancestor element is the parent) and use
// the scale of the topmost one. A trail element is a child node "UiParticle Trail" made on demand.
// One before-UI-draw subscription serves every element; it exists while one is enabled.
// Frame-loop thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/particles/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/particle_system_renderer.h"
#include "engine/ui/maskable_graphic.h"

namespace shell {

class UiParticle : public engine::MaskableGraphic {
 public:
  // Shared by every element, used within one update only.
  static std::vector<engine::Particle> s_Particles;  // 256 records at start, grown by doubling
  static int32_t S_IdMainTex;
  static std::vector<engine::Vec3> S_ListVertice;
  static std::vector<engine::Ref<UiParticle>> S_ListTempRelatable;
  // Every enabled element, in the order in which they were enabled.
  static std::vector<engine::Ref<UiParticle>> S_ListActiveParticle;

  engine::Ref<engine::ParticleSystem> m_particleSystem;
  engine::Ref<UiParticle> m_trailParticle;
  float m_scale = 1;
  bool m_bIgnoreParent = false;
  std::unique_ptr<engine::Mesh> m_mesh;
  engine::Ref<engine::ParticleSystemRenderer> m_renderer;
  engine::Ref<UiParticle> m_parent;
  std::vector<engine::Ref<UiParticle>> m_listChildren;
  engine::Mat4 m_matrixScale;
  engine::Vec3 m_vecOldPos;
  bool m_bTrail = false;

  UiParticle();
  ~UiParticle() override;

  // The topmost element's m_scale; writing sets this element's own (used while it is a root).
  float scale() const;
  void setScale(float value) { m_scale = value; }
  bool bIgnoreParent() const { return m_bIgnoreParent; }
  // A different value is stored and the parent found again at once.
  void setBIgnoreParent(bool value);
  bool bRoot() const { return !m_parent; }
  engine::ParticleSystem* cachedParticleSystem();
  // The renderer's trail material (trail element) or shared material; null without a renderer.
  engine::Material* material() const;
  void setMaterial(engine::Material* value);
  engine::Texture* mainTexture() const;
  engine::Texture* MainTexture() const override { return mainTexture(); }
  // Always false: particles never catch pointer input. Writing goes to the base graphic.
  bool RaycastTarget() const override { return false; }
  bool raycastTarget() const { return RaycastTarget(); }
  void setRaycastTarget(bool value) { SetRaycastTarget(value); }
  // The renderer's shared material replaces `base` when there is a renderer.
  engine::Material* GetModifiedMaterial(engine::Material* base) override;

  // Updates every element of S_ListActiveParticle that is still alive (one registration).
  static void updateMeshes();
  void updateMesh();
  void checkTrail();
  void setParent(UiParticle* newParent);
  // The element's parent found again (as when its node's parent changes).
  void findParent();

  // While any element is enabled, the world it is registered with; null otherwise.
  static engine::World* RegisteredWorld() { return s_registeredWorld; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnParentChanged() override { findParent(); }
  void PopulateMesh(std::vector<engine::UiVertex>& out) const override { PopulateFromHandle(out); }

 private:
  void UpdateMeshSteps();
  bool Live() const { return IsActiveAndEnabled() && !IsDestroyPending(); }

  static engine::World* s_registeredWorld;
  static uint64_t s_registration;
  bool m_bWarnedCustomSpace = false;
};

}  // namespace shell
