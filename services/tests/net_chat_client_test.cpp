// The network chat client against the demo's chat server on loopback.

#include "services/net_chat_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "chat_server.h"
#include "conch_testing/memory_limit.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace services {
namespace {

using testing::ElementsAre;

// Ticks the world until `done` holds, without moving its clock: only the loopback traffic takes
// real time. Time-outs are reached with Advance.
class ChatLoop {
 public:
  // world_ is declared last because it is built from the clock and the directory and must be gone
  // before they are.
  ChatLoop() : world_(engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}) {}
  engine::World& World() { return world_; }
  template <class F>
  bool TickUntil(F done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    // The limit is real time, since the world's clock stands still here. `done` is tested before
    // the first tick, so a condition that already holds costs none.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      world_.Tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Moves the clock and ticks once, so the client's time-out check sees the new time within this
  // call.
  void Advance(double seconds) {
    clock_->Advance(seconds);
    world_.Tick();
  }

 private:
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_;
};

// Records one callback's result. The callback from Done() keeps a pointer to this object, so the
// Outcome must stay where it is until the callback has run or can no longer run.
struct Outcome {
  bool done = false;
  std::optional<ChatError> error;
  auto Done() {
    return [this](const std::optional<ChatError>& e) {
      done = true;
      error = e;
    };
  }
};

// One server with the channel `world`, and clients that share one ChatLoop, so a single tick
// serves them all. Clients are locals of a test body and are therefore destroyed before the loop
// and the server.
class NetChatClientTest : public testing::Test {
 protected:
  NetChatClientTest() { server_.AddChannel("world", "World"); }

  std::unique_ptr<NetChatClient> Client() {
    return std::make_unique<NetChatClient>(NetChatOptions{"127.0.0.1", server_.Port()}, loop_.World());
  }
  // A failed ASSERT returns from this helper alone, which is why tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Connect(NetChatClient& client, const std::string& user) {
    Outcome o;
    client.Connect(user, "token", o.Done());
    ASSERT_TRUE(loop_.TickUntil([&] { return o.done; }));
    ASSERT_FALSE(o.error) << o.error->message;
  }
  void Enter(NetChatClient& client, const std::string& url) {
    Outcome o;
    client.EnterChannel(url, o.Done());
    ASSERT_TRUE(loop_.TickUntil([&] { return o.done; }));
    ASSERT_FALSE(o.error) << o.error->message;
  }
  // Waits for the answer and gives the message as the server stored it, or nothing on an error.
  // The callback writes to locals of this call, so returning before it has run would leave it with
  // dangling references.
  std::optional<ChatMessage> Send(NetChatClient& client, const std::string& url, const std::string& text,
                                  std::optional<ChatError>* error_out = nullptr) {
    bool done = false;
    std::optional<ChatMessage> stored;
    client.SendUserMessage(url, text, "{\"k\":1}", [&](const ChatMessage& m, const std::optional<ChatError>& e) {
      done = true;
      if (!e) stored = m;
      if (error_out) *error_out = e;
    });
    EXPECT_TRUE(loop_.TickUntil([&] { return done; }));
    return stored;
  }
  std::vector<ChatMessage> History(NetChatClient& client, const std::string& url, int limit) {
    bool done = false;
    std::vector<ChatMessage> page;
    client.LoadPreviousMessages(url, limit, true, [&](const std::vector<ChatMessage>& p, const std::optional<ChatError>& e) {
      done = true;
      EXPECT_FALSE(e);
      page = p;
    });
    EXPECT_TRUE(loop_.TickUntil([&] { return done; }));
    return page;
  }

  engine::ScopedLogCapture log_;
  // Goes up by one each time the server asks for the time, so later messages get later time stamps
  // and their order can be checked.
  int64_t now_ = 1000;
  demo::ChatServer server_{demo::ChatServerOptions{.now_ms = [this] { return now_++; }}};
  ChatLoop loop_;
};

