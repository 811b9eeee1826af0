/*
 * Drives the HTTP channel against a local httplib server and checks what is posted, what reaches
 * the receive callback and what ends as a log line. A test posts with sendHttp, Settle runs frames
 * until the web client has nothing in flight, and the test then compares the recorded bodies, the
 * received messages and the log. The handlers run on the server's threads, so the bodies they
 * record are read under the fixture's mutex. Game time comes from a manual clock, which the
 * time-out test moves by hand. The last test stands apart from the fixture because it runs under a
 * memory cap.
 */
#include "shell/transport/http_request.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "conch_testing/memory_limit.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "shell/transport/network_manager.h"

namespace shell {
namespace {

// Builds a reply: two bytes of length, two of proto, both high byte first, one of result, then the
// body. The length counts the five header bytes and is taken from the caller unchecked, so tests
// can send a wrong one. For Reply(11, -5, -1, "héllo") the body is six bytes in UTF-8, 5 + 6 = 11,
// and the proto goes out as FF FB.
std::string Reply(uint16_t length, int16_t proto, int8_t result, const std::string& body) {
  std::string out;
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(static_cast<uint16_t>(proto) >> 8);
  out += static_cast<char>(proto & 0xFF);
  out += static_cast<char>(result);
  return out + body;
}

// A game server's HTTP side: /game records each POST and answers with `reply`; other paths
// misbehave on purpose.
class HttpChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Post("/game", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      bodies.push_back(req.body);
      content_types.push_back(req.get_header_value("Content-Type"));
      res.set_content(reply, "application/octet-stream");
    });
    // The reply itself is well formed (5 + 4 = 9), so the status alone must make the exchange
    // fail.
    server.Post("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(Reply(9, 1, 0, "oops"), "application/octet-stream");
    });
    // Tells the test that the request has arrived, then holds the server's one worker until
    // TearDown sets `released`. The wait gives up the mutex meanwhile, so the test can still read
    // `stalled`.
    server.Post("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      stalled = true;
      open.wait(lock, [this] { return released; });
      res.set_content(reply, "application/octet-stream");
    });
    // A 307 asks for the same method and body again, so a client that followed it would leave a
    // second POST to be seen at /game.
    server.Post("/moved-here", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/game", 307);
    });
    server.Post("/moved-away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_url, 307);
    });
    server.set_keep_alive_max_count(1);  // no idle connection for stop() to wait out
    // One worker: the packaged (uninstrumented) server library shows the thread sanitizer races
    // between its own workers that it cannot see synchronised.
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    server_thread = std::thread([this] { server.listen_after_bind(); });
    // stop() before the loop runs would be lost, and join would wait for ever.
    while (!server.is_running()) std::this_thread::yield();
    nm = engine::Node::Create(world, "Network")->AddComponent<NetworkManager>();
    nm->setReceiveFunc([this](int32_t proto, const std::vector<int32_t>& flag, const std::string& body) {
      received.push_back({proto, flag, body});
    });
  }
  void TearDown() override {
    {
      // The stalled handler has to be let go before the server stops; otherwise its worker would
      // never finish and the join below would hang.
      std::lock_guard lock(mutex);
      released = true;
      open.notify_all();
    }
    engine::Object::Destroy(nm->GetNode());
    world.Tick();
    server.stop();
    server_thread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Frames until the channel has nothing in flight (no game time passes).
  bool Settle() {
    // The deadline is wall-clock time because the game clock stands still here; a hung exchange
    // fails the test instead of blocking it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto& client = world.Service<engine::WebClient>();
    do {
      if (std::chrono::steady_clock::now() > give_up) return false;
      client.WaitForActivity(std::chrono::milliseconds(20));
      world.Tick();
    } while (client.InFlightCount() > 0);
    // One more frame after the last exchange has ended, so that its result can be handed on before
    // the test looks.
    world.Tick();
    return true;
  }
  // Returns a copy taken under the lock, so the caller can inspect it while the server goes on
  // recording.
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mutex);
    return bodies;
  }

  struct Received {
    int32_t proto;
    std::vector<int32_t> flag;
    std::string body;
    friend bool operator==(const Received&, const Received&) = default;
    // Lets a failed comparison print readable values; it shows only the first flag, or 0 if there
    // is none.
    friend std::ostream& operator<<(std::ostream& os, const Received& r) {
      return os << "{" << r.proto << ", [" << (r.flag.empty() ? 0 : r.flag[0]) << "], \"" << r.body << "\"}";
    }
  };

  engine::ScopedLogCapture log;
  conch_testing::TempDir dir;
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  // Must stay below `clock` and `dir`, which its initialiser uses. Members are destroyed in
  // reverse order, so the world also goes before the directory and the log capture.
  engine::World world{engine::WorldOptions{clock, dir / "data", dir / "package"}};
  NetworkManager* nm = nullptr;
  std::vector<Received> received;

  httplib::Server server;
  std::thread server_thread;
  int port = 0;
  std::mutex mutex;  // guards what the server threads write below
  std::condition_variable open;
  bool stalled = false, released = false;
  std::vector<std::string> bodies, content_types;
  std::string reply = Reply(5, 0, 0, "");
  std::string other_url;  // where /moved-away sends the POST
};

