/*
 * Checks that Network asks its probe on each call, that a set value hides the probe until it is
 * cleared, and that the world hands out one shared instance. No test depends on the machine's real
 * interfaces.
 */
#include <gtest/gtest.h>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/io/reachability.h"

namespace engine {
namespace {

TEST(NetworkTest, OverrideWinsOverTheProbeUntilCleared) {
  auto probed = NetworkReachability::ReachableViaCarrier;
  // Captures by reference, so assigning to probed below changes what the next call returns.
  Network network([&] { return probed; });
  EXPECT_EQ(network.Reachability(), NetworkReachability::ReachableViaCarrier);
  probed = NetworkReachability::NotReachable;  // asked afresh on every call
  EXPECT_EQ(network.Reachability(), NetworkReachability::NotReachable);

  network.SetReachability(NetworkReachability::ReachableViaLocalArea);
  EXPECT_EQ(network.Reachability(), NetworkReachability::ReachableViaLocalArea);
  // nullopt removes the override and the probe's latest answer shows again.
  network.SetReachability(std::nullopt);
  EXPECT_EQ(network.Reachability(), NetworkReachability::NotReachable);
}

TEST(NetworkTest, WorldServiceCanBeSetByTests) {
  conch_testing::TempDir dir;
  World world(WorldOptions{std::make_shared<ManualClock>(), dir.Path(), dir.Path()});
  auto& network = world.Service<Network>();
  network.SetReachability(NetworkReachability::NotReachable);
  // Fetched anew from the world: the override is visible because both calls reach the same object.
  EXPECT_EQ(world.Service<Network>().Reachability(), NetworkReachability::NotReachable);
  EXPECT_STREQ(NetworkReachabilityName(network.Reachability()), "NotReachable");
}

}  // namespace
}  // namespace engine
