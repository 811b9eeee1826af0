/*
 * Drives the rewarded-video cycle: OnStart starts the service, its init report allows requests and
 * asks for the first video, and later events decide when to ask again. Closing a video requests
 * the next one at once, a failed load after a delay.
 */
#include "shell/platform_services/mo_pub_sdk.h"

#include "conch/settings.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "services/local_services.h"

namespace shell {

const std::string MoPubSdk::AdUnitId{conch::settings::ad_unit_id};

namespace {
services::RewardedVideoClient& Ads(engine::World& world) { return *world.Service<services::ServiceClients>().ads; }
}  // namespace

void MoPubSdk::OnStart() {
  // The service may report after this component is gone; the Ref then yields null and the report
  // is dropped.
  engine::Ref<MoPubSdk> self(this);
  Ads(GetWorld()).Initialize(
      AdUnitId,
      [self](const std::string& ad_unit) {
        if (MoPubSdk* sdk = self.Get()) sdk->callbackForInit(ad_unit);
      },
      [self](const std::string& type, const std::string& ad_unit) {
        if (MoPubSdk* sdk = self.Get()) sdk->rewardedVideoEvent(type, ad_unit);
      });
}

void MoPubSdk::callbackForInit(const std::string& adUnits) {
  m_isSdkInit = true;
  Ads(GetWorld()).LoadRewardedVideoPluginsForAdUnits({adUnits});
  requestRewardedVideo(adUnits);
}

void MoPubSdk::requestRewardedVideo(const std::string& uid) {
  // Requests made before the init report are dropped, not queued.
  if (m_isSdkInit) Ads(GetWorld()).RequestRewardedVideo(uid);
}

void MoPubSdk::ShowRewardedVideo(const std::string& uid) { Ads(GetWorld()).ShowRewardedVideo(uid); }

void MoPubSdk::rewardedVideoEvent(const std::string& type, const std::string& content) {
  if (type == services::kAdLoaded) {
    m_isReady = true;
  } else if (type == services::kAdClosed) {
    m_isReady = false;
    requestRewardedVideo(content);
  } else if (type == services::kAdFailed) {
    if (!m_isReady) StartTask(requestLater(content));
  }
  // Runs after the state change, so a callback that checks IsReady sees the new value.
  if (callbackForMoPub) callbackForMoPub(type);
}

// Takes uid by value because the coroutine outlives the caller's reference.
engine::Task MoPubSdk::requestLater(std::string uid) {
  co_await engine::WaitSeconds{RETRY_SECONDS};
  requestRewardedVideo(uid);
}

}  // namespace shell
