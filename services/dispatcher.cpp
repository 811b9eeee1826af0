/*
 * Carries work from any thread to the frame loop. Post queues a function under the mutex, and the
 * Dispatcher's hook drains the queue in the world's Input phase. After Close, new work is refused
 * and waiting work is dropped unrun.
 */
#include "services/dispatcher.h"

#include <fmt/format.h>

#include <exception>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace services {

bool DispatchQueue::Post(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    work = nullptr;  // destroyed outside the lock: it may own things that post again
    return false;
  }
  queue_.push_back(std::move(work));
  return true;
}

void DispatchQueue::Drain() {
  // The work runs without the lock, so it may post again; what it posts waits for the next drain.
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    try {
      batch[i]();
    } catch (...) {
      // Put the rest back in front of what was posted meanwhile.
      std::lock_guard lock(mutex_);
      // The function that threw is not retried: if the second of three throws, only the third goes
      // back.
      if (!closed_) queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin() + i + 1),
                                  std::make_move_iterator(batch.end()));
      throw;
    }
  }
}

void DispatchQueue::Close() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The dropped functions are destroyed after the lock is released, since their destructors may
    // post.
    dropped.swap(queue_);
  }
}

bool DispatchQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

size_t DispatchQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

Dispatcher::Dispatcher(engine::World& world) {
  // The hook can outlive the Dispatcher, so it holds its own queue pointer and only a weak
  // reference to alive_.
  world.AddPhaseHook(engine::FramePhase::Input, [queue = queue_, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    try {
      queue->Drain();
    } catch (const std::exception& e) {
      engine::Log::Exception(fmt::format("Dispatcher: a queued result threw: {}", e.what()));
    } catch (...) {
      engine::Log::Exception("Dispatcher: a queued result threw");
    }
  });
}

Dispatcher::~Dispatcher() {
  alive_.reset();
  queue_->Close();
}

}  // namespace services
