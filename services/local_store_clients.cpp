/*
 * Plays the store's review flow and a rewarded-video service locally. Calls that have an answer
 * take their scripted outcome at once and report it from work posted to the queue. A video has to
 * be loaded by a request before a show has any effect; loaded_ carries that state from one to the
 * other.
 */
#include "services/local_store_clients.h"

#include <charconv>

namespace services {

namespace {
// True only if the whole text is a number that fits an int: "-3" passes, while "5x", "+1" and
// "99999999999" do not. The std::stoi calls of the review client rely on this to not throw.
bool IsCode(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}
}  // namespace

LocalReviewClient::LocalReviewClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue), {{"request", "0"}, {"launch", "0"}}) {}

bool LocalReviewClient::Accepts(const std::string&, const std::string& outcome) const { return IsCode(outcome); }

void LocalReviewClient::RequestReviewFlow(std::function<void(int error, const ReviewInfo& info)> done) {
  Record("requestReviewFlow");
  int error = std::stoi(TakeOutcome("request"));
  // Numbered only on success, so a failed request uses up no number and hands back an empty token.
  ReviewInfo info{error == 0 ? "review-" + std::to_string(next_token_++) : std::string()};
  Later([error, info, done = std::move(done)] {
    if (done) done(error, info);
  });
}

void LocalReviewClient::LaunchReviewFlow(const ReviewInfo& info,
                                         std::function<void(int error, bool is_done, bool is_successful)> done) {
  Record("launchReviewFlow:" + info.token);
  int error = std::stoi(TakeOutcome("launch"));
  Later([error, done = std::move(done)] {
    // The flow counts as done even after an error; is_successful is what tells the two cases
    // apart.
    if (done) done(error, true, error == 0);
  });
}

LocalRewardedVideoClient::LocalRewardedVideoClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue), {{"load", kAdLoaded}, {"show", "ok"}}) {}

bool LocalRewardedVideoClient::Accepts(const std::string& operation, const std::string& outcome) const {
  if (operation == "load") return outcome == kAdLoaded || outcome == kAdFailed;
  return outcome == "ok" || outcome == "noReward";
}

void LocalRewardedVideoClient::Initialize(const std::string& ad_unit,
                                          std::function<void(const std::string& ad_unit)> initialised,
                                          EventHandler events) {
  Record("initialize:" + ad_unit);
  // Stored at once, not with the `initialised` callback, so events that come up before that
  // callback already reach the new handler.
  events_ = std::move(events);
  Later([ad_unit, initialised = std::move(initialised)] {
    if (initialised) initialised(ad_unit);
  });
}

void LocalRewardedVideoClient::LoadRewardedVideoPluginsForAdUnits(const std::vector<std::string>& ad_units) {
  std::string line = "loadPlugins:";
  for (size_t i = 0; i < ad_units.size(); ++i) line += (i ? "," : "") + ad_units[i];
  Record(line);
}

void LocalRewardedVideoClient::RequestRewardedVideo(const std::string& ad_unit) {
  Record("request:" + ad_unit);
  std::string outcome = TakeOutcome("load");
  Later([this, outcome, ad_unit] {
    // A failed load leaves a video that was loaded earlier in place, and loading the same ad unit
    // twice still allows only one show.
    if (outcome == kAdLoaded) loaded_.insert(ad_unit);
    if (events_) events_(outcome, ad_unit);
  });
}

void LocalRewardedVideoClient::ShowRewardedVideo(const std::string& ad_unit) {
  Record("show:" + ad_unit);
  std::string outcome = TakeOutcome("show");
  Later([this, outcome, ad_unit] {
    // erase both tests for the video and uses it up, so a second show needs a new request.
    if (!loaded_.erase(ad_unit)) return;  // nothing to show: the service reports nothing
    // The events go out in this order within one run of the work. "noReward" leaves out the middle
    // one, so the handler hears Shown and then Closed.
    for (const char* type : {kAdShown, kAdReward, kAdClosed}) {
      if (type == kAdReward && outcome == "noReward") continue;
      if (events_) events_(type, ad_unit);
    }
  });
}

// Passes the event on as it stands, without reading or changing loaded_: emitting "Loaded" does
// not make a later show work.
void LocalRewardedVideoClient::Emit(const std::string& type, const std::string& ad_unit) {
  Later([this, type, ad_unit] {
    if (events_) events_(type, ad_unit);
  });
}

}  // namespace services
