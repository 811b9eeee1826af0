#include "shell/transport/socket_request.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/log.h"
#include "frame_server.h"
#include "shell/transport/gzip_util.h"

namespace shell {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Frame;
using testing::FrameServer;
using testing::Message;
using testing::Recorder;

constexpr int32_t kConnectSuccess = 1, kConnectFail = 2, kDisconnect = 3;

Bytes Zlib(const std::string& text) { return GZipUtil::CompressString(text); }

// Frame cutting, fed through OnReceive in chunks of every size in the list; one stream of frames
// covers the kinds of body the server sends.
class CuttingTest : public ::testing::TestWithParam<size_t> {
 protected:
  void Feed(const Bytes& bytes) {
    size_t step = GetParam() == 0 ? bytes.size() : GetParam();
    for (size_t i = 0; i < bytes.size(); i += step)
      socket.OnReceive(bytes.data() + i, static_cast<int32_t>(std::min(step, bytes.size() - i)));
  }
  Recorder rec;
  SocketRequest socket{rec.Receiver()};
};

TEST_P(CuttingTest, DeliversEachFrameOnceInOrder) {
  std::string big(5000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  Feed(Concat({
      Frame(1, {0, 0, 0, 0}, "hello"),
      Frame(-7, {9, 0, 255, 128}, ""),                  // empty body; flags as they are
      Frame(3, {0, 1, 0, 0}, Zlib("{\"city\":\"城\"}")),  // compressed
      Frame(4, {0, 0, 0, 0}, "x\x9c not inflated"),     // flag 1 zero: decoded as received
      Frame(5, {1, 2, 3, 4}, Zlib(big)),
      Frame(6, {0, 7, 0, 0}, Zlib("")),
      Frame(INT32_MAX, {0, 0, 0, 0}, big),
  }));
  std::vector<Message> expected = {
      {1, {0, 0, 0, 0}, "hello"},
      {-7, {9, 0, 255, 128}, ""},
      {3, {0, 1, 0, 0}, "{\"city\":\"城\"}"},
      {4, {0, 0, 0, 0}, "x\xEF\xBF\xBD not inflated"},
      {5, {1, 2, 3, 4}, big},
      {6, {0, 7, 0, 0}, ""},
      {INT32_MAX, {0, 0, 0, 0}, big},
  };
  EXPECT_EQ(rec.Messages(), expected);
  EXPECT_EQ(socket.ReceiveBuffered(), 0);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, CuttingTest, ::testing::Values(1, 5, 11, 12, 13, 1024, 0),
                         [](const auto& info) { return info.param ? std::to_string(info.param) : std::string("whole"); });

TEST(SocketRequestCutTest, IncompleteFrameWaitsAtTheFront) {
  Recorder rec;
  SocketRequest socket(rec.Receiver());
  Bytes frame = Frame(9, {0, 0, 0, 0}, "abc");
  socket.OnReceive(frame.data(), 11);
  EXPECT_TRUE(rec.Messages().empty());
  EXPECT_EQ(socket.ReceiveBuffered(), 11);
  socket.OnReceive(frame.data() + 11, 3);
  EXPECT_TRUE(rec.Messages().empty());
  EXPECT_EQ(socket.ReceiveBuffered(), 14);
  // The last byte completes it, and the next frame's start waits in turn.
  Bytes rest = Concat({Bytes{frame.back()}, Bytes(frame.begin(), frame.begin() + 5)});
  socket.OnReceive(rest.data(), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(rec.Messages(), (std::vector<Message>{{9, {0, 0, 0, 0}, "abc"}}));
  EXPECT_EQ(socket.ReceiveBuffered(), 5);
}

TEST(SocketRequestCutTest, BodiesAreDecodedAsUtf8) {
  struct Case {
    std::string body, text;
  };
  const std::string bad = "\xEF\xBF\xBD";
  for (const Case& c : {Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                        Case{"\xFF", bad}, Case{"a\xE4\xB8", "a" + bad},
                        Case{"\xED\xA0\x80", bad + bad + bad},  // a surrogate is not UTF-8
                        Case{"\xC0\xAF", bad + bad}, Case{"\xE4\xB8z", bad + "z"}}) {
    Recorder rec;
    SocketRequest socket(rec.Receiver());
    Bytes frame = Frame(1, {0, 0, 0, 0}, c.body);
    socket.OnReceive(frame.data(), static_cast<int32_t>(frame.size()));
    ASSERT_EQ(rec.Messages().size(), 1u);
    EXPECT_EQ(rec.Messages()[0].body, c.text) << ::testing::PrintToString(c.body);
  }
}

// A bad frame throws after the frames before it have been delivered, without waiting for its body.
TEST(SocketRequestCutTest, BadFramesThrowAtOnce) {
  Bytes corrupt = Zlib("a corrupt body that is long enough");
  corrupt[4] ^= 0xFF;
  Bytes oversize;
  testing::PutInt(oversize, SocketRequest::PACKET_MAX_LEN + 1);
  testing::PutInt(oversize, 1);
  oversize.insert(oversize.end(), {0, 0, 0, 0});
  Bytes negative = oversize;
  negative[0] = 0xFF;
  struct Case {
    const char* name;
    Bytes frame;
  };
  for (const Case& c : {Case{"negative length", negative}, Case{"oversize length", oversize},
                        Case{"corrupt zlib", Frame(2, {0, 1, 0, 0}, corrupt)},
                        Case{"not zlib", Frame(2, {0, 2, 0, 0}, "plain")}}) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    SocketRequest socket(rec.Receiver());
    Bytes bytes = Concat({Frame(1, {0, 0, 0, 0}, "before"), c.frame});
    EXPECT_ANY_THROW(socket.OnReceive(bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(rec.Messages(), (std::vector<Message>{{1, {0, 0, 0, 0}, "before"}}));
  }
  // The largest length the format allows is not an error: it waits for its body.
  Recorder rec;
  SocketRequest socket(rec.Receiver());
  Bytes largest = oversize;
  largest[3] -= 1;
  socket.OnReceive(largest.data(), static_cast<int32_t>(largest.size()));
  EXPECT_EQ(socket.ReceiveBuffered(), 12);
}

// Over a real connection: a SocketRequest against a loopback server.
class SocketLoopbackTest : public ::testing::Test {
 protected:
  // Connects and accepts; returns false (with a failure) when that did not happen.
  bool ConnectTo(FrameServer& server, const std::string& host = "127.0.0.1") {
    socket->Connect(host, server.Port(), rec.EventSink());
    if (!server.Accept()) {
      ADD_FAILURE() << "no connection arrived";
      return false;
    }
    if (!rec.WaitEvents(1) || rec.Events()[0] != kConnectSuccess) {
      ADD_FAILURE() << "no ConnectSuccess";
      return false;
    }
    return true;
  }
  // Stops the worker, so every event there will be has been reported.
  std::vector<int32_t> FinalEvents() {
    socket.reset();
    return rec.Events();
  }

  engine::ScopedLogCapture log;
  Recorder rec;
  std::unique_ptr<SocketRequest> socket = std::make_unique<SocketRequest>(rec.Receiver());
  FrameServer server;
};

TEST_F(SocketLoopbackTest, SendWritesHeaderAndBodyOnly) {
  ASSERT_TRUE(ConnectTo(server));
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_TRUE(log.Sink().Contains("Connect IPV4"));
  socket->send(258, {1, 0, 255, 300}, "héllo");  // flags keep their low 8 bits
  socket->send(7, {0, 0, 0, 0}, "");
  Bytes expected = Concat({Frame(258, {1, 0, 255, 44}, "héllo"), Frame(7, {0, 0, 0, 0}, "")});
  EXPECT_EQ(server.Read(expected.size()), expected);
  EXPECT_EQ(expected.size(), 12u + 6u + 12u);
}

TEST_F(SocketLoopbackTest, ReceivesFramesSplitOrJoined) {
  ASSERT_TRUE(ConnectTo(server));
  Bytes split = Frame(5, {0, 1, 0, 2}, Zlib("one byte at a time"));
  for (uint8_t b : split) server.Write(std::span<const uint8_t>(&b, 1));
  ASSERT_TRUE(rec.WaitMessages(1));
  server.Write(Concat({Frame(6, {0, 0, 0, 0}, "a"), Frame(7, {0, 0, 0, 0}, ""), Frame(8, {0, 0, 0, 0}, "c")}));
  ASSERT_TRUE(rec.WaitMessages(4));
  EXPECT_EQ(rec.Messages(), (std::vector<Message>{{5, {0, 1, 0, 2}, "one byte at a time"},
                                                  {6, {0, 0, 0, 0}, "a"},
                                                  {7, {0, 0, 0, 0}, ""},
                                                  {8, {0, 0, 0, 0}, "c"}}));
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess}));
}

TEST_F(SocketLoopbackTest, CloseGivesExactlyOneDisconnect) {
  ASSERT_TRUE(ConnectTo(server));
  // Frames sent before the Close go out ahead of the end (a goodbye message, say).
  socket->send(1, {0, 0, 0, 0}, "in flight");
  socket->send(2, {0, 0, 0, 0}, "last");
  socket->Close();
  EXPECT_FALSE(socket->IsConnected());
  // What the server sends once the close was asked for is not delivered.
  Bytes late = Frame(3, {0, 0, 0, 0}, "too late");
  asio::error_code ignored;
  asio::write(server.Socket(), asio::buffer(late), ignored);
  ASSERT_TRUE(rec.WaitEvents(2));
  Bytes expected = Concat({Frame(1, {0, 0, 0, 0}, "in flight"), Frame(2, {0, 0, 0, 0}, "last")});
  EXPECT_EQ(server.Read(expected.size()), expected);
  EXPECT_TRUE(server.WaitPeerClosed());
  socket->Close();  // nothing left to close
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess, kDisconnect}));
  EXPECT_TRUE(rec.Messages().empty());
}

