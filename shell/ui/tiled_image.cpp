/*
 * Keeps a raw image's UV rect equal to its size measured in textures; the setters only resize the
 * rect to multiples of nativeSize, and the UV rect is worked out in the resize callback.
 */
#include "shell/ui/tiled_image.h"

#include "engine/core/node.h"

namespace shell {

void TiledImage::OnRectSizeChanged() {
  RawImage::OnRectSizeChanged();
  engine::Texture* texture = GetTexture();
  if (!texture || texture->width <= 0 || texture->height <= 0) return;
  engine::Vec2 size = GetNode()->GetTransform().SizeDelta();
  // A 256 by 64 rect with a 128 by 64 texture gives a UV size of 2 by 1. The guard above rules out
  // division by zero.
  SetUvRect({0, 0, size.x / texture->width, size.y / texture->height});
}

void TiledImage::SetWidthMultiple(float multiple) {
  engine::Transform& t = GetNode()->GetTransform();
  t.SetSizeDelta({nativeSize.x * multiple, t.SizeDelta().y});
}

void TiledImage::SetHeightMultiple(float multiple) {
  engine::Transform& t = GetNode()->GetTransform();
  t.SetSizeDelta({t.SizeDelta().x, nativeSize.y * multiple});
}

void TiledImage::SetWidthAndHeightMultiple(float wMultiple, float hMultiple) {
  GetNode()->GetTransform().SetSizeDelta({nativeSize.x * wMultiple, nativeSize.y * hMultiple});
}

}  // namespace shell
