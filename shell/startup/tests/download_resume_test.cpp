/*
 * Runs the downloader against a local HTTP server and real files in a temporary directory. A
 * typical test arranges the file on disk or the server's next reply, calls Start, drives frames
 * until a final status arrives, and then compares the reported statuses, the Range headers the
 * server saw and the file's bytes. Engine time comes from a manual clock and moves only when a
 * test advances it, while the network runs in real time on other threads. Loops therefore wait
 * briefly for client activity between frames and have an upper bound.
 */
#include "shell/startup/download_resume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"
#include "range_server.h"
#include "shell/startup/file_util.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using conch_testing::ReadFile;
using conch_testing::TempDir;
using conch_testing::WriteFile;
using startup_testing::RangeServer;

// Makes repeatable bytes with a linear congruential generator. The seed is fixed, so a shorter
// result is a prefix of a longer one, and bytes written at a wrong offset show up as a difference.
std::string Content(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 12345;
  for (auto& ch : data) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    x = x * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    ch = static_cast<char>(x >> 24);
  }
  return data;
}

// Owns the server, the world and one downloader, and records what the callbacks report. The
// callbacks capture the fixture, so the world must be gone before the recording members are.
class DownloadResumeTest : public ::testing::Test {
 protected:
  // Replaces the served file and its digest but keeps a running server, with its port and request
  // history. Call it before Url, which puts the current digest into the address.
  void Serve(std::string content) {
    content_ = std::move(content);
    WriteFile(dir_ / "served.bin", content_);
    digest_ = omvek::FileUtil::GetStringMd5(content_);
    if (!server_) server_ = std::make_unique<RangeServer>(dir_ / "served.bin");
  }

  void SetUp() override {
    Serve(Content(100000));
    engine::WorldOptions options;
    options.clock = clock_;
    options.persistent_data_path = dir_ / "data";
    options.packaged_data_path = dir_ / "package";
    world_ = std::make_unique<engine::World>(options);
    auto* node = engine::Node::Create(*world_, "Startup");
    downloader_ = node->AddComponent<DownloadResume>();
  }

  // The world goes first: the recording members are declared after it and would otherwise be
  // destroyed while its downloader still held callbacks into them.
  void TearDown() override { world_.reset(); }

  std::string Url() const { return server_->Url("/content/a_" + digest_); }
  std::string Target() const { return (dir_ / "data/update/lua/a.bin").string(); }

  // Starts a download of Target and records each report. `total` is passed separately so that a
  // test can state a length that differs from the served one.
  void Start(const std::string& url, int32_t total) {
    downloader_->StartDown(
        url, Target(), total,
        [this](const std::shared_ptr<engine::WebRequest>& request, float fraction) {
          progress_.push_back(fraction);
          // Keeps the peak, so one frame that leaves body bytes unread in the request is enough to
          // fail the check later.
          unread_in_request_ = std::max(unread_in_request_, request->Bytes().size());
          last_bytes_received_ = request->BytesReceived();
          last_response_code_ = request->ResponseCode();
          elapsed_.push_back(DownloadResume::ElapsedSeconds(*request));
          // The hook runs last, after this frame's values are recorded, and may change the file
          // under the downloader.
          if (on_progress_) on_progress_();
        },
        [this](int32_t status) { statuses_.push_back(status); });
  }
  void Start() { Start(Url(), static_cast<int32_t>(content_.size())); }

  // Runs frames until a final status (0 or 1) arrives.
  void RunToEnd() {
    // Status 2 is not final, since a new attempt is already running. An old 0 or 1 ends the loop
    // at once, so clear statuses_ before a second run.
    for (int frame = 0; frame < 20000; ++frame) {
      if (!statuses_.empty() && statuses_.back() != 2) return;
      clock_->Advance(1.0 / 60);
      world_->Tick();
      // Gives the worker threads up to 20 ms of real time per frame; without it the loop could use
      // up its frames before the data arrives.
      world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
    }
    FAIL() << "no final status";
  }

