/*
 * Shows a fraction as a bar: type 1 resizes the mask, other types slide the bar. The full width is
 * measured in OnCreate, so resizing the bar later does not change what 100% means.
 */
#include "shell/ui/progress_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/node.h"

namespace shell {

void ProgressBar::OnCreate() {
  engine::Node& node = *GetNode();
  mask = node.Find("Mask");
  bar = node.Find("Mask/Bar");
  if (!mask) engine::Log::Error(fmt::format("ProgressBar on \"{}\": no child \"Mask\"", node.Name()));
  if (!bar) engine::Log::Error(fmt::format("ProgressBar on \"{}\": no child \"Mask/Bar\"", node.Name()));
  if (engine::Node* b = bar.Get()) totalWidth = b->GetTransform().SizeDelta().x;
}

void ProgressBar::SetPercent(float percent) {
  // NaN would pass the clamp and put the bar at NaN.
  float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 1.0f);
  float w = p * totalWidth;
  if (type == 1) {
    if (engine::Node* m = mask.Get()) {
      engine::Transform& t = m->GetTransform();
      t.SetSizeDelta({w, t.SizeDelta().y});
    }
    return;
  }
  if (engine::Node* b = bar.Get()) {
    engine::Transform& t = b->GetTransform();
    // With a total width of 200, 0.25 puts the bar at 50, or at -50 for "RL".
    t.SetAnchoredPosition({lrDirection == "RL" ? -w : w, t.AnchoredPosition().y});
  }
}

void ProgressBar::SetPercent(float current, float total) {
  // A total of 0 shows an empty bar; dividing by it would give infinity, which clamps to full.
  SetPercent(total == 0 || current == 0 ? 0.0f : current / total);
}

}  // namespace shell
