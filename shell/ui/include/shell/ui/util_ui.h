#pragma once
// The UI statics of `shell.Util` (the script host's Util holds the configuration verifier; both
// share one Lua table): click, toggle, slider and event registration behind one global click
// debounce, tables of named children and components, reachability, rect moves and 64-bit bits.
//
// Debounce. A debounced click passes when the debounce is off, when the node carries a JButton
// or JButtonNoAni with bDoRepeatClick, when the last passed click recorded this node with another
// handler (so every listener on one button fires for one click), or when more than timeSpan
// seconds of the engine's monotonic real time passed since the last click that passed the time
// test. Real time, not the wall clock: a clock set back would hold clicks for as long.
//
// Handler identities are record ids from a counter: a registration record or a button, and which
// of its handlers. Everything here runs on the frame loop; the static state lives for the run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/object.h"
#include "lua/table.h"

namespace engine {
class Node;
}

namespace shell {

struct ClickHandlerId {
  enum Handler : int { None = 0, Element = 1, Child = 2, ButtonClick = 3 };
  uint64_t owner = 0;  // a record id (UtilUi::NewRecordId); 0 for none
  Handler handler = None;
  bool operator==(const ClickHandlerId&) const = default;
};

class UtilUi {
 public:
  // Sets the static state up as at start: clickTime is now, no record, debounce off. The script
  // host's runtime creation does it once; tests call it to start afresh.
  static void SetUp();
  static uint64_t NewRecordId();

  static void isDoClickDetection(bool bFlag) { m_bDoClickDetection = bFlag; }
  static bool isDoClick(engine::Node* node, const ClickHandlerId& handler);
  // The steps every debounced click handler takes: the test on `tested`, the stop for more than
  // one touch, `callback(clicked name)`, then the record of `handler` and `clicked`.
  static void DebouncedClick(engine::Node* tested, engine::Node* clicked, const ClickHandlerId& handler,
                             const std::function<void(std::string)>& callback);

  // `table` and `child`: child paths separated by ";" (an empty path names nothing).
  static void RegisterClick(engine::Node* node, std::optional<std::string> table,
                            std::function<void(std::string)> onClick);
  static void RegisterToggleClick(engine::Node* node, std::optional<std::string> table,
                                  std::function<void(std::string)> onToggleClick);
  static void RemoveAllClick(engine::Node* node);
  static void RegisterSliderValueChanged(engine::Node* node, std::optional<std::string> table,
                                         std::function<void()> onValueChanged);
  static void RegisterChild(engine::Node* node, std::optional<std::string> child, const luab::LuaTable& tb);
  static void RegisterComponents(engine::Node* node, std::optional<std::string> child, const luab::LuaTable& tb);
  static void ClearChild(engine::Node* node);

  static bool NetAvailable();
  static bool IsWifi();

  // type: "Click", "Down", "Up", "Enter", "Exit", "Select", "Deselect", "UpdateSelect",
  // "BeginDrag", "Drag", "EndDrag", "Drop", "Move"; anything else (or none) is "Click".
  static void AddClick(engine::Node* go, const luab::LuaFunction& luafunc, std::optional<std::string> type);
  // type: "Down", "Up", "Click"; anything else registers nothing.
  static void AddClick4Tips(engine::Node* go, const luab::LuaFunction& luafunc, std::optional<std::string> type);
  static void RemoveListener(engine::Node* go);

  static void RectTransformTranslate(engine::Node* rect, float x, float y);
  // Bit `mask & 63`: mask 64 is bit 0, -1 is bit 63 (the sign bit).
  static int64_t getIntegerBit(int64_t integer, int32_t mask);
  static int64_t setIntegerBit(int64_t integer, int32_t mask, bool flag);

  // Seconds of real time of the last click that passed the time test.
  static double clickTime;
  static double timeSpan;  // 0.5 s
  static bool m_bDoClickDetection;
  static engine::Ref<engine::Node> preGameObj;
  static ClickHandlerId preClickAction;

 private:
  static double Now();
};

}  // namespace shell