TEST_F(NetChatClientTest, MessagesFanOutToOtherMembersAndHistoryIsNewestFirst) {
  auto ann = Client();
  auto bob = Client();
  auto cid = Client();  // connected, never enters: hears nothing
  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(*cid, "cid"));
  ASSERT_NO_FATAL_FAILURE(Enter(*ann, "world"));
  ASSERT_NO_FATAL_FAILURE(Enter(*bob, "world"));
  std::vector<std::string> heard_by_ann, heard_by_bob, heard_by_cid;
  ann->AddChannelHandler("h", [&](const std::string& url, const ChatMessage& m) { heard_by_ann.push_back(url + ":" + m.message); });
  bob->AddChannelHandler("h", [&](const std::string& url, const ChatMessage& m) { heard_by_bob.push_back(url + ":" + m.message); });
  cid->AddChannelHandler("h", [&](const std::string&, const ChatMessage& m) { heard_by_cid.push_back(m.message); });

  Outcome nick;
  // Done before the sends, so that the stored sender can be checked for the new nickname and
  // picture.
  bob->UpdateCurrentUserInfo("Bobby", "http://p/b.png", nick.Done());
  ASSERT_TRUE(loop_.TickUntil([&] { return nick.done; }));
  // Plain text, quotes that need escaping, and a three-byte UTF-8 character must each come back
  // byte for byte.
  for (std::string text : {"one", "two \"quoted\"", "three \xe4\xb8\x96"}) {
    auto stored = Send(*bob, "world", text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->message, text);
    EXPECT_EQ(stored->data, "{\"k\":1}");
    EXPECT_EQ(stored->sender, (ChatUser{"bob", "Bobby", "http://p/b.png"}));
    EXPECT_EQ(stored->channel_url, "world");
  }
  server_.PostAdminMessage("world", "admin says");
  // Ann is due Bob's three messages and the admin's, four in all; Bob is due the admin's alone.
  ASSERT_TRUE(loop_.TickUntil([&] { return heard_by_ann.size() == 4 && heard_by_bob.size() == 1; }));
  EXPECT_THAT(heard_by_ann, ElementsAre("world:one", "world:two \"quoted\"", "world:three \xe4\xb8\x96", "world:admin says"));
  EXPECT_THAT(heard_by_bob, ElementsAre("world:admin says")) << "a sender does not hear its own messages";
  EXPECT_TRUE(heard_by_cid.empty());

  // Four messages are stored and three asked for, so the admin's, `three` and `two` come back and
  // `one`, the oldest, is cut.
  auto page = History(*ann, "world", 3);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].kind, ChatMessageKind::Admin);
  EXPECT_FALSE(page[0].sender);
  EXPECT_EQ(page[1].message, "three \xe4\xb8\x96");
  EXPECT_EQ(page[2].message, "two \"quoted\"");
  EXPECT_GT(page[1].created_at, page[2].created_at);
}

TEST_F(NetChatClientTest, AHandlerChangingTheHandlersAffectsOnlyLaterMessages) {
  auto ann = Client();
  auto bob = Client();
  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Enter(*ann, "world"));
  ASSERT_NO_FATAL_FAILURE(Enter(*bob, "world"));
  std::vector<std::string> heard;
  auto hear = [&](const std::string& who) {
    return
        [&heard, who](const std::string&, const ChatMessage& m) { heard.push_back(who + ":" + m.message); };
  };
  // Changes the set while message 1 is being delivered. That delivery goes on with the list it
  // started with, a and b; the new list, a and c, serves messages 2 and 3.
  ann->AddChannelHandler("a", [&](const std::string& url, const ChatMessage& m) {
    hear("a")(url, m);
    if (m.message == "1") {
      ann->RemoveChannelHandler("b");
      ann->AddChannelHandler("c", hear("c"));
    }
  });
  ann->AddChannelHandler("b", hear("b"));
  // Sent without waiting, so several arrive in one read and are handed over together.
  int answered = 0;
  for (std::string text : {"1", "2", "3"})
    bob->SendUserMessage("world", text, "",
                         [&](const ChatMessage&, const std::optional<ChatError>&) { ++answered; });
  ASSERT_TRUE(loop_.TickUntil([&] { return answered == 3 && heard.size() == 6; }));
  EXPECT_THAT(heard, ElementsAre("a:1", "b:1", "a:2", "c:2", "a:3", "c:3"));
}

