#pragma once
// `conch run`: runs an app package headless until it quits or a limit is reached.

#include <cstdio>

#include "run_options.h"

namespace conch {

// Returns the process exit code: 0 on a clean stop, 1 when a script error reached the host (or
// the scripts quit with a code), 2 when the package cannot be run. `view_out` receives the
// terminal view of the loading panel.
int RunHost(const RunOptions& options, std::FILE* view_out);

}  // namespace conch
