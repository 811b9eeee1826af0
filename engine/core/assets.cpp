#include "engine/core/assets.h"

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

Asset* AssetTable::Find(SceneAssetKind kind, std::string_view name) const {
  auto it = assets_.find(std::pair<SceneAssetKind, std::string>(kind, std::string(name)));
  return it == assets_.end() ? nullptr : it->second.get();
}

}  // namespace engine
