#pragma once
// The store and social sign-in providers: Facebook, Google Play Games, Sign in with Apple and
// Game Center. Each client reports through the callback it was given, on the frame loop, on a
// later tick than the call, never inside it. Every call is for the frame loop's thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace services {

// A login or Graph API result as the Facebook platform hands it over.
struct FacebookResult {
  std::string error;        // empty unless the platform reports an error
  bool cancelled = false;
  std::string raw_result;   // the platform's raw reply; empty when it had none
  std::map<std::string, std::string> result_dictionary;  // members of a Graph API reply, as texts
};

class FacebookClient {
 public:
  virtual ~FacebookClient() = default;
  virtual bool IsInitialized() const = 0;
  // `done(ok)` once initialisation ends.
  virtual void Init(std::function<void(bool ok)> done) = 0;
  virtual void ActivateApp() = 0;
  virtual void SetAutoLogAppEventsEnabled(bool enabled) = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual bool HasAccessToken() const = 0;
  virtual void LogOut() = 0;
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        std::function<void(const FacebookResult&)> done) = 0;
  virtual void GraphRequest(const std::string& path, const std::string& method,
                            std::function<void(const FacebookResult&)> done) = 0;
};

enum class PlayGamesStatus {
  Success,
  UiSignInRequired,
  DeveloperError,
  NetworkError,
  InternalError,
  Canceled,
  AlreadyInProgress,
  Failed,
  NotAuthenticated,
};
// "Success", "UiSignInRequired", ...; ParsePlayGamesStatus is its inverse.
const char* PlayGamesStatusName(PlayGamesStatus status);
std::optional<PlayGamesStatus> ParsePlayGamesStatus(const std::string& name);

struct PlayGamesPlayer {
  std::string id;
  std::string display_name;
  std::string email;
};

class PlayGamesClient {
 public:
  virtual ~PlayGamesClient() = default;
  // `silent`: never shows a sign-in screen. The player is filled only on Success.
  virtual void Authenticate(bool silent, std::function<void(PlayGamesStatus, const PlayGamesPlayer&)> done) = 0;
  virtual void SignOut() = 0;
};

struct PersonName {
  std::string given_name;
  std::string family_name;
};
// The platform's person-name formatter in its default style: given and family name, one blank
// between them when both are present.
std::string FormatPersonName(const PersonName& name);

struct AppleCredential {
  std::string user_id;
  bool apple_id_credential = true;  // false for other credential kinds (a password credential)
  std::optional<PersonName> full_name;
  std::string email;
};

struct AppleSignInError {
  std::string code_name;  // "Canceled", "Failed", "InvalidResponse", "NotHandled", "Unknown"
  std::string text;
};

class AppleSignInClient {
 public:
  virtual ~AppleSignInClient() = default;
  virtual bool IsSupported() const = 0;
  // Exactly one of the two is set when `done` runs.
  virtual void LoginWithAppleId(bool request_full_name, bool request_email,
                                std::function<void(const AppleCredential*, const AppleSignInError*)> done) = 0;
  // Called with the platform's text when the user revokes this app's credentials.
  virtual void SetCredentialsRevokedHandler(std::function<void(const std::string&)> handler) = 0;
};

class GameCenterClient {
 public:
  virtual ~GameCenterClient() = default;
  virtual void AuthenticateLocalPlayer(std::function<void(bool success)> done) = 0;
};

}  // namespace services
