#include "shell/transport/network_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "frame_server.h"
#include "shell/transport/gzip_util.h"

namespace shell {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Frame;
using testing::FrameServer;
using testing::Message;

constexpr int32_t kConnectSuccess = 1, kConnectFail = 2, kDisconnect = 3;

// A manager on a world whose game time moves only when the test says so. What the scripts would
// see (events and messages) is recorded in one list, in the order it reached them.
class NetworkManagerTest : public ::testing::Test {
 protected:
  NetworkManagerTest() {
    nm = engine::Node::Create(world, "Network")->AddComponent<NetworkManager>();
    world.Tick();
  }

  std::function<void(int32_t)> OnEvent() {
    return [this](int32_t code) { seen.push_back("event " + std::to_string(code)); };
  }
  ReceiveMsg OnMessage() {
    return [this](int32_t proto, const std::vector<int32_t>&, const std::string& body) {
      seen.push_back(std::to_string(proto) + " " + body);
    };
  }
  // One frame, `seconds` of game time after the last.
  void Step(double seconds = 1.0 / 60) {
    clock->Advance(seconds);
    world.Tick();
  }
  // Waits for the socket's worker; the frames it takes add no game time.
  bool TickUntil(const std::function<bool()>& condition) {
    return testing::WaitUntil([&] {
      world.Tick();
      return condition();
    });
  }
  bool ConnectAndAccept(FrameServer& server) {
    nm->Connect("127.0.0.1", server.Port(), OnEvent());
    return server.Accept() && TickUntil([&] { return !seen.empty(); }) && seen.back() == "event 1";
  }

  engine::ScopedLogCapture log;
  conch_testing::TempDir dir;
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  engine::World world{engine::WorldOptions{clock, dir / "data", dir / "package"}};
  NetworkManager* nm = nullptr;
  std::vector<std::string> seen;
};

TEST_F(NetworkManagerTest, ConnectThatNeverCompletesFailsOnceAfterTenSeconds) {
  testing::StalledServer stalled;
  nm->Connect("127.0.0.1", stalled.Port(), OnEvent());
  for (int i = 0; i < 99; ++i) Step(0.1);  // 9.9 s
  Step(0.099);
  EXPECT_TRUE(seen.empty()) << "failed early at game time " << world.Time().time;
  Step(0.002);  // just past the deadline: reported in this same frame
  EXPECT_EQ(seen, (std::vector<std::string>{"event 2"}));
  for (int i = 0; i < 30; ++i) Step(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"event 2"}));
  EXPECT_FALSE(nm->socketIsConnected());
}

TEST_F(NetworkManagerTest, SuccessIsReportedOnAFrameAndNeverTimesOut) {
  FrameServer server;
  nm->Connect("127.0.0.1", server.Port(), OnEvent());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingEvent() == kConnectSuccess; }));
  EXPECT_TRUE(seen.empty());  // nothing reaches the scripts off the frame loop
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1"}));
  EXPECT_TRUE(nm->socketIsConnected());
  for (int i = 0; i < 30; ++i) Step(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1"}));
  EXPECT_TRUE(nm->socketIsConnected());
}

TEST_F(NetworkManagerTest, EventComesBeforeMessagesOldestFirst) {
  FrameServer server;
  nm->setReceiveFunc(OnMessage());
  ASSERT_TRUE(ConnectAndAccept(server));
  server.Write(Concat({Frame(1, {0, 0, 0, 0}, "a"), Frame(2, {0, 1, 0, 0}, GZipUtil::CompressString("b")),
                       Frame(3, {0, 0, 0, 0}, "c")}));
  server.CloseConnection();
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingEvent() == kDisconnect && nm->PendingMessages() == 3; }));
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "event 3", "1 a", "2 b", "3 c"}));
}

// The worker queues a read's messages together; a bad frame that ends the read must not take the
// frames before it down with it.
TEST_F(NetworkManagerTest, FramesBeforeABadFrameReachTheScripts) {
  const Bytes tooLong = {0x7F, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0};
  const Bytes notZlib = Frame(9, {0, 1, 0, 0}, "not a zlib stream");
  for (const Bytes& bad : {tooLong, notZlib}) {
    seen.clear();
    FrameServer server;
    nm->setReceiveFunc(OnMessage());
    ASSERT_TRUE(ConnectAndAccept(server));
    server.Write(Concat({Frame(1, {0, 0, 0, 0}, "a"), Frame(2, {0, 0, 0, 0}, "b"), bad}));
    ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingEvent() == kDisconnect; }));
    EXPECT_EQ(nm->PendingMessages(), 2u);
    Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "event 3", "1 a", "2 b"}));
  }
}

