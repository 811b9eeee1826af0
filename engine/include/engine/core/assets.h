#pragma once
// Assets scene data and scripts refer to by name: audio clips, textures, sprites and materials,
// held in memory by the world's asset table (the host or a test fills it). Assets live as long as
// the table; Destroy on one is ignored. Frame-loop thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class World;

enum class SceneAssetKind { AudioClip, Texture, Sprite, Material };
// "audio clip", "texture", "sprite", "material".
const char* SceneSceneAssetKindName(SceneAssetKind kind);

class Asset : public Object {
 public:
  virtual SceneAssetKind Kind() const = 0;

 protected:
  void RequestDestroy() override {}
};

class AudioClip : public Asset {
 public:
  std::string TypeName() const override { return "AudioClip"; }
  static constexpr SceneAssetKind kKind = SceneAssetKind::AudioClip;
  SceneAssetKind Kind() const override { return kKind; }
  float length = 0;  // seconds
};

class Texture : public Asset {
 public:
  std::string TypeName() const override { return "Texture"; }
  static constexpr SceneAssetKind kKind = SceneAssetKind::Texture;
  SceneAssetKind Kind() const override { return kKind; }
  enum class WrapMode { Repeat, Clamp };
  int width = 0;
  int height = 0;
  WrapMode wrap = WrapMode::Repeat;
};

class Sprite : public Asset {
 public:
  std::string TypeName() const override { return "Sprite"; }
  static constexpr SceneAssetKind kKind = SceneAssetKind::Sprite;
  SceneAssetKind Kind() const override { return kKind; }
  Ref<Texture> texture;
  Rect rect;  // pixels of the texture
};

class Material : public Asset {
 public:
  std::string TypeName() const override { return "Material"; }
  static constexpr SceneAssetKind kKind = SceneAssetKind::Material;
  SceneAssetKind Kind() const override { return kKind; }
  Color color = Color::White();
};

class AssetTable {
 public:
  explicit AssetTable(World&) {}
  AssetTable() = default;

  // Adds (or replaces) an asset of type T under `name`.
  template <class T>
  T& Add(std::string name) {
    auto asset = std::make_unique<T>();
    asset->SetName(name);
    T& ref = *asset;
    assets_[{ref.Kind(), std::move(name)}] = std::move(asset);
    return ref;
  }
  // Null when there is none of that kind and name.
  Asset* Find(SceneAssetKind kind, std::string_view name) const;

 private:
  std::map<std::pair<SceneAssetKind, std::string>, std::unique_ptr<Asset>, std::less<>> assets_;
};

}  // namespace engine
