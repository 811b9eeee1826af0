// Store and social sign-in through the local stand-ins: the four texts, the sign-in state and the
// log line of every outcome, and the stored Apple user id.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/prefs.h"
#include "platform_test_support.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {
namespace {

using Texts = std::vector<std::string>;

// The constructor runs no frame, so a test can still set outcomes for the start-up calls, such as
// facebook.init, before its first Frames.
class SignInTest : public ::testing::Test {
 protected:
  SignInTest() {
    node_ = engine::Node::Create(world_.World(), "Sdk");
    sdk_ = node_->AddComponent<SdkManager>();
  }
  void Frames(int n = 3) { world_.Frames(n); }
  // Each report adds one row of four texts: provider, user id or outcome word, name, email. The
  // callback holds a pointer to the fixture, so it must not outlive the test.
  SdkManager::SignInCallback Recorder() {
    return [this](std::string a, std::string b, std::string c, std::string d) {
      heard_.push_back({a, b, c, d});
      state_at_report_ = sdk_->getAppState();
    };
  }

  testing_support::WorldFixture world_;
  engine::Node* node_ = nullptr;
  SdkManager* sdk_ = nullptr;
  std::vector<Texts> heard_;
  std::string state_at_report_;
};

// Each row sets the outcome of one provider operation and lists what the scripts then hear.
// Operations a row does not mention keep their default outcome, so a facebook.profile row gets
// past a login that succeeds.
TEST_F(SignInTest, OutcomesGiveTheirFourTextsStateAndLogLine) {
  struct Case {
    const char* provider;
    std::vector<std::pair<const char*, const char*>> outcomes;  // (provider.operation, outcome)
    Texts texts;
    const char* log_line;  // null: none expected
  };
  // The table keeps a pointer into this string, so it must be a named variable that lives as long
  // as the cases.
  const std::string profile = R"({"id":"77","name":"Ann Lee","email":"ann@example.org"})";
  // Some rows are easy to misread. Facebook's notLoggedIn is heard as cancel, while a cancelled
  // Google or Apple sign-in is heard as error. A Facebook profile without a name is an error, but
  // one without an id or an email passes with that text empty. Apple's given and family names are
  // joined with a space, Ann and Lee giving "Ann Lee", and both missing give an empty text.
  const Case cases[] = {
      {"facebook", {{"facebook.login", "error:bad app id"}}, {"facebook", "error", "", ""}, "FACEBOOK error bad app id"},
      {"facebook", {{"facebook.login", "cancel"}}, {"facebook", "cancel", "", ""}, nullptr},
      {"facebook", {{"facebook.login", "empty"}}, {"facebook", "empty", "", ""}, nullptr},
      {"facebook", {{"facebook.login", "notLoggedIn"}}, {"facebook", "cancel", "", ""}, nullptr},
      {"facebook", {{"facebook.login", "noToken"}}, {"facebook", "", "", ""}, nullptr},
      {"facebook", {{"facebook.profile", "error:graph down"}}, {"facebook", "error", "", ""}, nullptr},
      {"facebook", {{"facebook.profile", R"({"id":"77"})"}}, {"facebook", "error", "", ""}, nullptr},
      {"facebook", {{"facebook.profile", "cancel"}}, {"facebook", "cancel", "", ""}, nullptr},
      {"facebook", {{"facebook.profile", "empty"}}, {"facebook", "empty", "", ""}, nullptr},
      {"facebook", {{"facebook.profile", profile.c_str()}}, {"facebook", "77", "Ann Lee", "ann@example.org"}, nullptr},
      {"facebook", {{"facebook.profile", R"({"id":"77","name":"Ann Lee"})"}}, {"facebook", "77", "Ann Lee", ""}, nullptr},
      {"facebook", {{"facebook.profile", R"({"name":"Ann Lee","email":"ann@example.org"})"}},
       {"facebook", "", "Ann Lee", "ann@example.org"}, nullptr},
      {"google", {{"google.authenticate", "Canceled"}}, {"google", "error", "", ""}, "login1--Canceled"},
      {"google", {{"google.authenticate", "NetworkError"}}, {"google", "error", "", ""}, "login1--NetworkError"},
      {"google",
       {{"google.authenticate", R"({"id":"g-9","name":"Ann","email":"ann@example.org"})"}},
       {"google", "g-9", "Ann", "ann@example.org"},
       "login1--Success"},
      {"apple",
       {{"apple.login", R"({"user":"a.1","givenName":"Ann","familyName":"Lee","email":"ann@example.org"})"}},
       {"apple", "a.1", "Ann Lee", "ann@example.org"},
       "start signInWithApple login"},
      {"apple", {{"apple.login", R"({"user":"a.1"})"}}, {"apple", "a.1", "", ""}, nullptr},
      {"apple",
       {{"apple.login", "error:Canceled:The user canceled."}},
       {"apple", "error", "", ""},
       "SignInWithApple login failed Canceled The user canceled."},
  };
  for (const auto& c : cases) {
    // The trace names the first outcome, so every row needs at least one.
    SCOPED_TRACE(std::string(c.provider) + " " + c.outcomes[0].second);
    testing_support::WorldFixture world;
    // Must come before the frames below, in which the component sets Apple up.
    world.Local().Apple().SetSupported(true);
    SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
    world.Frames(2);  // first active: Facebook and Apple set up
    for (const auto& [operation, outcome] : c.outcomes) ASSERT_TRUE(world.Local().SetNext(operation, outcome));
    std::vector<Texts> heard;
    std::string state_then;
    sdk->thirdLogin(c.provider, [&](std::string a, std::string b, std::string d, std::string e) {
      heard.push_back({a, b, d, e});
      state_then = sdk->getAppState();
    });
    // The state is "1" from the call until the outcome arrives, then "999" again.
    EXPECT_EQ(sdk->getAppState(), "1");
    EXPECT_TRUE(heard.empty()) << "never inside the call";
    // Enough frames for a Facebook login and the profile request after it. The count below also
    // catches an outcome that is reported twice.
    world.Frames(4);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], c.texts);
    // The state is taken inside the callback, so it must already be back to "999" when the scripts
    // are told, not just afterwards.
    EXPECT_EQ(state_then, "999");
    EXPECT_EQ(sdk->getAppState(), "999");
    // Rows with a null line skip the log check; they do not require the log to be silent.
    if (c.log_line) {
      EXPECT_TRUE(world.LogSink().Contains(c.log_line)) << c.log_line;
    }
  }
}