TEST_F(NetChatClientTest, FailuresComeBackAsErrors) {
  auto ann = Client();
  Outcome before;
  // Nothing is connected yet, so Request refuses this on the client's side and the error arrives
  // with a later tick.
  ann->EnterChannel("world", before.Done());
  EXPECT_FALSE(before.done) << "never inside the call";
  ASSERT_TRUE(loop_.TickUntil([&] { return before.done; }));
  ASSERT_TRUE(before.error);
  EXPECT_EQ(before.error->code, kChatConnectionError);

  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  bool got = false;
  std::optional<ChatError> missing;
  ann->GetOpenChannel("nowhere", [&](const ChatChannel&, const std::optional<ChatError>& e) {
    got = true;
    missing = e;
  });
  ASSERT_TRUE(loop_.TickUntil([&] { return got; }));
  ASSERT_TRUE(missing);
  // The code comes from the server's reply unchanged, so a refusal there can be told from a
  // failure in the client, which carries kChatConnectionError.
  EXPECT_EQ(missing->code, 400201);

  std::optional<ChatError> not_entered;
  // The channel exists, but ann has not entered it. The history check below shows that a refused
  // message is not stored.
  EXPECT_FALSE(Send(*ann, "world", "hi", &not_entered));
  ASSERT_TRUE(not_entered);
  EXPECT_EQ(not_entered->code, 900100);
  EXPECT_TRUE(server_.History("world").empty());

  ASSERT_NO_FATAL_FAILURE(Enter(*ann, "world"));
  std::optional<ChatError> too_long;
  EXPECT_FALSE(Send(*ann, "world", std::string(20000, 'x'), &too_long));
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->code, 400111);
}

// The server expects one token and the client offers another. The connect does get an answer, so
// `done` carries the server's own code, and live_ stays false.
TEST(NetChatClientTokenTest, AWrongAccessTokenIsRefusedAndNeverLogged) {
  engine::ScopedLogCapture log;
  demo::ChatServer server(demo::ChatServerOptions{.access_token = "0123456789abcdef0123456789abcdef01234567"});
  ChatLoop loop;
  NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.World());
  std::vector<std::string> lines;
  client.SetLogHook([&](const std::string& line) { lines.push_back(line); });
  Outcome o;
  client.Connect("ann", "ffffffffffffffffffffffffffffffffffffffff", o.Done());
  ASSERT_TRUE(loop.TickUntil([&] { return o.done; }));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, 400108);
  EXPECT_FALSE(client.Connected());
  // Eight letters of the token are enough to match, so a log line holding just a part of it fails
  // too.
  for (const auto& line : lines) EXPECT_EQ(line.find("ffffffff"), std::string::npos) << line;
}

TEST_F(NetChatClientTest, ACutFailsWhatWaitedAndAReconnectEntersTheChannelsAgain) {
  auto ann = Client();
  auto bob = Client();
  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Enter(*ann, "world"));
  ASSERT_NO_FATAL_FAILURE(Enter(*bob, "world"));
  std::vector<std::string> heard;
  ann->AddChannelHandler("h", [&](const std::string&, const ChatMessage& m) { heard.push_back(m.message); });
  ASSERT_TRUE(Send(*bob, "world", "before"));

  // Each client learns of the cut from its own worker, through the queue, so the test ticks until
  // both have noticed.
  server_.CutConnections();
  ASSERT_TRUE(loop_.TickUntil([&] { return !ann->Connected() && !bob->Connected(); }));
  std::optional<ChatError> error;
  // Refused because live_ is false, and not kept for the next connection: the history at the end
  // must not contain it.
  EXPECT_FALSE(Send(*ann, "world", "into the void", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kChatConnectionError);

  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob, "bob"));
  // The enter request goes out from the handling of the connect reply, ahead of this send, so the
  // server has taken bob in by the time the message arrives.
  ASSERT_TRUE(Send(*bob, "world", "after")) << "bob is a member again without entering by hand";
  ASSERT_TRUE(loop_.TickUntil([&] { return heard.size() == 2; }));
  EXPECT_THAT(heard, ElementsAre("before", "after"));
  std::vector<std::string> texts;
  for (const auto& m : server_.History("world")) texts.push_back(m.message);
  EXPECT_THAT(texts, ElementsAre("before", "after"));
}

