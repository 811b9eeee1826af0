// Store and social sign-in of SdkManager.
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/prefs.h"
#include "services/dispatcher.h"
#include "services/local_services.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {

void SdkManager::thirdLogin(const std::string& strPlatName, SignInCallback func) {
  // There is one callback slot for all providers, filled before any of them starts. A second
  // sign-in replaces the callback, and a late result of the first is then delivered to the new
  // one.
  m_actionForLogin = std::move(func);
  if (strPlatName == "facebook") {
    // The state stays at "1" while the provider is working, until reportSignIn replaces it. The
    // gamecenter branch leaves it alone, because its path does not end in reportSignIn.
    m_appState = "1";
    facebookLogin();
  } else if (strPlatName == "gamecenter") {
    gameCenterLogin();
  } else if (strPlatName == "apple") {
    m_appState = "1";
    signInWithApple();
  } else if (strPlatName == "google") {
    m_appState = "1";
    googleAuthenticate(false);
  }
}

// Takes the same path as thirdLogin with "google", except that it passes true for firstSign where
// thirdLogin passes false.
void SdkManager::doGoogleAuthenticateForAuto(SignInCallback func) {
  m_actionForLogin = std::move(func);
  m_appState = "1";
  googleAuthenticate(true);
}

// Acts on facebook and google only; for other names it does nothing.
void SdkManager::unbindAccount(const std::string& strPlatName) {
  auto& clients = Clients();
  if (strPlatName == "facebook") {
    if (clients.facebook->HasAccessToken() && clients.facebook->IsLoggedIn()) clients.facebook->LogOut();
  } else if (strPlatName == "google") {
    clients.play_games->SignOut();
  }
}

bool SdkManager::isSupportSignInWidthApple() const {
  return GetWorld().Service<services::ServiceClients>().apple->IsSupported();
}

// Common end of the facebook, google and apple sign-ins. On success `second` holds the account id;
// otherwise it holds a word such as "error" or "cancel" with the last two texts empty, as in
// ("facebook", "cancel", "", ""). The state is written first, so a callback that reads it sees the
// sign-in as finished.
void SdkManager::reportSignIn(const std::string& provider, const std::string& second, const std::string& third,
                              const std::string& fourth) {
  m_appState = "999";
  if (m_actionForLogin) m_actionForLogin(provider, second, third, fourth);
}

void SdkManager::facebookLogin() {
  services::FacebookClient* facebook = Clients().facebook;
  // Ends an earlier session first, so the logged-in and token tests in the result handler speak of
  // this login and not of the previous one.
  if (facebook->HasAccessToken() && facebook->IsLoggedIn()) facebook->LogOut();
  facebook->LogInWithReadPermissions(
      {"public_profile", "email"}, Guard([](SdkManager& self, const services::FacebookResult& result) {
        services::FacebookClient* fb = self.Clients().facebook;
        // The order of these tests decides the word reported: a result that has an error and is
        // also marked cancelled counts as "error".
        if (!result.error.empty()) {
          engine::Log::Info("FACEBOOK error " + result.error);
          return self.reportSignIn("facebook", "error", "", "");
        }
        if (result.cancelled) return self.reportSignIn("facebook", "cancel", "", "");
        if (result.raw_result.empty()) return self.reportSignIn("facebook", "empty", "", "");
        if (!fb->IsLoggedIn()) return self.reportSignIn("facebook", "cancel", "", "");
        if (!fb->HasAccessToken()) return self.reportSignIn("facebook", "", "", "");
        // Nothing is reported yet on success. facebookProfile makes the one report of this sign-in
        // once the profile has arrived.
        self.facebookProfile();
      }));
}

void SdkManager::facebookProfile() {
  services::FacebookClient* facebook = Clients().facebook;
  // facebookLogin has just passed both tests. A caller that fails here gets no report, and
  // m_appState stays as it was.
  if (!facebook->IsLoggedIn() || !facebook->HasAccessToken()) return;
  // The id is not among the requested fields because the Graph API returns it in any case.
  facebook->GraphRequest("me?fields=name,email", "GET",
                         Guard([](SdkManager& self, const services::FacebookResult& result) {
                           if (!result.error.empty()) return self.reportSignIn("facebook", "error", "", "");
                           if (result.cancelled) return self.reportSignIn("facebook", "cancel", "", "");
                           if (result.raw_result.empty()) return self.reportSignIn("facebook", "empty", "", "");
                           const auto& members = result.result_dictionary;
                           auto name = members.find("name");
                           // Only the name is required. A profile with a name but no email is
                           // still a success and is reported with an empty fourth text.
                           if (name == members.end()) return self.reportSignIn("facebook", "error", "", "");
                           auto id = members.find("id");
                           auto email = members.find("email");
                           self.reportSignIn("facebook", id == members.end() ? "" : id->second, name->second,
                                             email == members.end() ? "" : email->second);
                         }));
}

