/*
 * Runs WebRequest and WebClient against real HTTP servers on loopback and against files in
 * temporary directories. Server handlers run on their own threads, while the tests drive the
 * client by ticking a World, pumping it directly or waiting on a request. Client time-outs follow
 * a manual clock that moves only when a test advances it; wall-clock limits merely stop a broken
 * test from hanging. Gate and Dripper hold replies at chosen points, and Seen carries what a
 * handler received back to the test under a lock.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "conch_testing/memory_limit.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/io/body_sink.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"

namespace engine {
namespace {

using testing::HasSubstr;

// A door a server handler waits behind until the test opens it.
class Gate {
 public:
  // Records the arrival before blocking, so a test can learn through Entered that its request has
  // reached the handler.
  void Wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The predicate covers both an Open that came before the wait and a spurious wake-up. The gate
    // does not close again, so later waiters pass straight through.
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Stays true once any handler has arrived, so it can mark just the first arrival at a gate.
  bool Entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
};

// Lets a server handler send one byte per Drip. Handlers started before the last NewRound (or
// Stop) are let go, so a drip never feeds a stale one.
class Dripper {
 public:
  // A handler reads this once when it starts and passes it to WaitForDrip, which ties it to its
  // round.
  int Round() {
    std::lock_guard lock(mutex_);
    return round_;
  }
  // Blocks until a drip is available or the round has moved on. False tells the handler to end its
  // reply.
  bool WaitForDrip(int round) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return drips_ > 0 || round != round_; });
    // Checked before a drip is taken: an old handler may wake because of a drip meant for the new
    // round and must leave it alone.
    if (round != round_) return false;
    --drips_;
    return true;
  }
  void Drip() {
    std::lock_guard lock(mutex_);
    // Drips are counted, not just signalled, so one given before the handler waits is not lost.
    ++drips_;
    changed_.notify_all();
  }
  void NewRound() {
    std::lock_guard lock(mutex_);
    ++round_;
    // Unused drips are thrown away, otherwise the next round would start with bytes its test did
    // not ask for.
    drips_ = 0;
    changed_.notify_all();
  }
  // Enough to end the waiting handlers, as each of them sees a round other than its own.
  void Stop() { NewRound(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int drips_ = 0;
  int round_ = 0;
};

// What the server saw of the last request; written on server threads.
struct Seen {
  // Handlers lock it through Remember; tests lock it directly before reading the fields.
  std::mutex mutex;
  std::string range;
  std::string content_type;
  std::string expect;
  std::string body;
  // The form field "b" after the server has decoded it.
  std::string field_b;
};

// Binary with NULs; no repeat inside 16 MiB, so a lost or doubled write cannot go unseen.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The cast keeps the low 8 bits. i * 7 alone would repeat every 256 bytes; the shifted terms
  // move each block and each 64 KiB on. Offset 0 gives 3, offset 256 gives 1808 mod 256 = 16, and
  // offset 65536 gives 20.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3 + (i >> 8) * 13 + (i >> 16) * 17);
  return bytes;
}

// The most libcurl hands the write callback in one call (CURL_MAX_WRITE_SIZE).
constexpr size_t kCurlWriteMax = 16 * 1024;

// Provides a World with its WebClient, a main server and a second server on another port, which
// counts as a different origin. The tests drive the client from their own thread.
class WebRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);  // a proxy set for the machine must not see loopback tests
    conch_testing::WriteFile(package_ / "lua/main.txt", "return 42");
    conch_testing::WriteFile(outside_ / "secret.txt", "outside");
    world_ = std::make_unique<World>(WorldOptions{clock_, data_.Path(), package_.Path()});

    server_.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      // Keeps the Range header as it arrived, so a test can tell a header that was sent from one
      // that was dropped.
      Remember([&](Seen& seen) { seen.range = req.get_header_value("Range"); });
      res.set_content(body_, "application/octet-stream");  // the server answers Range with 206
    });
    server_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body_, "application/octet-stream");
    });
    server_.Get("/big-chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            // The body has 3145851 bytes, so it goes out as 31 pieces of 100000 and a last one of
            // 45851. The size does not line up with libcurl's 16 KiB writes.
            size_t piece = std::min<size_t>(100 * 1000, big_body_.size() - offset);  // not a power of two
            sink.write(big_body_.data() + offset, piece);
            if (offset + piece == big_body_.size()) sink.done();
            return true;
          });
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    server_.Get("/to-other", [this](const httplib::Request&, httplib::Response& res) {
      // The URL is built per request, because the second server's port is not known until it is
      // bound further down.
      res.set_redirect(OtherUrl("/file"));
    });
    server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server_.Post("/post-moved", [](const httplib::Request&, httplib::Response& res) {
      // Status 307 asks the client to repeat the same method and body, so a client that followed
      // it would send the POST twice.
      res.set_redirect("/echo", 307);
    });
    server_.Post("/post-to-other", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(OtherUrl("/file"), 307);
    });
    server_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      // Read when the request arrives, not per byte, so a later NewRound makes this handler stale.
      const int round = dripper_.Round();
      res.set_chunked_content_provider("text/plain", [this, round](size_t, httplib::DataSink& sink) {
        // False, from a stale round or a failed write, ends the reply.
        return dripper_.WaitForDrip(round) && sink.write("x", 1);
      });
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Remember([&](Seen& seen) {
        seen.content_type = req.get_header_value("Content-Type");
        seen.expect = req.get_header_value("Expect");
        seen.body = req.body;
        seen.field_b = req.get_param_value("b");
      });
      res.set_content(req.body, "text/plain");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Waits before any part of the response is set, so the client receives not even a status
      // line.
      stall_.Wait();
      res.set_content("late", "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        // The first call sends ten bytes and returns. The next call blocks at the gate, which
        // leaves the client with a head and part of a body.
        if (offset == 0) return sink.write("first-part", 10);
        slow_.Wait();
        sink.write("second-part", 11);
        sink.done();
        return true;
      });
    });
    // Keeps an idle connection from holding a server worker for long when the servers are stopped.
    server_.set_keep_alive_timeout(1);
    // The system picks a free port, so test runs side by side do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });

    // Another origin: same host, another port.
    other_.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      ++other_hits_;
      res.set_content(body_, "application/octet-stream");
    });
    other_.Post("/file", [this](const httplib::Request&, httplib::Response& res) {
      ++other_hits_;
      res.set_content("posted", "text/plain");
    });
    other_.set_keep_alive_timeout(1);
    other_port_ = other_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(other_port_, 0);
    other_thread_ = std::thread([this] { other_.listen_after_bind(); });
    // A stop before the accept loop runs would be lost and TearDown would never join.
    while (!server_.is_running() || !other_.is_running()) std::this_thread::yield();
  }

  void TearDown() override {
    world_.reset();  // closes the client's connections first, so server workers see them end
    // Handlers still blocked at a gate or waiting for a drip must be let go before stop and join,
    // which would otherwise wait for them without end.
    stall_.Open();
    slow_.Open();
    dripper_.Stop();
    server_.stop();
    server_thread_.join();
    other_.stop();
    other_thread_.join();
  }

  // Runs the callback with the lock held, since handlers write the record on server threads.
  template <class F>
  void Remember(F&& f) {
    std::lock_guard lock(seen_.mutex);
    f(seen_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string OtherUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(other_port_) + path;
  }
  WebClient& Client() { return world_->Service<WebClient>(); }
  // Sends a streamed GET of a body bigger than `limit` and takes it only once it stalled.
  void ExpectStreamedWhole(const std::string& path, size_t limit);

  // Returns the same request, so a test can create and send it in one expression.
  std::shared_ptr<WebRequest> Send(std::shared_ptr<WebRequest> request) {
    EXPECT_TRUE(Client().Send(request));
    return request;
  }

  // Ticks until `condition` holds, blocking on the client's sockets between ticks. The real-time
  // bound only stops a broken test from hanging; nothing is asserted about timing.
  template <class F>
  bool TickUntil(F&& condition) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      // Wakes early on socket activity, and after 20 ms at the latest so that the condition is
      // looked at again. As the loop tests the condition first, one that already holds costs no
      // tick.
      Client().WaitForActivity(std::chrono::milliseconds(20));
      world_->Tick();
    }
    return true;
  }

  conch_testing::TempDir data_;
  conch_testing::TempDir package_;
  conch_testing::TempDir outside_;
  // Time stands still until a test advances it, so a slow machine cannot trigger a time-out.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<World> world_;
  httplib::Server server_;
  std::thread server_thread_;
  int port_ = 0;
  const std::string body_ = Pattern(1000);
  // The extra 123 bytes keep the body from ending on a 16 KiB boundary.
  const std::string big_body_ = Pattern(3 * 1024 * 1024 + 123);
  Seen seen_;
  Gate stall_;
  Gate slow_;
  Dripper dripper_;
  httplib::Server other_;
  std::thread other_thread_;
  int other_port_ = 0;
  // Atomic because server threads count while the test thread resets and reads.
  std::atomic<int> other_hits_{0};
};

TEST_F(WebRequestTest, RangeGetAnswers206WithTheTail) {
  auto request = WebRequest::Get(Url("/file"));
  // An open-ended range: offsets 400 to 999 of the 1000-byte body, hence 600 bytes.
  ASSERT_TRUE(request->SetRequestHeader("Range", "bytes=400-"));
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));

  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_EQ(request->ResponseCode(), 206);
  EXPECT_EQ(request->Bytes(), body_.substr(400));
  EXPECT_EQ(request->BytesReceived(), 600);
  EXPECT_EQ(request->ExpectedLength(), 600);
  // Asked for in lower case on purpose, as response header names are looked up without regard to
  // case.
  EXPECT_EQ(request->ResponseHeader("content-range"), "bytes 400-999/1000");
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.range, "bytes=400-");
}

TEST_F(WebRequestTest, RedirectIsFollowedAndOnlyTheFinalResponseShows) {
  auto request = Send(WebRequest::Get(Url("/moved")));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Bytes(), body_);
  // The redirect's own head carried Location; its absence shows that the final response replaced
  // that head.
  EXPECT_FALSE(request->ResponseHeader("Location").has_value());
}

TEST_F(WebRequestTest, FrameTaskAwaitingARequestResumesInTheTickItCompletes) {
  auto request = Send(WebRequest::Get(Url("/file")));
  int64_t resumed_in_frame = -1;
  // The lambda captures nothing and takes its data as parameters, because parameters are copied
  // into the coroutine frame while captures would stay in the lambda object.
  auto task = [](std::shared_ptr<WebRequest> req, World* world, int64_t* frame) -> Task {
    co_await req;
    *frame = world->Time().frame_count;
  };
  world_->StartTask(task(request, world_.get(), &resumed_in_frame));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  // The two frame numbers are equal only if the task resumed in the tick that completed the
  // request. A task that did not resume leaves -1.
  EXPECT_EQ(resumed_in_frame, world_->Time().frame_count);
}

TEST_F(WebRequestTest, FormPostIsUrlEncoded) {
  WebForm form;
  form.AddField("a", "1 2");
  // Holds both form separators, a slash and a two-byte UTF-8 letter, so unescaped text would split
  // into the wrong fields.
  form.AddField("b", "x&y=z/\xc3\xbc");
  auto request = Send(WebRequest::Post(Url("/echo"), form));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));

  EXPECT_EQ(request->ResponseCode(), 200);
  // A space becomes "+", the separators become %26 and %3D, and the letter is escaped byte by byte
  // as %C3%BC.
  EXPECT_EQ(request->Bytes(), "a=1+2&b=x%26y%3Dz%2F%C3%BC");
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen_.field_b, "x&y=z/\xc3\xbc");
}

TEST_F(WebRequestTest, RawPostSendsBytesAsTheyStandWithoutWaitingForContinue) {
  std::string body = Pattern(3000);  // binary, with NULs, past libcurl's 1 KiB "Expect" threshold
  auto request = Send(WebRequest::Post(Url("/echo"), body, "text/html;charset=UTF-8"));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));

  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_EQ(request->Bytes(), body);
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.content_type, "text/html;charset=UTF-8");
  EXPECT_EQ(seen_.body, body);
  // Empty means that the header did not arrive. With it, libcurl could hold the body back while
  // waiting for a "100 Continue".
  EXPECT_EQ(seen_.expect, "");
}

TEST_F(WebRequestTest, BytesSoFarAreVisibleWhileTheReplyIsStalledAndCanBeTaken) {
  auto request = Send(WebRequest::Get(Url("/slow")));
  // Ten bytes is all of "first-part"; the handler is then blocked, so the state checked below
  // cannot change meanwhile.
  ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= 10; }));

  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(request->Result(), WebResult::InProgress);
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Bytes(), "first-part");
  // Taking empties the buffer but does not lower the received count, which ends at 10 + 11 = 21.
  EXPECT_EQ(request->TakeBytes(), "first-part");
  EXPECT_EQ(request->Bytes(), "");

  slow_.Open();
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_EQ(request->Bytes(), "second-part");
  EXPECT_EQ(request->BytesReceived(), 21);
}

// Works in two phases. First nobody takes the body, and it must stop growing near the limit with
// the request unfinished. Then the bytes are drained on every check, and the pieces must add up to
// the exact body.
void WebRequestTest::ExpectStreamedWhole(const std::string& path, size_t limit) {
  auto request = WebRequest::Get(Url(path));
  ASSERT_TRUE(request->SetStreaming(limit));
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= static_cast<int64_t>(limit); }));
  // Unheld, one pump would read the whole body off loopback.
  for (int i = 0; i < 10; ++i) {
    Client().WaitForActivity(std::chrono::milliseconds(5));
    world_->Tick();
  }
  EXPECT_FALSE(request->IsDone());
  // The limit may be overshot by at most one libcurl write: with 256 KiB that allows 272 KiB.
  EXPECT_LE(request->Bytes().size(), limit + kCurlWriteMax);
  // Nothing has been taken yet, so the received count and the held bytes must agree; bytes refused
  // at the limit must not be counted.
  EXPECT_EQ(request->BytesReceived(), static_cast<int64_t>(request->Bytes().size()));

  std::string taken;
  size_t most_held = 0;
  ASSERT_TRUE(TickUntil([&] {
    // Measured before taking, when the buffer is at its fullest.
    most_held = std::max(most_held, request->Bytes().size());
    taken += request->TakeBytes();
    return request->IsDone();
  }));
  taken += request->TakeBytes();
  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_LE(most_held, limit + kCurlWriteMax);
  EXPECT_EQ(taken.size(), big_body_.size());
  EXPECT_TRUE(taken == big_body_);  // not EXPECT_EQ: a failure would print 3 MiB
  EXPECT_EQ(request->BytesReceived(), static_cast<int64_t>(big_body_.size()));
}

TEST_F(WebRequestTest, StreamedBodyWaitsAtItsLimitUntilTakenThenArrivesWhole) {
  // About a twelfth of the 3 MiB body, so the transfer has to pause and resume many times.
  constexpr size_t kLimit = 256 * 1024;
  for (const char* path : {"/big", "/big-chunked"}) {  // libcurl pauses the chunk decoder on its own path
    SCOPED_TRACE(path);
    ExpectStreamedWhole(path, kLimit);
  }
}

TEST_F(WebRequestTest, BodiesNobodyTakesCollectInFull) {
  struct Case {
    const char* name;
    bool streamed;
    bool wait;  // WaitUntilDone in place of ticks
  };
  // The last case matters most: its 64 KiB stream limit is far below the body size, and nobody can
  // take bytes while WaitUntilDone blocks. The wait must therefore let the body grow past the
  // limit instead of hanging.
  const Case cases[] = {
      {"not streamed, ticked", false, false},
      {"not streamed, waited on", false, true},
      {"streamed, waited on", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = WebRequest::Get(Url("/big"));
    if (c.streamed) request->SetStreaming(64 * 1024);
    Send(request);
    if (c.wait) {
      EXPECT_TRUE(request->WaitUntilDone());
    } else {
      EXPECT_TRUE(TickUntil([&] { return request->IsDone(); }));
    }
    EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
    // Compared with == so that a failure prints a size and not the whole body.
    EXPECT_TRUE(request->Bytes() == big_body_) << request->Bytes().size() << " bytes";
  }
}

TEST_F(WebRequestTest, TimeOutIsMeasuredOnTheWorldClock) {
  auto request = WebRequest::Get(Url("/stall"));
  request->SetTimeout(2);
  Send(request);
  // Makes sure that the request is really waiting on the server before the clock moves.
  ASSERT_TRUE(TickUntil([&] { return stall_.Entered(); }));

  // 1.9 s is still under the 2 s time-out; the further 0.1 s reaches it exactly, which already
  // counts as expired.
  clock_->Advance(1.9);
  world_->Tick();
  EXPECT_FALSE(request->IsDone());
  clock_->Advance(0.1);
  world_->Tick();
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(request->Result(), WebResult::ConnectionError);
  EXPECT_EQ(request->Error(), "Request timeout");
  // A timed-out request must also leave the client's list of running ones.
  EXPECT_EQ(Client().InFlightCount(), 0u);
}

TEST_F(WebRequestTest, AbortEndsARequestAtOnce) {
  auto request = Send(WebRequest::Get(Url("/stall")));
  ASSERT_TRUE(TickUntil([&] { return stall_.Entered(); }));

  // No tick follows before the checks, so the abort has to take full effect inside the call.
  request->Abort();
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_EQ(Client().InFlightCount(), 0u);
  // Lets the late reply go out; it must not overwrite the aborted result.
  stall_.Open();
  world_->Tick();
  EXPECT_EQ(request->Error(), "Request aborted");
  // A finished request cannot be sent again.
  EXPECT_FALSE(Client().Send(request));
}

TEST_F(WebRequestTest, WaitUntilDoneBlocksWithoutTicks) {
  auto request = Send(WebRequest::Get(Url("/file")));
  EXPECT_TRUE(request->WaitUntilDone());
  EXPECT_EQ(request->Bytes(), body_);
  // Still frame 0: the wait drove the transfer itself, without running the world.
  EXPECT_EQ(world_->Time().frame_count, 0);
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->WaitUntilDone());  // never sent
}

TEST_F(WebRequestTest, FailuresCarryTheirKindCodeAndText) {
  // Bound but never listening: the kernel refuses every connection.
  int refusing = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero from the initializer, so bind picks a free one and getsockname reads it
  // back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length);
  std::string refused_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  struct Case {
    std::string url;
    WebResult result;
    long code;
    std::string error;
  };
  // Code 0 means that no HTTP response arrived. The 404 is a protocol error instead, because the
  // server did answer.
  const Case cases[] = {
      {refused_url, WebResult::ConnectionError, 0, "Couldn't connect to server"},
      {Url("/nothing-here"), WebResult::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
      {"ftp://127.0.0.1/x", WebResult::ConnectionError, 0, "Unsupported URL scheme: ftp"},
      {"no-scheme", WebResult::ConnectionError, 0, "URL has no scheme"},
  };
  std::vector<std::shared_ptr<WebRequest>> requests;
  // All are sent before the first tick, so the failures also have to be kept apart while in flight
  // together.
  for (const auto& c : cases) requests.push_back(Send(WebRequest::Get(c.url)));
  ASSERT_TRUE(TickUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); });
  }));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_EQ(requests[i]->Result(), cases[i].result);
    EXPECT_EQ(requests[i]->ResponseCode(), cases[i].code);
    EXPECT_THAT(requests[i]->Error(), HasSubstr(cases[i].error));
  }
  // Held open until the requests are done, so that no other process can take the port and start
  // answering.
  close(refusing);
}

TEST_F(WebRequestTest, FileUrlsReadInsideThePackageOnly) {
  const std::string package = package_.Path().string();
  struct Case {
    std::string url;
    std::string bytes;  // expected on success
    std::string error;  // expected substring on failure
  };
  // Paths are accepted in absolute form or relative to the package, and ".." is fine as long as
  // the result stays inside. The secret file does exist, so a refusal there cannot be mistaken for
  // a missing file.
  const Case cases[] = {
      {"file://" + package + "/lua/main.txt", "return 42", ""},
      {"file://lua/main.txt", "return 42", ""},
      {"file://" + package + "/lua/../lua/main.txt", "return 42", ""},
      {"file://lua/none.txt", "", "no such file"},
      {"file://lua", "", "not a file"},
      {"file://../" + outside_.Path().filename().string() + "/secret.txt", "",
       "outside the packaged data directory"},
      {"file://" + package + "/../" + outside_.Path().filename().string() + "/secret.txt", "",
       "outside the packaged data directory"},
      {"file://" + (outside_.Path() / "secret.txt").string(), "", "outside the packaged data directory"},
      {"file://", "", "not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = Send(WebRequest::Get(c.url));
    EXPECT_FALSE(request->IsDone());  // completions appear only when the frame loop pumps
    world_->Tick();
    // One tick is enough, for failed reads as well as successful ones.
    ASSERT_TRUE(request->IsDone());
    if (c.error.empty()) {
      EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
      EXPECT_EQ(request->ResponseCode(), 200);
      EXPECT_EQ(request->Bytes(), c.bytes);
    } else {
      EXPECT_EQ(request->Result(), WebResult::ConnectionError);
      EXPECT_THAT(request->Error(), HasSubstr(c.error));
      // A failed read must not show any content.
      EXPECT_EQ(request->Bytes(), "");
    }
  }
  // The script loader's path: a packaged read waited on synchronously.
  auto request = Send(WebRequest::Get("file://" + package + "/lua/main.txt"));
  EXPECT_TRUE(request->WaitUntilDone());
  EXPECT_EQ(request->Bytes(), "return 42");
}

TEST_F(WebRequestTest, BodyPastItsLimitFailsWithAnErrorText) {
  const std::string file_url = "file://lua/main.txt";  // 9 bytes
  struct Case {
    std::string url;
    size_t limit;         // 0: the default
    size_t stream_limit;  // 0: not streamed
    bool ok;
  };
  // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999, and the 9-byte file passes at
  // 9 and fails at 8. The chunked reply announces no length, so it can be refused only once too
  // much has arrived. The unlimited /big fits under the default of 16777216 bytes.
  const Case cases[] = {
      {Url("/file"), 1000, 0, true},
      {Url("/file"), 999, 0, false},
      {Url("/big"), 0, 0, true},
      {Url("/big-chunked"), 1024 * 1024, 0, false},
      // Taken as it arrives, a body far past the limit is fine: only what waits counts.
      {Url("/big"), 1024 * 1024, 256 * 1024, true},
      {file_url, 9, 0, true},
      {file_url, 8, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " limit " + std::to_string(c.limit));
    auto request = WebRequest::Get(c.url);
    EXPECT_EQ(request->BodyLimit(), WebRequest::kDefaultBodyLimit);
    if (c.limit) { ASSERT_TRUE(request->SetBodyLimit(c.limit)); }
    if (c.stream_limit) { ASSERT_TRUE(request->SetStreaming(c.stream_limit)); }
    Send(request);
    std::string taken;
    ASSERT_TRUE(TickUntil([&] {
      // Keeps the waiting bytes low, which lets a 3 MiB body through a 1 MiB limit.
      if (c.stream_limit) taken += request->TakeBytes();
      return request->IsDone();
    }));
    if (c.ok) {
      EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
      if (c.stream_limit) { EXPECT_EQ(taken.size() + request->Bytes().size(), big_body_.size()); }
    } else {
      EXPECT_EQ(request->Result(), WebResult::DataProcessingError);
      EXPECT_THAT(request->Error(), HasSubstr("over the limit of " + std::to_string(c.limit) + " bytes"));
      // What arrived before the failure may remain, but not more than the limit.
      EXPECT_LE(request->Bytes().size(), c.limit);
    }
  }
  auto sent = Send(WebRequest::Get(Url("/file")));
  // The limit is frozen once the request has been sent, and zero is not a valid limit.
  EXPECT_FALSE(sent->SetBodyLimit(10));
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->SetBodyLimit(0));
}

TEST_F(WebRequestTest, TransferWithoutProgressFailsOnTheClientClock) {
  struct Case {
    const char* name;
    const char* path;
    int64_t min_bytes;
    int64_t first_bytes;  // what arrives before the stall
    bool drip;            // one byte every second of clock time
    double fails_after;   // seconds of clock time; 0: never within 40
  };
  // At a byte a second, 30 s bring about 30 bytes: too few for a minimum of 64, plenty for a
  // minimum of 1. The last case must therefore outlive the 40 s loop.
  const Case cases[] = {
      {"nothing after the request", "/stall", 1, 0, false, 30},
      {"head and a part, then nothing", "/slow", 1, 10, false, 30},
      {"a byte a second is too slow", "/trickle", 64, 0, true, 30},
      {"a byte a second is progress enough", "/trickle", 1, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets go of the previous case's handler and discards its unused drips.
    dripper_.NewRound();
    auto request = WebRequest::Get(Url(c.path));
    ASSERT_TRUE(request->SetStallTimeout(30, c.min_bytes));
    Send(request);
    // Without drips, the transfer must first reach its sticking point. If the clock moved earlier,
    // bytes still on their way would restart the stall period and shift the expected second.
    ASSERT_TRUE(TickUntil([&] { return c.drip || (c.first_bytes ? request->BytesReceived() >= c.first_bytes : stall_.Entered()); }));
    double waited = 0;
    while (!request->IsDone() && waited < 40) {
      if (c.drip) {
        int64_t before = request->BytesReceived();
        dripper_.Drip();
        // Waits until the byte has arrived before the clock moves, so each second of clock time
        // has exactly one byte.
        ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() > before || request->IsDone(); }));
      }
      clock_->Advance(1);
      waited += 1;
      world_->Tick();
    }
    if (c.fails_after > 0) {
      ASSERT_TRUE(request->IsDone());
      // Failing early is as wrong as failing late, so the count must match exactly.
      EXPECT_EQ(waited, c.fails_after);
      EXPECT_EQ(request->Result(), WebResult::ConnectionError);
      EXPECT_EQ(request->Error(), "Transfer stalled: fewer than " + std::to_string(c.min_bytes) + " bytes in 30 s");
    } else {
      EXPECT_FALSE(request->IsDone()) << request->Error();
      // This request is still running; ending it keeps it out of the next steps.
      request->Abort();
    }
  }
  // A negative time and a minimum of zero bytes are both refused.
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->SetStallTimeout(-1));
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->SetStallTimeout(1, 0));
}

TEST_F(WebRequestTest, TimeHeldAtTheStreamLimitIsNoStall) {
  auto request = WebRequest::Get(Url("/big"));
  ASSERT_TRUE(request->SetStreaming(256 * 1024));
  // One second, far less than the ten for which the body is then left waiting. A stall watch that
  // kept running while the transfer is held would end it.
  ASSERT_TRUE(request->SetStallTimeout(1));
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= 256 * 1024; }));
  for (int i = 0; i < 10; ++i) {  // nobody takes: the transfer waits on us
    clock_->Advance(1);
    world_->Tick();
  }
  // The silence was caused by the reader, not the server, so the request must still be alive.
  EXPECT_FALSE(request->IsDone()) << request->Error();
  size_t taken = 0;
  ASSERT_TRUE(TickUntil([&] {
    taken += request->TakeBytes().size();
    return request->IsDone();
  }));
  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  // Once the bytes are taken, the transfer picks up where it was held and loses nothing.
  EXPECT_EQ(taken + request->Bytes().size(), big_body_.size());
}

TEST_F(WebRequestTest, RedirectsStayOnTheOriginAndNeverResendAPost) {
  const std::string other_origin = "http://127.0.0.1:" + std::to_string(other_port_);
  struct Case {
    std::string name;
    std::shared_ptr<WebRequest> request;
    std::vector<std::string> allowed;
    std::string error;  // empty: a 200 from /file
    // Requests that reached the second server. Zero proves that a refused redirect was not even
    // tried.
    int other_hits;
  };
  // A different port makes a different origin, and an allowed origin may be written with a
  // trailing slash. The second POST case allows the target, so its refusal can come only from the
  // method. /loop redirects to itself and has to run into the redirect limit.
  const Case cases[] = {
      {"same origin", WebRequest::Get(Url("/moved")), {}, "", 0},
      {"another port", WebRequest::Get(Url("/to-other")), {},
       "Redirect refused: 302 to " + other_origin + "/file: another origin", 0},
      {"another port, allowed", WebRequest::Get(Url("/to-other")), {other_origin + "/"}, "", 1},
      {"POST on the origin", WebRequest::Post(Url("/post-moved"), "x", "text/plain"), {},
       "Redirect refused: 307 to " + Url("/echo") + ": a POST is never sent again", 0},
      {"POST to an allowed origin", WebRequest::Post(Url("/post-to-other"), "x", "text/plain"), {other_origin},
       "a POST is never sent again", 0},
      {"endless", WebRequest::Get(Url("/loop")), {}, "too many redirects", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_hits_ = 0;
    // Replaces the former list, so an origin allowed in one case is not still allowed in the next.
    ASSERT_TRUE(Client().SetRedirectOrigins(c.allowed));
    Send(c.request);
    ASSERT_TRUE(TickUntil([&] { return c.request->IsDone(); }));
    if (c.error.empty()) {
      EXPECT_EQ(c.request->Result(), WebResult::Success) << c.request->Error();
      EXPECT_EQ(c.request->ResponseCode(), 200);
      EXPECT_EQ(c.request->Bytes(), body_);
    } else {
      EXPECT_EQ(c.request->Result(), WebResult::ConnectionError);
      EXPECT_THAT(c.request->Error(), HasSubstr(c.error));
      EXPECT_EQ(c.request->Bytes(), "");  // a redirect's own body is never shown
    }
    EXPECT_EQ(other_hits_, c.other_hits);
  }
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.body, "");  // /echo never got the POST
  // One with an unsupported scheme, one without a scheme and one empty: an allowed origin has to
  // be a full HTTP one.
  for (const char* bad : {"ftp://127.0.0.1", "127.0.0.1:80", ""}) {
    EXPECT_FALSE(Client().SetRedirectOrigins({bad})) << bad;
  }
}

// Collects what a request's sink is handed, on the transfer thread, and can refuse.
class RecordingSink : public BodySink {
 public:
  // With the default of SIZE_MAX the sink accepts everything.
  explicit RecordingSink(size_t refuse_after = SIZE_MAX) : refuse_after_(refuse_after) {}
  bool Write(long status, int64_t length, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    // A piece that would cross the mark is refused whole, so what has been kept is always an
    // unbroken start of the body.
    if (body_.size() + bytes.size() > refuse_after_) return false;
    statuses_.push_back(status);
    lengths_.push_back(length);
    body_.append(bytes);
    return true;
  }
  // Returns a copy made under the lock, because the transfer thread may be appending at the same
  // time.
  std::string Body() {
    std::lock_guard lock(mutex_);
    return body_;
  }
  std::vector<long> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<int64_t> Lengths() {
    std::lock_guard lock(mutex_);
    return lengths_;
  }

 private:
  const size_t refuse_after_;
  std::mutex mutex_;
  std::string body_;
  std::vector<long> statuses_;
  std::vector<int64_t> lengths_;
};

TEST_F(WebRequestTest, SinkGetsTheFinalBodyWholeAndInOrderOffTheFrameLoop) {
  struct Case {
    const char* path;
    std::string body;
    long status;
    int64_t length;  // as each write sees it
  };
  // The chunked reply has no Content-Length, so its writes report -1. For /moved, status and
  // length must be those of the final response.
  const Case cases[] = {
      {"/big", big_body_, 200, static_cast<int64_t>(big_body_.size())},
      {"/big-chunked", big_body_, 200, -1},
      {"/moved", body_, 200, static_cast<int64_t>(body_.size())},  // the redirect's body never shows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto sink = std::make_shared<RecordingSink>();
    auto request = WebRequest::Get(Url(c.path));
    ASSERT_TRUE(request->SetBodySink(sink));
    Send(request);
    EXPECT_FALSE(request->SetBodySink(sink));  // frozen once sent
    ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
    EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
    EXPECT_EQ(request->ResponseCode(), c.status);
    EXPECT_TRUE(sink->Body() == c.body) << sink->Body().size() << " bytes";
    EXPECT_EQ(request->BytesReceived(), static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(request->Bytes(), "");  // nothing held in the request
    // Checked for each write, so a single piece of the redirect's 302 response would show.
    for (long status : sink->Statuses()) EXPECT_EQ(status, c.status);
    for (int64_t length : sink->Lengths()) EXPECT_EQ(length, c.length);
  }
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->SetBodySink(nullptr));
}

TEST_F(WebRequestTest, SinkThatRefusesEndsTheTransfer) {
  // Accepts up to 1 MiB of the 3 MiB body, so the refusal falls in the middle of the transfer.
  auto sink = std::make_shared<RecordingSink>(1024 * 1024);
  auto request = WebRequest::Get(Url("/big"));
  ASSERT_TRUE(request->SetBodySink(sink));
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::DataProcessingError);
  EXPECT_THAT(request->Error(), HasSubstr("Cannot keep the response body"));
  EXPECT_LE(sink->Body().size(), 1024u * 1024u);
  // The sink must hold exactly the first bytes of the body, with no gap before the refusal.
  EXPECT_EQ(sink->Body(), big_body_.substr(0, sink->Body().size()));
}

TEST_F(WebRequestTest, SinkRequestsKeepTheStallWatchTimeOutAndAbort) {
  {
    SCOPED_TRACE("stall on the client clock");
    auto request = WebRequest::Get(Url("/slow"));
    ASSERT_TRUE(request->SetBodySink(std::make_shared<RecordingSink>()));
    ASSERT_TRUE(request->SetStallTimeout(30));
    Send(request);
    // After these ten bytes the handler blocks, so the stall is counted from a known point.
    ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= 10; }));
    int waited = 0;
    for (; waited < 40 && !request->IsDone(); ++waited) {
      clock_->Advance(1);
      world_->Tick();
    }
    // The count goes up after the loop body, so a failure in the 30th tick leaves 30.
    EXPECT_EQ(waited, 30);
    EXPECT_EQ(request->Error(), "Transfer stalled: fewer than 1 bytes in 30 s");
    EXPECT_EQ(Client().InFlightCount(), 0u);
  }
  {
    SCOPED_TRACE("time-out");
    auto request = WebRequest::Get(Url("/stall"));
    ASSERT_TRUE(request->SetBodySink(std::make_shared<RecordingSink>()));
    request->SetTimeout(5);
    Send(request);
    // The time-out has to work even before a response head exists.
    ASSERT_TRUE(TickUntil([&] { return stall_.Entered(); }));
    clock_->Advance(5);
    world_->Tick();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "Request timeout");
  }
  {
    SCOPED_TRACE("abort: the sink is called no more once it returns");
    auto sink = std::make_shared<RecordingSink>();
    auto request = WebRequest::Get(Url("/trickle"));
    ASSERT_TRUE(request->SetBodySink(sink));
    Send(request);
    // Given before the handler runs; the dripper keeps count, so the byte is not lost.
    dripper_.Drip();
    ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= 1; }));
    request->Abort();
    EXPECT_EQ(request->Error(), "Request aborted");
    // Copied directly after Abort returned: from then on the transfer thread must not write to the
    // sink.
    const std::string seen = sink->Body();
    for (int i = 0; i < 5; ++i) dripper_.Drip();
    // Leaves time for a stray write to happen before the contents are compared.
    for (int i = 0; i < 5; ++i) {
      Client().WaitForActivity(std::chrono::milliseconds(5));
      world_->Tick();
    }
    EXPECT_EQ(sink->Body(), seen);
    EXPECT_EQ(Client().InFlightCount(), 0u);
  }
}

TEST(WebRequestConfigTest, HeadersAreCheckedAndFrozenOnceSent) {
  ManualClock clock;
  conch_testing::TempDir package;
  WebClient client(clock, package.Path());
  auto request = WebRequest::Get("file://x");
  EXPECT_TRUE(request->SetRequestHeader("X-Token", "a"));
  // The same name in another case replaces the first value and does not add a second header.
  EXPECT_TRUE(request->SetRequestHeader("x-token", "b"));
  EXPECT_EQ(request->RequestHeader("X-TOKEN"), "b");
  // A line break in the value would start another header line in the request.
  EXPECT_FALSE(request->SetRequestHeader("X-Evil", "a\r\nHost: elsewhere"));
  EXPECT_FALSE(request->SetRequestHeader("Bad Name", "a"));
  EXPECT_FALSE(request->SetRequestHeader("", "a"));
  EXPECT_FALSE(request->SetStreaming(0));
  EXPECT_EQ(request->StreamLimit(), 0u);
  ASSERT_TRUE(client.Send(request));
  EXPECT_FALSE(request->SetRequestHeader("X-Late", "a"));
  EXPECT_FALSE(request->SetStreaming());
  EXPECT_EQ(request->StreamLimit(), 0u);
  EXPECT_FALSE(client.Send(request));
  // Pumps the client directly, as this test has no World to tick it.
  client.Pump();
  EXPECT_TRUE(request->IsDone());
}

TEST(WebRequestConfigTest, InFlightRequestsEndAbortedWhenTheClientGoes) {
  ManualClock clock;
  conch_testing::TempDir package;
  // The client is never pumped, so it does not matter whether anything listens there.
  auto request = WebRequest::Get("http://127.0.0.1:9/");
  {
    WebClient client(clock, package.Path());
    // The client is destroyed at the end of this block with the request still in flight; its
    // destructor has to finish the request.
    client.Send(request);
  }
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_TRUE(request->WaitUntilDone());  // no client left to pump, and none needed
}

// An endless reply, taken by nobody, stops at the default limit instead of at the end of memory.
TEST(WebRequestMemoryTest, EndlessBodyStopsAtTheDefaultLimit) {
  // Caps memory at 256 MiB while the body limit is 16 MiB. The callback returns an empty string on
  // success and a description of the problem otherwise.
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, []() -> std::string {
    setenv("no_proxy", "127.0.0.1", 1);
    httplib::Server server;
    // A single worker is enough, as there is one request.
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };  // stacks count against the cap
    const std::string chunk(64 * 1024, 'z');
    server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
        // Calls no done(), so the body goes on until the client closes the connection and a write
        // fails.
        return sink.write(chunk.data(), chunk.size());
      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return "cannot bind";
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    ManualClock clock;
    conch_testing::TempDir package;
    std::string failure;
    {
      WebClient client(clock, package.Path());
      auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/endless");
      client.Send(request);
      // Real time, purely as a way out if the limit does not take hold.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!request->IsDone() && std::chrono::steady_clock::now() < give_up) {
        client.WaitForActivity(std::chrono::milliseconds(20));
        client.Pump();
      }
      // Looks at the outcome, then the exact message, then the bytes held: the failed request
      // itself must stay within the limit.
      if (!request->IsDone()) failure = "never ended";
      else if (request->Error() != "Response body over the limit of 16777216 bytes")
        failure = "error: " + request->Error();
      else if (request->Bytes().size() > WebRequest::kDefaultBodyLimit)
        failure = "holds " + std::to_string(request->Bytes().size());
    }
    // The client is already gone here, which closed the connection and freed the server's one
    // worker; otherwise the join could wait on the endless reply.
    server.stop();
    thread.join();
    return failure;
  });
  EXPECT_TRUE(run.ok) << run.failure;
  // Sanitizer shadow memory swells the resident set and lifts the cap.
  if (run.limit_applied) { EXPECT_LT(run.peak_rss_kib, 128 * 1024) << "peak RSS"; }
}

}  // namespace
}  // namespace engine
