/*
 * Holds one local client for each outside provider and gives access to them in two ways: by name,
 * to script outcomes and read back what was sent, and as plain pointers through ServiceClients.
 * The clients all take their queue from the world's Dispatcher.
 */
#include "services/local_services.h"

#include "engine/core/world.h"

namespace services {

// Each name here must also be known to Find, because ClearSent uses the result of Find without a
// null test.
const std::vector<std::string>& LocalServices::Providers() {
  static const std::vector<std::string> providers{"facebook", "google", "apple", "gamecenter",
                                                  "firebase", "appsflyer", "review", "ads"};
  return providers;
}

LocalServices::LocalServices(engine::World& world)
    : facebook_(world.Service<Dispatcher>().Queue()),
      play_games_(world.Service<Dispatcher>().Queue()),
      apple_(world.Service<Dispatcher>().Queue()),
      game_center_(world.Service<Dispatcher>().Queue()),
      firebase_(world.Service<Dispatcher>().Queue()),
      apps_flyer_(world.Service<Dispatcher>().Queue()),
      review_(world.Service<Dispatcher>().Queue()),
      ads_(world.Service<Dispatcher>().Queue()) {}

LocalStandIn* LocalServices::Find(const std::string& provider) {
  if (provider == "facebook") return &facebook_;
  if (provider == "google") return &play_games_;
  if (provider == "apple") return &apple_;
  if (provider == "gamecenter") return &game_center_;
  if (provider == "firebase") return &firebase_;
  if (provider == "appsflyer") return &apps_flyer_;
  if (provider == "review") return &review_;
  if (provider == "ads") return &ads_;
  return nullptr;
}

// Splits at the first dot, so "facebook.login" scripts the operation "login" of the facebook
// client. Returns false when there is no dot, when the provider is unknown, or when the client
// refuses the operation or the outcome.
bool LocalServices::SetNext(const std::string& provider_operation, const std::string& outcome) {
  size_t dot = provider_operation.find('.');
  if (dot == std::string::npos) return false;
  LocalStandIn* stand_in = Find(provider_operation.substr(0, dot));
  return stand_in && stand_in->SetNext(provider_operation.substr(dot + 1), outcome);
}

std::vector<std::string> LocalServices::Sent(const std::string& provider) {
  LocalStandIn* stand_in = Find(provider);
  return stand_in ? stand_in->Sent() : std::vector<std::string>{};
}

void LocalServices::ClearSent() {
  for (const auto& provider : Providers()) Find(provider)->ClearSent();
}

// The pointers are not owned: they lead into the world's LocalServices, which must stay alive
// while they are in use.
ServiceClients::ServiceClients(engine::World& world) {
  auto& local = world.Service<LocalServices>();
  facebook = &local.Facebook();
  play_games = &local.PlayGames();
  apple = &local.Apple();
  game_center = &local.GameCenter();
  firebase = &local.Firebase();
  apps_flyer = &local.AppsFlyer();
  review = &local.Review();
  ads = &local.Ads();
}

}  // namespace services