// A server that answers the connect and then sends one endless line.
class FloodServer {
 public:
  // Port 0 lets the system pick a free port, which Port() reads back.
  FloodServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      asio::ip::tcp::socket socket(io_);
      asio::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf in;
      // Waits for the connect line before answering. The reply names id 1, the id a new client
      // gives its first request.
      asio::read_until(socket, in, '\n', ec);
      // The reply is a whole line; the event after it opens a string that is never closed and has
      // no line break.
      std::string ok = "{\"id\":1,\"ok\":true}\n{\"event\":\"message\",\"message\":{\"message\":\"";
      asio::write(socket, asio::buffer(ok), ec);
      std::string chunk(64 * 1024, 'x');
      // 5000 chunks of 64 KiB make 312.5 MiB, more than the test's memory limit of 256 MiB, so a
      // client that kept the whole line could not pass. The loop stops early once the client has
      // closed its socket and a write fails.
      for (int i = 0; i < 5000 && !ec; ++i) asio::write(socket, asio::buffer(chunk), ec);  // past the cap
    });
  }
  // The thread ends when its write fails, so the client's connection has to be closed for join to
  // return early; the test declares the server before the client, which is then destroyed first.
  ~FloodServer() {
    asio::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(NetChatClientBoundsTest, AnEndlessLineEndsTheConnectionWithinBoundedMemory) {
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, []() -> std::string {
    engine::ScopedLogCapture log;
    FloodServer server;
    ChatLoop loop;
    NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.World());
    std::vector<std::string> lines;
    client.SetLogHook([&](const std::string& line) { lines.push_back(line); });
    Outcome o;
    client.Connect("ann", "token", o.Done());
    // The log line is the sign to wait for: the connect itself succeeds, so its callback says
    // nothing about the later end.
    bool ended = loop.TickUntil([&] {
      for (const auto& l : lines)
        if (l.find("over the limit") != std::string::npos) return true;
      return false;
    }, std::chrono::seconds(30));
    if (!o.done || o.error) return "the connect was not answered";
    if (!ended) return "the connection did not end on the long line";
    if (client.Connected()) return "still connected";
    return "";
  });
  EXPECT_TRUE(run.ok) << run.failure;
  // 64 * 1024 KiB is 64 MiB, about a fifth of what the server tries to send.
  EXPECT_LT(run.peak_rss_kib, 64 * 1024) << "peak RSS " << run.peak_rss_kib << " KiB";
}

