#include "terminal_view.h"

#include <algorithm>
#include <cmath>

namespace conch {
namespace {

constexpr const char* kClearLine = "\r\x1b[2K";

}  // namespace

// Routes the log through the view; the log calls it under its own lock.
class TerminalView::LogLines : public engine::LogSink {
 public:
  explicit LogLines(TerminalView& view) : view_(view) {}
  void Write(engine::LogLevel level, std::string_view message) override { view_.WriteLogLine(level, message); }

 private:
  TerminalView& view_;
};

TerminalView::TerminalView(std::FILE* out, bool in_place) : out_(out), in_place_(in_place) {
  if (!in_place_) return;
  log_lines_ = std::make_shared<LogLines>(*this);
  engine::Log::AddSink(log_lines_);
  engine::Log::SetStderrEnabled(false);
}

TerminalView::~TerminalView() {
  if (!log_lines_) return;
  // stderr comes back first: a line logged in between may show twice, but is never lost. Once
  // RemoveSink returns, no line is being written through this view.
  engine::Log::SetStderrEnabled(true);
  engine::Log::RemoveSink(log_lines_);
}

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
  std::lock_guard lock(mutex_);
  if (!panel.visible || (drawn_ && panel == last_)) return;
  last_ = panel;
  drawn_ = true;
  std::string line = Format(panel);
  if (in_place_) {
    std::fprintf(out_, "%s%s", kClearLine, line.c_str());
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

void TerminalView::WriteLogLine(engine::LogLevel level, std::string_view message) {
  std::lock_guard lock(mutex_);
  // The panel goes to `out_` and the log to stderr: flush between them so that, where both reach
  // one terminal, they arrive in this order.
  if (drawn_) {
    std::fputs(kClearLine, out_);
    std::fflush(out_);
  }
  stderr_lines_.Write(level, message);
  std::fflush(stderr);
  if (drawn_) {
    std::fprintf(out_, "%s", Format(last_).c_str());
    std::fflush(out_);
  }
}

void TerminalView::Finish() {
  std::lock_guard lock(mutex_);
  if (in_place_ && drawn_) std::fprintf(out_, "\n");
  drawn_ = false;
  std::fflush(out_);
}

}  // namespace conch
