/*
 * Runs the start-up component in a real world, frame by frame, and judges it by the files left on
 * disk and by which `main` script ran. The fixture signs packaged and downloaded content, creates
 * the component and ticks until the game starts. Content that fails the app version or content
 * version rule is moved to an `update_del` sibling and deleted, and the packaged script runs
 * instead. Paths and keys are static members shared by the classes, so SetUp assigns them anew.
 * The world must be gone and pending deletions finished before a test's directory is removed.
 */
#include "shell/startup/version_check.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/reachability.h"
#include "shell/script_host/file_decrypt.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/rsa_key.h"
#include "shell/startup/download_resume.h"
#include "shell/startup/version_ui.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using conch_testing::ReadFile;
using conch_testing::TempDir;
using conch_testing::WriteFile;

// Sets or clears the immutable attribute; false where the file system or the user cannot.
bool SetImmutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // The current flags are read first so that the file's other attributes are kept. If that read
  // fails, the short circuit prevents a made-up flag set from being written back.
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// The table tests call TearDown and SetUp by hand to get a new world for each case in the same
// directory, so both have to stand being run repeatedly.
class VersionCheckTest : public ::testing::Test {
 protected:
  // Generating RSA keys is slow, so both pairs are made once and shared by the whole suite.
  static void SetUpTestSuite() {
    key_ = new omvek::RsaKey(omvek::GenerateRsaKey(1024));
    other_key_ = new omvek::RsaKey(omvek::GenerateRsaKey(1024));
  }

  void SetUp() override {
    // Both classes get the public half of `key_`. Files sealed with `key_` therefore verify, and
    // those sealed with `other_key_` do not.
    VersionCheck::cfg_ras = omvek::ExportPublicKeyText(key_->get());
    LuaManager::key_ras = VersionCheck::cfg_ras;
    VersionCheck::runningAppVersion = "1.3";
    Seal(dir_ / "package/version", R"({"ver":"1.0.7"})");
    SealScript(dir_ / "package/lua/main.txt", "source = 'packaged'");
    engine::WorldOptions options;
    options.clock = clock_;
    options.persistent_data_path = dir_ / "data";
    options.packaged_data_path = dir_ / "package";
    world_ = std::make_unique<engine::World>(options);
    // Start-up waits while the network is unreachable, so without this line the other tests would
    // never get to the start.
    world_->Service<engine::Network>().SetReachability(engine::NetworkReachability::ReachableViaLocalArea);
  }

  void TearDown() override {
    // Destroying the world first means that no component can begin another deletion once the wait
    // is over.
    world_.reset();
    VersionCheck::WaitForDeletions();
  }

  // Without a key argument the file is signed with `key_`, which makes it verifiable.
  void Seal(const fs::path& path, const std::string& json, omvek::RsaKey* key = nullptr) {
    auto envelope = FileDecrypt::Sign(omvek::AsBytes(json), nullptr, (key ? key : key_)->get());
    WriteFile(path, omvek::AsText(envelope));
  }

  void SealScript(const fs::path& path, const std::string& source) {
    WriteFile(path, omvek::AsText(FileDecrypt::SignXXTEA(omvek::AsBytes(source), nullptr, key_->get())));
  }

  fs::path Update() const { return dir_ / "data/update"; }

  // Downloaded content: a script, optionally a signed version file and an app version marker.
  void Download(const std::optional<std::string>& ver, const std::optional<std::string>& marker) {
    SealScript(Update() / "lua/main.txt", "source = 'downloaded'");
    // Without a downloaded version file the content version rule discards nothing, so a test can
    // look at the app version rule alone.
    if (ver) Seal(Update() / "version", *ver);
    if (marker) WriteFile(Update() / "update_data", *marker);
  }

  VersionCheck* Create() {
    auto* node = engine::Node::Create(*world_, "Startup");
    check_ = node->AddComponent<VersionCheck>();
    return check_;
  }