// Answers the connect, then reads nothing more until Drain: what the client sends piles up in the
// socket buffers and then in the client's queue. Counts the "send" lines it reads after Drain.
class StallServer {
 public:
  StallServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::error_code ignored;
    // Set on the acceptor so that the accepted socket starts out with it. A small buffer makes the
    // client's queue fill after fewer lines.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(64 * 1024), ignored);
    thread_ = std::thread([this] {
      asio::ip::tcp::socket socket(io_);
      asio::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf in;
      // Takes the connect line alone; anything read past it stays in `in` for the loop below.
      size_t n = asio::read_until(socket, in, '\n', ec);
      if (ec) return;
      in.consume(n);
      asio::write(socket, asio::buffer(std::string("{\"id\":1,\"ok\":true}\n")), ec);
      {
        std::unique_lock lock(mutex_);
        // The predicate covers a Drain that came before the wait, as well as wake-ups without a
        // cause.
        drain_changed_.wait(lock, [this] { return drain_; });
      }
      while (!ec) {
        n = asio::read_until(socket, in, '\n', ec);
        if (ec) break;
        auto begin = asio::buffers_begin(in.data());
        std::string line(begin, begin + static_cast<std::ptrdiff_t>(n));
        in.consume(n);
        if (line.find("\"op\":\"send\"") != std::string::npos) ++send_lines_;
      }
    });
  }
  // Drain comes first, or a test that returned early would leave the thread waiting and join would
  // hang. The thread then reads on until the client's end is closed.
  ~StallServer() {
    Drain();
    asio::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  void Drain() {
    std::lock_guard lock(mutex_);
    drain_ = true;
    drain_changed_.notify_all();
  }
  size_t SendLines() const { return send_lines_.load(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::condition_variable drain_changed_;
  bool drain_ = false;
  std::atomic<size_t> send_lines_{0};
  std::thread thread_;
};

TEST(NetChatClientBoundsTest, APeerThatStopsReadingGetsSendsRefusedPastTheQueueCap) {
  auto run = conch_testing::RunWithMemoryLimit(256u << 20, []() -> std::string {
    engine::ScopedLogCapture log;
    StallServer server;
    ChatLoop loop;
    NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.World());
    const size_t cap = NetChatOptions{}.max_queued_bytes;
    Outcome connected;
    client.Connect("ann", "token", connected.Done());
    if (!loop.TickUntil([&] { return connected.done; }) || connected.error)
      return "the connect was not answered";

    // Lines of a bit over 64 KiB; socket buffers take a few MiB before the queue grows.
    const std::string text(64 * 1024, 'm');
    size_t made = 0;
    int failures = 0;
    std::optional<size_t> refused_at;
    std::optional<ChatError> refusal;
    // `made` gives each send its index. The server answers none of them, so the callback runs only
    // for a failure.
    auto send = [&] {
      size_t index = made++;
      client.SendUserMessage("world", text, "",
                             [&, index](const ChatMessage&, const std::optional<ChatError>& e) {
                               ++failures;
                               if (!refused_at) {
                                 refused_at = index;
                                 refusal = e;
                               }
                             });
    };
    // A refusal is queued by the send and delivered by the tick right after it, so the loop stops
    // after a single refused line. The bound of four times the cap ends it if nothing is refused.
    while (!refused_at && made * text.size() < 4 * cap) {
      send();
      loop.World().Tick();
    }
    if (!refused_at)
      return fmt::format("{} bytes went out to a peer that reads nothing, none refused", made * text.size());
    if (!refusal || refusal->code != kChatConnectionError ||
        refusal->message != "too much is waiting to be sent")
      return "the refusal is not the queue's: " + (refusal ? refusal->message : std::string("no error"));
    // Indexes start at 0, so the first refused index equals the number taken before it: refused at
    // 5 would mean that 0 to 4 were accepted.
    const size_t accepted = *refused_at;
    // The queue never holds more than the accepted lines, so refusing early shows here.
    if ((accepted + 1) * (text.size() + 256) <= cap)
      return fmt::format("refused after only {} lines of {} bytes", accepted, text.size());
    if (!client.Connected()) return "a refused send ended the connection";

    // Once the peer reads again, every accepted line arrives and sends are taken again.
    server.Drain();
    if (!loop.TickUntil([&] { return server.SendLines() >= accepted; }, std::chrono::seconds(30)))
      return fmt::format("{} of {} accepted lines arrived", server.SendLines(), accepted);
    send();
    // Exactly one more than before, because the refused line was not queued and so does not turn
    // up late.
    if (!loop.TickUntil([&] { return server.SendLines() == accepted + 1; }))
      return "a send after the drain did not arrive";
    // The clock has not moved, so the unanswered sends have not timed out and the one refusal is
    // the only failure expected.
    if (failures != 1) return fmt::format("{} sends failed, one expected", failures);
    return "";
  });
  EXPECT_TRUE(run.ok) << run.failure;
  // A sanitizer's quarantine keeps the freed lines, so the figure says nothing there.
  if (run.limit_applied) {
    EXPECT_LT(run.peak_rss_kib, 64 * 1024) << "peak RSS " << run.peak_rss_kib << " KiB";
  }
}

// Accepts every connection and answers the first `answered` requests on each with a bare success;
// then it reads on and never answers, nor closes a connection itself.
class QuietServer {
 public:
  // One line the server has read. A missing id is kept as -1 and a missing op as an empty string.
  struct Request {
    int connection;
    int64_t id;
    std::string op;
  };

  explicit QuietServer(int answered)
      : answered_(answered), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // The first accept is started before the thread, or run() could find no work and return at
    // once.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~QuietServer() {
    // stop() makes run() return although an accept and reads may still be waiting.
    io_.stop();
    thread_.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  std::vector<Request> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The client ended connection `n` (its end of the socket is closed).
  bool Ended(int n) const {
    std::lock_guard lock(mutex_);
    return ended_.count(n) != 0;
  }
  // Writes `line` and a line break on connection `n`, as it stands.
  void Write(int n, std::string line) {
    // Posted because peers_ and the sockets belong to the io thread. `n` counts connections from 0
    // in the order they were accepted.
    asio::post(io_, [this, n, line = std::move(line) + "\n"] {
      asio::error_code ignored;
      asio::write(peers_.at(static_cast<size_t>(n))->socket, asio::buffer(line), ignored);
    });
  }

 private:
  struct Peer {
    explicit Peer(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    asio::streambuf input;
    int index = 0;
    int seen = 0;
  };

  void Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto peer = std::make_shared<Peer>(io_);
      peer->socket = std::move(socket);
      peer->index = static_cast<int>(peers_.size());
      peers_.push_back(peer);
      Read(peer);
      Accept();
    });
  }

  void Read(const std::shared_ptr<Peer>& peer) {
    asio::async_read_until(peer->socket, peer->input, '\n', [this, peer](const asio::error_code& ec, size_t n) {
      // The client closing its end shows up here as a failed read, which is what Ended reports.
      if (ec) {
        std::lock_guard lock(mutex_);
        ended_.insert(peer->index);
        return;
      }
      auto begin = asio::buffers_begin(peer->input.data());
      std::string line(begin, begin + static_cast<std::ptrdiff_t>(n));
      peer->input.consume(n);
      rapidjson::Document doc;
      doc.Parse(line.c_str());
      int64_t id = doc.IsObject() && doc.HasMember("id") && doc["id"].IsInt64() ? doc["id"].GetInt64() : -1;
      std::string op = doc.IsObject() && doc.HasMember("op") && doc["op"].IsString() ? doc["op"].GetString() : "";
      // `seen` is compared before it grows: with answered_ at 2, the first two requests get a
      // reply and the third gets none.
      if (peer->seen++ < answered_) {
        std::string reply = fmt::format("{{\"id\":{},\"ok\":true}}\n", id);
        asio::error_code ignored;
        asio::write(peer->socket, asio::buffer(reply), ignored);
      }
      {
        // Recorded after the reply is written, so a test that finds the request in Received knows
        // that its answer has been sent.
        std::lock_guard lock(mutex_);
        received_.push_back({peer->index, id, op});
      }
      Read(peer);
    });
  }

  const int answered_;
  asio::io_context io_;  // first: outlives the sockets
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Peer>> peers_;  // io thread only
  mutable std::mutex mutex_;                   // guards received_ and ended_
  std::vector<Request> received_;
  std::set<int> ended_;
  std::thread thread_;
};

