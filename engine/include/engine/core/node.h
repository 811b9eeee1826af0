#pragma once
// A node of the scene graph: owns its children and its components.
// Structural changes made while the frame loop walks components are safe: the walk runs over a
// snapshot of weak handles, and destruction happens only at the end of the frame.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {

class Component;
class Scene;
class World;

class Node : public Object {
 public:
  // Creates a node under `parent`, or as a root of the world's active scene.
  static Node* Create(World& world, std::string name, Node* parent = nullptr);
  // Same, in World::Current().
  static Node* Create(std::string name, Node* parent = nullptr);
  ~Node() override;

  std::string TypeName() const override { return "Node"; }
  World& GetWorld() const { return world_; }
  Scene* GetScene() const;

  // Hierarchy.
  Node* Parent() const { return parent_; }
  void SetParent(Node* parent, bool keep_world_pose = true);
  size_t ChildCount() const { return children_.size(); }
  Node* Child(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  // Descendant by relative path "a/b/c" (names of direct children at each step); null if absent.
  Node* Find(std::string_view path) const;
  // First active node with this name among every loaded scene; null if none.
  static Node* FindActive(World& world, std::string_view name);
  bool IsChildOf(const Node* ancestor) const;

  // Activity.
  bool ActiveSelf() const { return active_self_; }
  const void* ActiveFlagAddress() const { return &active_self_; }  // to fetch it ahead
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  Transform& GetTransform() { return transform_; }
  const Transform& GetTransform() const { return transform_; }

  // Components.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    Attach(std::move(component));
    return raw;
  }
  // Builds a registered component type by name; null when the name is unknown.
  Component* AddComponent(std::string_view type_name);
  // Attaches a component built elsewhere (the scene builder sets fields first).
  Component* Attach(std::unique_ptr<Component> component);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && IsLive(c.get())) return t;
    return nullptr;
  }
  Component* GetComponent(std::string_view type_name) const;
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && IsLive(c.get())) out.push_back(t);
    return out;
  }
  // Depth-first, this node first; skips inactive nodes unless asked.
  template <class T>
  T* GetComponentInChildren(bool include_inactive = false) const {
    if (!include_inactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : children_)
      if (auto* t = child->GetComponentInChildren<T>(include_inactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, include_inactive);
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Moves this root node into the world's persistent scene, which survives scene changes.
  void DontDestroyOnLoad();

  // Called by Transform when the rect size changed.
  void NotifyRectSizeChanged();

 protected:
  void RequestDestroy() override;

 private:
  friend class Scene;
  friend class World;
  Node(World& world, std::string name);

  static bool IsLive(const Component* component);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool include_inactive) const {
    if (!include_inactive && !ActiveInHierarchy()) return;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (auto& child : children_) child->CollectInChildren<T>(out, include_inactive);
  }
  std::vector<std::unique_ptr<Node>>& OwnerList();  // the parent's children or the scene's roots
  void ForEachInSubtree(const std::function<void(Node&)>& f);
  void DestroyNow();  // OnDisable/OnDestroy for children first, then own components
  void Free();        // unlinks and deletes this node with its subtree
  void RemoveComponent(Component* component);

  // First, right after the object's destroy flag: a mover checks the one and sets the other.
  Transform transform_;
  World& world_;
  Scene* scene_ = nullptr;  // set on roots; children ask their root
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_self_ = true;
  bool torn_down_ = false;  // DestroyNow ran
  int layer_ = 0;
};

}  // namespace engine
