/*
 * Draws from the world's random service and checks three things: what an empty range gives, that
 * many draws stay in bounds, and that a seed replays its sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/core/random.h"
#include "engine/core/world.h"

namespace engine {
namespace {

class RandomTest : public ::testing::Test {
 protected:
  World world_{WorldOptions{std::make_shared<ManualClock>()}};
  // Must stay declared after world_, since members initialise in that order.
  Random& random_ = world_.Service<Random>();
};

TEST_F(RandomTest, EmptyRangesGiveTheirMinimum) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct FloatCase {
    float min, max;
  } floats[] = {{2, 2}, {5, 1}, {-1, -3}};
  for (const auto& c : floats) EXPECT_EQ(random_.Range(c.min, c.max), c.min) << c.min << ".." << c.max;
  // Comparisons with NaN are false, so the minimum must not depend on one being true.
  EXPECT_EQ(random_.Range(3.0f, nan), 3.0f);
  struct IntCase {
    int min, max;
  } ints[] = {{0, 0}, {0, -1}, {7, 7}, {7, 2}};
  for (const auto& c : ints) EXPECT_EQ(random_.Range(c.min, c.max), c.min) << c.min << ".." << c.max;
}

TEST_F(RandomTest, RangesStayInsideAndReachEveryInteger) {
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = random_.Range(0, 4);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 4);
    seen.insert(v);
    float f = random_.Range(-1.5f, 2.5f);
    ASSERT_GE(f, -1.5f);
    // The float maximum may be returned; the integer one above is excluded.
    ASSERT_LE(f, 2.5f);
  }
  // Missing one of four values in 2000 draws is practically impossible.
  EXPECT_EQ(seen.size(), 4u);
  // The whole int range does not overflow.
  int wide = random_.Range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  EXPECT_LT(wide, std::numeric_limits<int>::max());
}

TEST_F(RandomTest, SameSeedRepeatsTheSequence) {
  random_.Seed(42);
  int a[8];
  for (int& v : a) v = random_.Range(0, 1000);
  random_.Seed(42);
  for (int v : a) EXPECT_EQ(random_.Range(0, 1000), v);
}

}  // namespace
}  // namespace engine