TEST(NetChatClientTimeoutTest, AConnectNeverAnsweredFailsAtTheTimeOutAndEndsTheConnection) {
  struct Case {
    double timeout;
    double quiet_for;  // seconds of clock time after the server has the connect
    bool fails;
  };
  // Just short of the limit, exactly at it, a shorter limit, and 0, which turns the time-out off
  // even for a day. The fractions are exact in binary, so the comparison at the limit does not
  // depend on rounding.
  const Case cases[] = {
      {15, 14.9375, false}, {15, 15, true}, {2.5, 2.5, true}, {0, 86400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time-out " << c.timeout << " s, quiet for " << c.quiet_for << " s");
    engine::ScopedLogCapture log;
    QuietServer server(0);
    ChatLoop loop;
    NetChatClient client(NetChatOptions{"127.0.0.1", server.Port(), 8 << 20, c.timeout}, loop.World());
    std::vector<std::string> lines;
    client.SetLogHook([&](const std::string& line) { lines.push_back(line); });
    int told = 0;
    std::optional<ChatError> error;
    client.Connect("ann", "token", [&](const std::optional<ChatError>& e) {
      ++told;
      error = e;
    });
    // The clock stands still until the request has arrived, so the whole of `quiet_for` counts
    // towards the deadline.
    ASSERT_TRUE(loop.TickUntil([&] { return server.Received().size() == 1; }));
    loop.Advance(c.quiet_for);
    // A second tick at the same time, so that anything the first one posted has run before the
    // checks.
    loop.Advance(0);
    if (!c.fails) {
      EXPECT_EQ(told, 0);
      EXPECT_FALSE(server.Ended(0));
      continue;
    }
    ASSERT_EQ(told, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kChatConnectionError);
    std::string reason = fmt::format("no reply from the chat server in {} s", c.timeout);
    EXPECT_EQ(error->message, reason);
    EXPECT_THAT(lines, testing::Contains("connection ended: " + reason));
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(loop.TickUntil([&] { return server.Ended(0); })) << "the silent connection is closed";

    // The next connect is a fresh attempt with a fresh time-out.
    client.Connect("ann", "token", [&](const std::optional<ChatError>& e) {
      ++told;
      error = e;
    });
    ASSERT_TRUE(loop.TickUntil([&] { return server.Received().size() == 2; }));
    // Shows that the deadline counts from the second Connect: a sixteenth of a second short of it
    // `told` stays at 1, and the next step reaches it.
    loop.Advance(c.timeout - 0.0625);
    EXPECT_EQ(told, 1);
    loop.Advance(0.0625);
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(loop.TickUntil([&] { return server.Ended(1); }));
  }
}

// On the manual clock the connect is at 0 s, the enter and the update at 10 and the get at 12. The
// update falls due at 25 and the get would at 27, but both fail at 25 because one overdue reply
// ends the connection. 800 is the value of kChatConnectionError.
TEST(NetChatClientTimeoutTest, ASilenceMidSessionFailsWhatWaitsOldestFirstAndALateReplyReachesNobody) {
  engine::ScopedLogCapture log;
  QuietServer server(2);  // the connect and one more request on each connection
  ChatLoop loop;
  NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.World());
  Outcome connected, entered;
  client.Connect("ann", "token", connected.Done());
  ASSERT_TRUE(loop.TickUntil([&] { return connected.done; }));
  ASSERT_FALSE(connected.error);
  loop.Advance(10);  // a quiet spell with nothing waiting ends nothing
  client.EnterChannel("world", entered.Done());
  ASSERT_TRUE(loop.TickUntil([&] { return entered.done; }));
  ASSERT_FALSE(entered.error);

  // From here the server reads and never answers. Each request has its own deadline.
  std::vector<std::string> failed;
  int update_told = 0;
  client.UpdateCurrentUserInfo("Ann", "", [&](const std::optional<ChatError>& e) {
    ++update_told;
    failed.push_back("update " + (e ? std::to_string(e->code) : "ok"));
  });
  loop.Advance(2);
  client.GetOpenChannel("world", [&](const ChatChannel&, const std::optional<ChatError>& e) {
    failed.push_back("get " + (e ? std::to_string(e->code) : "ok"));
  });
  ASSERT_TRUE(loop.TickUntil([&] { return server.Received().size() == 4; }));
  // Entries 0 and 1 are the connect and the enter, so entry 2 is the update; its id is used for
  // the late reply below.
  const int64_t update_id = server.Received()[2].id;
  loop.Advance(12.9375);  // 25 s after the connect, a frame short of 15 s after the update
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(client.Connected());
  loop.Advance(0.0625);  // 15 s after the update
  EXPECT_THAT(failed, ElementsAre("update 800", "get 800"));
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(loop.TickUntil([&] { return server.Ended(0); }));

  // Reconnect: the channel is entered again on the new connection (the server's two answers).
  Outcome again;
  client.Connect("ann", "token", again.Done());
  // Four requests on the first connection, then the connect and the automatic enter on the second,
  // make six.
  ASSERT_TRUE(loop.TickUntil([&] { return again.done && server.Received().size() == 6; }));
  ASSERT_FALSE(again.error);
  EXPECT_EQ(server.Received()[5].op, "enter");
  EXPECT_EQ(server.Received()[5].connection, 1);

  // The old connection's answer turns up late, on the new one; the event behind it shows that
  // the client has read it.
  std::vector<std::string> heard;
  client.AddChannelHandler("h", [&](const std::string&, const ChatMessage& m) { heard.push_back(m.message); });
  // This id left pending_ when the update failed, so OnLine finds nothing to call.
  server.Write(1, fmt::format("{{\"id\":{},\"ok\":true}}", update_id));
  server.Write(1, R"({"event":"message","message":{"message_id":1,"type":"user","message":"after","channel_url":"world"}})");
  ASSERT_TRUE(loop.TickUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(update_told, 1) << "a callback runs once";
  EXPECT_THAT(failed, ElementsAre("update 800", "get 800"));
  EXPECT_TRUE(client.Connected());
}

// Both sockets are open before the long line is sent, so `good` shows that closing `bad` leaves
// other connections alone.
TEST(ChatServerBoundsTest, ALineOverTheLimitClosesThatConnectionOnly) {
  demo::ChatServer server(demo::ChatServerOptions{.max_line_bytes = 4096});
  asio::io_context io;
  auto open = [&] {
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));
    return socket;
  };
  // Writes a line and returns the first line that comes back, or `closed` if the connection ends
  // before one does.
  auto exchange = [](asio::ip::tcp::socket& socket, const std::string& line) {
    asio::error_code ec;
    asio::write(socket, asio::buffer(line), ec);
    asio::streambuf in;
    size_t n = asio::read_until(socket, in, '\n', ec);
    if (ec) return std::string("closed");
    return std::string(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + static_cast<std::ptrdiff_t>(n));
  };
  auto good = open();
  auto bad = open();
  // 8000 letters make the line nearly twice the limit of 4096 bytes.
  EXPECT_EQ(exchange(bad, "{\"id\":1,\"op\":\"connect\",\"user_id\":\"" + std::string(8000, 'u') + "\"}\n"), "closed");
  EXPECT_THAT(exchange(good, "{\"id\":1,\"op\":\"connect\",\"user_id\":\"g\",\"access_token\":\"t\"}\n"),
              testing::HasSubstr("\"ok\":true"));
  // Bad JSON gets an error reply and the connection stays open, as the next request on the same
  // socket shows.
  EXPECT_THAT(exchange(good, "not json\n"), testing::HasSubstr("\"ok\":false"));
  EXPECT_THAT(exchange(good, "{\"id\":2,\"op\":\"fly\"}\n"), testing::HasSubstr("unknown operation"));
}

