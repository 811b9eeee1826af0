#pragma once
// The component that joins the scripts to the platform services: the signed login to the account
// service with its retries, store and social sign-in, analytics, attribution and push, and the
// device and store queries. One lives on a scene node for the whole run.
//
// Every member is for the frame loop, and every callback into the scripts runs there. The
// providers' results (services::ServiceClients of the world, the local stand-ins unless replaced)
// arrive on a later frame than the call that asked for them; those that arrive on worker threads
// (Firebase readiness, push tokens) are handed over through the world's services::Dispatcher.
//
// Login: each Login or Game Center success sends one request (createHttp) in its own exchange
// task. A failure (network error, time-out, status 400 or above, any other status but 200, a 200
// whose body is not a JSON object) waits RETRY_SLEEP_TIME seconds of real time and sends a new
// request, at most MAX_RETRY_COUNT times since the last accepted reply; then the login callback
// hears "sdkConnectError". An accepted reply resets the count, starts attribution and passes the
// body unchanged to the login callback. Destroying the component stops its requests and waits.
//
// Never written to the log: the salt, the form, the token, the reply body, the push token, the
// player's ids (the attribution line shows the uid masked).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "engine/io/web_request.h"
#include "services/analytics_clients.h"
#include "shell/platform_services/account_endpoint.h"
#include "shell/platform_services/player_info.h"
#include "shell/platform_services/sdk_utils.h"

namespace services {
struct ServiceClients;
class AppleSignInClient;
}  // namespace services

namespace engine {
class ComponentRegistry;
}

namespace shell {

class AppsFlyerTrackerCallbacks;

class SdkManager : public engine::Component {
 public:
  using TextCallback = std::function<void(std::string)>;
  using SignInCallback = std::function<void(std::string, std::string, std::string, std::string)>;

  static constexpr int16_t MAX_RETRY_COUNT = 5;
  static constexpr float RETRY_SLEEP_TIME = 1.0f;
  static constexpr int TIME_OUT = 30;
  // The most reply bytes a login exchange holds; a longer reply takes the retry path.
  static constexpr size_t kMaxReplyBytes = 1024 * 1024;
  // https://<account_host>/login.do (before any loopback override, see account_endpoint.h).
  static const std::string LOGIN_URL;
  static constexpr const char* AppleUserIdKey = "AppleUserId";
  static const std::string AF_DEV_KEY;
  static const std::string APPLE_ID;

  std::string TypeName() const override { return "SdkManager"; }

  // Account service.
  void Init(const std::string& strServerCode, const std::string& strHotVer);
  void Login(TextCallback actionFunc);
  std::string getDeviceid() const { return m_strDeviceId; }
  void setNetworkDisconnectCallback(TextCallback action) { m_actonForNetworkDisconnect = std::move(action); }
  void setPopupWindowCallback(TextCallback action) { m_actonForPopupWindow = std::move(action); }
  void popupNetworkDisconnect(const std::string& state);
  void popupWindow(const std::string& str);

  // Store and social sign-in.
  void thirdLogin(const std::string& strPlatName, SignInCallback func);
  void doGoogleAuthenticateForAuto(SignInCallback func);
  void unbindAccount(const std::string& strPlatName);
  bool isSupportSignInWidthApple() const;
  std::string getAppState() const { return m_appState; }

  // Analytics, attribution and push.
  void initToken(TextCallback actionFunc);
  void putAFConversionData(TextCallback func);
  void sendEvent(const std::string& strEventName);
  void sendFBEvent(const std::string& strEventName);

  // Device and store utilities.
  int getSystemVersion() { return m_interfaceSdkUtils->getSystemVersion(); }
  std::string getAppId() const { return APPLE_ID; }
  void openEvaluation();

  // For tests and hosts: state the scripts cannot see.
  int16_t RetryCount() const { return m_currRetryCount; }
  const std::string& VersionCodeText() const { return m_strVersionCode; }
  const PlayerInfo& LastPlayerInfo() const { return m_playerInfo; }
  const std::string& LoginUrl() const { return m_endpoint.login_url; }
  bool FirebaseReady() const { return m_bFirbaseInited; }
  bool AppsFlyerStarted() const { return m_bAppsFlyerInited; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnAppPause(bool paused) override;
  void OnDestroy() override;

 private:
  services::ServiceClients& Clients();
  // Runs `f(*this)` only while this component is alive: the providers' callbacks come later.
  template <class F>
  auto Guard(F f) {
    return [self = engine::Ref<SdkManager>(this), f = std::move(f)](auto&&... args) {
      if (SdkManager* manager = self.Get()) f(*manager, std::forward<decltype(args)>(args)...);
    };
  }

  void createHttp();
  engine::Task sendReq(std::string strUrl, engine::WebForm formData);
  void startReconnect();
  engine::Task retryReconnect();

  void reportSignIn(const std::string& provider, const std::string& second, const std::string& third,
                    const std::string& fourth);
  void facebookLogin();
  void facebookProfile();
  void googleAuthenticate(bool firstSign);
  void signInWithApple();
  void gameCenterLogin();
  void initFacebook();
  void initApple();

  void initCheckFirebase();
  void onFirebaseChecked(services::FirebaseDependencyStatus status);
  void OnTokenReceived(const std::string& token);
  void initAppsflyer();
  void setAFTrackerData(const std::string& strConversionData);
  void doActionForAFTracker();
  void sendFireBaseEvent(const std::string& strEventName);
  engine::Task reviewTask();

  // Account service.
  std::string m_strDeviceId;
  std::string m_strVersionCode;
  std::string m_strServerCode;
  std::string m_strHotVersion;
  int16_t m_currRetryCount = 0;
  PlayerInfo m_playerInfo;
  TextCallback m_actionForJsonData;
  TextCallback m_actonForNetworkDisconnect;
  TextCallback m_actonForPopupWindow;
  std::unique_ptr<InterfaceSdkUtils> m_interfaceSdkUtils;
  AccountEndpoint m_endpoint;
  std::vector<std::shared_ptr<engine::WebRequest>> m_inFlight;

  // Sign-in.
  SignInCallback m_actionForLogin;
  std::string m_appState = "999";
  services::AppleSignInClient* m_appleAuthManager = nullptr;

  // Analytics, attribution and push.
  bool m_bFirbaseInited = false;
  std::string m_strToken;
  TextCallback m_actionForPutToken;
  bool m_bAppsFlyerInited = false;
  std::string m_strConversionData;
  TextCallback m_actionForAFTracker;
  engine::Ref<AppsFlyerTrackerCallbacks> m_afReceiver;
};

// Registers SdkManager, MoPubSdk and the attribution receiver under their type names, with their
// Lua surface and engine.LocalServices.
void RegisterPlatformServicesComponents(engine::ComponentRegistry& registry);

}  // namespace shell