  void Tick(int frames = 1, double dt = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) {
      clock_->Advance(dt);
      world_->Tick();
    }
  }

  // DownloadResume joins the node only when the game starts, so its presence serves as the sign of
  // a start.
  bool Started() const { return check_->GetComponent<DownloadResume>() != nullptr; }

  // Runs frames until the game has started and the script host ran `main`, then waits for the
  // deletions in flight.
  void RunToStart() {
    // The limit is 600 frames of 1/60 s, or 10 simulated seconds, so a start that never comes
    // fails the test instead of hanging it.
    for (int i = 0; i < 600 && !Started(); ++i) Tick();
    ASSERT_TRUE(Started());
    // The script host has just been added, and `main` runs on the frame after that.
    Tick();
    ASSERT_EQ(world_->FailureMessage(), "");
    VersionCheck::WaitForDeletions();
  }

  // Which `main` the script host ran.
  std::string MainSource() const {
    lua_State* L = LuaManager::luaEnv->State();
    lua_getglobal(L, "source");
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
    // The text was copied into a std::string before this pop, because Lua's pointer is good only
    // while the value is on the stack. The pop also leaves the stack as it was found.
    lua_pop(L, 1);
    return text;
  }

  // Both halves are needed: content could still lie on disk although the host ran the packaged
  // script.
  bool Kept() const { return fs::exists(Update() / "lua/main.txt") && MainSource() == "downloaded"; }
  bool DiscardsGone() const {
    // A missing data directory holds no discards, and iterating over it would throw.
    if (!fs::exists(dir_ / "data")) return true;
    for (auto& entry : fs::directory_iterator(dir_ / "data"))
      if (entry.path().filename().string().rfind("update_del", 0) == 0) return false;
    return true;
  }

  static inline omvek::RsaKey* key_ = nullptr;
  static inline omvek::RsaKey* other_key_ = nullptr;
  engine::ScopedLogCapture log_;
  TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::World> world_;
  VersionCheck* check_ = nullptr;
};

TEST_F(VersionCheckTest, FreshInstallStartsTheShellOnTheStartupNode) {
  Create();
  EXPECT_EQ(VersionCheck::UpdatePath, (dir_ / "data/update").string());
  EXPECT_EQ(check_->DelUpdatePath, (dir_ / "data/update_del").string());
  EXPECT_EQ(check_->appVersioFileName, "/update_data");
  // The node has to sit in the persistent scene, since the game's components are added to it.
  EXPECT_EQ(check_->GetNode()->GetScene(), &world_->PersistentScene());
  Tick();
  ASSERT_TRUE(Started());
  const auto& components = check_->GetNode()->Components();
  ASSERT_GE(components.size(), 3u);
  EXPECT_EQ(components[0]->TypeName(), "VersionCheck");
  EXPECT_EQ(components[1]->TypeName(), "VersionUI");
  EXPECT_EQ(components[2]->TypeName(), "DownloadResume");
  ASSERT_GE(components.size(), 4u);
  EXPECT_EQ(components[3]->TypeName(), "LuaManager");
  EXPECT_EQ(LuaManager::UpdatePath, VersionCheck::UpdatePath);
  // The first tick added the script host, and this one lets it run `main`.
  Tick();
  EXPECT_EQ(MainSource(), "packaged");
  EXPECT_FALSE(check_->Enabled());
  EXPECT_FALSE(fs::exists(Update()));
  EXPECT_TRUE(DiscardsGone());
}

// The recorded app version must match the running one, so older and newer records are both
// discarded. "1.3" against "1.3.0" already differs, by field count. With an empty running version
// only a recorded empty string matches; a marker that is unreadable or lacks a usable member
// counts as no record.
TEST_F(VersionCheckTest, AppVersionRule) {
  struct Case {
    std::optional<std::string> marker;
    std::string app;
    bool kept;
  } cases[] = {
      {R"({"app_version":"1.3"})", "1.3", true},
      {R"({"app_version":"1.2"})", "1.3", false},
      {R"({"app_version":"1.3"})", "1.3.0", false},
      {R"({"app_version":"1.3.0"})", "1.3", false},
      {std::nullopt, "1.3", false},
      {R"({"other":"1.3"})", "1.3", false},
      {"not json", "1.3", false},
      {R"({"app_version":"1.3a"})", "1.3", false},
      // An app that reports no version keeps only content recorded under no version either.
      {R"({"other":"1.3"})", "", false},
      {R"({"app_version":7})", "", false},
      {"not json", "", false},
      {R"({"app_version":""})", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker.value_or("(no marker)") + " app " + c.app);
    // The old world and its deletions must be finished before the data directory is removed. SetUp
    // then writes the packaged files again and builds a new world.
    TearDown();
    fs::remove_all(dir_ / "data");
    SetUp();
    // This has to follow SetUp, which sets the version back to 1.3.
    VersionCheck::runningAppVersion = c.app;
    Download(std::nullopt, c.marker);
    Create();
    RunToStart();
    EXPECT_EQ(Kept(), c.kept);
    EXPECT_EQ(fs::exists(Update()), c.kept);
    EXPECT_TRUE(DiscardsGone());
  }
}