  // Members are destroyed in reverse order, so the log capture and the temporary directory outlive
  // the server and the world.
  engine::ScopedLogCapture log_;
  TempDir dir_;
  std::string content_;
  std::string digest_;
  std::unique_ptr<RangeServer> server_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::World> world_;
  // Not owned: the component belongs to its node in the world and is invalid once that is
  // destroyed.
  DownloadResume* downloader_ = nullptr;
  // Every reported status in order, restarts (2) included.
  std::vector<int32_t> statuses_;
  std::vector<float> progress_;
  size_t unread_in_request_ = 0;
  int64_t last_bytes_received_ = 0;
  long last_response_code_ = 0;
  std::vector<double> elapsed_;
  std::function<void()> on_progress_;
};

// Even with nothing on disk the request carries a Range header, starting at 0 and open-ended.
TEST_F(DownloadResumeTest, FreshFileAsksFromTheFirstByte) {
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(server_->Ranges(), std::vector<std::string>{"bytes=0-"});
  EXPECT_EQ(ReadFile(Target()), content_);
  // The three escaped bytes are the UTF-8 form of the full-width colon, U+FF1A.
  EXPECT_TRUE(log_.Sink().Contains("download\xEF\xBC\x9A" + Url()));
  ASSERT_FALSE(progress_.empty());
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_LE(progress_.back(), 1.0f);
  // What arrived is written out every frame, never left to pile up in the request.
  EXPECT_EQ(unread_in_request_, 0u);
}

