/*
 * Ties three component classes to the names that scenes and scripts use; each string is the one
 * its class returns from TypeName.
 */
#include "shell/startup/startup_components.h"

#include "engine/core/component_registry.h"
#include "shell/startup/download_resume.h"
#include "shell/startup/version_check.h"
#include "shell/startup/version_ui.h"

namespace shell {

void RegisterStartupComponents(engine::ComponentRegistry& registry) {
  registry.Register<VersionCheck>("VersionCheck");
  registry.Register<DownloadResume>("DownloadResume");
  registry.Register<VersionUI>("VersionUI");
}

}  // namespace shell
