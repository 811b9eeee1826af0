#include "engine/platform/screen.h"

#include <algorithm>

namespace engine {

Screen::Screen(World&) {}

void Screen::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
}

ScreenRect Screen::SafeArea() const {
  ScreenRect full{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  if (!safe_area_set_) return full;
  // Clipped on read, so a later, smaller screen size still gives an area inside the screen.
  float left = std::clamp(safe_area_.x, 0.0f, full.width);
  float bottom = std::clamp(safe_area_.y, 0.0f, full.height);
  float right = std::clamp(safe_area_.x + safe_area_.width, left, full.width);
  float top = std::clamp(safe_area_.y + safe_area_.height, bottom, full.height);
  return {left, bottom, right - left, top - bottom};
}

void Screen::SetSafeArea(ScreenRect area) {
  safe_area_ = area;
  safe_area_set_ = true;
}

}  // namespace engine
