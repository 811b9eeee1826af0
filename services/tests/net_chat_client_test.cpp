// The network chat client against the demo's chat server on loopback.

#include "services/net_chat_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <thread>

#include "chat_server.h"
#include "conch_testing/memory_limit.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace services {
namespace {

using testing::ElementsAre;

// Ticks the world until `done` holds; the loopback traffic itself needs real time.
class ChatLoop {
 public:
  ChatLoop() : world_(engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}) {}
  engine::World& World() { return world_; }
  std::shared_ptr<DispatchQueue> Queue() { return world_.Service<Dispatcher>().Queue(); }
  template <class F>
  bool TickUntil(F done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock_->Advance(1.0 / 64);
      world_.Tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

 private:
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  engine::World world_;
};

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

class NetChatClientTest : public testing::Test {
 protected:
  NetChatClientTest() { server_.AddChannel("world", "World"); }

  std::unique_ptr<NetChatClient> Client() {
    return std::make_unique<NetChatClient>(NetChatOptions{"127.0.0.1", server_.Port()}, loop_.Queue());
  }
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
  bob->UpdateCurrentUserInfo("Bobby", "http://p/b.png", nick.Done());
  ASSERT_TRUE(loop_.TickUntil([&] { return nick.done; }));
  for (std::string text : {"one", "two \"quoted\"", "three \xe4\xb8\x96"}) {
    auto stored = Send(*bob, "world", text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->message, text);
    EXPECT_EQ(stored->data, "{\"k\":1}");
    EXPECT_EQ(stored->sender, (ChatUser{"bob", "Bobby", "http://p/b.png"}));
    EXPECT_EQ(stored->channel_url, "world");
  }
  server_.PostAdminMessage("world", "admin says");
  ASSERT_TRUE(loop_.TickUntil([&] { return heard_by_ann.size() == 4 && heard_by_bob.size() == 1; }));
  EXPECT_THAT(heard_by_ann, ElementsAre("world:one", "world:two \"quoted\"", "world:three \xe4\xb8\x96", "world:admin says"));
  EXPECT_THAT(heard_by_bob, ElementsAre("world:admin says")) << "a sender does not hear its own messages";
  EXPECT_TRUE(heard_by_cid.empty());

  auto page = History(*ann, "world", 3);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].kind, ChatMessageKind::Admin);
  EXPECT_FALSE(page[0].sender);
  EXPECT_EQ(page[1].message, "three \xe4\xb8\x96");
  EXPECT_EQ(page[2].message, "two \"quoted\"");
  EXPECT_GT(page[1].created_at, page[2].created_at);
}

TEST_F(NetChatClientTest, FailuresComeBackAsErrors) {
  auto ann = Client();
  Outcome before;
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
  EXPECT_EQ(missing->code, 400201);

  std::optional<ChatError> not_entered;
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

TEST(NetChatClientTokenTest, AWrongAccessTokenIsRefusedAndNeverLogged) {
  engine::ScopedLogCapture log;
  demo::ChatServer server(demo::ChatServerOptions{.access_token = "0123456789abcdef0123456789abcdef01234567"});
  ChatLoop loop;
  NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.Queue());
  std::vector<std::string> lines;
  client.SetLogHook([&](const std::string& line) { lines.push_back(line); });
  Outcome o;
  client.Connect("ann", "ffffffffffffffffffffffffffffffffffffffff", o.Done());
  ASSERT_TRUE(loop.TickUntil([&] { return o.done; }));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, 400108);
  EXPECT_FALSE(client.Connected());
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

  server_.CutConnections();
  ASSERT_TRUE(loop_.TickUntil([&] { return !ann->Connected() && !bob->Connected(); }));
  std::optional<ChatError> error;
  EXPECT_FALSE(Send(*ann, "world", "into the void", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kChatConnectionError);

  ASSERT_NO_FATAL_FAILURE(Connect(*ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(*bob, "bob"));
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
  FloodServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      asio::ip::tcp::socket socket(io_);
      asio::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf in;
      asio::read_until(socket, in, '\n', ec);
      std::string ok = "{\"id\":1,\"ok\":true}\n{\"event\":\"message\",\"message\":{\"message\":\"";
      asio::write(socket, asio::buffer(ok), ec);
      std::string chunk(64 * 1024, 'x');
      for (int i = 0; i < 5000 && !ec; ++i) asio::write(socket, asio::buffer(chunk), ec);  // past the cap
    });
  }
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
    NetChatClient client(NetChatOptions{"127.0.0.1", server.Port()}, loop.Queue());
    std::vector<std::string> lines;
    client.SetLogHook([&](const std::string& line) { lines.push_back(line); });
    Outcome o;
    client.Connect("ann", "token", o.Done());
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
  EXPECT_LT(run.peak_rss_kib, 64 * 1024) << "peak RSS " << run.peak_rss_kib << " KiB";
}

TEST(ChatServerBoundsTest, ALineOverTheLimitClosesThatConnectionOnly) {
  demo::ChatServer server(demo::ChatServerOptions{.max_line_bytes = 4096});
  asio::io_context io;
  auto open = [&] {
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));
    return socket;
  };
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
  EXPECT_EQ(exchange(bad, "{\"id\":1,\"op\":\"connect\",\"user_id\":\"" + std::string(8000, 'u') + "\"}\n"), "closed");
  EXPECT_THAT(exchange(good, "{\"id\":1,\"op\":\"connect\",\"user_id\":\"g\",\"access_token\":\"t\"}\n"),
              testing::HasSubstr("\"ok\":true"));
  EXPECT_THAT(exchange(good, "not json\n"), testing::HasSubstr("\"ok\":false"));
  EXPECT_THAT(exchange(good, "{\"id\":2,\"op\":\"fly\"}\n"), testing::HasSubstr("unknown operation"));
}

TEST(NetChatClientAddressTest, ParseAddress) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    uint16_t port;
  };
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
    if (c.ok) {
      EXPECT_EQ(options.host, c.host) << c.text;
      EXPECT_EQ(options.port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace services
