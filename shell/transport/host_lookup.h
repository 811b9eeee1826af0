#pragma once
// One host lookup on a detached thread of its own, its result posted to an io_context. A lookup
// that hangs (a resolver that does not answer) then holds up neither the caller, nor a later
// lookup, nor the io_context's owner: the owner abandons it before the io_context goes.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// After a standard header: asio picks its handler allocator (aligned_alloc or operator new) from
// the standard library's configuration, and every file must pick the same.
#include <asio/io_context.hpp>

#include "shell/transport/socket_request.h"

namespace shell {

class HostLookupTask {
 public:
  using Done = std::function<void(std::error_code ec, std::vector<std::string> addresses)>;

  // Starts `lookup(host, ...)`; `done` runs on `io`'s thread once it ends, unless abandoned first.
  // A thread that cannot be started gives `done` an error (posted, like any result).
  static std::shared_ptr<HostLookupTask> Start(asio::io_context& io, SocketRequest::HostLookup lookup,
                                               std::string host, Done done);
  // Any thread. Once it returns, `done` is not posted; one already posted still runs.
  void Abandon();

 private:
  HostLookupTask(asio::io_context& io, Done done) : io_(&io), done_(std::move(done)) {}
  void Finish(std::error_code ec, std::vector<std::string> addresses);

  std::mutex mutex_;      // guards io_ and done_
  asio::io_context* io_;  // null once finished or abandoned
  Done done_;
};

}  // namespace shell
