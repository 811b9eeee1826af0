/*
 * Checks which graphic SpineUtil picks as a small node tree grows: none at first, then a hidden
 * and a shown child, then one on the root itself. The order of the steps matters, since each stage
 * reads materials left by the one before.
 */
#include <gtest/gtest.h>

#include "engine/core/assets.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/skeleton_graphic.h"
#include "shell/effects/spine_util.h"

namespace shell {
namespace {

TEST(SpineUtilTest, SetsAndReadsTheFirstActiveSkeletalGraphic) {
  engine::World world;
  engine::Material m;
  engine::Node* root = engine::Node::Create(world, "root");
  EXPECT_EQ(SpineUtil::GetMat(root), nullptr);
  SpineUtil::SetMat(root, &m);  // nothing to set: no crash, nothing changes
  SpineUtil::SetMat(nullptr, &m);
  engine::Node* hidden = engine::Node::Create(world, "hidden", root);
  auto* hidden_graphic = hidden->AddComponent<engine::SkeletonGraphic>();
  hidden->SetActive(false);
  engine::Node* shown = engine::Node::Create(world, "shown", root);
  auto* shown_graphic = shown->AddComponent<engine::SkeletonGraphic>();
  SpineUtil::SetMat(root, &m);
  EXPECT_EQ(shown_graphic->GetMaterial(), &m);
  // The hidden child was created first, so a search that ignored the active state would have
  // changed this one.
  EXPECT_EQ(hidden_graphic->GetMaterial(), nullptr);
  EXPECT_EQ(SpineUtil::GetMat(root), &m);
  // The node itself comes first.
  auto* own = root->AddComponent<engine::SkeletonGraphic>();
  // The root's new graphic has no material yet, so null here proves that it now hides the shown
  // child, which still holds &m.
  EXPECT_EQ(SpineUtil::GetMat(root), nullptr);
  SpineUtil::SetMat(root, &m);
  EXPECT_EQ(own->GetMaterial(), &m);
}

}  // namespace
}  // namespace shell
