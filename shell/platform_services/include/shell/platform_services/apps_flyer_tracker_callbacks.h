#pragma once
// The component that answers the attribution service's reports on the manager's node: a
// conversion-data report's text goes unchanged to its callback; the other reports are not passed
// on. Frame loop only.

#include <functional>
#include <string>

#include "engine/core/component.h"

namespace shell {

class AppsFlyerTrackerCallbacks : public engine::Component {
 public:
  std::string TypeName() const override { return "AppsFlyerTrackerCallbacks"; }
  void setCallback(std::function<void(std::string)> callback) { callback_ = std::move(callback); }
  // A report by the service's method name.
  void onReport(const std::string& method, const std::string& text);

 private:
  std::function<void(std::string)> callback_;
};

}  // namespace shell
