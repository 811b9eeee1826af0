/*
 * Maintains a tree of nodes in which each node is owned by exactly one list, its parent's children
 * or the roots of a scene. Only a root's scene pointer is meaningful, so other nodes find their
 * scene by climbing. Structural edits bump the scene revision, and hooks may change the tree while
 * it is being walked, which is why walks use indices or snapshots. Destruction has separate steps:
 * a request marks and queues the node, DestroyNow runs the teardown hooks over the subtree, and
 * Free unlinks and deletes it.
 */
#include "engine/core/node.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {

Node::Node(World& world, std::string name) : transform_(*this), world_(world) { SetName(std::move(name)); }

Node::~Node() {
  // Children first, then own components, mirroring the OnDestroy order.
  children_.clear();
  // Clearing explicitly fixes the order whatever the order in which the members are declared.
  components_.clear();
}

Node* Node::Create(World& world, std::string name, Node* parent) {
  std::unique_ptr<Node> node(new Node(world, std::move(name)));
  BumpSceneRevision();
  Node* raw = node.get();
  if (parent) {
    raw->parent_ = parent;
    parent->children_.push_back(std::move(node));
  } else {
    // A node without a parent must have a scene, because GetScene and OwnerList end their lookup
    // here.
    raw->scene_ = &world.ActiveScene();
    world.ActiveScene().roots_.push_back(std::move(node));
  }
  return raw;
}

Node* Node::Create(std::string name, Node* parent) {
  // Without a parent the current world is dereferenced, so one must be set before this is called.
  World* world = parent ? &parent->GetWorld() : World::Current();
  return Create(*world, std::move(name), parent);
}

bool Node::IsLive(const Component* component) { return !component->IsDestroyPending(); }

Scene* Node::GetScene() const {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  return n->scene_;
}

std::vector<std::unique_ptr<Node>>& Node::OwnerList() {
  if (parent_) return parent_->children_;
  return GetScene()->roots_;
}

int Node::SiblingIndex() const {
  auto& list = const_cast<Node*>(this)->OwnerList();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

void Node::SetSiblingIndex(int index) {
  auto& list = OwnerList();
  int from = SiblingIndex();
  if (from < 0) return;
  // The index is the final position, counted after removal: moving A to 1 in [A, B, C] gives [B,
  // A, C], and 9 is clamped to 2.
  int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (from == to) return;
  BumpSceneRevision();
  auto self = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(self));
}

void Node::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(OwnerList().size()) - 1); }
void Node::SetAsFirstSibling() { SetSiblingIndex(0); }

// The walk starts at this node, so a node counts as its own child. SetParent relies on that to
// refuse a node as its own parent.
bool Node::IsChildOf(const Node* ancestor) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == ancestor) return true;
  return false;
}

void Node::SetParent(Node* parent, bool keep_world_pose) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(this)) {
    Log::Error(fmt::format("cannot make \"{}\" a child of its own descendant \"{}\"", Name(), parent->Name()));
    return;
  }
  BumpSceneRevision();
  // Read while the node is still linked: a node detached from its parent becomes a root of the
  // scene it was already in.
  Scene* scene = GetScene();
  Transform::WorldPose pose{};
  // The pose must be taken before parent_ changes, since it is restored relative to the new parent
  // below.
  if (keep_world_pose) pose = transform_.CaptureWorldPose();

  // OwnerList depends on parent_, so the old list has to be looked up before the assignment below.
  auto& from = OwnerList();
  auto it = std::find_if(from.begin(), from.end(), [&](auto& n) { return n.get() == this; });
  // Holds ownership between the two lists; erasing the entry without this would delete the node.
  std::unique_ptr<Node> self = std::move(*it);
  from.erase(it);
  parent_ = parent;
  if (parent) {
    scene_ = nullptr;
    parent->children_.push_back(std::move(self));
  } else {
    scene_ = scene;
    scene->roots_.push_back(std::move(self));
  }

  if (keep_world_pose) transform_.RestoreWorldPose(pose);
  transform_.ParentChanged();
  // Index walks: OnEnable/OnDisable may add components to the node being walked.
  ForEachInSubtree([](Node& n) {
    for (size_t i = 0; i < n.components_.size(); ++i) n.components_[i]->SyncEnabledState();
  });
  // A second walk, so no OnParentChanged runs until the first walk has synced the enabled state
  // across the subtree.
  ForEachInSubtree([](Node& n) {
    for (size_t i = 0; i < n.components_.size(); ++i)
      if (n.components_[i]->created_) n.components_[i]->OnParentChanged();
  });
}

