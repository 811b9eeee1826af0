#pragma once
// The terminal view of the loading panel: a state line, a progress bar and a speed line. On a
// terminal it is redrawn in place; otherwise a line is printed whenever what it shows changes.

#include <cstdio>
#include <string>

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
  void Draw(const PanelState& panel);
  // Leaves the cursor on a fresh line (before the host prints its last words).
  void Finish();

  // "state  [#####.....]  50%  speed" with a bar of `width` cells.
  static std::string Format(const PanelState& panel, int width = 30);

 private:
  std::FILE* const out_;
  const bool in_place_;
  PanelState last_;
  bool drawn_ = false;
};

}  // namespace conch
