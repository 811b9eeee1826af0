#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"

namespace engine {
namespace {

using testing::HasSubstr;

// A door a server handler waits behind until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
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

// What the server saw of the last request; written on server threads.
struct Seen {
  std::mutex mutex;
  std::string range;
  std::string content_type;
  std::string expect;
  std::string body;
  std::string field_b;
};

// Binary with NULs; no repeat inside 16 MiB, so a lost or doubled write cannot go unseen.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3 + (i >> 8) * 13 + (i >> 16) * 17);
  return bytes;
}

// The most libcurl hands the write callback in one call (CURL_MAX_WRITE_SIZE).
constexpr size_t kCurlWriteMax = 16 * 1024;

class WebRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);  // a proxy set for the machine must not see loopback tests
    conch_testing::WriteFile(package_ / "lua/main.txt", "return 42");
    conch_testing::WriteFile(outside_ / "secret.txt", "outside");
    world_ = std::make_unique<World>(WorldOptions{clock_, data_.Path(), package_.Path()});

    server_.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      Remember([&](Seen& seen) { seen.range = req.get_header_value("Range"); });
      res.set_content(body_, "application/octet-stream");  // the server answers Range with 206
    });
    server_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body_, "application/octet-stream");
    });
    server_.Get("/big-chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            size_t piece = std::min<size_t>(100 * 1000, big_body_.size() - offset);  // not a power of two
            sink.write(big_body_.data() + offset, piece);
            if (offset + piece == big_body_.size()) sink.done();
            return true;
          });
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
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
      stall_.Wait();
      res.set_content("late", "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first-part", 10);
        slow_.Wait();
        sink.write("second-part", 11);
        sink.done();
        return true;
      });
    });
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the accept loop runs would be lost and TearDown would never join.
    while (!server_.is_running()) std::this_thread::yield();
  }

  void TearDown() override {
    world_.reset();  // closes the client's connections first, so server workers see them end
    stall_.Open();
    slow_.Open();
    server_.stop();
    server_thread_.join();
  }

  template <class F>
  void Remember(F&& f) {
    std::lock_guard lock(seen_.mutex);
    f(seen_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  WebClient& Client() { return world_->Service<WebClient>(); }
  // Sends a streamed GET of a body bigger than `limit` and takes it only once it stalled.
  void ExpectStreamedWhole(const std::string& path, size_t limit);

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
      Client().WaitForActivity(std::chrono::milliseconds(20));
      world_->Tick();
    }
    return true;
  }

  conch_testing::TempDir data_;
  conch_testing::TempDir package_;
  conch_testing::TempDir outside_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<World> world_;
  httplib::Server server_;
  std::thread server_thread_;
  int port_ = 0;
  const std::string body_ = Pattern(1000);
  const std::string big_body_ = Pattern(3 * 1024 * 1024 + 123);
  Seen seen_;
  Gate stall_;
  Gate slow_;
};

TEST_F(WebRequestTest, RangeGetAnswers206WithTheTail) {
  auto request = WebRequest::Get(Url("/file"));
  ASSERT_TRUE(request->SetRequestHeader("Range", "bytes=400-"));
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));

  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_EQ(request->ResponseCode(), 206);
  EXPECT_EQ(request->Bytes(), body_.substr(400));
  EXPECT_EQ(request->BytesReceived(), 600);
  EXPECT_EQ(request->ExpectedLength(), 600);
  EXPECT_EQ(request->ResponseHeader("content-range"), "bytes 400-999/1000");
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.range, "bytes=400-");
}

TEST_F(WebRequestTest, RedirectIsFollowedAndOnlyTheFinalResponseShows) {
  auto request = Send(WebRequest::Get(Url("/moved")));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Bytes(), body_);
  EXPECT_FALSE(request->ResponseHeader("Location").has_value());
}

TEST_F(WebRequestTest, FrameTaskAwaitingARequestResumesInTheTickItCompletes) {
  auto request = Send(WebRequest::Get(Url("/file")));
  int64_t resumed_in_frame = -1;
  auto task = [](std::shared_ptr<WebRequest> req, World* world, int64_t* frame) -> Task {
    co_await req;
    *frame = world->Time().frame_count;
  };
  world_->StartTask(task(request, world_.get(), &resumed_in_frame));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(resumed_in_frame, world_->Time().frame_count);
}

TEST_F(WebRequestTest, FormPostIsUrlEncoded) {
  WebForm form;
  form.AddField("a", "1 2");
  form.AddField("b", "x&y=z/\xc3\xbc");
  auto request = Send(WebRequest::Post(Url("/echo"), form));
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));

  EXPECT_EQ(request->ResponseCode(), 200);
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
  EXPECT_EQ(seen_.expect, "");
}

