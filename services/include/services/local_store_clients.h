#pragma once
// Local stand-ins of the in-app review and the rewarded-video ad service.
//
//   Review "request", "launch": an error code, "0" (none) by default
//   Ads "load": "Loaded" (default) | "Failed"  -- reported a tick after RequestRewardedVideo
//       "show": "ok" (default: "Shown", "Reward", "Closed" a tick after ShowRewardedVideo, when a
//               video of that unit is loaded; nothing when none is) | "noReward" ("Shown", "Closed")

#include <memory>
#include <set>
#include <string>

#include "services/local_stand_in.h"
#include "services/store_clients.h"

namespace services {

class LocalReviewClient : public ReviewClient, public LocalStandIn {
 public:
  explicit LocalReviewClient(std::shared_ptr<DispatchQueue> queue);
  void RequestReviewFlow(std::function<void(int error, const ReviewInfo& info)> done) override;
  void LaunchReviewFlow(const ReviewInfo& info,
                        std::function<void(int error, bool is_done, bool is_successful)> done) override;

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;

 private:
  int next_token_ = 1;
};

class LocalRewardedVideoClient : public RewardedVideoClient, public LocalStandIn {
 public:
  explicit LocalRewardedVideoClient(std::shared_ptr<DispatchQueue> queue);
  void Initialize(const std::string& ad_unit, std::function<void(const std::string& ad_unit)> initialised,
                  EventHandler events) override;
  void LoadRewardedVideoPluginsForAdUnits(const std::vector<std::string>& ad_units) override;
  void RequestRewardedVideo(const std::string& ad_unit) override;
  void ShowRewardedVideo(const std::string& ad_unit) override;
  // The service reports `type` for `ad_unit` on a later tick, whatever it is.
  void Emit(const std::string& type, const std::string& ad_unit);

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;

 private:
  EventHandler events_;
  std::set<std::string> loaded_;
};

}  // namespace services
