/*
 * Connects the platform components to the engine in two separate ways. The Bind functions describe
 * what Lua can call, and RegisterPlatformServicesComponents lets the component registry find the
 * classes by name. The attribution receiver is only registered here and gets no Lua class.
 */
#include "platform_services_bindings.h"

#include "engine/core/component_registry.h"
#include "lua/classes.h"
#include "lua/exposure.h"
#include "shell/platform_services/apps_flyer_tracker_callbacks.h"
#include "shell/platform_services/mo_pub_sdk.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {

// The quoted names are what scripts use, so a C++ method can be renamed freely while its string
// stays the same. State getters such as RetryCount and LoginUrl are left out on purpose of the
// header's note that scripts cannot see them.
void BindPlatformServices(luab::Binder& b) {
  using S = SdkManager;
  b.Class<S, engine::Component>("shell.SdkManager")
      .Method("Init", &S::Init)
      .Method("Login", &S::Login)
      .Method("getDeviceid", &S::getDeviceid)
      .Method("setNetworkDisconnectCallback", &S::setNetworkDisconnectCallback)
      .Method("setPopupWindowCallback", &S::setPopupWindowCallback)
      .Method("popupNetworkDisconnect", &S::popupNetworkDisconnect)
      .Method("popupWindow", &S::popupWindow)
      .Method("thirdLogin", &S::thirdLogin)
      .Method("doGoogleAuthenticateForAuto", &S::doGoogleAuthenticateForAuto)
      .Method("unbindAccount", &S::unbindAccount)
      .Method("isSupportSignInWidthApple", &S::isSupportSignInWidthApple)
      .Method("getAppState", &S::getAppState)
      .Method("initToken", &S::initToken)
      .Method("putAFConversionData", &S::putAFConversionData)
      .Method("sendEvent", &S::sendEvent)
      .Method("sendFBEvent", &S::sendFBEvent)
      .Method("getSystemVersion", &S::getSystemVersion)
      .Method("getAppId", &S::getAppId)
      .Method("openEvaluation", &S::openEvaluation);
  b.Static("shell.SdkUtil")
      .Static("isHaveGooglePlay", [] { return SdkUtil::isHaveGooglePlay(); })
      .StaticProperty("GooglePlayName", [] { return SdkUtil::GooglePlayName; });
  using M = MoPubSdk;
  // setMoPubCallback is bound as a static because its callback belongs to the class: setting it
  // replaces the callback for all instances.
  b.Class<M, engine::Component>("shell.MoPubSdk")
      .Static("setMoPubCallback", &M::setMoPubCallback)
      .StaticProperty("AdUnitId", [] { return MoPubSdk::AdUnitId; })
      .Method("callbackForInit", &M::callbackForInit)
      .Method("requestRewardedVideo", &M::requestRewardedVideo)
      .Method("ShowRewardedVideo", &M::ShowRewardedVideo)
      .Method("rewardedVideoEvent", &M::rewardedVideoEvent);
}

LUAB_BINDINGS(BindPlatformServices);
LUAB_BINDINGS(BindLocalServices);

void RegisterPlatformServicesComponents(engine::ComponentRegistry& registry) {
  // Each string equals the class's TypeName(); keep the two in step.
  registry.Register<SdkManager>("SdkManager");
  registry.Register<MoPubSdk>("MoPubSdk");
  registry.Register<AppsFlyerTrackerCallbacks>("AppsFlyerTrackerCallbacks");
}

}  // namespace shell