TEST_F(HttpChannelTest, PostsTheSixByteHeaderThenTheData) {
  std::vector<uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  nm->sendHttp(Url("/game"), 0x1234, ten);
  nm->sendHttp(Url("/game"), -2, std::nullopt);
  ASSERT_TRUE(Settle());
  // The length field counts header and data: 6 + 10 = 0x0010. The last two header bytes are the
  // session length, zero here. Proto -2 goes out as FF FE. The explicit length 6 keeps the zero
  // bytes, at which a plain C string would end.
  std::vector<std::string> expected = {std::string("\x00\x10\x12\x34\x00\x00", 6) + "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A",
                                       std::string("\x00\x06\xFF\xFE\x00\x00", 6)};
  auto got = Bodies();
  std::sort(got.begin(), got.end());  // two exchanges may arrive in either order
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  std::lock_guard lock(mutex);
  EXPECT_EQ(content_types, (std::vector<std::string>(2, "text/html;charset=UTF-8")));
}

TEST_F(HttpChannelTest, SessionIsCountedInItsOwnField) {
  HttpEntry entry(nullptr, 7, std::vector<uint8_t>{0xAB}, std::string("s1é"));
  // The first field stays 7, six header bytes plus one data byte, although the whole body is 6 + 4
  // + 1 = 11: the session is counted only in the third field. The two UTF-8 bytes of é each become
  // a question mark, so that field is 4.
  EXPECT_EQ(HttpRequest::RequestBody(entry), std::string("\x00\x07\x00\x07\x00\x04s1??\xAB", 11));
}

TEST_F(HttpChannelTest, RepliesReachTheReceiveCallbackOnAFrame) {
  struct Case {
    std::string reply;
    Received expected;
  };
  // In the last case the length 7 leaves 7 - 5 = 2 body bytes, so "ok" is delivered and the
  // surplus is dropped. The middle case shows that proto and result keep their sign.
  for (const Case& c : {Case{Reply(5, 3, 0, ""), {3, {0}, ""}},
                        Case{Reply(11, -5, -1, "héllo"), {-5, {-1}, "héllo"}},
                        Case{Reply(7, 4, 1, "okEXTRA"), {4, {1}, "ok"}}}) {
    received.clear();
    reply = c.reply;
    nm->sendHttp(Url("/game"), 1, std::vector<uint8_t>{'x'});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(received, (std::vector<Received>{c.expected})) << ::testing::PrintToString(c.reply);
  }
}