// The reply stops after 30000 bytes, so the transfer is still open when the values are checked.
TEST_F(DownloadResumeTest, RequestHandleGivesBytesAndElapsedTimeForASpeed) {
  server_->StallNext(30000);
  Start();
  for (int frame = 0; frame < 200 && last_bytes_received_ < 30000; ++frame) {
    clock_->Advance(0.25);
    world_->Tick();
    world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(last_bytes_received_, 30000);
  ASSERT_GE(elapsed_.size(), 2u);
  EXPECT_EQ(elapsed_[0], 0.0);  // the frame it was sent in
  // Progress is reported once a frame, so entry i was taken i frames after sending: entry 4 is 4 *
  // 0.25 = 1 second.
  for (size_t i = 1; i < elapsed_.size(); ++i) EXPECT_DOUBLE_EQ(elapsed_[i], 0.25 * static_cast<double>(i));
  EXPECT_TRUE(statuses_.empty());

  auto other = engine::WebRequest::Get("http://127.0.0.1:1/");
  EXPECT_EQ(DownloadResume::ElapsedSeconds(*other), 0.0);
}

// The file's size is the offset of the first missing byte, so 4000 bytes on disk ask for
// "bytes=4000-". Progress counts the whole file and not this request, so it starts at 4000 /
// 100000 = 0.04.
TEST_F(DownloadResumeTest, PartialFileResumesWithRangeAndProgressFloor) {
  WriteFile(Target(), content_.substr(0, 4000));
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(server_->Ranges(), std::vector<std::string>{"bytes=4000-"});
  EXPECT_EQ(ReadFile(Target()), content_);
  ASSERT_FALSE(progress_.empty());
  for (float p : progress_) EXPECT_GE(p, 4000.0f / static_cast<float>(content_.size()));
}

TEST_F(DownloadResumeTest, CompleteFileWithRightDigestSendsNothing) {
  WriteFile(Target(), content_);
  Start();
  // Settled within the call: no request, no frame needed.
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(server_->RequestCount(), 0u);
  EXPECT_EQ(ReadFile(Target()), content_);
}

TEST_F(DownloadResumeTest, CompleteLengthFileWithWrongDigestStartsOver) {
  // Skipping 7 of 100007 bytes gives a file of exactly the expected length but other content, so
  // only the digest can tell it is wrong.
  WriteFile(Target(), Content(content_.size() + 7).substr(7));
  Start();
  EXPECT_EQ(statuses_, std::vector<int32_t>{2});  // deleted and restarted at once
  RunToEnd();
  EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(server_->Ranges(), std::vector<std::string>{"bytes=0-"});
  EXPECT_EQ(ReadFile(Target()), content_);
  // The first number is one more than the file's size: 100000 bytes on disk are logged as 100001.
  EXPECT_TRUE(log_.Sink().Contains("md5:false," + Target() + ",100001/100000"));
  EXPECT_EQ(downloader_->reTryTimes, 9);
}

// Ten mismatches each spend one retry and report 2, and the eleventh finds the budget at 0 and
// reports 1. That makes 11 requests, the first plus ten retries.
TEST_F(DownloadResumeTest, EleventhMismatchInTheComponentsLifeFails) {
  Serve(Content(3000));
  const std::string wrong = server_->Url("/content/a_" + omvek::FileUtil::GetStringMd5("other"));
  Start(wrong, 3000);
  RunToEnd();
  std::vector<int32_t> expected(10, 2);
  expected.push_back(1);
  EXPECT_EQ(statuses_, expected);
  EXPECT_EQ(server_->RequestCount(), 11u);
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_EQ(downloader_->reTryTimes, 0);

  // The budget is spent for good: the next mismatch fails at once.
  statuses_.clear();
  // A new StartDown does not refill the budget, so this one sends a single request, the twelfth,
  // and fails.
  Start(wrong, 3000);
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_EQ(server_->RequestCount(), 12u);
}

// The whole body arrives for a request from byte 4000, and appending it would give 104000 bytes
// instead of 100000. The retry starts from 0, where a full reply is the right one.
TEST_F(DownloadResumeTest, ServerIgnoringRangeMakesTheFileTooLongThenRestarts) {
  server_->SetMode(RangeServer::Mode::IgnoreRange);
  WriteFile(Target(), content_.substr(0, 4000));
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(server_->Ranges(), (std::vector<std::string>{"bytes=4000-", "bytes=0-"}));
  EXPECT_EQ(ReadFile(Target()), content_);
}

TEST_F(DownloadResumeTest, RefusedRangeOnAStalePartialRestartsFromScratch) {
  // The partial file is longer than what the server holds now: 416.
  WriteFile(Target(), Content(200000).substr(0, 150000));
  // The stated 200000 exceeds the 150000 on disk, so the downloader asks for more instead of
  // judging the file. After the restart, 100000 bytes with the right digest still end in 0, though
  // they fall short of the stated length.
  Start(Url(), 200000);
  RunToEnd();
  EXPECT_TRUE(log_.Sink().Contains("downloadError: 416  HTTP/1.1 416"));
  EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(server_->Ranges(), (std::vector<std::string>{"bytes=150000-", "bytes=0-"}));
  EXPECT_EQ(ReadFile(Target()), content_);
}

// The digest matches here, but the 416 reply alone makes the result 1; the file must not be
// deleted for it.
TEST_F(DownloadResumeTest, RefusedRangeOnAWholeFileKeepsItAndReportsFailure) {
  // The caller states more than the file holds; the file on disk is whole and right.
  WriteFile(Target(), content_);
  Start(Url(), static_cast<int32_t>(content_.size()) + 10);
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_EQ(server_->Ranges(), std::vector<std::string>{"bytes=100000-"});
  // The error reply's body never lands in the file.
  EXPECT_EQ(ReadFile(Target()), content_);
}

TEST_F(DownloadResumeTest, ConnectionCutHalfwayKeepsWhatArrivedForTheNextDownload) {
  // The head was received before the cut, so the log shows 206 although the transfer failed.
  server_->CutNextAfter(50000);
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_TRUE(log_.Sink().Contains("downloadError: 206  "));
  EXPECT_EQ(ReadFile(Target()), content_.substr(0, 50000));
  // A transport error is no digest mismatch and costs no retry.
  EXPECT_EQ(downloader_->reTryTimes, 10);

  statuses_.clear();
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(server_->Ranges(), (std::vector<std::string>{"bytes=0-", "bytes=50000-"}));
  EXPECT_EQ(ReadFile(Target()), content_);
}

// Digests are computed in upper case and compared exactly, so each attempt is a mismatch: ten
// restarts and then the failure, 11 statuses in all.
TEST_F(DownloadResumeTest, LowerCaseDigestNeverMatches) {
  Serve(Content(2000));
  std::string lower = digest_;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Start(server_->Url("/content/a_" + lower), 2000);
  RunToEnd();
  EXPECT_EQ(statuses_.size(), 11u);
  EXPECT_EQ(statuses_.back(), 1);
  EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(DownloadResumeTest, FileThatCannotBeDigestedReportsFailure) {
  // Something removes the file while it downloads: the finished file cannot be read back.
  on_progress_ = [this] { fs::remove(Target()); };
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_TRUE(log_.Sink().Contains("MD5File() fail,error:"));
  EXPECT_EQ(server_->RequestCount(), 1u);

  // A target that cannot be opened at all fails the same way.
  statuses_.clear();
  on_progress_ = nullptr;
  // A directory in the file's place cannot be opened for writing. The failure comes within Start,
  // before a request is sent, so the count stays at 1.
  fs::create_directories(Target());
  Start();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(DownloadResumeTest, FileChangedBesideTheDownloadIsJudgedByWhatItHolds) {
  // The digest taken while writing speaks only for this download's bytes; a file that something
  // else changed meanwhile (here: one stray byte appended, once) must be judged by its content.
  bool appended = false;
  on_progress_ = [&] {
    // The change is made only once, so the retry can produce the right file.
    if (appended) return;
    appended = true;
    std::ofstream(Target(), std::ios::binary | std::ios::app) << 'x';
  };
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(ReadFile(Target()), content_);

  // Replaced under its name by a file of the same length: the replacement is what gets judged.
  statuses_.clear();
  // The right file from the first half must go, or the next Start would settle at once without a
  // transfer to disturb.
  fs::remove(Target());
  bool replaced = false;
  on_progress_ = [&] {
    if (replaced) return;
    replaced = true;
    fs::remove(Target());
    // The length equals the expected one, so a check of the size alone would not notice the
    // exchange.
    WriteFile(Target(), std::string(content_.size(), 'r'));
  };
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(ReadFile(Target()), content_);
}

// The two downloads use different paths, so neither takes the other over; they share only the
// component's fields, where the second call replaces the first one's callbacks.
TEST_F(DownloadResumeTest, SecondStartDownTakesOverTheCallbacksOfTheRunningOne) {
  server_->StallNext(30000);  // still under way when the second comes, however fast the machine
  Start();                    // the first download, reporting to statuses_
  ASSERT_TRUE(statuses_.empty());
  // A second download, of a file already whole, with callbacks of its own.
  const std::string other = (dir_ / "data/update/lua/b.bin").string();
  WriteFile(other, content_);
  std::vector<int32_t> second;
  int second_progress = 0;
  downloader_->StartDown(
      Url(), other, static_cast<int32_t>(content_.size()),
      [&](const std::shared_ptr<engine::WebRequest>&, float) { ++second_progress; },
      [&](int32_t status) { second.push_back(status); });
  EXPECT_EQ(second, std::vector<int32_t>{0});
  EXPECT_EQ(downloader_->filePath, other);
  size_t first_progress = progress_.size();
  for (int frame = 0; frame < 2; ++frame) {  // frames while it waits: its progress goes to the second
    clock_->Advance(1.0 / 60);
    world_->Tick();
  }
  server_->ReleaseStall();
  // RunToEnd would not finish here, because it watches statuses_, which must stay empty. The
  // second 0 in `second` comes from the first download.
  for (int frame = 0; frame < 20000 && second.size() < 2; ++frame) {
    clock_->Advance(1.0 / 60);
    world_->Tick();
    world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
  }
  // The first download ran on and reported to the callbacks that were set last.
  EXPECT_EQ(second, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(statuses_.empty());
  EXPECT_EQ(progress_.size(), first_progress);
  EXPECT_GT(second_progress, 0);
  EXPECT_EQ(ReadFile(Target()), content_);
}

// The stalled reply keeps the request in flight, so its disappearance can only come from
// destroying the node. The count is read after another frame, which gives the destruction time to
// take effect.
TEST_F(DownloadResumeTest, DestroyedDownloaderStopsItsTransfer) {
  server_->StallNext();
  Start();
  world_->Tick();
  auto& client = world_->Service<engine::WebClient>();
  EXPECT_EQ(client.InFlightCount(), 1u);
  engine::Object::Destroy(downloader_->GetNode());
  world_->Tick();
  EXPECT_EQ(client.InFlightCount(), 0u);
  EXPECT_TRUE(statuses_.empty());
}

// Silence after the head, silence after a part and a trickle must all fail at the same second. A
// byte a second brings about 30 bytes in 30 seconds, far below the 1024 required.
TEST_F(DownloadResumeTest, StalledTransferFailsAndKeepsThePartialFile) {
  struct Case {
    const char* name;
    int64_t stall_after;  // -1: trickle a byte a second
  };
  const Case cases[] = {{"head, then nothing", 0}, {"a part, then nothing", 30000}, {"a byte a second", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statuses_.clear();
    log_.Sink().Clear();
    // Each case starts from an empty target, or the previous case's partial file would shift the
    // range and the sizes.
    fs::remove(Target());
    const size_t requests_before = server_->RequestCount();
    if (c.stall_after >= 0) {
      server_->StallNext(c.stall_after);
    } else {
      server_->TrickleNext();
    }
    Start();
    auto& client = world_->Service<engine::WebClient>();
    // What is sent arrives before the clock moves on, so only the stall is timed.
    auto settle = [&](int64_t bytes) {
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((last_response_code_ == 0 || last_bytes_received_ < bytes) && statuses_.empty() &&
             std::chrono::steady_clock::now() < give_up) {
        client.WaitForActivity(std::chrono::milliseconds(20));
        world_->Tick();
      }
    };
    last_bytes_received_ = 0;
    last_response_code_ = 0;
    settle(std::max<int64_t>(c.stall_after, 0));
    int seconds = 0;
    // One simulated second per round. The status arrives in the round that starts with `seconds`
    // at 29, and the increment after it leaves 30.
    for (; seconds < 40 && statuses_.empty(); ++seconds) {
      if (c.stall_after < 0) {
        server_->Drip();
        // Waits until the dripped byte has been reported, so it counts before the next second
        // passes.
        settle(last_bytes_received_ + 1);
      }
      clock_->Advance(1);
      world_->Tick();
    }
    EXPECT_EQ(statuses_, std::vector<int32_t>{1});
    EXPECT_EQ(seconds, 30);
    EXPECT_TRUE(log_.Sink().Contains("downloadError: 206  Transfer stalled: fewer than 1024 bytes in 30 s"))
        << ::testing::PrintToString(log_.Sink().Messages());
    const std::string kept = ReadFile(Target());
    // The size of the trickled file is not fixed, so the content is compared as a prefix of
    // whatever length was kept.
    EXPECT_EQ(kept, content_.substr(0, kept.size()));
    if (c.stall_after >= 0) { EXPECT_EQ(kept.size(), static_cast<size_t>(c.stall_after)); }
    EXPECT_EQ(server_->RequestCount(), requests_before + 1);
  }
  // The next download continues from what the last one kept.
  const size_t kept = ReadFile(Target()).size();
  statuses_.clear();
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(server_->Ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(ReadFile(Target()), content_);
}

TEST_F(DownloadResumeTest, StallWatchFollowsItsSetting) {
  // Both settings must be in place before Start, because a transfer reads them when it begins.
  downloader_->stallSeconds = 2;
  downloader_->stallMinBytes = 1;
  server_->StallNext(1000);
  Start();
  for (int frame = 0; frame < 2000 && last_bytes_received_ < 1000; ++frame) {
    world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
    world_->Tick();
  }
  // 1.5 seconds is still within the limit of 2, and the next half second reaches it exactly. Both
  // steps are exact in binary, so no rounding blurs the border.
  clock_->Advance(1.5);
  world_->Tick();
  EXPECT_TRUE(statuses_.empty());
  clock_->Advance(0.5);
  world_->Tick();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_TRUE(log_.Sink().Contains("Transfer stalled: fewer than 1 bytes in 2 s"));
}

TEST_F(DownloadResumeTest, BodyLongerThanExpectedIsNeverWrittenPastTheLength) {
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "announced length" : "no length");
    statuses_.clear();
    // Each round spends one retry, so the budget is refilled to start both from the same state.
    downloader_->reTryTimes = DownloadResume::kRetryBudget;
    fs::remove(Target());
    server_->PadNext(8 << 20, announce);
    int64_t largest = 0;
    on_progress_ = [&] {
      std::error_code ec;
      // When the file is missing, file_size returns the largest unsigned value, which the cast
      // turns into -1, so the maximum stays as it was.
      largest = std::max<int64_t>(largest, static_cast<int64_t>(fs::file_size(Target(), ec)));
    };
    Start();
    RunToEnd();
    // The long body is a mismatch at once; the retry gets the right file.
    EXPECT_EQ(statuses_, (std::vector<int32_t>{2, 0}));
    EXPECT_LE(largest, static_cast<int64_t>(content_.size()));
    EXPECT_TRUE(log_.Sink().Contains("the body runs past the expected 100000 bytes"));
    EXPECT_EQ(ReadFile(Target()), content_);
  }
}

// The second download finds 30000 bytes on disk and asks for the rest. If the first went on
// writing after the release, the same 70000 bytes would land in the file twice.
TEST_F(DownloadResumeTest, SecondDownloadOfAPathTakesItOver) {
  server_->StallNext(30000);
  Start();
  for (int frame = 0; frame < 2000 && last_bytes_received_ < 30000; ++frame) {
    world_->Service<engine::WebClient>().WaitForActivity(std::chrono::milliseconds(20));
    world_->Tick();
  }
  ASSERT_EQ(ReadFile(Target()).size(), 30000u);
  Start();  // the same path, while the first still runs
  server_->ReleaseStall();  // the first response would now bring the rest again
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});  // the first reports nothing
  EXPECT_EQ(server_->Ranges(), (std::vector<std::string>{"bytes=0-", "bytes=30000-"}));
  EXPECT_EQ(ReadFile(Target()), content_);
  EXPECT_TRUE(log_.Sink().Contains("taken over by a newer download"));
  EXPECT_EQ(world_->Service<engine::WebClient>().InFlightCount(), 0u);
}

// The second server has the same host but another port, which makes it another origin. The first
// attempt must not contact it, and the refusal costs no retry.
TEST_F(DownloadResumeTest, RedirectToAnotherOriginIsNotFollowedUnlessAllowed) {
  RangeServer other(dir_ / "served.bin");
  const std::string other_url = other.Url("/content/a_" + digest_);
  server_->RedirectTo(other_url);
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{1});
  EXPECT_EQ(other.RequestCount(), 0u);
  EXPECT_TRUE(log_.Sink().Contains("downloadError: 302  Redirect refused: 302 to " + other_url));
  EXPECT_EQ(ReadFile(Target()), "");  // nothing installed
  EXPECT_EQ(downloader_->reTryTimes, DownloadResume::kRetryBudget);

  statuses_.clear();
  // The redirect itself is still in place; only the allowed origins change between the two
  // attempts.
  ASSERT_TRUE(world_->Service<engine::WebClient>().SetRedirectOrigins({"http://127.0.0.1:" + std::to_string(other.Port())}));
  Start();
  RunToEnd();
  EXPECT_EQ(statuses_, std::vector<int32_t>{0});
  EXPECT_EQ(other.RequestCount(), 1u);
  EXPECT_EQ(ReadFile(Target()), content_);
  world_.reset();  // closes connections before `other` goes
}

// IsSameMd5 is static and works on text alone, so no server or world is needed. Earlier
// underscores are ignored, anything after the digest (an extension or a query) spoils the match,
// and an address without an underscore never matches.
TEST(DownloadResumeMd5, ComparesTheLastUnderscorePieceExactly) {
  const std::string d = "900150983CD24FB0D6963F7D28E17F72";
  struct Case {
    std::string url;
    bool same;
  } cases[] = {
      {"http://h/p/file_" + d, true},
      {"http://h/p_x/file_v2_" + d, true},
      {"http://h/p/file_900150983cd24fb0d6963f7d28e17f72", false},
      {"http://h/p/file_" + d + ".zip", false},
      {"http://h/p/file_" + d + "?x=1", false},
      {"http://h/p/" + d, false},
      {"http://h/p/file_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadResume::IsSameMd5(c.url, d), c.same) << c.url;
}

}  // namespace
}  // namespace shell
