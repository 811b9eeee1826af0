/*
 * Runs a lookup on a detached thread and posts its result. Finish and Abandon race for io_ under
 * the mutex: whichever comes first clears it, and a Finish that comes second does nothing.
 */
#include "host_lookup.h"

#include <asio/post.hpp>
#include <system_error>
#include <thread>

namespace shell {

std::shared_ptr<HostLookupTask> HostLookupTask::Start(asio::io_context& io, SocketRequest::HostLookup lookup,
                                                      std::string host, Done done) {
  std::shared_ptr<HostLookupTask> task(new HostLookupTask(io, std::move(done)));
  try {
    // The thread owns what it uses, so it may outlive everyone who started or abandoned it.
    std::thread([task, lookup = std::move(lookup), host = std::move(host)] {
      std::vector<std::string> addresses;
      std::error_code ec = lookup(host, addresses);
      task->Finish(ec, std::move(addresses));
    }).detach();
  } catch (const std::system_error& e) {
    task->Finish(e.code(), {});
  }
  return task;
}

void HostLookupTask::Finish(std::error_code ec, std::vector<std::string> addresses) {
  std::lock_guard lock(mutex_);
  if (io_ == nullptr) return;
  // Posting under the lock means that once Abandon returns, this task no longer touches the
  // io_context.
  asio::post(*io_, [done = std::move(done_), ec, addresses = std::move(addresses)]() mutable {
    done(ec, std::move(addresses));
  });
  io_ = nullptr;
}

void HostLookupTask::Abandon() {
  std::lock_guard lock(mutex_);
  io_ = nullptr;
  done_ = nullptr;
}

}  // namespace shell