TEST_F(NetworkManagerTest, MessagesWaitForAReceiveCallback) {
  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  server.Write(Concat({Frame(1, {0, 0, 0, 0}, "a"), Frame(2, {0, 0, 0, 0}, "b"), Frame(3, {0, 0, 0, 0}, "c")}));
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingMessages() == 3; }));
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(nm->PendingMessages(), 3u);
  nm->setReceiveFunc(OnMessage());
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "1 a", "2 b", "3 c"}));
  EXPECT_EQ(nm->PendingMessages(), 0u);
}

TEST_F(NetworkManagerTest, RaisingCallbackLeavesTheRestForTheNextFrame) {
  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  server.Write(Concat({Frame(1, {0, 0, 0, 0}, "a"), Frame(2, {0, 0, 0, 0}, "b"), Frame(3, {0, 0, 0, 0}, "c")}));
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingMessages() == 3; }));
  bool raise = true;
  nm->setReceiveFunc([&](int32_t proto, const std::vector<int32_t>&, const std::string& body) {
    seen.push_back(std::to_string(proto) + " " + body);
    if (std::exchange(raise, false)) throw std::runtime_error("script error: boom");
  });
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "1 a"}));
  EXPECT_EQ(nm->PendingMessages(), 2u);
  EXPECT_TRUE(log.Sink().Contains("boom"));
  // The lock was released: the socket can still queue, and the next frame delivers the rest.
  server.Write(Frame(4, {0, 0, 0, 0}, "d"));
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingMessages() == 3; }));
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "1 a", "2 b", "3 c", "4 d"}));
  // Update, called directly (as scripts may), lets the error through.
  raise = true;
  server.Write(Frame(5, {0, 0, 0, 0}, "e"));
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingMessages() == 1; }));
  EXPECT_THROW(nm->Update(), std::runtime_error);
}

// Scripts may run the per-frame work themselves, also from inside their receive callback (of this
// manager or of another one: the lock is shared).
TEST_F(NetworkManagerTest, UpdateFromInsideTheReceiveCallback) {
  auto* other = engine::Node::Create(world, "Other")->AddComponent<NetworkManager>();
  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  server.Write(Concat({Frame(1, {0, 0, 0, 0}, "a"), Frame(2, {0, 0, 0, 0}, "b"), Frame(3, {0, 0, 0, 0}, "c")}));
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingMessages() == 3; }));
  nm->setReceiveFunc([&](int32_t proto, const std::vector<int32_t>&, const std::string& body) {
    seen.push_back(std::to_string(proto) + " " + body);
    if (proto == 1) {
      other->Update();
      nm->Update();
    }
  });
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "1 a", "2 b", "3 c"}));
  EXPECT_EQ(nm->PendingMessages(), 0u);
}

TEST_F(NetworkManagerTest, SocketUseBeforeAndAfterConnect) {
  EXPECT_FALSE(nm->socketIsConnected());
  nm->closeSocket();
  nm->sendSocket(1, {0, 0, 0, 0}, "nobody");
  Step();
  EXPECT_TRUE(seen.empty());

  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  nm->sendSocket(7, {0, 0, 0, 0}, "up");
  EXPECT_EQ(server.Read(14), Frame(7, {0, 0, 0, 0}, "up"));
  nm->closeSocket();
  EXPECT_FALSE(nm->socketIsConnected());
  ASSERT_TRUE(TickUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), "event 3");
  nm->sendSocket(8, {0, 0, 0, 0}, "down");
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "event 3", "event 3"}));
}

TEST_F(NetworkManagerTest, ResolveFailureIsReportedOnAFrame) {
  nm->Connect("no-such-host.invalid", 80, OnEvent());
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(TickUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"event 2"}));
  for (int i = 0; i < 15; ++i) Step(1);  // the attempt is over: no time-out after it
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(NetworkManagerTest, DestroyingTheComponentClosesTheConnection) {
  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  engine::Object::Destroy(nm->GetNode());
  Step();
  EXPECT_TRUE(server.WaitPeerClosed());
}

TEST_F(NetworkManagerTest, ManagersShareOneLockButNotTheirQueues) {
  auto* other = engine::Node::Create(world, "Other")->AddComponent<NetworkManager>();
  FrameServer a, b;
  std::vector<std::string> other_seen;
  nm->setReceiveFunc(OnMessage());
  other->setReceiveFunc([&](int32_t proto, const std::vector<int32_t>&, const std::string& body) {
    other_seen.push_back(std::to_string(proto) + " " + body);
  });
  ASSERT_TRUE(ConnectAndAccept(a));
  other->Connect("127.0.0.1", b.Port(), nullptr);
  ASSERT_TRUE(b.Accept());
  a.Write(Frame(1, {0, 0, 0, 0}, "for nm"));
  b.Write(Frame(2, {0, 0, 0, 0}, "for other"));
  ASSERT_TRUE(TickUntil([&] { return seen.size() == 2 && other_seen.size() == 1; }));
  EXPECT_EQ(seen.back(), "1 for nm");
  EXPECT_EQ(other_seen, (std::vector<std::string>{"2 for other"}));
}