TEST_F(HttpChannelTest, FailedExchangesAreLoggedAndReachNobody) {
  struct Case {
    std::string path, reply, log;
  };
  // The two length cases miss on either side: 4 is less than the five-byte header, and 20 claims
  // more than the 5 + 12 = 17 bytes sent.
  for (const Case& c : {Case{"/error", "", "HTTP/1.1 500"}, Case{"/missing", "", "404"},
                        Case{"/game", "\x00\x05", "has no header"},
                        Case{"/game", Reply(4, 1, 0, ""), "does not fit"},
                        Case{"/game", Reply(20, 1, 0, "secret-short"), "does not fit"}}) {
    SCOPED_TRACE(c.path + " " + c.log);
    // The cases share the id 9, so a line left from the one before would satisfy the search below.
    log.Sink().Clear();
    reply = c.reply;
    nm->sendHttp(Url(c.path), 9, std::nullopt);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.Sink().Contains("HttpRequest 9 failed")) << ::testing::PrintToString(log.Sink().Messages());
    EXPECT_TRUE(log.Sink().Contains(c.log));
    // The failure line may give the reason but must not quote the reply's body.
    EXPECT_FALSE(log.Sink().Contains("secret"));
  }
  // Nobody listening.
  log.Sink().Clear();
  nm->sendHttp("http://127.0.0.1:1/game", 9, std::nullopt);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(log.Sink().Contains("HttpRequest 9 failed"));
  EXPECT_TRUE(received.empty());
}

TEST_F(HttpChannelTest, ExchangeTimesOut) {
  nm->sendHttp(Url("/stall"), 2, std::nullopt);
  auto& client = world.Service<engine::WebClient>();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs frames without game time until the handler holds the request, so that the clock is moved
  // only with the exchange truly under way.
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (stalled) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    client.WaitForActivity(std::chrono::milliseconds(20));
    world.Tick();
  }
  // Half a second short of the limit the request must still be in flight; the next second takes it
  // half a second past.
  clock->Advance(HttpRequest::kTimeoutSeconds - 0.5);
  world.Tick();
  EXPECT_EQ(client.InFlightCount(), 1u);
  clock->Advance(1);
  world.Tick();
  EXPECT_EQ(client.InFlightCount(), 0u);
  world.Tick();
  EXPECT_TRUE(log.Sink().Contains("HttpRequest 2 failed: Request timeout"));
  EXPECT_TRUE(received.empty());
}

TEST_F(HttpChannelTest, UrlThatCannotMakeARequestFailsAtOnce) {
  // These have no scheme, a scheme other than http or https, or no host. They throw from sendHttp
  // itself, unlike network failures, which are logged on a later frame.
  for (const char* url : {"", "game.example", "ftp://host/x", "file:///etc/passwd", "http://", "https:///path"}) {
    EXPECT_THROW(nm->sendHttp(url, 1, std::nullopt), std::invalid_argument) << url;
  }
  // The scheme is accepted in capitals, and a port where nobody answers is no reason to throw.
  EXPECT_NO_THROW(nm->sendHttp("HTTPS://127.0.0.1:1/x", 1, std::nullopt));
}

TEST_F(HttpChannelTest, DataPastTheLengthFieldIsRefusedWithALogLine) {
  struct Case {
    size_t data, session;
    bool sent;
  };
  const Case cases[] = {
      {HttpRequest::kMaxDataLength, 0, true},  // length field 0xFFFF
      {HttpRequest::kMaxDataLength + 1, 0, false},
      {200000, 0, false},
      {0, HttpRequest::kMaxSessionLength + 1, false},
  };
  // This channel is separate from the manager's, so the test has to call Poll on it itself after
  // the frames.
  HttpRequest channel(nullptr, world.Service<engine::WebClient>());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " data bytes, " + std::to_string(c.session) + " session bytes");
    log.Sink().Clear();
    // Bodies pile up over the cases, so each one is judged by how many were added.
    const size_t posted = Bodies().size();
    channel.send(Url("/game"), 3, std::vector<uint8_t>(c.data, 0x5A),
                 c.session ? std::optional<std::string>(std::string(c.session, 's')) : std::nullopt);
    ASSERT_TRUE(Settle());
    channel.Poll();
    EXPECT_EQ(log.Sink().Contains("HttpRequest 3 refused"), !c.sent);
    auto bodies = Bodies();
    ASSERT_EQ(bodies.size(), posted + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(bodies.back().size(), 0xFFFFu);
      EXPECT_EQ(bodies.back().substr(0, 2), "\xFF\xFF");
    }
  }
}

