#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/object_arena.h"
#include "engine/core/world.h"

namespace engine {
namespace {

TEST(ObjectArenaTest, BlocksAreAlignedApartAndSurviveOtherThreadsAllocatingAndFreeing) {
  // Four threads take and give back blocks of many sizes (arena and large ones), each filling
  // its blocks with its own byte and checking it is still there before freeing.
  auto churn = [](unsigned char mark) {
    std::vector<std::pair<unsigned char*, size_t>> held;
    for (int round = 0; round < 200; ++round) {
      for (size_t size : {size_t{8}, size_t{24}, size_t{100}, size_t{664}, size_t{4096}, size_t{5000}}) {
        auto* p = static_cast<unsigned char*>(ObjectArena::Allocate(size));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, mark, size);
        held.emplace_back(p, size);
      }
      if (round % 3 == 2) {
        for (auto& [p, size] : held) {
          for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], mark);
          ObjectArena::Free(p, size);
        }
        held.clear();
      }
    }
    for (auto& [p, size] : held) ObjectArena::Free(p, size);
  };
  std::vector<std::thread> threads;
  for (unsigned char mark = 1; mark <= 4; ++mark) threads.emplace_back(churn, mark);
  for (auto& t : threads) t.join();
}

TEST(ObjectArenaTest, HandlesOutliveTheirWorldAndGoOnAnotherThread) {
  Ref<Node> kept;
  {
    World world;
    kept = Node::Create(world, "n");
    ASSERT_TRUE(kept);
  }
  EXPECT_FALSE(kept);  // the record lives on after the node and its world
  std::thread([moved = std::move(kept)]() mutable { moved = nullptr; }).join();
}

}  // namespace
}  // namespace engine
