#pragma once
// Rewarded videos: keeps one loaded, shows it on request and passes every rewarded-video event
// to the scripts as its type word ("Loaded", "Failed", "Shown", "Reward", "Closed", or whatever
// else the ad service reports).
//
// When it first becomes active it starts the ad service (the world's services::ServiceClients)
// with the build's ad unit (ad_unit_id setting) and binds the service's two reports to
// callbackForInit and rewardedVideoEvent, as the ad platform's manager does in a scene. A failed
// load is requested again RETRY_SECONDS of game time later, while no video is loaded. Frame loop
// only; the ad event callback is class-level (shared by all instances).

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/task.h"

namespace shell {

class MoPubSdk : public engine::Component {
 public:
  using TextCallback = std::function<void(std::string)>;
  static constexpr double RETRY_SECONDS = 5;
  // The build's rewarded-video ad unit id.
  static const std::string AdUnitId;

  std::string TypeName() const override { return "MoPubSdk"; }

  static void setMoPubCallback(TextCallback func) { callbackForMoPub = std::move(func); }
  void callbackForInit(const std::string& adUnits);
  void requestRewardedVideo(const std::string& uid);
  void ShowRewardedVideo(const std::string& uid);
  void rewardedVideoEvent(const std::string& type, const std::string& content);

  bool IsSdkInit() const { return m_isSdkInit; }
  bool IsReady() const { return m_isReady; }
  // Class state back to its start (tests, a new world).
  static void Reset() { callbackForMoPub = nullptr; }

 protected:
  void OnStart() override;

 private:
  engine::Task requestLater(std::string uid);

  static inline TextCallback callbackForMoPub;
  bool m_isSdkInit = false;
  bool m_isReady = false;
};

}  // namespace shell
