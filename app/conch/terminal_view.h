#pragma once
// The terminal view of the loading panel: a state line, a progress bar and a speed line. On a
// terminal it is redrawn in place; otherwise a line is printed whenever what it shows changes.
//
// While an in-place view lives, it writes the log's stderr lines itself: it clears the panel line,
// writes the log line and redraws the panel below it, so the two never share a line. Draw and
// Finish belong to the frame loop; log lines may come from any thread.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/log.h"

namespace conch {

struct PanelState {
  bool visible = false;
  std::string state;
  float progress = 0;  // 0..1
  std::string speed;
  bool operator==(const PanelState&) const = default;
};

class TerminalView {
 public:
  TerminalView(std::FILE* out, bool in_place);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void Draw(const PanelState& panel);
  // Leaves the cursor on a fresh line (before the host prints its last words); later log lines
  // are written plainly.
  void Finish();

  // "state  [#####.....]  50%  speed" with a bar of `width` cells.
  static std::string Format(const PanelState& panel, int width = 30);

 private:
  class LogLines;
  void WriteLogLine(engine::LogLevel level, std::string_view message);

  std::FILE* const out_;
  const bool in_place_;
  std::mutex mutex_;  // guards last_, drawn_ and the order of what reaches the terminal
  PanelState last_;
  bool drawn_ = false;
  engine::StderrLogSink stderr_lines_;
  std::shared_ptr<LogLines> log_lines_;  // installed while in place
};

}  // namespace conch
