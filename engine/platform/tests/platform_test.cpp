/*
 * Tests the platform services: screen size and safe area, the stored device identifier, the
 * reported system, and the Java bridge. The identifier tests use temporary directories and build a
 * new SystemInfo on the same path to stand for another run. The service tests fetch objects from a
 * World, so they also cover the constructors that take one. A fake backend shows that bridge calls
 * reach whichever backend is set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/java_bridge.h"
#include "engine/platform/screen.h"
#include "engine/platform/system_info.h"

namespace engine {
namespace {

using testing::HasSubstr;

TEST(ScreenTest, SafeAreaFollowsTheScreenUntilSetAndStaysInsideIt) {
  Screen screen;
  EXPECT_EQ(screen.Width(), 1920);
  EXPECT_EQ(screen.Height(), 1080);
  EXPECT_EQ(screen.SafeArea(), (ScreenRect{0, 0, 1920, 1080}));
  screen.SetSize(1080, 2340);
  EXPECT_EQ(screen.SafeArea(), (ScreenRect{0, 0, 1080, 2340}));
  screen.SetSize(0, 100);  // ignored
  EXPECT_EQ(screen.Width(), 1080);

  // The area ends 100 below the top of the 2340 high screen: 100 + 2140 = 2240.
  screen.SetSafeArea({0, 100, 1080, 2140});
  EXPECT_EQ(screen.SafeArea(), (ScreenRect{0, 100, 1080, 2140}));
  screen.SetSize(1000, 2000);
  // The right edge is cut from 1080 to 1000 and the top from 2240 to 2000, which leaves a height
  // of 2000 - 100 = 1900.
  EXPECT_EQ(screen.SafeArea(), (ScreenRect{0, 100, 1000, 1900}));
  screen.ResetSafeArea();
  EXPECT_EQ(screen.SafeArea(), (ScreenRect{0, 0, 1000, 2000}));

  EXPECT_EQ(screen.SleepTimeout(), Screen::kSystemSetting);
  screen.SetSleepTimeout(Screen::kNeverSleep);
  EXPECT_EQ(screen.SleepTimeout(), Screen::kNeverSleep);
}

TEST(SystemInfoTest, DeviceIdIsMadeOnceAndKeptAcrossRuns) {
  conch_testing::TempDir a;
  conch_testing::TempDir b;
  std::string first = SystemInfo(a.Path()).DeviceId();
  EXPECT_THAT(first, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(SystemInfo(a.Path()).DeviceId(), first);
  // A different directory has no stored identifier, so a new random one is made.
  EXPECT_NE(SystemInfo(b.Path()).DeviceId(), first);

  // Content that is not an identifier must be replaced, and the replacement stored, as the second
  // read below confirms.
  conch_testing::WriteFile(a / SystemInfo::kDeviceIdFileName, "garbage");
  std::string remade = SystemInfo(a.Path()).DeviceId();
  EXPECT_THAT(remade, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(SystemInfo(a.Path()).DeviceId(), remade);
}

TEST(SystemInfoTest, DeviceIdHoldsForTheRunWhenItCannotBeStored) {
  conch_testing::TempDir dir;
  // A plain file stands where the data directory should be, so neither the directory nor the
  // identifier file can be created.
  conch_testing::WriteFile(dir / "blocker", "not a directory");
  ScopedLogCapture log;
  SystemInfo info(dir / "blocker");
  std::string id = info.DeviceId();
  // Nothing was stored, so only the copy held in this object can give the same answer.
  EXPECT_EQ(info.DeviceId(), id);
  EXPECT_TRUE(log.Sink().Contains("this run only"));
}

TEST(SystemInfoTest, WorldServiceReportsTheBuildOs) {
  conch_testing::TempDir dir;
  World world(WorldOptions{std::make_shared<ManualClock>(), dir.Path(), dir.Path()});
  auto& info = world.Service<SystemInfo>();
  // Holds only where the tests are built for Linux, since the value is chosen at compile time.
  EXPECT_EQ(info.Os(), OsKind::Linux);
  info.SetOs(OsKind::Android);
  // Fetches the service again to show that SetOs changed the world's one shared instance.
  EXPECT_STREQ(OsKindName(world.Service<SystemInfo>().Os()), "Android");
  EXPECT_EQ(info.DeviceId(), SystemInfo(dir.Path()).DeviceId());
}

// Knows a single static method, enough to tell its answers from the desktop backend's.
class FakeJava : public JavaBackend {
 public:
  JavaResult GetStaticField(std::string_view, std::string_view) override { return {}; }
  JavaResult CallStatic(std::string_view class_name, std::string_view method,
                        std::span<const JavaValue>) override {
    if (class_name == "com.x.AndroidUtil" && method == "GetAndroidVersion") return {int32_t{33}, {}};
    return {{}, "no such method"};
  }
  JavaResult GetField(const JavaObjectRef&, std::string_view) override { return {}; }
  JavaResult Call(const JavaObjectRef&, std::string_view, std::span<const JavaValue>) override { return {}; }
};

TEST(JavaBridgeTest, DesktopFailsEveryCallClearly) {
  conch_testing::TempDir dir;
  World world(WorldOptions{std::make_shared<ManualClock>(), dir.Path(), dir.Path()});
  auto& java = world.Service<JavaBridge>();
  // One call for each of the four entry points; the object calls pass null, which must give an
  // error and not crash.
  const JavaResult results[] = {
      java.CallStatic("com.x.AndroidUtil", "GetAndroidVersion"),
      java.GetStaticField("com.engine.player.PlayerActivity", "currentActivity"),
      java.Call(nullptr, "getPackageManager"),
      java.GetField(nullptr, "packageName"),
  };
  for (const auto& result : results) {
    EXPECT_FALSE(result.ok());
    EXPECT_THAT(result.error, HasSubstr("Java bridge is not available on this platform"));
    // A failed call must leave the value empty, so no caller can mistake it for a result.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result.value));
  }
  EXPECT_THAT(results[0].error, HasSubstr("com.x.AndroidUtil.GetAndroidVersion"));

  // The same call that failed above now succeeds, through the same bridge.
  java.SetBackend(std::make_unique<FakeJava>());
  auto version = java.CallStatic("com.x.AndroidUtil", "GetAndroidVersion");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(std::get<int32_t>(version.value), 33);
}

}  // namespace
}  // namespace engine
