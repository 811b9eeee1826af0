/*
 * Provides asset lookup by kind and name, and materials that hold textures under integer property
 * ids. PropertyToID turns a name into an id shared by the whole process, and the Material methods
 * then search their own short list by id. The main texture is an ordinary property whose id is
 * looked up once.
 */
#include "engine/core/assets.h"

#include <algorithm>
#include <mutex>

namespace engine {

const char* SceneSceneAssetKindName(SceneAssetKind kind) {
  switch (kind) {
    case SceneAssetKind::AudioClip:
      return "audio clip";
    case SceneAssetKind::Texture:
      return "texture";
    case SceneAssetKind::Sprite:
      return "sprite";
    case SceneAssetKind::Material:
      return "material";
  }
  return "asset";
}

Texture* WhiteTexture() {
  static Texture* white = [] {
    auto* t = new Texture();  // never freed: graphics may name it until the process ends
    t->SetName("white");
    t->width = 1;
    t->height = 1;
    return t;
  }();
  return white;
}

// Ids start at 1 and follow the order in which names are first asked for, so they may differ
// between runs and should not be saved. The lock lets several threads ask at once.
int Material::PropertyToID(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, int, std::less<>> ids;
  std::lock_guard guard(lock);
  auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  int id = static_cast<int>(ids.size()) + 1;
  ids.emplace(std::string(name), id);
  return id;
}

void Material::AddProperty(int id) {
  // Declares the property without a texture; one that is already set keeps its texture.
  if (!HasProperty(id)) properties_.push_back({id, nullptr});
}

bool Material::HasProperty(int id) const {
  return std::any_of(properties_.begin(), properties_.end(), [id](const auto& p) { return p.first == id; });
}

// Null means either no such property or one without a texture; HasProperty tells them apart.
Texture* Material::GetTexture(int id) const {
  for (const auto& [pid, texture] : properties_)
    if (pid == id) return texture.Get();
  return nullptr;
}

void Material::SetTexture(int id, Texture* texture) {
  for (auto& [pid, current] : properties_)
    if (pid == id) {
      current = texture;
      return;
    }
  properties_.push_back({id, texture});
}

static int MainTexId() {
  static const int id = Material::PropertyToID("_MainTex");
  return id;
}

Texture* Material::MainTexture() const {
  return GetTexture(MainTexId());
}
void Material::SetMainTexture(Texture* texture) {
  SetTexture(MainTexId(), texture);
}

// The kind is part of the key, so a texture and a sprite may share a name.
Asset* AssetTable::Find(SceneAssetKind kind, std::string_view name) const {
  auto it = assets_.find(std::pair<SceneAssetKind, std::string>(kind, std::string(name)));
  return it == assets_.end() ? nullptr : it->second.get();
}

}  // namespace engine
