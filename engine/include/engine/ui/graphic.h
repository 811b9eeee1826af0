#pragma once
// Visible UI elements on rect nodes.
//
// A graphic has a colour, says whether pointer hit tests see it, and builds a vertex stream in
// its node's local space (triangles, three vertices each): a quad for an image, six vertices per
// drawn character for a text. Mesh effects on the same node (an outline) then rewrite the stream,
// in component order. Snapshots and UI dumps read the stream.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_revision.h"

namespace engine {

struct UiVertex {
  Vec2 position;  // node local space
  Color color;
  Vec2 uv;
};

// A colour as four bytes, the way vertex colours are stored and mixed.
struct Color32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(Color32, Color32) = default;
  // Each channel rounded to the nearest of 0..255 (clamped; NaN gives 0).
  static Color32 From(Color c);
  Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

class VertexHelper;

class Graphic : public Component {
 public:
  Color GetColor() const { return color_; }
  void SetColor(Color color) { color_ = color; }
  // Hit tests of the event system consider only raycast targets.
  virtual bool RaycastTarget() const { return raycast_target_; }
  void SetRaycastTarget(bool target) {
    raycast_target_ = target;
    BumpSceneRevision();
  }
  // True when the screen point lies inside the node's rect (its axis-aligned world bounds).
  bool ContainsScreenPoint(Vec2 point) const;

  // The stream after mesh effects (a rebuild: effects run every time); `base_count`, if given,
  // receives the vertex count before them.
  std::vector<UiVertex> BuildMesh(size_t* base_count = nullptr) const;

 protected:
  // The stream before effects; the default is one quad over the rect in the graphic's colour.
  virtual void PopulateMesh(std::vector<UiVertex>& out) const;
  static void AddQuad(std::vector<UiVertex>& out, Rect r, Color c);

 private:
  Color color_ = Color::White();
  bool raycast_target_ = true;
};

// Rewrites the vertex stream of the graphics on its node, each time one builds its mesh.
class MeshEffect : public Component {
 public:
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// Four copies of the stream behind it, shifted by (+-x, +-y), in the effect colour.
class Outline : public MeshEffect {
 public:
  Color EffectColor() const { return effect_color_; }
  void SetEffectColor(Color c) { effect_color_ = c; }
  Vec2 EffectDistance() const { return effect_distance_; }
  void SetEffectDistance(Vec2 d) { effect_distance_ = d; }
  // Multiplies the effect colour's alpha by each vertex's alpha (on by default).
  bool UseGraphicAlpha() const { return use_graphic_alpha_; }
  void SetUseGraphicAlpha(bool on) { use_graphic_alpha_ = on; }
  void ModifyMesh(VertexHelper& vh) override;

 private:
  Color effect_color_ = {0, 0, 0, 0.5f};
  Vec2 effect_distance_ = {1, -1};
  bool use_graphic_alpha_ = true;
};

// A coloured rectangle, or a sprite; tiled images repeat the sprite at its size.
class Image : public Graphic {
 public:
  enum class Type { Simple, Tiled };
  Sprite* GetSprite() const { return sprite_.Get(); }
  void SetSprite(Sprite* sprite) { sprite_ = sprite; }
  Type GetType() const { return type_; }
  void SetType(Type type) { type_ = type; }

 private:
  Ref<Sprite> sprite_;
  Type type_ = Type::Simple;
};

// A texture drawn over the rect through the uv rect (texture coordinates of the rect's corners:
// its size says how often a repeating texture repeats).
class RawImage : public Graphic {
 public:
  Texture* GetTexture() const { return texture_.Get(); }
  void SetTexture(Texture* texture) { texture_ = texture; }
  Rect UvRect() const { return uv_rect_; }
  void SetUvRect(Rect r) { uv_rect_ = r; }

 protected:
  void PopulateMesh(std::vector<UiVertex>& out) const override;

 private:
  Ref<Texture> texture_;
  Rect uv_rect_{0, 0, 1, 1};
};

// Triangles set by code (particles and other effects drawn inside the UI).
class UiMesh : public Graphic {
 public:
  UiMesh() { SetRaycastTarget(false); }
  void SetVertices(std::vector<UiVertex> vertices) { vertices_ = std::move(vertices); }
  const std::vector<UiVertex>& Vertices() const { return vertices_; }

 protected:
  void PopulateMesh(std::vector<UiVertex>& out) const override { out = vertices_; }

 private:
  std::vector<UiVertex> vertices_;
};

}  // namespace engine