// A peer that takes nothing more: the frames waiting at the Close are given up after the send
// time-out, and the connection still ends with its one Disconnect.
TEST_F(SocketLoopbackTest, CloseOnAPeerThatStoppedReadingStillEnds) {
  ASSERT_TRUE(ConnectTo(server));
  const std::string big(4 << 20, 'b');  // far more than the kernel buffers hold in all
  for (int i = 0; i < 16; ++i) socket->send(i, {0, 0, 0, 0}, big);
  socket->Close();
  ASSERT_TRUE(rec.WaitEvents(2));
  EXPECT_TRUE(server.WaitPeerClosed());
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess, kDisconnect}));
}

TEST_F(SocketLoopbackTest, PeerClosingGivesOneDisconnect) {
  ASSERT_TRUE(ConnectTo(server));
  server.Write(Frame(1, {0, 0, 0, 0}, "last words"));
  server.CloseConnection();
  ASSERT_TRUE(rec.WaitEvents(2));
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_EQ(rec.Messages(), (std::vector<Message>{{1, {0, 0, 0, 0}, "last words"}}));
  // A send afterwards finds no connection.
  socket->send(2, {0, 0, 0, 0}, "late");
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess, kDisconnect, kDisconnect}));
}

// The peer ends the connection while a frame is on its way out: the read that finds the end is
// handled before the write's completion, which must then find nothing of the connection to touch.
TEST(SocketRequestWriteTest, WriteCompletingAfterThePeerClosed) {
  std::mutex mutex;
  std::condition_variable cv;
  bool holding = false, released = false;
  Recorder rec;
  SocketRequest socket([&](int32_t, const std::vector<int32_t>&, const std::string&) {
    // Holds the worker between two reads.
    std::unique_lock lock(mutex);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  FrameServer server;
  socket.Connect("127.0.0.1", server.Port(), rec.EventSink());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(rec.WaitEvents(1));
  server.Write(Frame(1, {0, 0, 0, 0}, "hold"));
  server.CloseConnection();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, testing::kWait, [&] { return holding; }));
  }
  // Queued on the worker before the next read, which finds the end at once.
  socket.send(2, {0, 0, 0, 0}, "racing the end");
  {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
  ASSERT_TRUE(rec.WaitEvents(2));
  EXPECT_FALSE(socket.IsConnected());
  // The object is still sound: a new connection works.
  FrameServer second;
  socket.Connect("127.0.0.1", second.Port(), rec.EventSink());
  ASSERT_TRUE(second.Accept());
  ASSERT_TRUE(rec.WaitEvents(3));
  socket.send(3, {0, 0, 0, 0}, "again");
  EXPECT_EQ(second.Read(12 + 5), Frame(3, {0, 0, 0, 0}, "again"));
  EXPECT_EQ(rec.Events(), (std::vector<int32_t>{kConnectSuccess, kDisconnect, kConnectSuccess}));
}

