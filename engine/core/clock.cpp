/*
 * Supplies real and wall time from the system or from a hand-driven counter. ManualClock guards
 * its seconds with a mutex, so one thread may advance it while others read.
 */
#include "engine/core/clock.h"

namespace engine {

SteadyClock::SteadyClock() : start_(std::chrono::steady_clock::now()) {}

// Elapsed time uses the steady clock, so changes to the system time do not disturb it.
double SteadyClock::RealSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::chrono::system_clock::time_point SteadyClock::WallNow() const { return std::chrono::system_clock::now(); }

ManualClock::ManualClock(std::chrono::system_clock::time_point wall_start) : wall_start_(wall_start) {}

double ManualClock::RealSeconds() const {
  std::lock_guard lock(mutex_);
  return seconds_;
}

std::chrono::system_clock::time_point ManualClock::WallNow() const {
  std::lock_guard lock(mutex_);
  // Wall time follows the same counter: after Advance(1.5) it is 1.5 seconds past wall_start_.
  return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(seconds_));
}

void ManualClock::Advance(double seconds) {
  std::lock_guard lock(mutex_);
  // Zero, negative and NaN steps are ignored, so time cannot go back.
  if (seconds > 0) seconds_ += seconds;
}

}  // namespace engine
