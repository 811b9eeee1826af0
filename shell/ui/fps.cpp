/*
 * Counts frames until more than f_UpdateInterval of real time has passed, then writes the average
 * rate over that span to the label and starts a new count.
 */
#include "shell/ui/fps.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "engine/core/node.h"
#include "engine/core/world.h"

namespace shell {

std::string FPS::ClockText(engine::World& world) {
  std::time_t now = std::chrono::system_clock::to_time_t(world.GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  // Numbers only: the C locale's digits, whatever the process locale is.
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void FPS::OnStart() {
  fpsText = GetNode()->GetComponent<engine::Text>();
  if (engine::Text* text = fpsText.Get()) text->SetSupportRichText(true);
  f_LastInterval = GetWorld().Time().real_time_since_startup;
  i_Frames = 0;
}

void FPS::OnUpdate() {
  ++i_Frames;
  double now = GetWorld().Time().real_time_since_startup;
  // The strict comparison also keeps the divisor below above zero for any interval of zero or
  // more.
  if (!(now > f_LastInterval + f_UpdateInterval)) return;
  time = ClockText(GetWorld());
  // For example, 31 frames in 0.51 s give 60.78 fps, a green label and 16.45 ms.
  fps = static_cast<float>(i_Frames / (now - f_LastInterval));
  htmlColorTag = fps >= 30 ? "<color=#00ff00>" : fps >= 15 ? "<color=yellow>" : "<color=red>";
  if (engine::Text* text = fpsText.Get()) {
    std::string label = htmlColorTag + time + "\nFPS:" + fmt::format("{:.2f}", fps) + " </color>\n" +
                        htmlColorTag + "M S:" + fmt::format("{:.2f}", 1000.0f / std::max(fps, 0.00001f)) +
                        "</color>";
    text->SetText(std::move(label));
  }
  i_Frames = 0;
  // Restarts from now rather than adding the interval, so a long stall causes one refresh, not a
  // burst.
  f_LastInterval = now;
}

}  // namespace shell