TEST_F(HttpChannelTest, RedirectedPostIsNeverSentAgain) {
  httplib::Server other;
  int other_posts = 0;  // written on other's one worker, read after it stopped
  other.Post("/game", [&](const httplib::Request&, httplib::Response& res) {
    ++other_posts;
    res.set_content(Reply(5, 1, 0, ""), "application/octet-stream");
  });
  other.new_task_queue = [] { return new httplib::ThreadPool(1); };
  other.set_keep_alive_max_count(1);
  int other_port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(other_port, 0);
  std::thread other_thread([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::yield();
  // The port is known only after the bind, so the target is set here, before the first POST to
  // /moved-away reads it.
  other_url = "http://127.0.0.1:" + std::to_string(other_port) + "/game";

  // One redirect leads to another server and one back to the same server; both must be refused.
  for (const char* path : {"/moved-away", "/moved-here"}) {
    SCOPED_TRACE(path);
    log.Sink().Clear();
    nm->sendHttp(Url(path), 4, std::vector<uint8_t>{'x'});
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(log.Sink().Contains("HttpRequest 4 failed: Redirect refused: 307"))
        << ::testing::PrintToString(log.Sink().Messages());
  }
  other.stop();
  other_thread.join();
  EXPECT_EQ(other_posts, 0);
  EXPECT_TRUE(Bodies().empty());  // /game on the first server never saw it either
  EXPECT_TRUE(received.empty());
}

// An endless reply ends at the web request's body limit, well inside the memory cap.
TEST(HttpChannelMemoryTest, EndlessReplyFailsAtTheBodyLimit) {
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, []() -> std::string {
    // Keeps a proxy set in the environment from taking the loopback request.
    setenv("no_proxy", "127.0.0.1", 1);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };  // stacks count against the cap
    // The stream opens with a complete five-byte reply, so a channel that delivered the start of
    // an unfinished body would set `received`.
    const std::string chunk = Reply(5, 1, 0, "") + std::string(64 * 1024, 'z');
    server.Post("/endless", [&](const httplib::Request&, httplib::Response& res) {
      // The provider never reports an end; it goes on until a write fails, which happens once the
      // client has dropped the connection.
      res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
        return sink.write(chunk.data(), chunk.size());
      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return "cannot bind";
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    std::string failure;
    {
      engine::ScopedLogCapture log;
      conch_testing::TempDir dir;
      auto clock = std::make_shared<engine::ManualClock>();
      engine::World world{engine::WorldOptions{clock, dir / "data", dir / "package"}};
      auto* nm = engine::Node::Create(world, "Network")->AddComponent<NetworkManager>();
      bool received = false;
      nm->setReceiveFunc([&](int32_t, const std::vector<int32_t>&, const std::string&) { received = true; });
      nm->sendHttp("http://127.0.0.1:" + std::to_string(port) + "/endless", 9, std::nullopt);
      auto& client = world.Service<engine::WebClient>();
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      do {
        client.WaitForActivity(std::chrono::milliseconds(20));
        world.Tick();
      } while (client.InFlightCount() > 0 && std::chrono::steady_clock::now() < give_up);
      world.Tick();
      // The limit is 16 MiB. The id and the number are both in the expected text, so a time-out or
      // a plain connection error does not pass.
      if (!log.Sink().Contains("HttpRequest 9 failed: Response body over the limit of 16777216 bytes"))
        failure = "no limit line in the log";
      if (received) failure = "a reply reached the scripts";
      // The client side is taken down before the server stops, so that no open connection keeps
      // the endless handler busy during the join.
      engine::Object::Destroy(nm->GetNode());
      world.Tick();
    }
    server.stop();
    thread.join();
    return failure;
  });
  EXPECT_TRUE(run.ok) << run.failure;
  // Sanitizer shadow memory swells the resident set and lifts the cap.
  if (run.limit_applied) { EXPECT_LT(run.peak_rss_kib, 128 * 1024) << "peak RSS"; }
}

}  // namespace
}  // namespace shell
