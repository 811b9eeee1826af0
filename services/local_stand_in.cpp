/*
 * Scripts the answers of a local client and posts its callbacks: queued outcomes are used up in
 * order, oldest first, and after that the operation's default answers again.
 */
#include "services/local_stand_in.h"

namespace services {

LocalStandIn::LocalStandIn(std::shared_ptr<DispatchQueue> queue, std::map<std::string, std::string> defaults)
    : queue_(std::move(queue)), defaults_(std::move(defaults)) {}

LocalStandIn::~LocalStandIn() { *alive_ = false; }

bool LocalStandIn::SetNext(const std::string& operation, const std::string& outcome) {
  // The keys of defaults_ double as the list of operations that can be scripted.
  if (!defaults_.count(operation) || !Accepts(operation, outcome)) return false;
  next_[operation].push_back(outcome);
  return true;
}

std::string LocalStandIn::TakeOutcome(const std::string& operation) {
  auto& queued = next_[operation];
  if (queued.empty()) {
    auto it = defaults_.find(operation);
    return it == defaults_.end() ? std::string() : it->second;
  }
  std::string outcome = std::move(queued.front());
  queued.pop_front();
  return outcome;
}

void LocalStandIn::Later(std::function<void()> work) {
  // The flag is shared with the work, so it can still be read after the client is gone; the
  // destructor clears it and the work is skipped.
  queue_->Post([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

}  // namespace services
