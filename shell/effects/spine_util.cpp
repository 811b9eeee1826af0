/*
 * Reads and writes the material of the first active skeletal graphic under a node. Both paths
 * search afresh through Find, so no graphic is kept between calls.
 */
#include "shell/effects/spine_util.h"

#include "engine/core/node.h"
#include "engine/ui/skeleton_graphic.h"

namespace shell {

engine::SkeletonGraphic* SpineUtil::Find(engine::Node* node) {
  return node ? node->GetComponentInChildren<engine::SkeletonGraphic>() : nullptr;
}

void SpineUtil::SetMat(engine::Node* node, engine::Material* material) {
  if (engine::SkeletonGraphic* g = Find(node)) g->SetMaterial(material);
}

engine::Material* SpineUtil::GetMat(engine::Node* node) {
  engine::SkeletonGraphic* g = Find(node);
  return g ? g->GetMaterial() : nullptr;
}

}  // namespace shell