Node* Node::Find(std::string_view path) const {
  const Node* current = this;
  size_t start = 0;
  // A start equal to the size is allowed, so "a/" ends with an empty part and returns a. Empty
  // parts are skipped, which makes "/a//b" equal to "a/b" and an empty path return this node.
  while (current && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty()) {
      const Node* next = nullptr;
      // Takes the first child with the name and never backtracks: with two children named a, "a/b"
      // looks only in the first. Inactive children match too.
      for (auto& child : current->children_)
        if (child->Name() == part) {
          next = child.get();
          break;
        }
      current = next;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return const_cast<Node*>(current);
}

namespace {
Node* FindActiveIn(Node* node, std::string_view name) {
  // An inactive node hides its whole subtree. As the search starts at a root, each node reached
  // past this test is active in the hierarchy.
  if (!node->ActiveSelf()) return nullptr;
  if (node->Name() == name) return node;
  for (size_t i = 0; i < node->ChildCount(); ++i)
    if (Node* found = FindActiveIn(node->Child(i), name)) return found;
  return nullptr;
}

Node* FindActiveInScene(Scene& scene, std::string_view name) {
  auto slash = name.find('/');
  for (size_t i = 0; i < scene.RootCount(); ++i) {
    Node* root = scene.Root(i);
    if (slash != std::string_view::npos) {
      // "a/b": a root named a, then the relative path.
      if (root->ActiveSelf() && root->Name() == name.substr(0, slash)) {
        Node* n = root->Find(name.substr(slash + 1));
        // Find ignores the active state, so the whole chain is checked here; on failure the search
        // goes on to the next root of that name.
        if (n && n->ActiveInHierarchy()) return n;
      }
    } else if (Node* found = FindActiveIn(root, name)) {
      return found;
    }
  }
  return nullptr;
}
}  // namespace

Node* Node::FindActive(World& world, std::string_view name) {
  // The active scene wins when both scenes hold a match.
  if (Node* n = FindActiveInScene(world.ActiveScene(), name)) return n;
  return FindActiveInScene(world.PersistentScene(), name);
}

bool Node::ActiveInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->active_self_) return false;
  return true;
}

void Node::SetActive(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  BumpSceneRevision();
  // Descendants keep their own flags, but whether they are active in the hierarchy depends on this
  // one, so the entire subtree is synced.
  ForEachInSubtree([](Node& n) {
    for (size_t i = 0; i < n.components_.size(); ++i) n.components_[i]->SyncEnabledState();
  });
}

void Node::ForEachInSubtree(const std::function<void(Node&)>& f) {
  // Runs before the snapshot, so children added by this call are visited. It must not free the
  // node, whose members are read next.
  f(*this);
  if (children_.empty()) return;
  // `f` runs hooks that may move children out and shift the rest: walk the children as they were.
  std::vector<Ref<Node>> children(children_.size());
  for (size_t i = 0; i < children_.size(); ++i) children[i] = Ref<Node>(children_[i].get());
  // Skips children that were freed or moved to another parent since the snapshot; children added
  // during this loop are not visited.
  for (auto& ref : children)
    if (Node* child = ref.Get(); child && child->parent_ == this) child->ForEachInSubtree(f);
}

Component* Node::Attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  BumpSceneRevision();
  raw->node_ = this;
  components_.push_back(std::move(component));
  world_.RegisterComponent(raw);
  // Set after the component is linked and registered but before OnCreate, so the hook can use its
  // node and teardown already counts the component. The enabled state is synced only after
  // OnCreate returns.
  raw->created_ = true;
  raw->OnCreate();
  raw->SyncEnabledState();
  return raw;
}

Component* Node::AddComponent(std::string_view type_name) {
  std::unique_ptr<Component> component = ComponentRegistry::Global().Create(type_name);
  if (!component) return nullptr;
  return Attach(std::move(component));
}

Component* Node::GetComponent(std::string_view type_name) const {
  for (auto& c : components_)
    if (!c->IsDestroyPending() && c->TypeName() == type_name) return c.get();
  return nullptr;
}

void Node::DontDestroyOnLoad() {
  // Only roots sit in a scene's list, so the call moves the whole tree that contains this node.
  Node* root = this;
  while (root->parent_) root = root->parent_;
  Scene* scene = root->scene_;
  Scene& persistent = world_.PersistentScene();
  if (scene == &persistent) return;
  BumpSceneRevision();
  auto it = std::find_if(scene->roots_.begin(), scene->roots_.end(), [&](auto& n) { return n.get() == root; });
  // The two lists are known to differ here, so growing one leaves the iterator into the other
  // valid.
  persistent.roots_.push_back(std::move(*it));
  scene->roots_.erase(it);
  root->scene_ = &persistent;
}

void Node::NotifyRectSizeChanged() {
  for (size_t i = 0; i < components_.size(); ++i)
    if (components_[i]->created_) components_[i]->OnRectSizeChanged();
}

void Node::RequestDestroy() {
  MarkDestroyPending();
  world_.QueueDestroy(this);
}

void Node::DestroyNow() {
  MarkDestroyPending();
  // Set before any hook runs, so a parent's loop does not tear this node down a second time.
  torn_down_ = true;
  // Hooks run here may add children or components to this node; those are torn down as well, so
  // nothing is freed with the node without its OnDestroy.
  auto live = [this] {
    for (auto& child : children_)
      if (!child->torn_down_) return true;
    for (auto& component : components_)
      if (component->created_) return true;
    return false;
  };
  do {
    for (size_t i = 0; i < children_.size(); ++i)
      if (!children_[i]->torn_down_) children_[i]->DestroyNow();
    // Each pass calls every component again, so DestroyNow must tolerate repeats, and created_
    // must end up false or the loop would not finish.
    for (size_t i = 0; i < components_.size(); ++i) components_[i]->DestroyNow();
  } while (live());
}

void Node::Free() {
  auto& list = OwnerList();
  auto it = std::find_if(list.begin(), list.end(), [&](auto& n) { return n.get() == this; });
  if (it == list.end()) return;
  BumpSceneRevision();
  // The node is deleted when self goes out of scope, after its entry has left the list, so its
  // destructor never sees a null slot there. Nothing may touch this object afterwards.
  std::unique_ptr<Node> self = std::move(*it);
  list.erase(it);
}

void Node::RemoveComponent(Component* component) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& c) { return c.get() == component; });
  if (it == components_.end()) return;
  BumpSceneRevision();
  // Delays deletion until the list no longer holds the component.
  std::unique_ptr<Component> doomed = std::move(*it);
  components_.erase(it);
}

}  // namespace engine
