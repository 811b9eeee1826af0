#pragma once
// Draws the particle system on its node, and bakes its geometry into meshes for others to draw
// (UI effects switch the renderer off and draw the baked mesh themselves).
//
// Baking makes one camera-facing quad per live particle, the particle's size across, in the
// camera's view plane (its node's right and up), with the particle's colour and either the whole
// texture or, with sprite sheet animation, the current sprite's part of its texture. With the
// node's transform the centres are: World space, the world positions; Local space, the local
// positions carried through the node's rotation and lossy scale, without its translation. Without
// the transform, positions as simulated. Trails are a quad strip through each particle's past
// positions and its current one, the trail width across. A bake that would need more vertices than
// a 16-bit index buffer addresses leaves the mesh empty and returns false.

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

class Camera;
class Mesh;
class ParticleSystem;

class ParticleSystemRenderer : public Component {
 public:
  Material* SharedMaterial() const { return shared_material_.Get(); }
  void SetSharedMaterial(Material* m) { shared_material_ = m; }
  Material* TrailMaterial() const { return trail_material_.Get(); }
  void SetTrailMaterial(Material* m) { trail_material_ = m; }

  bool BakeMesh(Mesh& mesh, const Camera& camera, bool use_transform) const;
  bool BakeTrailsMesh(Mesh& mesh, const Camera& camera, bool use_transform) const;

 private:
  ParticleSystem* System() const;
  Ref<Material> shared_material_;
  Ref<Material> trail_material_;
};

}  // namespace engine
