#pragma once
// The store's in-app review and the rewarded-video ad service. Results reach the callbacks on
// the frame loop, on a later tick than the call. Calls are for the frame loop's thread.

#include <functional>
#include <string>
#include <vector>

namespace services {

struct ReviewInfo {
  std::string token;  // opaque: handed back to LaunchReviewFlow
};

class ReviewClient {
 public:
  virtual ~ReviewClient() = default;
  // `error` 0: the flow may be launched with `info`.
  virtual void RequestReviewFlow(std::function<void(int error, const ReviewInfo& info)> done) = 0;
  virtual void LaunchReviewFlow(const ReviewInfo& info,
                                std::function<void(int error, bool is_done, bool is_successful)> done) = 0;
};

// The event words the ad service reports for rewarded videos.
inline constexpr const char* kAdLoaded = "Loaded";
inline constexpr const char* kAdFailed = "Failed";
inline constexpr const char* kAdShown = "Shown";
inline constexpr const char* kAdReward = "Reward";
inline constexpr const char* kAdClosed = "Closed";

class RewardedVideoClient {
 public:
  // (event word, ad unit id)
  using EventHandler = std::function<void(const std::string& type, const std::string& ad_unit)>;
  virtual ~RewardedVideoClient() = default;
  // Starts the ad service; `initialised(ad_unit)` follows on a later tick. Events go to `events`.
  virtual void Initialize(const std::string& ad_unit, std::function<void(const std::string& ad_unit)> initialised,
                          EventHandler events) = 0;
  virtual void LoadRewardedVideoPluginsForAdUnits(const std::vector<std::string>& ad_units) = 0;
  // The platform's defaults: no mediation settings, keywords, location or customer id.
  virtual void RequestRewardedVideo(const std::string& ad_unit) = 0;
  // No custom data. Showing without a loaded video is passed on as it is.
  virtual void ShowRewardedVideo(const std::string& ad_unit) = 0;
};

}  // namespace services