TEST_F(WebRequestTest, BytesSoFarAreVisibleWhileTheReplyIsStalledAndCanBeTaken) {
  auto request = Send(WebRequest::Get(Url("/slow")));
  ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() >= 10; }));

  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(request->Result(), WebResult::InProgress);
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Bytes(), "first-part");
  EXPECT_EQ(request->TakeBytes(), "first-part");
  EXPECT_EQ(request->Bytes(), "");

  slow_.Open();
  ASSERT_TRUE(TickUntil([&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
  EXPECT_EQ(request->Bytes(), "second-part");
  EXPECT_EQ(request->BytesReceived(), 21);
}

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
  EXPECT_LE(request->Bytes().size(), limit + kCurlWriteMax);
  EXPECT_EQ(request->BytesReceived(), static_cast<int64_t>(request->Bytes().size()));

  std::string taken;
  size_t most_held = 0;
  ASSERT_TRUE(TickUntil([&] {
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
    EXPECT_TRUE(request->Bytes() == big_body_) << request->Bytes().size() << " bytes";
  }
}

TEST_F(WebRequestTest, TimeOutIsMeasuredOnTheWorldClock) {
  auto request = WebRequest::Get(Url("/stall"));
  request->SetTimeout(2);
  Send(request);
  ASSERT_TRUE(TickUntil([&] { return stall_.Entered(); }));

  clock_->Advance(1.9);
  world_->Tick();
  EXPECT_FALSE(request->IsDone());
  clock_->Advance(0.1);
  world_->Tick();
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(request->Result(), WebResult::ConnectionError);
  EXPECT_EQ(request->Error(), "Request timeout");
  EXPECT_EQ(Client().InFlightCount(), 0u);
}

TEST_F(WebRequestTest, AbortEndsARequestAtOnce) {
  auto request = Send(WebRequest::Get(Url("/stall")));
  ASSERT_TRUE(TickUntil([&] { return stall_.Entered(); }));

  request->Abort();
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_EQ(Client().InFlightCount(), 0u);
  stall_.Open();
  world_->Tick();
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_FALSE(Client().Send(request));
}

TEST_F(WebRequestTest, WaitUntilDoneBlocksWithoutTicks) {
  auto request = Send(WebRequest::Get(Url("/file")));
  EXPECT_TRUE(request->WaitUntilDone());
  EXPECT_EQ(request->Bytes(), body_);
  EXPECT_EQ(world_->Time().frame_count, 0);
  EXPECT_FALSE(WebRequest::Get(Url("/file"))->WaitUntilDone());  // never sent
}

TEST_F(WebRequestTest, FailuresCarryTheirKindCodeAndText) {
  // Bound but never listening: the kernel refuses every connection.
  int refusing = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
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
  const Case cases[] = {
      {refused_url, WebResult::ConnectionError, 0, "Couldn't connect to server"},
      {Url("/nothing-here"), WebResult::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
      {"ftp://127.0.0.1/x", WebResult::ConnectionError, 0, "Unsupported URL scheme: ftp"},
      {"no-scheme", WebResult::ConnectionError, 0, "URL has no scheme"},
  };
  std::vector<std::shared_ptr<WebRequest>> requests;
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
  close(refusing);
}

TEST_F(WebRequestTest, FileUrlsReadInsideThePackageOnly) {
  const std::string package = package_.Path().string();
  struct Case {
    std::string url;
    std::string bytes;  // expected on success
    std::string error;  // expected substring on failure
  };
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
    ASSERT_TRUE(request->IsDone());
    if (c.error.empty()) {
      EXPECT_EQ(request->Result(), WebResult::Success) << request->Error();
      EXPECT_EQ(request->ResponseCode(), 200);
      EXPECT_EQ(request->Bytes(), c.bytes);
    } else {
      EXPECT_EQ(request->Result(), WebResult::ConnectionError);
      EXPECT_THAT(request->Error(), HasSubstr(c.error));
      EXPECT_EQ(request->Bytes(), "");
    }
  }
  // The script loader's path: a packaged read waited on synchronously.
  auto request = Send(WebRequest::Get("file://" + package + "/lua/main.txt"));
  EXPECT_TRUE(request->WaitUntilDone());
  EXPECT_EQ(request->Bytes(), "return 42");
}

TEST(WebRequestConfigTest, HeadersAreCheckedAndFrozenOnceSent) {
  ManualClock clock;
  conch_testing::TempDir package;
  WebClient client(clock, package.Path());
  auto request = WebRequest::Get("file://x");
  EXPECT_TRUE(request->SetRequestHeader("X-Token", "a"));
  EXPECT_TRUE(request->SetRequestHeader("x-token", "b"));
  EXPECT_EQ(request->RequestHeader("X-TOKEN"), "b");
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
  client.Pump();
  EXPECT_TRUE(request->IsDone());
}

TEST(WebRequestConfigTest, InFlightRequestsEndAbortedWhenTheClientGoes) {
  ManualClock clock;
  conch_testing::TempDir package;
  auto request = WebRequest::Get("http://127.0.0.1:9/");
  {
    WebClient client(clock, package.Path());
    client.Send(request);
  }
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_TRUE(request->WaitUntilDone());  // no client left to pump, and none needed
}

}  // namespace
}  // namespace engine
