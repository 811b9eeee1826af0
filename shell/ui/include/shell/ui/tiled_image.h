#pragma once
// A raw image that repeats its texture at the texture's own pixel size: on every size change the
// uv rect becomes (0, 0, width / texture width, height / texture height) (left alone without a
// texture). The multiples size it from nativeSize: the width from its x, the height from its y.

#include <string>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace shell {

class TiledImage : public engine::RawImage {
 public:
  std::string TypeName() const override { return "TiledImage"; }
  engine::Vec2 nativeSize;

  void SetWidthMultiple(float multiple);
  void SetHeightMultiple(float multiple);
  void SetWidthAndHeightMultiple(float wMultiple, float hMultiple);

 protected:
  void OnRectSizeChanged() override;
};

}  // namespace shell
