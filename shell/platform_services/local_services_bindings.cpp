// engine.LocalServices: lets scripts and outside tests drive the local stand-ins of the outside
// services in the running world.
#include "conch/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/java_bridge.h"
#include "lua/classes.h"
#include "platform_services_bindings.h"
#include "services/local_java_backend.h"
#include "services/local_services.h"
#include "shell/platform_services/sdk_utils.h"

namespace shell {

namespace {

services::LocalServices* Local() {
  engine::World* world = engine::World::Current();
  return world ? &world->Service<services::LocalServices>() : nullptr;
}

}  // namespace

// Each entry tolerates a missing world: the actions do nothing, SetNext answers false and Sent
// answers an empty list, so a script gets the same result type either way.
void BindLocalServices(luab::Binder& b) {
  b.Static("engine.LocalServices")
      .Static("Providers", [] { return services::LocalServices::Providers(); })
      .Static("SetNext",
              [](std::string provider_operation, std::string outcome) {
                auto* local = Local();
                return local && local->SetNext(provider_operation, outcome);
              })
      .Static("Sent",
              [](std::string provider) {
                auto* local = Local();
                return local ? local->Sent(provider) : std::vector<std::string>{};
              })
      .Static("ClearSent",
              [] {
                if (auto* local = Local()) local->ClearSent();
              })
      .Static("PushToken",
              [](std::string token) {
                if (auto* local = Local()) local->Firebase().PushToken(token);
              })
      .Static("PostConversionData",
              [](std::string text) {
                // Posted under the success name because that is the one method name
                // AppsFlyerTrackerCallbacks::onReport passes on.
                if (auto* local = Local()) local->AppsFlyer().PostReport(services::kConversionDataSuccess, text);
              })
      .Static("SetAppleSupported",
              [](bool supported) {
                if (auto* local = Local()) local->Apple().SetSupported(supported);
              })
      .Static("RevokeApple",
              [](std::string text) {
                if (auto* local = Local()) local->Apple().Revoke(text);
              })
      .Static("EmitAdEvent",
              [](std::string type, std::string ad_unit) {
                // The type words that change MoPubSdk's state are kAdLoaded, kAdClosed and
                // kAdFailed; it forwards other words to the scripts without acting on them.
                if (auto* local = Local()) local->Ads().Emit(type, ad_unit);
              })
      // A phone's Java layer listing these packages, with this OS version, from now on.
      .Static("SetJavaLayer", [](std::vector<std::string> packages, int android_version) {
        engine::World* world = engine::World::Current();
        if (!world) return;
        world->Service<engine::JavaBridge>().SetBackend(std::make_unique<services::LocalJavaBackend>(
            services::LocalJavaLayer{SdkUtil::kPlayerActivityClass, std::string(conch::settings::java_util_class),
                                     std::move(packages), android_version}));
      });
}

}  // namespace shell
