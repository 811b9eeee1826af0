#pragma once
// What every local stand-in of an outside service shares: outcomes a test or script queues per
// operation, a record of what was sent to the service, and delivery on a later tick.
//
// Frame loop only, except where a stand-in says otherwise.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/dispatcher.h"

namespace services {

class LocalStandIn {
 public:
  LocalStandIn(const LocalStandIn&) = delete;
  LocalStandIn& operator=(const LocalStandIn&) = delete;

  // The next call of `operation` meets `outcome` (queued outcomes are used in order; without one
  // the stand-in's default holds). False, queuing nothing, for an operation it does not have or an
  // outcome it cannot read.
  bool SetNext(const std::string& operation, const std::string& outcome);
  // What was sent to the service, oldest first, one line per call ("logIn:public_profile,email").
  const std::vector<std::string>& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }

 protected:
  LocalStandIn(std::shared_ptr<DispatchQueue> queue, std::map<std::string, std::string> defaults);
  virtual ~LocalStandIn();
  // Whether `outcome` reads as an outcome of `operation`.
  virtual bool Accepts(const std::string& operation, const std::string& outcome) const = 0;
  std::string TakeOutcome(const std::string& operation);
  void Record(std::string line) { sent_.push_back(std::move(line)); }
  // Runs `work` on a later tick, unless this stand-in is gone by then.
  void Later(std::function<void()> work);
  const std::shared_ptr<DispatchQueue>& Queue() const { return queue_; }

 private:
  const std::shared_ptr<DispatchQueue> queue_;
  const std::map<std::string, std::string> defaults_;
  std::map<std::string, std::deque<std::string>> next_;
  std::vector<std::string> sent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace services
