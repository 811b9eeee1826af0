#include "terminal_view.h"

#include <algorithm>
#include <cmath>

namespace conch {

TerminalView::TerminalView(std::FILE* out, bool in_place) : out_(out), in_place_(in_place) {}

std::string TerminalView::Format(const PanelState& panel, int width) {
  float p = std::clamp(std::isfinite(panel.progress) ? panel.progress : 0.0f, 0.0f, 1.0f);
  int filled = static_cast<int>(std::lround(p * width));
  std::string line = panel.state;
  line += "  [";
  line.append(filled, '#');
  line.append(width - filled, '.');
  line += "] ";
  line += std::to_string(static_cast<int>(std::lround(p * 100)));
  line += "%";
  if (!panel.speed.empty()) line += "  " + panel.speed;
  return line;
}

void TerminalView::Draw(const PanelState& panel) {
  if (!panel.visible || (drawn_ && panel == last_)) return;
  last_ = panel;
  drawn_ = true;
  std::string line = Format(panel);
  if (in_place_) {
    std::fprintf(out_, "\r\x1b[2K%s", line.c_str());
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

void TerminalView::Finish() {
  if (in_place_ && drawn_) std::fprintf(out_, "\n");
  std::fflush(out_);
}

}  // namespace conch