// If the script host came up while the discard was pending, it could load `main` from content that
// is about to disappear.
TEST_F(VersionCheckTest, GameStartWaitsForTheAppVersionRule) {
  Download(std::nullopt, R"({"app_version":"1.2"})");
  Create();
  Tick();  // the marker is read, not yet judged
  EXPECT_TRUE(fs::exists(Update()));
  EXPECT_FALSE(Started());
  Tick();  // judged and discarded; only now may the script host come up
  EXPECT_FALSE(fs::exists(Update()));
  EXPECT_TRUE(Started());
  Tick();
  EXPECT_EQ(MainSource(), "packaged");
}

// Downloaded content is dropped only when the package is higher or the pair cannot be ordered, and
// a tie keeps it. "1.0.10" over "1.0.9" shows that fields compare as numbers, since as text the
// first would be lower.
TEST_F(VersionCheckTest, ContentVersionRule) {
  struct Case {
    std::string downloaded, packaged;
    bool kept;
  } cases[] = {
      {"1.0.5", "1.0.7", false},
      {"1.0.7", "1.0.5", true},
      {"1.0.7", "1.0.7", true},
      {"1.0.10", "1.0.9", true},
      {"1.0.x", "1.0.7", false},  // an unordered pair falls back to the package
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downloaded + " vs packaged " + c.packaged);
    TearDown();
    fs::remove_all(dir_ / "data");
    SetUp();
    // SetUp has just sealed 1.0.7 into the package, so the case's own version has to be written
    // after it.
    Seal(dir_ / "package/version", R"({"ver":")" + c.packaged + R"("})");
    // The marker matches the running app, which leaves the content version as the only possible
    // reason for a discard.
    Download(R"({"ver":")" + c.downloaded + R"("})", R"({"app_version":"1.3"})");
    Create();
    RunToStart();
    EXPECT_EQ(Kept(), c.kept);
    EXPECT_TRUE(DiscardsGone());
  }
}

TEST_F(VersionCheckTest, UnverifiableVersionFilesDiscardNothing) {
  // Downloaded 1.0.5 would lose against packaged 1.0.7, but its signature is not the build's.
  Download(std::nullopt, R"({"app_version":"1.3"})");
  Seal(Update() / "version", R"({"ver":"1.0.5"})", other_key_);
  Create();
  RunToStart();
  EXPECT_TRUE(Kept());

  // A packaged version file that does not verify (or is missing) discards nothing either.
  for (bool remove : {false, true}) {
    TearDown();
    fs::remove_all(dir_ / "data");
    SetUp();
    // Version 9.9.9 would beat the downloaded 1.0.5 if it were believed, so the content is kept
    // only because the signature fails.
    Seal(dir_ / "package/version", R"({"ver":"9.9.9"})", other_key_);
    if (remove) fs::remove(dir_ / "package/version");
    Download(R"({"ver":"1.0.5"})", R"({"app_version":"1.3"})");
    Create();
    RunToStart();
    EXPECT_TRUE(Kept()) << "packaged file removed: " << remove;
  }
}