TEST_F(SignInTest, FacebookAskedAgainWhileLoggedInLogsOutFirst) {
  Frames();
  sdk_->thirdLogin("facebook", Recorder());
  Frames(4);
  // The first sign-in left Facebook logged in, so this one must send logOut before logIn, and then
  // fetch the profile again.
  sdk_->thirdLogin("facebook", Recorder());
  Frames(4);
  EXPECT_EQ(heard_.size(), 2u);
  EXPECT_THAT(world_.Local().Sent("facebook"),
              ::testing::ElementsAre("init", "autoLogAppEvents:false", "activateApp", "logIn:public_profile,email",
                                     "graph:GET me?fields=name,email", "logOut", "logIn:public_profile,email",
                                     "graph:GET me?fields=name,email"));
  // Unbinding logs out only while logged in with a token.
  world_.Local().Facebook().ClearSent();
  // The first unbind logs out. The second finds nobody logged in and sends nothing, so a single
  // logOut is recorded.
  sdk_->unbindAccount("facebook");
  sdk_->unbindAccount("facebook");
  EXPECT_THAT(world_.Local().Sent("facebook"), ::testing::ElementsAre("logOut"));
  EXPECT_EQ(heard_.size(), 2u) << "no callback follows an unbind";
}

TEST_F(SignInTest, FacebookInitialisesAtStartAndActivatesAgainOnResume) {
  // Only the first init fails; the one made on resume gets the default outcome and succeeds.
  ASSERT_TRUE(world_.Local().SetNext("facebook.init", "fail"));
  Frames();
  EXPECT_TRUE(world_.LogSink().Contains("Failed to Initialize the Facebook SDK"));
  world_.World().SetPaused(true);
  Frames(1);
  world_.World().SetPaused(false);  // a resume tries again
  Frames();
  // A pause and resume with no frame between them still counts as a resume.
  world_.World().SetPaused(true);
  world_.World().SetPaused(false);
  Frames();
  // The first init fails, so nothing follows it. The first resume runs init again, and its success
  // brings the event setting and activateApp. The second resume finds Facebook ready and sends
  // activateApp alone.
  EXPECT_THAT(world_.Local().Sent("facebook"),
              ::testing::ElementsAre("init", "init", "autoLogAppEvents:false", "activateApp", "activateApp"));
}

TEST_F(SignInTest, SilentGoogleSignInNeverPromptsAndUnbindSignsOut) {
  // Called before any frame has run: the silent request does not depend on the set-up done on the
  // first frame.
  sdk_->doGoogleAuthenticateForAuto(Recorder());
  EXPECT_EQ(sdk_->getAppState(), "1");
  Frames();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0][0], "google");
  sdk_->thirdLogin("google", Recorder());
  Frames();
  sdk_->unbindAccount("google");
  sdk_->unbindAccount("apple");  // nothing
  // The silent call and the ordinary one differ in the request sent. The apple unbind adds nothing
  // here, nor to Apple's own list.
  EXPECT_THAT(world_.Local().Sent("google"),
              ::testing::ElementsAre("authenticate:silent", "authenticate:prompt", "signOut"));
  EXPECT_TRUE(world_.Local().Sent("apple").empty());
}

