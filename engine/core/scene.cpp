/*
 * Holds root nodes and finds one by exact name: first match wins, null when none has that name.
 */
#include "engine/core/scene.h"

#include "engine/core/node.h"

namespace engine {

Scene::Scene(World& world, std::string name) : world_(world), name_(std::move(name)) {}

Scene::~Scene() = default;

Node* Scene::FindRoot(std::string_view name) const {
  for (auto& root : roots_)
    if (root->Name() == name) return root.get();
  return nullptr;
}

}  // namespace engine
