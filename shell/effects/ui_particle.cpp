/*
 * Draws particle systems as UI elements: before each UI draw a world hook walks the enabled
 * elements, and each bakes its particles into its own mesh, moves the vertices by a matrix and
 * hands mesh, texture and material to its canvas renderer. Enabled elements hang in trees, and the
 * topmost element's scale holds for the tree. A system with trails gets a second element on a
 * child node, which shares the system and its renderer and bakes the trails. The static lists
 * serve the whole class as registry and scratch space, so two updates must not overlap.
 */
#include "shell/effects/ui_particle.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/media/camera.h"
#include "engine/ui/canvas.h"

namespace shell {

using engine::Mat4;
using engine::Vec3;

// Scratch for the world-space correction in UpdateMeshSteps, which doubles it until the particles
// fit: 600 of them take it from 256 to 512 to 1024. It must not start empty, since doubling 0
// would never end.
std::vector<engine::Particle> UiParticle::s_Particles(256);
int32_t UiParticle::S_IdMainTex = engine::Material::PropertyToID("_MainTex");
std::vector<Vec3> UiParticle::S_ListVertice;
std::vector<engine::Ref<UiParticle>> UiParticle::S_ListTempRelatable;
std::vector<engine::Ref<UiParticle>> UiParticle::S_ListActiveParticle;
// The world that holds the subscription below; null again once the last active element is gone.
engine::World* UiParticle::s_registeredWorld = nullptr;
uint64_t UiParticle::s_registration = 0;

namespace {

// The walk over the enabled elements runs over this copy: an update can enable a trail element or
// re-parent nodes, which changes S_ListActiveParticle under it. Kept to reuse its storage.
std::vector<engine::Ref<UiParticle>> s_updateWalk;

// Climbs canvas by canvas. Each step asks from the parent of the canvas's node, because asking
// from the node itself could give the same canvas again. Null when no canvas is found for the
// node.
engine::Canvas* TopmostCanvas(const engine::Node* node) {
  engine::Canvas* canvas = engine::Canvas::Of(node);
  while (canvas && canvas->GetNode()->Parent())
    if (engine::Canvas* above = engine::Canvas::Of(canvas->GetNode()->Parent()))
      canvas = above;
    else
      break;
  return canvas;
}

bool ApproximatelyZero(float v) {
  return std::abs(v) < 1e-6f;
}

}  // namespace

UiParticle::UiParticle() = default;

UiParticle::~UiParticle() {
  // A mesh still on the handle must not outlive the element that owns it unseen.
  GetCanvasRenderer().SetMesh(nullptr);
}

// Only the topmost element's m_scale counts: under a root with 2, a child whose own value is 3
// still gets 2.
float UiParticle::scale() const {
  const UiParticle* top = this;
  // Trees are short; the bound only guards against a cycle that the invariants rule out.
  for (int guard = 0; guard < 1024 && top->m_parent; ++guard) top = top->m_parent.Get();
  return top->m_scale;
}

// With the flag set findParent picks no parent, so the element becomes the top of its own tree and
// its own m_scale takes effect.
void UiParticle::setBIgnoreParent(bool value) {
  if (m_bIgnoreParent == value) return;
  m_bIgnoreParent = value;
  findParent();
}

// Searches the node again at each call until a system is found. A trail element needs no search:
// checkTrail hands it the owner's system.
engine::ParticleSystem* UiParticle::cachedParticleSystem() {
  if (m_particleSystem) return m_particleSystem.Get();
  m_particleSystem = GetComponent<engine::ParticleSystem>();
  return m_particleSystem.Get();
}

engine::Material* UiParticle::material() const {
  engine::ParticleSystemRenderer* r = m_renderer.Get();
  if (!r) return nullptr;
  return m_bTrail ? r->TrailMaterial() : r->SharedMaterial();
}

// Writes into the renderer's own slot, trail or shared, which is where material() reads it back.
// An unchanged value marks nothing dirty.
void UiParticle::setMaterial(engine::Material* value) {
  engine::ParticleSystemRenderer* r = m_renderer.Get();
  if (!r) return;
  if (m_bTrail) {
    if (r->TrailMaterial() != value) {
      r->SetTrailMaterial(value);
      SetMaterialDirty();
    }
  } else if (r->SharedMaterial() != value) {
    r->SetSharedMaterial(value);
    SetMaterialDirty();
  }
}

// The first sprite of a sprite-mode sheet wins, then the material's _MainTex, then plain white, so
// the result is usable without a renderer too. A trail element skips the sheet.
engine::Texture* UiParticle::mainTexture() const {
  engine::Texture* texture = nullptr;
  const engine::ParticleSystem* ps = m_particleSystem.Get();
  if (!m_bTrail && ps) {
    const auto& sheet = ps->texture_sheet_animation;
    if (sheet.enabled && sheet.mode == engine::ParticleSystem::TextureSheetAnimationModule::Mode::Sprites &&
        !sheet.sprites.empty())
      if (const engine::Sprite* sprite = sheet.sprites.front().Get()) texture = sprite->texture.Get();
  }
  if (!texture && m_renderer) {
    const engine::Material* m = material();
    if (m && m->HasProperty(S_IdMainTex)) texture = m->GetTexture(S_IdMainTex);
  }
  return texture ? texture : engine::WhiteTexture();
}

engine::Material* UiParticle::GetModifiedMaterial(engine::Material* base) {
  engine::ParticleSystemRenderer* r = m_renderer.Get();
  return MaskableGraphic::GetModifiedMaterial(r ? r->SharedMaterial() : base);
}

void UiParticle::OnEnable() {
  if (S_ListActiveParticle.empty()) {
    s_registeredWorld = &GetWorld();
    s_registration = s_registeredWorld->SubscribeBeforeUiDraw(&UiParticle::updateMeshes);
  }
  S_ListActiveParticle.push_back(this);

  // The new element may now be the nearest enabled ancestor of elements below it that hung on a
  // higher one, so those in the subtree search again.
  for (UiParticle* p : GetNode()->GetComponentsInChildren<UiParticle>()) S_ListTempRelatable.push_back(p);
  for (size_t i = S_ListTempRelatable.size(); i-- > 0;)
    if (UiParticle* p = S_ListTempRelatable[i].Get()) p->findParent();
  S_ListTempRelatable.clear();

  engine::ParticleSystem* ps = cachedParticleSystem();
  // Taken from the system's node, not this one: a trail element's system sits on its owner's node.
  m_renderer = ps ? ps->GetNode()->GetComponent<engine::ParticleSystemRenderer>() : nullptr;
  // The element draws the baked mesh itself; with the renderer on, the particles would be drawn
  // twice.
  if (m_renderer) m_renderer->SetEnabled(false);

  m_mesh = std::make_unique<engine::Mesh>();
  m_mesh->MarkDynamic();
  checkTrail();
  // Otherwise the first world-space update would treat the way covered while disabled as movement
  // of one frame.
  if (ps) m_vecOldPos = GetNode()->GetTransform().Position();
}

void UiParticle::OnDisable() {
  // Expired references go too; one left behind would keep the list from getting empty and the hook
  // subscribed.
  std::erase_if(S_ListActiveParticle,
                [this](const engine::Ref<UiParticle>& p) { return p.Get() == this || !p; });
  if (S_ListActiveParticle.empty() && s_registeredWorld) {
    s_registeredWorld->UnsubscribeBeforeUiDraw(s_registration);
    s_registeredWorld = nullptr;
  }

  // setParent changes m_listChildren: walk a copy.
  std::vector<engine::Ref<UiParticle>> children = m_listChildren;
  // Children move up to this element's parent, so this must run before setParent(nullptr) drops
  // it.
  for (size_t i = children.size(); i-- > 0;)
    if (UiParticle* child = children[i].Get()) child->setParent(m_parent.Get());
  m_listChildren.clear();
  setParent(nullptr);

  // The canvas renderer lets go of the mesh before the mesh is freed.
  GetCanvasRenderer().SetMesh(nullptr);
  m_mesh.reset();
  checkTrail();
}

void UiParticle::findParent() {
  // Only enabled elements are taken: a disabled element has no children, so joining one (the
  // topmost ancestor's, say) would leave this element under a parent that does not list it.
  UiParticle* candidate = nullptr;
  if (Live() && !m_bIgnoreParent)
    for (engine::Node* n = GetNode()->Parent(); n; n = n->Parent()) {
      UiParticle* p = n->GetComponent<UiParticle>();
      if (p && p->Live()) {
        candidate = p;
        break;
      }
    }
  setParent(candidate);
}

// Keeps both ends of the link in step: leaves the old parent's list, then enters the new one's. An
// element offered as its own parent is refused.
void UiParticle::setParent(UiParticle* newParent) {
  UiParticle* current = m_parent.Get();
  if (newParent != current && newParent != this) {
    if (current) {
      auto& list = current->m_listChildren;
      auto it = std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.Get() == this; });
      if (it != list.end()) {
        list.erase(it);
        std::erase_if(list, [](const auto& c) { return !c; });
      }
    }
    m_parent = newParent;
  }
  // Also runs when the parent did not change, which restores a missing list entry without ever
  // adding a second one.
  if (UiParticle* parent = m_parent.Get()) {
    auto& list = parent->m_listChildren;
    if (std::none_of(list.begin(), list.end(), [this](const auto& c) { return c.Get() == this; }))
      list.push_back(this);
  }
}

