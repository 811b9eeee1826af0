/*
 * Plays two outside services locally: one whose dependency check and token callbacks arrive on
 * threads of their own, and one whose reports come back through the queue. The threads are
 * gathered in workers_, which mutex_ guards together with the token handlers and the last token,
 * and they are joined before the client goes away. Scripted outcomes are used up by TakeOutcome,
 * which falls back to the defaults given to the base constructor.
 */
#include "services/local_analytics_clients.h"

namespace services {

LocalFirebaseClient::LocalFirebaseClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue), {{"dependencies", "Available"}, {"logEvent", "ok"}}) {}

// The workers use mutex_ and token_handlers_, so they must finish while those members exist;
// destroying a joinable std::thread would also end the program.
LocalFirebaseClient::~LocalFirebaseClient() { JoinWorkers(); }

bool LocalFirebaseClient::Accepts(const std::string& operation, const std::string& outcome) const {
  if (operation == "dependencies") return ParseFirebaseDependencyStatus(outcome).has_value();
  return outcome == "ok" || outcome.rfind("error:", 0) == 0;
}

void LocalFirebaseClient::CheckAndFixDependencies(std::function<void(FirebaseDependencyStatus)> done) {
  Record("checkDependencies");
  // Taken on the calling thread, so outcomes are used in call order. value() would throw on a text
  // that does not parse; Accepts keeps such texts out of the queue.
  auto status = ParseFirebaseDependencyStatus(TakeOutcome("dependencies")).value();
  std::lock_guard lock(mutex_);
  workers_.emplace_back([status, done = std::move(done)] {
    if (done) done(status);
  });
}

void LocalFirebaseClient::SubscribeTokenReceived(std::function<void(const std::string& token)> handler) {
  Record("subscribeToken");
  std::lock_guard lock(mutex_);
  token_handlers_.push_back(handler);
  // Like the platform, a new subscriber hears the token handed out before it came.
  if (!last_token_.empty())
    workers_.emplace_back([handler = std::move(handler), token = last_token_] { handler(token); });
}

std::string LocalFirebaseClient::LogEvent(const std::string& name) {
  Record("logEvent:" + name);
  std::string outcome = TakeOutcome("logEvent");
  // Empty means success. Otherwise the six characters of "error:" are cut off, so "error:quota"
  // returns "quota".
  return outcome == "ok" ? std::string() : outcome.substr(6);
}

void LocalFirebaseClient::PushToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  last_token_ = token;
  workers_.emplace_back([this, token] {
    std::vector<std::function<void(const std::string&)>> handlers;
    {
      // Copied under the lock and called outside it, so a handler that subscribes or pushes again
      // does not meet a lock its own thread holds.
      std::lock_guard inner(mutex_);
      handlers = token_handlers_;
    }
    for (auto& handler : handlers) handler(token);
  });
}

void LocalFirebaseClient::JoinWorkers() {
  // Swapped out first: a running worker may still need mutex_ to copy the handlers, so joining
  // with the lock held could deadlock.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

LocalAppsFlyerClient::LocalAppsFlyerClient(std::shared_ptr<DispatchQueue> queue) : LocalStandIn(std::move(queue), {}) {}

void LocalAppsFlyerClient::Init(const std::string& dev_key, const std::string& app_id, Receiver receiver) {
  // The key is the build's; only whether one was given is kept.
  Record("init:" + app_id + (dev_key.empty() ? " without key" : ""));
  receiver_ = std::move(receiver);
}

void LocalAppsFlyerClient::SetCustomerUserId(const std::string& id) { Record("customerUserId:" + id); }

void LocalAppsFlyerClient::Start() {
  Record("start");
  started_ = true;
}

void LocalAppsFlyerClient::SendEvent(const std::string& name, const std::map<std::string, std::string>& values) {
  std::string line = "event:" + name;
  for (const auto& [key, value] : values) line += " " + key + "=" + value;
  Record(line);
}

void LocalAppsFlyerClient::PostReport(const std::string& method, const std::string& text) {
  // receiver_ is read when the work runs, so a receiver set by Init after this call but before
  // then still gets the report.
  Later([this, method, text] {
    if (receiver_) receiver_(method, text);
  });
}

}  // namespace services