TEST_F(SocketLoopbackTest, BadFrameClosesTheConnection) {
  Bytes corrupt = Zlib("a corrupt body that is long enough");
  corrupt[4] ^= 0xFF;
  Bytes huge;
  testing::PutInt(huge, INT32_MAX);
  testing::PutInt(huge, 1);
  huge.insert(huge.end(), {0, 0, 0, 0});
  Bytes negative = huge;
  negative[0] = 0x80;
  struct Case {
    const char* name;
    Bytes frame;
  };
  for (const Case& c : {Case{"negative", negative}, Case{"oversize", huge},
                        Case{"corrupt zlib", Frame(2, {0, 1, 0, 0}, corrupt)}}) {
    SCOPED_TRACE(c.name);
    Recorder r;
    SocketRequest s(r.Receiver());
    FrameServer srv;
    s.Connect("127.0.0.1", srv.Port(), r.EventSink());
    ASSERT_TRUE(srv.Accept());
    srv.Write(Concat({Frame(1, {0, 0, 0, 0}, "before"), c.frame, Frame(3, {0, 0, 0, 0}, "after")}));
    EXPECT_TRUE(srv.WaitPeerClosed());
    ASSERT_TRUE(r.WaitEvents(2));
    EXPECT_EQ(r.Events(), (std::vector<int32_t>{kConnectSuccess, kDisconnect}));
    EXPECT_EQ(r.Messages(), (std::vector<Message>{{1, {0, 0, 0, 0}, "before"}}));
    EXPECT_FALSE(s.IsConnected());
  }
}