TEST_F(SignInTest, AnUnknownCodeOnlyStoresTheCallbackAndGameCenterNeverCallsIt) {
  sdk_->thirdLogin("twitter", Recorder());
  Frames();
  EXPECT_TRUE(heard_.empty());
  // No provider was started, so the state must not stay at "1", which would look like a sign-in
  // still running.
  EXPECT_EQ(sdk_->getAppState(), "999");

  ASSERT_TRUE(world_.Local().SetNext("gamecenter.authenticate", "error"));
  sdk_->thirdLogin("gamecenter", Recorder());
  // Unlike the other providers, Game Center leaves the state at "999" even while its request is
  // under way.
  EXPECT_EQ(sdk_->getAppState(), "999");
  Frames();
  EXPECT_TRUE(world_.LogSink().Contains("game center error"));
  EXPECT_TRUE(heard_.empty());
  // A report for an earlier sign-in goes to the callback stored last.
  int later = 0;
  sdk_->thirdLogin("google", Recorder());
  // This replaces the stored callback before the Google outcome is delivered. The report therefore
  // goes to the new callback, and the Recorder passed with the Google call hears nothing.
  sdk_->thirdLogin("twitter", [&](std::string, std::string, std::string, std::string) { ++later; });
  Frames();
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(heard_.empty());
}

// Where Sign in with Apple is missing, the scripts hear an error instead of waiting for ever.
TEST_F(SignInTest, AppleWhereUnsupportedReportsAnError) {
  Frames();
  EXPECT_FALSE(sdk_->isSupportSignInWidthApple());
  sdk_->thirdLogin("apple", Recorder());
  // Even an error known at once is reported on a later frame, so scripts can rely on the callback
  // not running inside thirdLogin.
  EXPECT_TRUE(heard_.empty());
  Frames();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0], (Texts{"apple", "error", "", ""}));
  EXPECT_EQ(sdk_->getAppState(), "999");
  // The error comes from the component itself; Apple is not asked at all.
  EXPECT_TRUE(world_.Local().Sent("apple").empty());
}

// Two worlds take turns on one preferences file, as two runs of the app would. The first signs in
// and stores the id; the second only receives the revocation.
TEST(AppleUserIdTest, SurvivesANewPreferenceStoreUntilARevocationDeletesIt) {
  // Declared outside both blocks so that the folder outlives the worlds and the stores opened on
  // it.
  conch_testing::TempDir keep;
  const auto prefs_file = keep / "prefs.sqlite";
  {
    testing_support::WorldFixture world;
    // Replaces the world's own store before the component is created, so that the id is written to
    // the shared file.
    world.World().SetService(std::make_unique<engine::Prefs>(prefs_file));
    world.Local().Apple().SetSupported(true);
    SdkManager* sdk = engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
    world.Frames(2);
    EXPECT_TRUE(sdk->isSupportSignInWidthApple());
    ASSERT_TRUE(world.Local().SetNext("apple.login", R"({"user":"001.apple.user"})"));
    sdk->thirdLogin("apple", nullptr);  // a missing callback is skipped; the state still returns
    world.Frames(3);
    EXPECT_EQ(sdk->getAppState(), "999");
    // The request asks for the full name only, and a reply carrying nothing but the user id is
    // still accepted and stored.
    EXPECT_THAT(world.Local().Sent("apple"), ::testing::ElementsAre("login:fullName"));
  }
  // Read through a new store after the first world is gone, so the id must have reached the file
  // and not just memory.
  EXPECT_EQ(engine::Prefs(prefs_file).GetString(SdkManager::AppleUserIdKey), "001.apple.user");
  {
    testing_support::WorldFixture world;
    world.World().SetService(std::make_unique<engine::Prefs>(prefs_file));
    world.Local().Apple().SetSupported(true);
    engine::Node::Create(world.World(), "Sdk")->AddComponent<SdkManager>();
    world.Frames(2);
    // No sign-in happens in this world, so the handler for revocations must already be in place
    // from the component's start.
    world.Local().Apple().Revoke("credential revoked");
    world.Frames(2);
    EXPECT_TRUE(world.LogSink().Contains("Received revoked callback credential revoked"));
    // Checked in the live store here and again from the file below, to show that the deletion is
    // also saved.
    EXPECT_FALSE(world.World().Service<engine::Prefs>().HasKey(SdkManager::AppleUserIdKey));
  }
  EXPECT_FALSE(engine::Prefs(prefs_file).HasKey(SdkManager::AppleUserIdKey));
}

}  // namespace
}  // namespace shell
