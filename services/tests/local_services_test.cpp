// The local stand-ins: which outcomes they take, that they answer on a later tick and never
// inside the call, and that answers for a stand-in that is gone are dropped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/local_java_backend.h"
#include "services/local_services.h"

namespace services {
namespace {

class LocalServicesTest : public ::testing::Test {
 protected:
  void Tick() {
    // 1/64 is exact in binary, so repeated steps add up without rounding.
    clock_->Advance(1.0 / 64);
    world_.Tick();
  }
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_{engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}};
  LocalServices& local_ = world_.Service<LocalServices>();
};

TEST_F(LocalServicesTest, OutcomesAreCheckedBeforeTheyAreQueued) {
  struct Case {
    const char* key;
    const char* outcome;
    bool taken;
  };
  // Each key has its own set of outcomes, and the near misses show how strict the check is:
  // `Canceled` passes and `Cancelled` does not, an Apple error needs a code and a text, and a
  // profile's id has to be a string. Unknown services, unknown operations and a key without an
  // operation are refused.
  const Case cases[] = {
      {"facebook.login", "cancel", true},
      {"facebook.login", "error:x", true},
      {"facebook.login", "maybe", false},
      {"facebook.profile", R"({"id":"1","name":"A"})", true},
      {"facebook.profile", R"({"id":1})", false},
      {"facebook.init", "fail", true},
      {"google.authenticate", "Canceled", true},
      {"google.authenticate", "Cancelled", false},
      {"apple.login", "error:Canceled:text", true},
      {"apple.login", "error:no-text", false},
      {"gamecenter.authenticate", "error", true},
      {"firebase.dependencies", "UnavailableOther", true},
      {"firebase.dependencies", "Broken", false},
      {"firebase.logEvent", "error:quota", true},
      {"review.request", "3", true},
      {"review.request", "x3", false},
      {"ads.load", "Failed", true},
      {"ads.load", "Shown", false},
      {"ads.show", "noReward", true},
      {"ads.fly", "ok", false},
      {"nobody.login", "ok", false},
      {"facebook", "cancel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(local_.SetNext(c.key, c.outcome), c.taken) << c.key << " " << c.outcome;
  EXPECT_TRUE(local_.Sent("nobody").empty());
}

TEST_F(LocalServicesTest, AnswersComeOnALaterTickInTheOrderQueued) {
  // An outcome set this way holds for one call. The first of the two calls below uses up the
  // failure and the second falls back to success.
  ASSERT_TRUE(local_.SetNext("gamecenter.authenticate", "error"));
  std::vector<bool> answers;
  for (int i = 0; i < 2; ++i) local_.GameCenter().AuthenticateLocalPlayer([&](bool ok) { answers.push_back(ok); });
  EXPECT_TRUE(answers.empty());
  Tick();
  EXPECT_EQ(answers, (std::vector<bool>{false, true})) << "the queued outcome, then the default";
  EXPECT_EQ(local_.Sent("gamecenter"), (std::vector<std::string>{"authenticate", "authenticate"}));
  local_.ClearSent();
  EXPECT_TRUE(local_.Sent("gamecenter").empty());
}

TEST_F(LocalServicesTest, AnswersForAStandInThatIsGoneAreDropped) {
  auto queue = world_.Service<Dispatcher>().Queue();
  int answers = 0;
  {
    // The client is destroyed at the end of this block while its answer is still in the queue,
    // which outlives it. The tick then drains the queue without calling back.
    LocalReviewClient review(queue);
    review.RequestReviewFlow([&](int, const ReviewInfo&) { ++answers; });
  }
  Tick();
  EXPECT_EQ(answers, 0);
}

// These callbacks come from worker threads instead of the queue, so no tick is needed, and the
// mutex guards what they write.
TEST_F(LocalServicesTest, FirebaseReportsOnWorkerThreadsAndLateSubscribersHearTheLastToken) {
  const auto loop = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  std::mutex mutex;
  local_.Firebase().CheckAndFixDependencies([&](FirebaseDependencyStatus status) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    EXPECT_EQ(status, FirebaseDependencyStatus::Available);
  });
  local_.Firebase().PushToken("t1");  // nobody listens yet
  // Waits for the dependency check, so its thread id is recorded before anyone subscribes to
  // tokens.
  local_.Firebase().JoinWorkers();
  std::vector<std::string> tokens;
  local_.Firebase().SubscribeTokenReceived([&](const std::string& token) {
    std::lock_guard lock(mutex);
    tokens.push_back(token);
    threads.push_back(std::this_thread::get_id());
  });
  local_.Firebase().JoinWorkers();
  std::lock_guard lock(mutex);
  EXPECT_EQ(tokens, std::vector<std::string>{"t1"});
  // One entry comes from the dependency check and one from the token; neither may be the test's
  // own thread.
  ASSERT_EQ(threads.size(), 2u);
  for (auto id : threads) EXPECT_NE(id, loop);
}

TEST(LocalJavaBackendTest, ServesThePackageWalkAndRefusesTheRest) {
  // The arguments give the activity class, the version class, the installed packages and the
  // version number that the calls below get back.
  LocalJavaBackend java({"com.x.Player", "com.x.AndroidUtil", {"a.b", "c.d"}, 30});
  auto activity = java.GetStaticField("com.x.Player", "currentActivity");
  ASSERT_TRUE(activity.ok());
  auto object = [](const engine::JavaResult& r) { return std::get<engine::JavaObjectRef>(r.value); };
  // Each step calls a method on the object the step before returned: activity, package manager,
  // list, array, then each package's applicationInfo and its packageName.
  auto manager = java.Call(object(activity), "getPackageManager", {});
  const engine::JavaValue flags[] = {int32_t{0}};
  auto list = java.Call(object(manager), "getInstalledPackages", flags);
  auto array = java.Call(object(list), "toArray", {});
  ASSERT_TRUE(array.ok()) << array.error;
  std::vector<std::string> names;
  for (const auto& package : std::get<std::vector<engine::JavaObjectRef>>(array.value))
    names.push_back(std::get<std::string>(java.GetField(object(java.GetField(package, "applicationInfo")), "packageName").value));
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "c.d"}));
  EXPECT_EQ(std::get<int32_t>(java.CallStatic("com.x.AndroidUtil", "GetAndroidVersion", {}).value), 30);
  EXPECT_EQ(java.VersionCalls(), 1);

  EXPECT_THAT(java.GetStaticField("com.y.Player", "currentActivity").error, ::testing::HasSubstr("NoSuchFieldError"));
  EXPECT_THAT(java.CallStatic("com.x.AndroidUtil", "Other", {}).error, ::testing::HasSubstr("NoSuchMethodError"));
  // The same method as above but without its argument: the arguments are part of the match, so it
  // is not found.
  EXPECT_THAT(java.Call(object(manager), "getInstalledPackages", {}).error, ::testing::HasSubstr("NoSuchMethodError"));
  // A null object gives an error result instead of a crash.
  EXPECT_FALSE(java.Call(nullptr, "toArray", {}).ok());
}

}  // namespace
}  // namespace services
