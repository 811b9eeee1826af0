/*
 * Checks the queue that brings work from other threads onto the frame loop. Closures wait there
 * until the world ticks, then run in posting order on the ticking thread. What is posted during a
 * drain, or stands behind a closure that throws, waits for the next tick. Once the world is
 * destroyed the queue is closed: it refuses posts and has freed what it held.
 */
#include "services/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace services {
namespace {

class DispatcherTest : public testing::Test {
 protected:
  engine::ScopedLogCapture log_;
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}};
  std::shared_ptr<DispatchQueue> queue_ = world_.Service<Dispatcher>().Queue();
};

TEST_F(DispatcherTest, WorkFromManyThreadsRunsOnTheFrameLoopInPostingOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  // The test's own thread calls Tick, so it counts as the frame loop.
  const auto loop = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_loop{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        queue_->Post([&, t, i] {
          if (std::this_thread::get_id() != loop) ++off_loop;
          seen[t].push_back(i);  // only the frame loop writes: no lock
        });
    });
  for (auto& th : threads) th.join();
  // 8 threads with 2000 posts each leave 16000 closures waiting.
  EXPECT_EQ(queue_->Pending(), static_cast<size_t>(kThreads * kEach)) << "nothing runs before a tick";
  world_.Tick();
  EXPECT_EQ(off_loop, 0);
  // Order is checked per posting thread; how the threads interleave is left open.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(DispatcherTest, WorkPostedWhileDrainingWaitsForTheNextTick) {
  std::vector<std::string> order;
  queue_->Post([&] {
    order.push_back("a");
    queue_->Post([&] { order.push_back("posted by a"); });
  });
  queue_->Post([&] { order.push_back("b"); });
  world_.Tick();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  world_.Tick();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "posted by a"}));
}

TEST_F(DispatcherTest, AThrowingClosureIsLoggedAndTheRestRunNextTick) {
  std::vector<int> ran;
  queue_->Post([&] { ran.push_back(1); });
  // The throw ends this tick's drain, so the closure that adds 3 stays queued until the second
  // tick.
  queue_->Post([] { throw std::runtime_error("boom"); });
  queue_->Post([&] { ran.push_back(3); });
  world_.Tick();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_TRUE(log_.Sink().Contains("boom"));
  world_.Tick();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(DispatcherLifetimeTest, PostsAfterTheWorldIsGoneAreDroppedAndFreed) {
  engine::ScopedLogCapture log;
  conch_testing::TempDir dir;
  auto owned = std::make_shared<int>(7);
  std::shared_ptr<DispatchQueue> queue;
  {
    engine::World world{engine::WorldOptions{std::make_shared<engine::ManualClock>(), dir / "d", dir / "p"}};
    queue = world.Service<Dispatcher>().Queue();
    // The closure holds a second reference to `owned`, so the count falls back to 1 only when the
    // queued closure itself is destroyed.
    EXPECT_TRUE(queue->Post([owned] {}));
  }
  EXPECT_TRUE(queue->Closed());
  EXPECT_EQ(owned.use_count(), 1) << "queued work was destroyed with the world";
  bool ran = false;
  EXPECT_FALSE(queue->Post([owned, &ran] { ran = true; }));
  EXPECT_EQ(owned.use_count(), 1);
  queue->Drain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace services
