#pragma once
// A UI event (button clicks, toggle and slider values, ...) with two sets of listeners: those set
// up in the scene data (persistent) and those added at run time. RemoveAllListeners clears only
// the run-time ones; the scene's stay.
//
// Invoke calls the persistent listeners, then the run-time ones, each in the order added. A listener added during an Invoke is
// first called by the next one; a listener removed during an Invoke is not called after its
// removal. A listener that throws is logged and skipped; the others still run. Frame-loop thread.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/log.h"

namespace engine {

template <class... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;
  using ListenerId = uint64_t;

  ListenerId AddListener(Listener listener) {
    ListenerId id = next_id_++;
    listeners_.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return id;
  }
  void RemoveListener(ListenerId id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  void AddPersistentListener(Listener listener) {
    persistent_.push_back({next_id_++, std::make_shared<Listener>(std::move(listener))});
  }
  size_t PersistentListenerCount() const { return persistent_.size(); }

  void Invoke(Args... args) {
    auto snapshot = persistent_;
    for (const auto& entry : snapshot) Call(entry, args...);
    snapshot = listeners_;
    for (const auto& entry : snapshot) {
      bool still_there =
          std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& e) { return e.id == entry.id; });
      if (still_there) Call(entry, args...);
    }
  }

 private:
  struct Entry {
    ListenerId id;
    std::shared_ptr<Listener> listener;
  };
  static void Call(const Entry& entry, Args... args) {
    if (!*entry.listener) return;
    try {
      (*entry.listener)(args...);
    } catch (const std::exception& e) {
      Log::Exception(std::string("UI event listener failed: ") + e.what());
    } catch (...) {
      Log::Exception("UI event listener failed");
    }
  }
  std::vector<Entry> persistent_;
  std::vector<Entry> listeners_;
  ListenerId next_id_ = 1;
};

}  // namespace engine