TEST(ChatServerBoundsTest, RequestsArrivingTogetherOrSplitAreAnsweredInOrder) {
  demo::ChatServer server;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));
  std::string connect = "{\"id\":1,\"op\":\"connect\",\"user_id\":\"g\",\"access_token\":\"t\"}\n";
  // Three whole lines and the start of a fourth go out in one write. The fourth breaks off inside
  // the string `fly`, so the server has to keep the part it has.
  std::string requests = connect + "{\"id\":2,\"op\":\"fly\"}\nnot json\n{\"id\":4,\"op\":\"fl";
  asio::write(socket, asio::buffer(requests));
  asio::streambuf in;
  std::vector<std::string> replies;
  // Reading up to a line break can take in more than one reply, so `in` is shared between calls
  // and just the returned line is consumed.
  auto next = [&] {
    size_t n = asio::read_until(socket, in, '\n');
    std::string line(asio::buffers_begin(in.data()),
                     asio::buffers_begin(in.data()) + static_cast<std::ptrdiff_t>(n));
    in.consume(n);
    return line;
  };
  // Three replies are read before the rest of request 4 is sent, so the server must answer whole
  // lines without waiting for the split one.
  for (int i = 0; i < 3; ++i) replies.push_back(next());
  asio::write(socket, asio::buffer(std::string("y\"}\n")));  // the rest of request 4
  replies.push_back(next());
  // A line that is not JSON has no id to repeat, so its reply carries null and still keeps its
  // place in the order.
  EXPECT_THAT(replies, ElementsAre(testing::HasSubstr("{\"id\":1,\"ok\":true"),
                                   testing::HasSubstr("{\"id\":2,\"ok\":false"),
                                   testing::HasSubstr("{\"id\":null,\"ok\":false"),
                                   testing::HasSubstr("{\"id\":4,\"ok\":false")));
}

TEST(NetChatClientAddressTest, ParseAddress) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    uint16_t port;
  };
  // Ports 1 and 65535 are the ends of the range, with 0 and 65536 just outside it. In `[::1:80`
  // the bracket is not closed, so the part before the last colon does not end in one and is
  // refused.
  const Case cases[] = {
      {"127.0.0.1:7000", true, "127.0.0.1", 7000}, {"localhost:1", true, "localhost", 1},
      {"[::1]:65535", true, "::1", 65535},         {"host", false, "", 0},
      {"host:", false, "", 0},                     {":80", false, "", 0},
      {"host:0", false, "", 0},                    {"host:65536", false, "", 0},
      {"host:80x", false, "", 0},                  {"[::1:80", false, "", 0},
  };
  for (const auto& c : cases) {
    NetChatOptions options;
    EXPECT_EQ(NetChatClient::ParseAddress(c.text, options), c.ok) << c.text;
    // A refused address leaves the options as they were, so host and port are compared for
    // accepted ones alone.
    if (c.ok) {
      EXPECT_EQ(options.host, c.host) << c.text;
      EXPECT_EQ(options.port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace services