TEST_F(SocketLoopbackTest, SendWhileNotConnected) {
  socket->send(1, {0, 0, 0, 0}, "before any Connect");  // no callback yet: nothing to report
  EXPECT_TRUE(rec.Events().empty());
  ASSERT_TRUE(ConnectTo(server));
  socket->Close();
  // The ending read's Disconnect comes from the worker; once it is in, nothing else is pending.
  ASSERT_TRUE(rec.WaitEvents(2));
  EXPECT_TRUE(server.WaitPeerClosed());
  socket->send(1, {0, 0, 0, 0}, "after Close");
  // Reported at once, on this thread.
  EXPECT_EQ(rec.Events(), (std::vector<int32_t>{kConnectSuccess, kDisconnect, kDisconnect}));
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess, kDisconnect, kDisconnect}));
}

TEST_F(SocketLoopbackTest, ConnectFailures) {
  // Resolution and start failures are reported during Connect.
  for (auto [host, port] : {std::pair<std::string, int32_t>{"no-such-host.invalid", 80}, {"127.0.0.1", 70000},
                            {"127.0.0.1", -1}}) {
    size_t before = rec.Events().size();
    socket->Connect(host, port, rec.EventSink());
    EXPECT_EQ(rec.Events().size(), before + 1) << host << ":" << port;
    EXPECT_EQ(rec.Events().back(), kConnectFail);
    EXPECT_FALSE(socket->IsConnected());
  }
  // ConnectFail() reports 2 at once and ends a pending attempt silently.
  testing::StalledServer stalled;
  socket->Connect("127.0.0.1", stalled.Port(), rec.EventSink());
  socket->ConnectFail();
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_EQ(FinalEvents(), std::vector<int32_t>(4, kConnectFail));
}

TEST_F(SocketLoopbackTest, RefusedConnectReportsNothing) {
  uint16_t port;
  {
    FrameServer closed;
    port = closed.Port();
  }
  socket->Connect("127.0.0.1", port, rec.EventSink());
  // The failure is logged by the worker; nothing goes to the callback (the manager's time-out does).
  EXPECT_TRUE(testing::WaitUntil([&] { return log.Sink().Contains("Connect failed"); }));
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_TRUE(FinalEvents().empty());
}

TEST_F(SocketLoopbackTest, ReplacedConnectionStaysSilent) {
  FrameServer second;
  ASSERT_TRUE(ConnectTo(server));
  socket->send(1, {0, 0, 0, 0}, "bye");
  Recorder rec2;
  socket->Connect("127.0.0.1", second.Port(), rec2.EventSink());
  ASSERT_TRUE(second.Accept());
  ASSERT_TRUE(rec2.WaitEvents(1));
  // The first connection was released: its server gets what was sent before and sees it end,
  // its callback hears nothing.
  EXPECT_EQ(server.Read(12 + 3), Frame(1, {0, 0, 0, 0}, "bye"));
  EXPECT_TRUE(server.WaitPeerClosed());
  second.Write(Frame(2, {0, 0, 0, 0}, "from the second"));
  ASSERT_TRUE(rec.WaitMessages(1));
  socket->send(3, {0, 0, 0, 0}, "to the second");
  EXPECT_EQ(second.Read(12 + 13), Frame(3, {0, 0, 0, 0}, "to the second"));
  EXPECT_EQ(rec.Messages(), (std::vector<Message>{{2, {0, 0, 0, 0}, "from the second"}}));
  EXPECT_EQ(FinalEvents(), (std::vector<int32_t>{kConnectSuccess}));
  EXPECT_EQ(rec2.Events(), (std::vector<int32_t>{kConnectSuccess}));
}

TEST_F(SocketLoopbackTest, Ipv6Loopback) {
  FrameServer server6("::1");
  if (!server6.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(ConnectTo(server6, "::1"));
  EXPECT_TRUE(log.Sink().Contains("Connect IPV6"));
  socket->send(1, {0, 1, 0, 0}, "over six");
  EXPECT_EQ(server6.Read(12 + 8), Frame(1, {0, 1, 0, 0}, "over six"));
  server6.Write(Frame(2, {0, 0, 0, 0}, "back"));
  ASSERT_TRUE(rec.WaitMessages(1));
  EXPECT_EQ(rec.Messages()[0].body, "back");
}

}  // namespace
}  // namespace shell