void UiParticle::checkTrail() {
  engine::ParticleSystem* ps = m_particleSystem.Get();
  if (Live() && !m_bTrail && ps && ps->trails.enabled) {
    if (!m_trailParticle) {
      engine::Node* node = engine::Node::Create(GetWorld(), "UiParticle Trail", GetNode());
      engine::Transform& t = node->GetTransform();
      // An identity local pose lets the trail mesh use the owner's coordinates.
      t.SetLocalPosition({0, 0, 0});
      t.SetLocalRotation(engine::Quat::Identity());
      t.SetLocalScale({1, 1, 1});
      UiParticle* trail = node->AddComponent<UiParticle>();
      trail->m_renderer = m_renderer;
      trail->m_particleSystem = m_particleSystem;
      // Keeps checkTrail from giving the trail element a trail of its own.
      trail->m_bTrail = true;
      m_trailParticle = trail;
    }
    m_trailParticle->SetEnabled(true);
  } else if (m_trailParticle) {
    m_trailParticle->SetEnabled(false);
  }
}

void UiParticle::updateMeshes() {
  s_updateWalk.assign(S_ListActiveParticle.begin(), S_ListActiveParticle.end());
  for (const auto& ref : s_updateWalk)
    if (UiParticle* p = ref.Get(); p && !p->IsDestroyPending()) p->updateMesh();
  s_updateWalk.clear();
}

