#pragma once
// Local stand-ins of Firebase and AppsFlyer.
//
//   Firebase "dependencies": a status name, "Available" by default
//            "logEvent":     "ok" (default) | "error:<text>"
//
// Like the platform, the Firebase stand-in reports on worker threads: the dependency check
// completes on one, and PushToken hands a token to the subscribers on one. Its threads are
// joined when it is destroyed. AppsFlyer reports on the frame loop, a tick after PostReport.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/analytics_clients.h"
#include "services/local_stand_in.h"

namespace services {

class LocalFirebaseClient : public FirebaseClient, public LocalStandIn {
 public:
  explicit LocalFirebaseClient(std::shared_ptr<DispatchQueue> queue);
  ~LocalFirebaseClient() override;
  void CheckAndFixDependencies(std::function<void(FirebaseDependencyStatus)> done) override;
  void SubscribeTokenReceived(std::function<void(const std::string& token)> handler) override;
  std::string LogEvent(const std::string& name) override;
  // The platform hands out a push token, from a worker thread, to every subscriber, and later to
  // each new one. Any thread.
  void PushToken(const std::string& token);
  // Waits for the worker threads started so far (tests that look right after them).
  void JoinWorkers();

 protected:
  bool Accepts(const std::string& operation, const std::string& outcome) const override;

 private:
  std::mutex mutex_;  // guards token_handlers_, last_token_ and workers_
  std::vector<std::function<void(const std::string&)>> token_handlers_;
  std::string last_token_;
  std::vector<std::thread> workers_;
};

class LocalAppsFlyerClient : public AppsFlyerClient, public LocalStandIn {
 public:
  explicit LocalAppsFlyerClient(std::shared_ptr<DispatchQueue> queue);
  void Init(const std::string& dev_key, const std::string& app_id, Receiver receiver) override;
  void SetCustomerUserId(const std::string& id) override;
  void Start() override;
  void SendEvent(const std::string& name, const std::map<std::string, std::string>& values) override;
  // The service sends a report (kConversionDataSuccess and the others) to the receiver, on a
  // later tick. Dropped before Init.
  void PostReport(const std::string& method, const std::string& text);
  bool Started() const { return started_; }

 protected:
  bool Accepts(const std::string&, const std::string&) const override { return false; }

 private:
  Receiver receiver_;
  bool started_ = false;
};

}  // namespace services