// Two discard names are already taken, so the new discard needs another one, and start-up must
// clear the leftovers as well. `update_delicate` shares their prefix but is not a discard, so it
// must survive.
TEST_F(VersionCheckTest, DiscardWhileEarlierDiscardsRemainMovesAsideAndCleansUp) {
  WriteFile(dir_ / "data/update_del/old.txt", "left by an earlier run");
  WriteFile(dir_ / "data/update_del_4/old.txt", "left by an earlier run");
  WriteFile(dir_ / "data/update_delicate/keep.txt", "not ours");
  Download(std::nullopt, R"({"app_version":"1.2"})");
  Create();
  RunToStart();
  EXPECT_FALSE(fs::exists(Update()));
  EXPECT_TRUE(fs::exists(dir_ / "data/update_delicate/keep.txt"));
  // DiscardsGone matches by prefix alone and would count this directory as a leftover.
  fs::remove_all(dir_ / "data/update_delicate");
  EXPECT_TRUE(DiscardsGone());
}

TEST_F(VersionCheckTest, FailedDeletionIsLoggedAndHoldsNothingUp) {
  auto stuck = dir_ / "data/update_del/stuck.txt";
  WriteFile(stuck, "x");
  // Even the superuser cannot unlink an immutable file, so deleting `update_del` is sure to fail.
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "cannot make a file undeletable here";
  Download(std::nullopt, R"({"app_version":"1.2"})");
  Create();
  RunToStart();
  // The attribute is cleared before the checks so that the temporary directory can be removed.
  // This line is reached even if RunToStart fails, as its ASSERTs leave only the helper.
  SetImmutable(stuck, false);
  EXPECT_TRUE(log_.Sink().Contains("DeleteUpdate: cannot delete " + (dir_ / "data/update_del").string()));
  EXPECT_FALSE(fs::exists(Update()));               // the discard still went through, to a sibling
  EXPECT_FALSE(fs::exists(dir_ / "data/update_del_2"));  // and that one was deleted
  EXPECT_TRUE(fs::exists(stuck));
}

TEST_F(VersionCheckTest, OfflineStartWaitsAndPollsEveryFifthOfASecond) {
  auto& network = world_->Service<engine::Network>();
  network.SetReachability(engine::NetworkReachability::NotReachable);
  Create();
  const double dt = 0.01;
  std::vector<double> logged_at;
  for (int i = 0; i < 200; ++i) {
    // After each frame, the loop below stores the world time once for every new log line, which
    // turns the log into a list of poll times.
    Tick(1, dt);
    while (logged_at.size() < log_.Sink().Count("waiting net...")) logged_at.push_back(world_->Time().time);
  }
  EXPECT_FALSE(Started());
  // The loop covers 200 x 0.01 = 2 seconds. Gaps of at most 0.21 s leave room for at least nine
  // polls.
  ASSERT_GE(logged_at.size(), 9u);
  for (size_t i = 1; i < logged_at.size(); ++i) {
    double gap = logged_at[i] - logged_at[i - 1];
    EXPECT_GE(gap, 0.2 - 1e-9) << i;
    // Polls happen only on frames, so one may come up to a frame late, but never early. The 1e-9
    // absorbs floating-point rounding.
    EXPECT_LE(gap, 0.2 + dt + 1e-9) << i;
  }

  network.SetReachability(engine::NetworkReachability::ReachableViaCarrier);
  size_t before = log_.Sink().Count("waiting net...");
  // 25 frames make 0.25 s, enough for one full poll interval and the frame it may overshoot by.
  Tick(25, dt);
  EXPECT_TRUE(Started());
  EXPECT_EQ(log_.Sink().Count("waiting net..."), before);
}

// Zero means that the content belongs to this app, so an absent record must never give zero, not
// even against an empty running version. An empty record is a real value and does equal an empty
// running version.
TEST_F(VersionCheckTest, CompareTreatsAnAbsentRecordAsDifferent) {
  Create();
  struct Case {
    std::string running;
    std::optional<std::string> recorded;
    int32_t result;
  } cases[] = {
      {"1.0.3", std::nullopt, -1},
      {"", std::nullopt, 1},  // an empty running version still differs from no record
      {"", "", 0},
      {"", "1.0", 1},
      {"1.0", "", -1},
      {"1.3", "1.3", 0},
      {"1.3", "1.3.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_->Compare(c.running, c.recorded), c.result)
        << "running \"" << c.running << "\" recorded " << c.recorded.value_or("(absent)");
  }
}

}  // namespace
}  // namespace shell
