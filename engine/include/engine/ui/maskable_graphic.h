#pragma once
// Graphics whose geometry comes from a mesh handed to their draw handle, and which UI masks clip.
//
// CanvasRenderer is the draw handle: what the UI draws for its graphic (a mesh, a texture and a
// material). It holds the mesh weakly, so a mesh freed by its owner draws nothing and never
// dangles. A MaskableGraphic with a mesh on its handle draws that mesh's triangles (positions in
// the node's local space, x and y); without one it draws as a plain graphic. Masks and RectMask2D
// above it clip it while it is maskable. Frame-loop thread only.

#include <cstdint>

#include "engine/core/assets.h"
#include "engine/core/object.h"
#include "engine/particles/mesh.h"
#include "engine/ui/graphic.h"

namespace engine {

class CanvasRenderer {
 public:
  void SetMesh(Mesh* mesh) {
    mesh_ = mesh;
    has_mesh_ = mesh != nullptr;
  }
  // Null when none was set or the mesh is gone.
  Mesh* GetMesh() const { return mesh_.Get(); }
  // True once a mesh was handed over (even if it is gone since).
  bool HasMesh() const { return has_mesh_; }
  void SetTexture(Texture* texture) { texture_ = texture; }
  Texture* GetTexture() const { return texture_.Get(); }
  void SetMaterial(Material* material) { material_ = material; }
  Material* GetMaterial() const { return material_.Get(); }
  void Clear() { *this = {}; }

 private:
  Ref<Mesh> mesh_;
  Ref<Texture> texture_;
  Ref<Material> material_;
  bool has_mesh_ = false;
};

class MaskableGraphic : public Graphic {
 public:
  CanvasRenderer& GetCanvasRenderer() { return canvas_renderer_; }
  const CanvasRenderer& GetCanvasRenderer() const { return canvas_renderer_; }

  bool Maskable() const { return maskable_; }
  void SetMaskable(bool maskable) { maskable_ = maskable; }

  // The graphic's own material (may be null: the UI's default).
  Material* GetMaterial() const { return material_.Get(); }
  void SetMaterial(Material* material) {
    material_ = material;
    SetMaterialDirty();
  }
  // The material the UI draws with, from the one it would use. Clipping is done by rectangle
  // here, so masks leave it as it is.
  virtual Material* GetModifiedMaterial(Material* base) { return base; }
  // The texture drawn; the white texture by default.
  virtual Texture* MainTexture() const { return WhiteTexture(); }
  // Counts material changes, so a drawer knows to fetch the material again.
  void SetMaterialDirty() { ++material_revision_; }
  uint64_t MaterialRevision() const { return material_revision_; }

 protected:
  void PopulateMesh(std::vector<UiVertex>& out) const override;
  // The draw handle's mesh as triangles; nothing without a live mesh.
  void PopulateFromHandle(std::vector<UiVertex>& out) const;

 private:
  CanvasRenderer canvas_renderer_;
  Ref<Material> material_;
  bool maskable_ = true;
  uint64_t material_revision_ = 0;
};

}  // namespace engine
