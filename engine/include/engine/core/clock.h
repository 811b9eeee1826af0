#pragma once
// The one source of time. The frame loop reads real time from a Clock; game time, delta time and
// the wall clock derive from it, so tests step time exactly and never sleep.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock started; never decreases. Any thread.
  virtual double RealSeconds() const = 0;
  // The local wall clock.
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
};

class SteadyClock : public Clock {
 public:
  SteadyClock();
  double RealSeconds() const override;
  std::chrono::system_clock::time_point WallNow() const override;

 private:
  const std::chrono::steady_clock::time_point start_;
};

// Moves only when told to. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall_start = std::chrono::system_clock::time_point{});
  double RealSeconds() const override;
  std::chrono::system_clock::time_point WallNow() const override;
  void Advance(double seconds);

 private:
  mutable std::mutex mutex_;  // guards seconds_
  double seconds_ = 0;
  const std::chrono::system_clock::time_point wall_start_;
};

// Frame timing as the frame loop sees it. Written only by World::Tick.
struct FrameTime {
  double time = 0;                     // game time: scaled seconds since start
  double delta_time = 0;               // scaled length of the current frame
  double unscaled_delta_time = 0;
  double real_time_since_startup = 0;  // unscaled
  double time_scale = 1;
  int64_t frame_count = 0;             // frames ticked so far, the current one included
};

}  // namespace engine
