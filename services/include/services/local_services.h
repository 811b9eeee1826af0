#pragma once
// The local stand-ins of the outside services, one of each per world (a world service), and the
// clients the shell uses (ServiceClients: the local ones unless a host or test puts others in).
//
//   auto& local = world.Service<services::LocalServices>();
//   local.SetNext("facebook.login", "cancel");
//   local.Sent("appsflyer");   // ["init:0000000000", "customerUserId:...", "start", ...]
//
// Frame loop only (LocalFirebaseClient::PushToken excepted).

#include <memory>
#include <string>
#include <vector>

#include "services/local_analytics_clients.h"
#include "services/local_sign_in_clients.h"
#include "services/local_store_clients.h"

namespace engine {
class World;
}

namespace services {

class LocalServices {
 public:
  // Provider names, as SetNext and Sent take them.
  static const std::vector<std::string>& Providers();

  explicit LocalServices(engine::World& world);

  LocalFacebookClient& Facebook() { return facebook_; }
  LocalPlayGamesClient& PlayGames() { return play_games_; }
  LocalAppleSignInClient& Apple() { return apple_; }
  LocalGameCenterClient& GameCenter() { return game_center_; }
  LocalFirebaseClient& Firebase() { return firebase_; }
  LocalAppsFlyerClient& AppsFlyer() { return apps_flyer_; }
  LocalReviewClient& Review() { return review_; }
  LocalRewardedVideoClient& Ads() { return ads_; }

  // "<provider>.<operation>" ("facebook.login", "google.authenticate", "ads.load"): see the
  // stand-ins' headers. False, queuing nothing, for an unknown provider, operation or outcome.
  bool SetNext(const std::string& provider_operation, const std::string& outcome);
  // What was sent to a provider ("facebook", "google", "apple", "gamecenter", "firebase",
  // "appsflyer", "review", "ads"); empty for an unknown one.
  std::vector<std::string> Sent(const std::string& provider);
  void ClearSent();

 private:
  LocalStandIn* Find(const std::string& provider);

  LocalFacebookClient facebook_;
  LocalPlayGamesClient play_games_;
  LocalAppleSignInClient apple_;
  LocalGameCenterClient game_center_;
  LocalFirebaseClient firebase_;
  LocalAppsFlyerClient apps_flyer_;
  LocalReviewClient review_;
  LocalRewardedVideoClient ads_;
};

// The clients the platform services use in a world. Pointers, not owners: by default they point
// at the world's LocalServices; whoever sets another keeps it alive as long as the world.
struct ServiceClients {
  explicit ServiceClients(engine::World& world);
  FacebookClient* facebook;
  PlayGamesClient* play_games;
  AppleSignInClient* apple;
  GameCenterClient* game_center;
  FirebaseClient* firebase;
  AppsFlyerClient* apps_flyer;
  ReviewClient* review;
  RewardedVideoClient* ads;
};

}  // namespace services