// Whatever happened before, an attempt that does not complete ends with exactly one ConnectFail
// once 10 s of game time have passed, and its callback hears nothing of the earlier connection.
class ConnectAttemptTest : public NetworkManagerTest {
 protected:
  std::function<void(int32_t)> OnNewEvent() {
    return [this](int32_t code) { seen.push_back("new event " + std::to_string(code)); };
  }
  // Steps to just before and just past the deadline of the attempt started at game time `start`.
  void ExpectTimeOut(double start, const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
    while (world.Time().time + 0.1 < start + 9.999) Step(0.1);
    Step(start + 9.999 - world.Time().time);
    EXPECT_EQ(seen, before) << "at game time " << world.Time().time;
    Step(0.002);
    EXPECT_EQ(seen, after);
    for (int i = 0; i < 15; ++i) Step(1);
    EXPECT_EQ(seen, after);
    EXPECT_FALSE(nm->socketIsConnected());
  }
  testing::StalledServer stalled;
};

TEST_F(ConnectAttemptTest, EventOfTheEarlierConnectionStillInTheSlot) {
  FrameServer server;
  ASSERT_TRUE(ConnectAndAccept(server));
  server.CloseConnection();
  ASSERT_TRUE(testing::WaitUntil([&] { return nm->PendingEvent() == kDisconnect; }));
  const double start = world.Time().time;
  nm->Connect("127.0.0.1", stalled.Port(), OnNewEvent());
  ExpectTimeOut(start, {"event 1"}, {"event 1", "new event 2"});
}

TEST_F(ConnectAttemptTest, SendWhileConnectingReportsDisconnectButKeepsTheTimeOut) {
  const double start = world.Time().time;
  nm->Connect("127.0.0.1", stalled.Port(), OnNewEvent());
  nm->sendSocket(1, {0, 0, 0, 0}, "too early");
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"new event 3"}));
  ExpectTimeOut(start, {"new event 3"}, {"new event 3", "new event 2"});
}

// A resolver that does not answer holds up neither the frame loop nor the time-out, and its late
// answer starts nothing.
TEST_F(ConnectAttemptTest, HostLookupThatHangs) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false, open = false, answered = false;
  };
  auto gate = std::make_shared<Gate>();
  nm->SetHostLookup([gate](const std::string& host, std::vector<std::string>& addresses) {
    std::unique_lock lock(gate->mutex);
    gate->started = true;
    gate->cv.notify_all();
    gate->cv.wait_for(lock, testing::kWait, [&] { return gate->open; });
    std::error_code ec = SocketRequest::SystemLookup(host, addresses);
    gate->answered = true;
    gate->cv.notify_all();
    return ec;
  });
  auto answered = [&] {
    std::lock_guard lock(gate->mutex);
    return gate->answered;
  };
  FrameServer server;
  const double start = world.Time().time;
  nm->Connect("127.0.0.1", server.Port(), OnNewEvent());
  // Connect came back while the lookup is still waiting: the frame loop goes on meanwhile.
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->cv.wait_for(lock, testing::kWait, [&] { return gate->started; }));
  }
  EXPECT_FALSE(answered());
  ExpectTimeOut(start, {}, {"new event 2"});
  EXPECT_FALSE(answered());

  // The late answer belongs to an attempt that is over; the next one connects as usual.
  nm->SetHostLookup(SocketRequest::SystemLookup);
  FrameServer second;
  nm->Connect("127.0.0.1", second.Port(), OnEvent());
  ASSERT_TRUE(second.Accept());
  ASSERT_TRUE(TickUntil([&] { return seen.size() == 2; }));
  for (int i = 0; i < 15; ++i) Step(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"new event 2", "event 1"}));
  EXPECT_TRUE(nm->socketIsConnected());
}

// The script sees the overfull send queue as a Disconnect, and the socket no longer as connected.
TEST_F(NetworkManagerTest, SendQueueLimitReachesTheScripts) {
  nm->SetSocketLimits({.maxSendQueueBytes = 1 << 20});
  FrameServer server;  // never reads
  ASSERT_TRUE(ConnectAndAccept(server));
  const std::string body(64 << 10, 'q');
  int sent = 0;
  while (nm->socketIsConnected() && sent < 4096) {
    nm->sendSocket(1, {0, 0, 0, 0}, body);
    ++sent;
  }
  EXPECT_FALSE(nm->socketIsConnected());
  ASSERT_TRUE(TickUntil([&] { return seen.size() == 2; }));
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"event 1", "event 3"}));
  EXPECT_EQ(log.Sink().Count("Socket send queue over 1048576 bytes"), 1u);
}

}  // namespace
}  // namespace shell
