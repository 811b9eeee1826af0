#pragma once
// A scene owns root nodes. The world has one active scene, replaced or unloaded as a whole, and one
// persistent scene whose nodes survive scene changes.

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Node;
class World;

class Scene {
 public:
  Scene(World& world, std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& Name() const { return name_; }
  World& GetWorld() const { return world_; }
  size_t RootCount() const { return roots_.size(); }
  Node* Root(size_t index) const { return index < roots_.size() ? roots_[index].get() : nullptr; }
  // First root with this name (active or not), null if absent.
  Node* FindRoot(std::string_view name) const;

 private:
  friend class Node;
  friend class World;
  World& world_;
  std::string name_;
  std::vector<std::unique_ptr<Node>> roots_;
};

}  // namespace engine
