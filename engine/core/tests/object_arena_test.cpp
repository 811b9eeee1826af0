#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/node.h"
#include "engine/core/object_arena.h"
#include "engine/core/world.h"

namespace engine {
namespace {

TEST(ObjectArenaTest, BlocksAreAlignedApartAndSurviveOtherThreadsAllocatingAndFreeing) {
  // Four threads take and give back blocks of many sizes (arena and large ones, ordinary and
  // line-aligned ones of the same sizes), each filling its blocks with its own byte and checking
  // it is still there before freeing. A freed block of one kind is never handed out as the other.
  struct Kind {
    size_t size;
    bool line;
  };
  static constexpr Kind kKinds[] = {{8, false},    {24, false},  {100, false}, {664, false}, {4096, false},
                                    {5000, false}, {100, true},  {664, true},  {192, true},  {192, false},
                                    {512, true},   {4096, true}, {5000, true}};
  auto churn = [](unsigned char mark) {
    struct Held {
      unsigned char* p;
      Kind kind;
    };
    std::vector<Held> held;
    for (int round = 0; round < 200; ++round) {
      for (const Kind& kind : kKinds) {
        void* block = kind.line ? ObjectArena::AllocateLine(kind.size) : ObjectArena::Allocate(kind.size);
        auto* p = static_cast<unsigned char*>(block);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (kind.line ? ObjectArena::kLineSize : 16), 0u)
            << kind.size;
        std::memset(p, mark, kind.size);
        held.push_back({p, kind});
      }
      if (round % 3 == 2) {
        for (auto& [p, kind] : held) {
          for (size_t i = 0; i < kind.size; ++i) ASSERT_EQ(p[i], mark);
          if (kind.line)
            ObjectArena::FreeLine(p, kind.size);
          else
            ObjectArena::Free(p, kind.size);
        }
        held.clear();
      }
    }
    for (auto& [p, kind] : held)
      kind.line ? ObjectArena::FreeLine(p, kind.size) : ObjectArena::Free(p, kind.size);
  };
  std::vector<std::thread> threads;
  for (unsigned char mark = 1; mark <= 4; ++mark) threads.emplace_back(churn, mark);
  for (auto& t : threads) t.join();
}

TEST(ObjectArenaTest, LineAlignedComponentsStartALineAndComeBackAsOne) {
  struct alignas(ObjectArena::kLineSize) Wide : Component {
    char payload[200];
  };
  // Blocks of a size nothing else takes (so none comes from a free list), taken in between, move
  // the arena's next free byte off a line.
  constexpr size_t kOdd = 16 * 97;
  std::vector<void*> between;
  World world;
  Node* node = Node::Create(world, "n");
  std::vector<Node*> nodes;
  for (int i = 0; i < 6; ++i) {
    between.push_back(ObjectArena::Allocate(kOdd));
    nodes.push_back(Node::Create(world, "m"));
    Wide* w = nodes.back()->AddComponent<Wide>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % ObjectArena::kLineSize, 0u);
  }
  for (Node* n : nodes) Object::Destroy(n);
  world.Tick();  // the blocks go back
  for (int i = 0; i < 6; ++i) {
    between.push_back(ObjectArena::Allocate(kOdd));
    auto* w = node->AddComponent<Wide>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % ObjectArena::kLineSize, 0u);
  }
  for (void* p : between) ObjectArena::Free(p, kOdd);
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
