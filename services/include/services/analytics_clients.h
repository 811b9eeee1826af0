#pragma once
// Analytics, push and attribution providers: Firebase (analytics events, the dependency check,
// the push token) and AppsFlyer (install attribution and its events).
//
// Unlike the other clients these may report off the frame loop, as their platforms do: the
// dependency check completes and the push token arrives on a worker thread. The caller hands
// those results to the frame loop itself (services::DispatchQueue). Calls are for the frame loop.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace services {

enum class FirebaseDependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdateRequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* FirebaseDependencyStatusName(FirebaseDependencyStatus status);
std::optional<FirebaseDependencyStatus> ParseFirebaseDependencyStatus(const std::string& name);

class FirebaseClient {
 public:
  virtual ~FirebaseClient() = default;
  // `done` runs once, on a worker thread.
  virtual void CheckAndFixDependencies(std::function<void(FirebaseDependencyStatus)> done) = 0;
  // `handler` runs for every token the platform hands out, on any thread, from now on.
  virtual void SubscribeTokenReceived(std::function<void(const std::string& token)> handler) = 0;
  // Returns the platform's error text, empty when the event was logged.
  virtual std::string LogEvent(const std::string& name) = 0;
};

// Report kinds AppsFlyer delivers by method name to the receiver given at initialisation.
inline constexpr const char* kConversionDataSuccess = "onConversionDataSuccess";
inline constexpr const char* kConversionDataFail = "onConversionDataFail";
inline constexpr const char* kAppOpenAttribution = "onAppOpenAttribution";
inline constexpr const char* kAppOpenAttributionFailure = "onAppOpenAttributionFailure";

class AppsFlyerClient {
 public:
  // (method name, report text); called on the frame loop, later than the call that caused it.
  using Receiver = std::function<void(const std::string& method, const std::string& text)>;
  virtual ~AppsFlyerClient() = default;
  // A later Init replaces the receiver.
  virtual void Init(const std::string& dev_key, const std::string& app_id, Receiver receiver) = 0;
  virtual void SetCustomerUserId(const std::string& id) = 0;
  virtual void Start() = 0;
  virtual void SendEvent(const std::string& name, const std::map<std::string, std::string>& values) = 0;
};

}  // namespace services
