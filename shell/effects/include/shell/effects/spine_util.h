#pragma once
// Material helpers for skeletal-animation UI graphics, for scripts. Frame-loop thread only.

namespace engine {
class Material;
class Node;
class SkeletonGraphic;
}  // namespace engine

namespace shell {

class SpineUtil {
 public:
  // The first skeletal graphic among the active nodes of `node`'s subtree, the node itself first;
  // null if none (or no node).
  static engine::SkeletonGraphic* Find(engine::Node* node);
  // Sets that graphic's material; nothing when there is none.
  static void SetMat(engine::Node* node, engine::Material* material);
  // That graphic's material; null when there is none.
  static engine::Material* GetMat(engine::Node* node);
};

}  // namespace shell
