#pragma once
// Assets scene data and scripts refer to by name: audio clips, textures, sprites and materials,
// held in memory by the world's asset table (the host or a test fills it). Assets live as long as
// the table; Destroy on one is ignored. Frame-loop thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The texture every graphic without one of its own draws with (1 x 1, white). Lives for the run.
Texture* WhiteTexture();

// A material: a colour and a set of texture properties its shader declares. Property ids are
// process-wide numbers for names ("_MainTex" is the main texture); a property exists once declared
// (AddProperty) or set.
class Material : public Asset {
 public:
  std::string TypeName() const override { return "Material"; }
  static constexpr SceneAssetKind kKind = SceneAssetKind::Material;
  SceneAssetKind Kind() const override { return kKind; }
  Color color = Color::White();

  // The same id for the same name, for the whole run.
  static int PropertyToID(std::string_view name);
  void AddProperty(int id);
  bool HasProperty(int id) const;
  // Null when unset or when the texture is gone.
  Texture* GetTexture(int id) const;
  void SetTexture(int id, Texture* texture);
  Texture* MainTexture() const;
  void SetMainTexture(Texture* texture);

 private:
  std::vector<std::pair<int, Ref<Texture>>> properties_;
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