// Each status other than Success is reported as plain "error"; which one it was can be read only
// in the log line.
void SdkManager::googleAuthenticate(bool firstSign) {
  Clients().play_games->Authenticate(
      firstSign, Guard([](SdkManager& self, services::PlayGamesStatus status, const services::PlayGamesPlayer& player) {
        engine::Log::Info(std::string("login1--") + services::PlayGamesStatusName(status));
        if (status == services::PlayGamesStatus::Success)
          self.reportSignIn("google", player.id, player.display_name, player.email);
        else
          self.reportSignIn("google", "error", "", "");
      }));
}

void SdkManager::signInWithApple() {
  // The pointer is set by initApple, and only where Apple sign-in is supported, so initApple has
  // to run before this method.
  if (!m_appleAuthManager) {
    // Unsupported here: say so, on a later frame like every provider, instead of leaving the
    // state at "1" with no report ever.
    GetWorld().Service<services::Dispatcher>().Post(
        Guard([](SdkManager& self) { self.reportSignIn("apple", "error", "", ""); }));
    return;
  }
  engine::Log::Info("start signInWithApple login");
  m_appleAuthManager->LoginWithAppleId(
      true, false,
      Guard([](SdkManager& self, const services::AppleCredential* credential, const services::AppleSignInError* error) {
        // The error is ruled out before the credential is touched, since the code below
        // dereferences it without a test of its own.
        if (error) {
          engine::Log::Warning("SignInWithApple login failed " + error->code_name + " " + error->text);
          return self.reportSignIn("apple", "error", "", "");
        }
        // Keeps the user id across runs; the revoked handler set in initApple deletes the same
        // key.
        self.GetWorld().Service<engine::Prefs>().SetString(AppleUserIdKey, credential->user_id);
        std::string name;
        std::string email;
        // Apple hands over the full name only the first time a user authorises the app. Later
        // sign-ins therefore report the id with an empty name and email, which callers must not
        // take for a failure.
        if (credential->apple_id_credential && credential->full_name) {
          name = services::FormatPersonName(*credential->full_name);
          email = credential->email;
        }
        self.reportSignIn("apple", credential->user_id, name, email);
      }));
}

// Unlike the other providers, success goes straight on to createHttp and failure is only logged;
// m_actionForLogin is not called from here.
void SdkManager::gameCenterLogin() {
  Clients().game_center->AuthenticateLocalPlayer(Guard([](SdkManager& self, bool success) {
    if (success) {
      engine::Log::Info("game center success");
      self.createHttp();
    } else {
      engine::Log::Info("game center error");
    }
  }));
}

void SdkManager::initFacebook() {
  m_interfaceSdkUtils->setAdvertiserTracking();
  services::FacebookClient* facebook = Clients().facebook;
  // An SDK that is already up only needs activating. Init and the switch for automatic event
  // logging belong to the first time.
  if (facebook->IsInitialized()) {
    facebook->ActivateApp();
    return;
  }
  facebook->Init(Guard([](SdkManager& self, bool ok) {
    services::FacebookClient* fb = self.Clients().facebook;
    if (ok) {
      // Automatic logging is switched off before the app is activated, so that activation already
      // runs under this setting.
      fb->SetAutoLogAppEventsEnabled(false);
      fb->ActivateApp();
    } else {
      engine::Log::Info("Failed to Initialize the Facebook SDK");
    }
  }));
}

void SdkManager::initApple() {
  services::AppleSignInClient* apple = Clients().apple;
  // Returning here leaves m_appleAuthManager as it is, null if never set, and that null is how
  // signInWithApple recognises an unsupported device.
  if (!apple->IsSupported()) return;
  m_appleAuthManager = apple;
  apple->SetCredentialsRevokedHandler(Guard([](SdkManager& self, const std::string& text) {
    engine::Log::Info("Received revoked callback " + text);
    self.GetWorld().Service<engine::Prefs>().DeleteKey(AppleUserIdKey);
  }));
}

}  // namespace shell
