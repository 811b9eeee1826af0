// SendBirdChat on the network client against the loopback chat server, through a server cut.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <asio.hpp>
#include <rapidjson/document.h>

#include "chat_server.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/net_chat_client.h"
#include "shell/chat/send_bird_chat.h"

namespace shell {
namespace {

// Runs the real network client over loopback, with back-off pauses on a manual clock: a test moves
// through seconds of waiting at once, while TickUntil gives the sockets real time. Reset before
// and after each test keeps the static chat state from leaking between tests.
class ChatReconnectTest : public testing::Test {
 protected:
  ChatReconnectTest() {
    SendBirdChat::Reset();
    server_.AddChannel("world", "World");
    SendBirdChat::UseClient(world_, std::make_unique<services::NetChatClient>(
                                        services::NetChatOptions{"127.0.0.1", server_.Port()}, world_));
    // Added after UseClient, so OnCreate finds a client in the slot and does not make the default
    // one.
    chat_ = engine::Node::Create(world_, "Chat")->AddComponent<SendBirdChat>();
  }
  ~ChatReconnectTest() override { SendBirdChat::Reset(); }

  // Ticks without moving the clock until `done`; only the loopback traffic takes real time.
  template <class F>
  bool TickUntil(F done) {
    // Ten seconds of real time, so a lost answer fails the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Moves the clock by nothing and still ticks: network answers are delivered, but no back-off
      // pause can run out by accident.
      clock_->Advance(0);
      world_.Tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  void Advance(double seconds) {
    clock_->Advance(seconds);
    world_.Tick();
  }
  // Waits for each message's callback before the next is sent, which fixes the order in the
  // server's history. False means that the callback did not come in time.
  bool SendAndWait(const std::string& text) {
    bool sent = false;
    chat_->SendUserMessage("world", text, "{}", [&] { sent = true; });
    return TickUntil([&] { return sent; });
  }

  engine::ScopedLogCapture log_;
  demo::ChatServer server_;
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  // Declared after the server, clock and directory, so the world and its client are gone before
  // any of them.
  engine::World world_{engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}};
  SendBirdChat* chat_ = nullptr;
  int connected_ = 0;
};

TEST_F(ChatReconnectTest, ServerCutMidSessionReconnectsWithBackOffAndKeepsHistoryWhole) {
  chat_->connect("ann", [&] { ++connected_; });
  ASSERT_TRUE(TickUntil([&] { return connected_ == 1; }));
  chat_->findAndOpenChannel("world", "world", nullptr, nullptr);
  ASSERT_TRUE(TickUntil([&] { return chat_->getIsWorldSuccess(); }));
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(SendAndWait("m" + std::to_string(i)));

  // Refusal comes before the cut: the other way round, a quick reconnect could slip in between.
  server_.SetRefusing(true);
  server_.CutConnections();
  bool sent = false;
  chat_->SendUserMessage("world", "during the cut", "{}", [&] { sent = true; });
  // The send fails, one reconnect starts, meets a closed door and waits 1 s; a second failure
  // (a history read) joins that chain instead of starting another.
  ASSERT_TRUE(TickUntil([&] { return SendBirdChat::PendingRetrySeconds() == 1; }))
      << testing::PrintToString(log_.Sink().Messages());
  chat_->getOldMessage([] {}, "world");
  ASSERT_TRUE(TickUntil([&] { return log_.Sink().Contains("SendBird history error:"); }));
  EXPECT_EQ(log_.Sink().Count("SendBird connect error"), 1u);
  Advance(0.9);
  EXPECT_EQ(log_.Sink().Count("SendBird connect error"), 1u) << "no attempt before the pause is over";
  Advance(0.1);
  ASSERT_TRUE(TickUntil([&] { return SendBirdChat::PendingRetrySeconds() == 2; }));
  EXPECT_EQ(log_.Sink().Count("SendBird connect error"), 2u);

  server_.SetRefusing(false);
  // Covers the second pause, which had doubled from 1 s to 2 s; the third attempt then finds the
  // server open.
  Advance(2);
  ASSERT_TRUE(TickUntil([&] { return connected_ == 2; })) << "the last connect's callback runs again";
  EXPECT_FALSE(sent);
  EXPECT_EQ(log_.Sink().Count("ann-SendBird connect success"), 2u);
  // The channel is not opened again: a reconnect leaves the entered flag and the stored channel
  // alone, so sends are let through at once.
  for (int i = 6; i <= 7; ++i) ASSERT_TRUE(SendAndWait("m" + std::to_string(i)));

  bool read = false;
  chat_->getOldMessage([&] { read = true; }, "world");
  ASSERT_TRUE(TickUntil([&] { return read; }));
  rapidjson::Document page;
  page.Parse(chat_->getOldMessageVuale("world").c_str());
  ASSERT_TRUE(page.IsArray());
  std::vector<std::string> texts;
  for (const auto& record : page.GetArray()) texts.push_back(record["Message"].GetString());
  // Newest first, spanning both connections. The text sent during the cut is missing because a
  // failed send is not repeated.
  EXPECT_THAT(texts, testing::ElementsAre("m7", "m6", "m5", "m4", "m3", "m2", "m1"));
  EXPECT_EQ(server_.History("world").size(), 7u) << "nothing stored twice, the failed send not at all";
}

// A listener that never accepts: the system completes each handshake and takes the connect line,
// and nothing ever answers.
TEST(ChatTimeoutTest, ASilentServerFailsEachConnectAtTheTimeOutAndTheBackOffGoesOn) {
  SendBirdChat::Reset();
  engine::ScopedLogCapture log;
  asio::io_context io;
  // Port 0 lets the system pick a free port, which is read back below for the client's options.
  asio::ip::tcp::acceptor silent(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  conch_testing::TempDir dir;
  auto clock = std::make_shared<engine::ManualClock>();
  {
    // The inner block ends the world, and its client with it, before the final Reset and before
    // the acceptor closes.
    engine::World world{engine::WorldOptions{clock, dir / "data", dir / "package"}};
    SendBirdChat::UseClient(world, std::make_unique<services::NetChatClient>(
                                       services::NetChatOptions{"127.0.0.1", silent.local_endpoint().port()}, world));
    auto* chat = engine::Node::Create(world, "Chat")->AddComponent<SendBirdChat>();
    auto advance = [&](double seconds) {
      clock->Advance(seconds);
      world.Tick();
    };
    const std::string kFailed = "SendBird connect error no reply from the chat server in 15 s";
    chat->connect("ann", [] {});
    world.Tick();
    // The back-off doubles from 1 s; four attempts stay below the 30 s cap.
    const double pauses[] = {1, 2, 4, 8};
    for (size_t i = 0; i < std::size(pauses); ++i) {
      SCOPED_TRACE(testing::Message() << "attempt " << i + 1);
      // 14.9375 is 15 less a sixteenth and exact in binary, so this step ends just short of the
      // time-out and the next one lands on it without rounding.
      advance(14.9375);
      EXPECT_EQ(log.Sink().Count(kFailed), i);
      // Zero stands for an attempt in flight; the pause shows up once the attempt has failed.
      EXPECT_EQ(SendBirdChat::PendingRetrySeconds(), 0) << "the attempt is still waiting";
      advance(0.0625);
      EXPECT_EQ(log.Sink().Count(kFailed), i + 1);
      EXPECT_EQ(SendBirdChat::PendingRetrySeconds(), pauses[i]);
      advance(pauses[i]);  // the next attempt starts
    }
    // Four, not five: the last advance started a fifth attempt, whose 15 s have not passed.
    EXPECT_EQ(log.Sink().Count("SendBird: connection ended: no reply from the chat server in 15 s"), 4u);
    EXPECT_FALSE(chat->getIsSuccess());
  }
  SendBirdChat::Reset();
}

}  // namespace
}  // namespace shell
