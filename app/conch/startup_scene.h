#pragma once
// What the host does before the first frame, and what it reads of the scene for the terminal view.

#include <string>

#include "engine/core/world.h"
#include "run_options.h"
#include "terminal_view.h"

namespace conch {

// The start scene of a package without one of its own: the update check on "Startup" and the
// standard loading panel.
extern const char* const kBuiltInStartScene;

// Registers the component types scene files may name, sets the running app version and builds
// the start scene (the package's "start_scene.json", else the built-in one). Returns an error text,
// empty on success.
std::string StartApp(engine::World& world, const RunOptions& options);

// Closes the script runtime (static state of the script host) while the binding layer's own
// statics still exist; left to the exit handlers, its collector would run after them.
void StopApp();

// The loading panel as it stands: state text, slider value, speed text (empty while hidden).
PanelState ReadPanel(engine::World& world);

}  // namespace conch
