#pragma once
// Brings work from any thread onto the frame loop.
//
// A DispatchQueue takes closures from any thread; the Dispatcher, a world service, runs what was
// queued in the input phase of each tick, oldest first. A closure posted while the queue is being
// drained (by a closure, or by a frame-loop call that answers at once) waits for the next tick,
// so a result never arrives inside the call that asked for it.
//
// Lifetime: workers hold the queue by shared_ptr, never the Dispatcher. When the world goes, the
// queue is closed: later posts are dropped and closures still queued are destroyed unrun (on the
// thread that closes it, or the poster's, never while a lock is held).
//
//   auto queue = world.Service<services::Dispatcher>().Queue();
//   std::thread([queue] { queue->Post([] { /* frame loop */ }); }).detach();

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
class World;
}

namespace services {

class DispatchQueue {
 public:
  // Returns false, dropping `work`, once the queue is closed. Any thread.
  bool Post(std::function<void()> work);
  // Runs every closure queued before the call, oldest first. Frame loop only; a closure that
  // throws ends the drain and the exception propagates, the rest stay queued.
  void Drain();
  // Drops what is queued; later posts are refused.
  void Close();
  bool Closed() const;
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;  // guards queue_ and closed_
  std::vector<std::function<void()>> queue_;
  bool closed_ = false;
};

class Dispatcher {
 public:
  // Drains in the input phase of every tick of `world`.
  explicit Dispatcher(engine::World& world);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  const std::shared_ptr<DispatchQueue>& Queue() const { return queue_; }
  bool Post(std::function<void()> work) { return queue_->Post(std::move(work)); }

 private:
  const std::shared_ptr<DispatchQueue> queue_ = std::make_shared<DispatchQueue>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace services
