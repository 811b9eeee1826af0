/*
 * Applies the position, depth and scale that the carousel worked out for one item; only x varies
 * in the position, and z scale stays 1.
 */
#include "shell/ui/carousel_item.h"

#include "engine/core/node.h"

namespace shell {

void CarouselItem::UpdateScrollViewItems(float xValue, float depthCurveValue, int depthFactor,
                                         float itemCount, float scaleValue) {
  engine::Transform& t = GetNode()->GetTransform();
  t.SetLocalPosition({xValue, 1, 1});
  SetItemDepth(depthCurveValue, depthFactor, itemCount);
  t.SetLocalScale({scaleValue, scaleValue, 1});
}

}  // namespace shell
