/*
 * Keeps a list of callbacks for each event kind and runs the matching list when that kind fires.
 * The kind's numeric value indexes both the lists and the field names.
 */
#include "engine/ui/event_trigger.h"

#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine {

const char* EventTrigger::KindFieldName(Kind kind) {
  // The order must follow the enumerators of Kind, because the value is used directly as the
  // index.
  static constexpr const char* kNames[kKindCount] = {
      "pointerEnter", "pointerExit",    "pointerDown", "pointerUp", "pointerClick", "initializePotentialDrag",
      "beginDrag",    "drag",           "endDrag",     "drop",      "scroll",       "select",
      "deselect",     "updateSelected", "move",        "submit",    "cancel"};
  return kNames[static_cast<size_t>(kind)];
}

void EventTrigger::AddTrigger(Kind kind, std::function<void()> call) {
  triggers_[static_cast<size_t>(kind)].push_back(std::move(call));
}

void EventTrigger::Fire(Kind kind) {
  auto& calls = triggers_[static_cast<size_t>(kind)];
  if (calls.empty()) return;
  // A call may add triggers, or destroy this component at the end of the frame: run a copy.
  auto snapshot = calls;
  for (const auto& call : snapshot) {
    // Each call has its own guard, so one that throws is logged and the later ones still run.
    try {
      call();
    } catch (const std::exception& e) {
      Log::Exception(std::string("event trigger call failed: ") + e.what());
    } catch (...) {
      Log::Exception("event trigger call failed");
    }
  }
}

}  // namespace engine
