#pragma once

namespace luab {
class Binder;
}

namespace shell {

// shell.SdkManager, shell.SdkUtil, shell.MoPubSdk.
void BindPlatformServices(luab::Binder& b);
// engine.LocalServices: the local stand-ins' next outcomes and what was sent to them.
void BindLocalServices(luab::Binder& b);

}  // namespace shell