// An exception ends this element's update only; the walk goes on with the next one.
void UiParticle::updateMesh() {
  try {
    UpdateMeshSteps();
  } catch (const std::exception& e) {
    engine::Log::Exception("UiParticle " + GetNode()->Name() + ": " + e.what());
  }
}

void UiParticle::UpdateMeshSteps() {
  checkTrail();
  engine::ParticleSystem* ps = m_particleSystem.Get();
  engine::Canvas* canvas = TopmostCanvas(GetNode());
  if (!ps || !canvas || !m_mesh) return;

  engine::Transform& t = GetNode()->GetTransform();
  Vec3 local = t.LocalPosition();
  // Keeps the local z at least 0.01 away from zero: 0.004 and -0.004 both become 0.01, while -0.5
  // stays.
  if (std::abs(local.z) < 0.01f) t.SetLocalPosition({local.x, local.y, 0.01f});

  // Repeated at each update, in case something switched the renderer back on since OnEnable.
  if (m_renderer) m_renderer->SetEnabled(false);

  const float k = scale();
  const Vec3 c = canvas->GetNode()->GetTransform().LocalScale();
  const engine::ScalingMode mode = ps->main.scaling_mode;
  // Hierarchy mode leaves the canvas scale out. In the others it is multiplied in per axis: k = 2
  // on a canvas scaled 0.5 gives 1.
  Vec3 s = mode == engine::ScalingMode::Hierarchy ? Vec3{k, k, k} : Vec3{k * c.x, k * c.y, k * c.z};
  m_matrixScale = Mat4::Scale(s);

  Mat4 vertexMatrix;
  vertexMatrix.m.fill(0);
  switch (ps->main.simulation_space) {
    case engine::SimulationSpace::Local:
      // Applied right to left: the node's lossy scale is undone first, then its rotation, then the
      // element scale is put on.
      vertexMatrix =
          m_matrixScale * Mat4::Rotate(t.Rotation()).Inverse() * Mat4::Scale(t.LossyScale()).Inverse();
      break;
    case engine::SimulationSpace::World: {
      vertexMatrix = m_matrixScale * t.WorldToLocalMatrix();
      Vec3 pos = t.Position();
      Vec3 d = pos - m_vecOldPos;
      // Stored even when no correction follows, so a skipped move is not made up for later.
      m_vecOldPos = pos;
      // The trail element shares its owner's particles, which the owner has corrected already.
      if (!m_bTrail && !ApproximatelyZero(k) && d != Vec3{}) {
        if (mode == engine::ScalingMode::Local) {
          // An axis the canvas does not scale (0) gets no correction: 1 - 1/0 has no value.
          auto axis = [](float dv, float sv) { return ApproximatelyZero(sv) ? 0.0f : (1 - 1 / sv) * dv; };
          Vec3 sc = Vec3::Scale(c, Vec3{k, k, k});
          d = {axis(d.x, sc.x), axis(d.y, sc.y), axis(d.z, sc.z)};
        } else {
          // Particles are drawn at k times their distance from the element, so a move by d would
          // drag those already emitted along. With k = 2 and d = 10, shifting them by 5 makes the
          // distance shrink by 5, drawn as 10, which cancels the move.
          d = d * (1 - 1 / k);
        }
        while (static_cast<size_t>(ps->ParticleCount()) > s_Particles.size())
          s_Particles.resize(s_Particles.size() * 2);
        int count = ps->GetParticles(s_Particles);
        for (int i = 0; i < count; ++i) s_Particles[static_cast<size_t>(i)].position += d;
        ps->SetParticles(s_Particles, count);
      }
      break;
    }
    case engine::SimulationSpace::Custom:
      // Unsupported: the zero matrix would fold every vertex onto the origin. Draw nothing, and say so once.
      if (!m_bWarnedCustomSpace) {
        m_bWarnedCustomSpace = true;
        engine::Log::Warning("UiParticle " + GetNode()->Name() +
                             ": a custom simulation space is not supported; the effect draws nothing");
      }
      m_mesh->Clear();
      GetCanvasRenderer().SetMesh(m_mesh.get());
      GetCanvasRenderer().SetTexture(mainTexture());
      return;
  }

  // Cleared before the count is looked at: with no particles left the empty mesh still goes to the
  // canvas renderer, and the last ones disappear.
  m_mesh->Clear();
  if (ps->ParticleCount() > 0) {
    engine::Camera* camera = canvas->WorldCamera();
    if (!camera) return;
    engine::ParticleSystemRenderer* renderer = m_renderer.Get();
    if (!renderer) return;
    bool baked = m_bTrail ? renderer->BakeTrailsMesh(*m_mesh, *camera, true)
                          : renderer->BakeMesh(*m_mesh, *camera, true);
    if (!baked) {
      engine::Log::Exception("UiParticle " + GetNode()->Name() + ": " + std::to_string(ps->ParticleCount()) +
                             " particles need more vertices than a mesh holds; nothing drawn this frame");
      return;
    }
    m_mesh->GetVertices(S_ListVertice);
    // MultiplyPoint3x4 written out: this loop is most of an effect's frame.
    const auto& m = vertexMatrix.m;
    for (Vec3& v : S_ListVertice)
      v = {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
           m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
    m_mesh->SetVertices(S_ListVertice);
    // Empties the shared list but keeps its storage for the next element.
    S_ListVertice.clear();
  }
  GetCanvasRenderer().SetMesh(m_mesh.get());
  GetCanvasRenderer().SetTexture(mainTexture());
  GetCanvasRenderer().SetMaterial(GetModifiedMaterial(GetMaterial()));
}

}  // namespace shell
