#pragma once
// Local stand-ins of the sign-in providers. Outcomes are texts (LocalStandIn::SetNext):
//
//   Facebook "init":    "ok" (default) | "fail"
//            "login":   "ok" (default) | "error:<text>" | "cancel" | "empty" | "notLoggedIn" | "noToken"
//            "profile": a JSON object of texts (default {"id":"10001","name":"Local Player",
//                       "email":"player@example.org"}) | "error:<text>" | "cancel" | "empty"
//   Play Games "authenticate": a JSON object {"id","name","email"} (Success; the default is a
//                       local player) | a status name ("Canceled", "NetworkError", ...)
//   Apple "login":      a JSON object {"user","givenName","familyName","email"} (members may be
//                       left out: no full name, no e-mail) | "error:<code name>:<text>"
//   Game Center "authenticate": "success" (default) | "error"

#include <memory>
#include <string>

#include "services/local_stand_in.h"
#include "services/sign_in_clients.h"

namespace services {

class LocalFacebookClient : public FacebookClient, public LocalStandIn {
 public:
  explicit LocalFacebookClient(std::shared_ptr<DispatchQueue> queue);
  bool IsInitialized() const override { return initialized_; }
  void Init(std::function<void(bool ok)> done) override;
  void ActivateApp() override;
  void SetAutoLogAppEventsEnabled(bool enabled) override;
  bool IsLoggedIn() const override { return logged_in_; }
  bool HasAccessToken() const override { return has_token_; }
  void LogOut() override;
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                std::function<void(const FacebookResult&)> done) override;
  void GraphRequest(const std::string& path, const std::string& method,
                    std::function<void(const FacebookResult&)> done) override;

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;

 private:
  bool initialized_ = false;
  bool logged_in_ = false;
  bool has_token_ = false;
};

class LocalPlayGamesClient : public PlayGamesClient, public LocalStandIn {
 public:
  explicit LocalPlayGamesClient(std::shared_ptr<DispatchQueue> queue);
  void Authenticate(bool silent, std::function<void(PlayGamesStatus, const PlayGamesPlayer&)> done) override;
  void SignOut() override;

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;
};

class LocalAppleSignInClient : public AppleSignInClient, public LocalStandIn {
 public:
  explicit LocalAppleSignInClient(std::shared_ptr<DispatchQueue> queue);
  // Unsupported until set (a desktop has no Sign in with Apple).
  void SetSupported(bool supported) { supported_ = supported; }
  bool IsSupported() const override { return supported_; }
  void LoginWithAppleId(bool request_full_name, bool request_email,
                        std::function<void(const AppleCredential*, const AppleSignInError*)> done) override;
  void SetCredentialsRevokedHandler(std::function<void(const std::string&)> handler) override;
  // The user revokes the credentials: the handler hears `text` on a later tick.
  void Revoke(const std::string& text);

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;

 private:
  bool supported_ = false;
  std::function<void(const std::string&)> revoked_;
};

class LocalGameCenterClient : public GameCenterClient, public LocalStandIn {
 public:
  explicit LocalGameCenterClient(std::shared_ptr<DispatchQueue> queue);
  void AuthenticateLocalPlayer(std::function<void(bool success)> done) override;

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;
};

}  // namespace services
