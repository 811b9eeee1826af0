#pragma once
// Registration of this subsystem's component types (VersionCheck, DownloadResume, VersionUI), so
// scene descriptions and scripts can name them. Hosts call it once before the frame loop starts.

namespace engine {
class ComponentRegistry;
}

namespace shell {

void RegisterStartupComponents(engine::ComponentRegistry& registry);

}  // namespace shell
