/*
 * Hands the text of a successful conversion-data report to the callback, and drops it when none is
 * set.
 */
#include "shell/platform_services/apps_flyer_tracker_callbacks.h"

#include "services/analytics_clients.h"

namespace shell {

void AppsFlyerTrackerCallbacks::onReport(const std::string& method, const std::string& text) {
  if (method == services::kConversionDataSuccess && callback_) callback_(text);
}

}  // namespace shell
