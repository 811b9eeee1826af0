#pragma once
// The game's carousel item: a character (a skeletal UI graphic on its first child or below)
// that plays in white while the item is the centre and is grey and paused otherwise, two effect
// nodes shown only on the centre, the front items drawn on top, and a report to the controller's
// rotateCallback when an item enters the front band during a move.
// Names: the item node's name is four characters and a number (nameIdx), its first child's name
// a number (childNameIdx). A name that does not parse gives -1 and one error line naming the node.

#include <string>

#include "engine/ui/skeleton_graphic.h"
#include "shell/ui/carousel_item.h"

namespace shell {

class MyEnhanceItem : public CarouselItem {
 public:
  std::string TypeName() const override { return "MyEnhanceItem"; }

  engine::Ref<engine::SkeletonGraphic> skeletonGraphic;
  bool isDisabled = false;
  int oldDelth = -1;

  void SetItemDepth(float depthCurveValue, int depthFactor, float itemCount) override;
  void SetSelectState(bool isCenter) override;
  void SetDisabled() override;
  void ShowOrHideEff(bool isShow) override;

  // A whole decimal number, or -1 (with an error line naming `node_name`).
  static int ParseIndex(const std::string& text, const std::string& node_name);

 protected:
  void OnCreate() override;

 private:
  engine::Node* FirstChild() const;
  engine::SkeletonGraphic* FindGraphic();
  void SetEffects(bool shown);
  int ReadChildNameIdx();
};

}  // namespace shell
