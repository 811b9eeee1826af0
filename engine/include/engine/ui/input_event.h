#pragma once
// Raw input as the host, a test or a script feeds it, and the one text format for timed input:
//
//   <frame> touch down|move|up <id> <x> <y>
//   <frame> mouse down|move|up <button> <x> <y>     (move takes no button: mouse move <x> <y>)
//   <frame> click <x> <y>                           left mouse down and up
//   <frame> drag <id> <x0> <y0> <x1> <y1> <steps>   touch down at <frame>, one move per frame for
//                                                   <steps> frames, up after the last move
//   <frame> key <name>                              down for one frame ("left", "return", "a")
//   <frame> type "<utf-8 text>"                     \" \\ \n and \u{hex} escapes
//   <frame> accel <x> <y> <z>
//   <frame> pause | resume | focus on|off           app pause and focus, as the host reports them
//
// Screen pixels, origin bottom-left. Blank lines and lines starting with '#' are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace engine {

struct InputEvent {
  enum class Kind { MouseDown, MouseMove, MouseUp, TouchDown, TouchMove, TouchUp, Key, Text, Accel, Pause, Resume,
                    FocusOn, FocusOff, Scroll };
  Kind kind = Kind::MouseMove;
  int id = 0;  // mouse button or touch id
  Vec2 position;
  Vec3 acceleration;
  std::string text;  // key name or typed text
  Vec2 scroll_delta;  // Scroll (mouse wheel; not in the text format)
};

struct TimedInput {
  int64_t frame = 0;
  InputEvent event;
};

struct InputScript {
  std::vector<TimedInput> events;  // in frame order, same-frame events in line order
  std::string error;               // "line 3: ..."; empty on success
  bool Ok() const { return error.empty(); }
};

// A drag of more steps than this is refused (each step is an event held until its frame).
inline constexpr int kMaxDragSteps = 10000;

InputScript ParseInputScript(std::string_view text);

}  // namespace engine
