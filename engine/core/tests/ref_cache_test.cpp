#include <gtest/gtest.h>

#include <memory>

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/ref_cache.h"
#include "engine/core/world.h"

namespace engine {
namespace {

class RefCacheTest : public ::testing::Test {
 protected:
  Node* Make(const char* name) { return Node::Create(world_, name); }
  void Frame() {
    clock_->Advance(0.1);
    world_.Tick();
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
};

// The cache gives what the handle gives: across the handle being set again, its object going,
// other objects going, and a handle whose object went being set to a new one.
TEST_F(RefCacheTest, GivesWhatTheHandleGives) {
  Node* a = Make("a");
  Node* b = Make("b");
  Ref<Node> ref(a);
  RefCache<Node> cache;
  EXPECT_EQ(cache.Get(ref), a);
  EXPECT_EQ(cache.Get(ref), a);  // kept

  ref = b;
  EXPECT_EQ(cache.Get(ref), b);

  Object::Destroy(Make("other"));
  Frame();
  EXPECT_EQ(cache.Get(ref), b);  // another object went: taken again, the same

  uint64_t gone = ObjectsGone();
  Object::Destroy(b);
  Frame();
  EXPECT_GT(ObjectsGone(), gone);
  EXPECT_EQ(cache.Get(ref), nullptr);
  EXPECT_EQ(cache.Get(ref), nullptr);

  // A new object for the same handle, with nothing gone since the cache last read null: its
  // record may lie where the freed one of the object that went did (the arena reuses blocks).
  ref = nullptr;
  Node* c = Make("c");
  ref = c;
  EXPECT_EQ(cache.Get(ref), c);
  ref = nullptr;
  EXPECT_EQ(cache.Get(ref), nullptr);
  ref = a;
  EXPECT_EQ(cache.Get(ref), a);
}

}  // namespace
}  // namespace engine
