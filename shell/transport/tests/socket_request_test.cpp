#include "shell/transport/socket_request.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "conch_testing/memory_limit.h"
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
}

Bytes Header(int32_t bodyLength) {
  Bytes out;
  testing::PutInt(out, bodyLength);
  testing::PutInt(out, 1);
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

// One limit bounds a body on the wire (at its header, before any of it is buffered) and once
// inflated; a body of exactly the limit is still delivered.
TEST(SocketRequestCutTest, BodyLimit) {
  const int32_t kDefault = SocketRequest::Limits{}.maxBodyBytes;
  EXPECT_EQ(kDefault, 16 << 20);
  const std::string atLimit(1000, 'a'), overLimit(1001, 'a');
  struct Case {
    const char* name;
    int32_t limit;
    Bytes bytes;
    bool throws;
    int64_t buffered;  // when it does not throw
  };
  const Case cases[] = {
      {"header at the default limit waits", kDefault, Header(kDefault), false, 12},
      {"header over the default limit", kDefault, Header(kDefault + 1), true, 0},
      {"announced two billion bytes", kDefault, Header(2000000000), true, 0},
      {"plain body at the limit", 1000, Frame(1, {0, 0, 0, 0}, atLimit), false, 0},
      {"plain body over the limit", 1000, Frame(1, {0, 0, 0, 0}, overLimit), true, 0},
      {"inflates to the limit", 1000, Frame(1, {0, 1, 0, 0}, Zlib(atLimit)), false, 0},
      {"inflates past the limit", 1000, Frame(1, {0, 1, 0, 0}, Zlib(overLimit)), true, 0},
      {"a limit above the format's own", INT32_MAX, Header(SocketRequest::PACKET_MAX_LEN + 1), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    SocketRequest socket(rec.Receiver(), SocketRequest::Limits{.maxBodyBytes = c.limit});
    const Bytes bytes = Concat({Frame(9, {0, 0, 0, 0}, "before"), c.bytes});
    if (c.throws) {
      EXPECT_ANY_THROW(socket.OnReceive(bytes.data(), static_cast<int32_t>(bytes.size())));
      EXPECT_EQ(rec.Messages(), (std::vector<Message>{{9, {0, 0, 0, 0}, "before"}}));
    } else {
      socket.OnReceive(bytes.data(), static_cast<int32_t>(bytes.size()));
      EXPECT_EQ(socket.ReceiveBuffered(), c.buffered);
      EXPECT_EQ(rec.Messages().size(), c.buffered ? 1u : 2u);
    }
  }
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
  socket->SetLimits({.maxSendQueueBytes = 128 << 20});  // the queue limit is not what ends it here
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
  // A port out of range is reported during Connect; a host that does not resolve, once the
  // lookup has ended on its own thread.
  for (auto [host, port, atOnce] : {std::tuple<std::string, int32_t, bool>{"127.0.0.1", 70000, true},
                                    {"127.0.0.1", -1, true},
                                    {"no-such-host.invalid", 80, false}}) {
    size_t before = rec.Events().size();
    socket->Connect(host, port, rec.EventSink());
    if (atOnce) {
      EXPECT_EQ(rec.Events().size(), before + 1) << host << ":" << port;
    }
    ASSERT_TRUE(rec.WaitEvents(before + 1)) << host << ":" << port;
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

// What a hostile peer sends, under a memory cap: the connection ends with one Disconnect and one
// log line instead of the memory running out. Everything is made inside the capped child.
constexpr size_t kMemoryCap = 256u << 20;

// The warning lines, which must be exactly the one that says why the connection ended.
std::string OneWarning(engine::CaptureLogSink& sink, const std::string& expected) {
  std::vector<std::string> warnings;
  for (const auto& e : sink.Entries())
    if (e.level != engine::LogLevel::Info) warnings.push_back(e.message);
  if (warnings.size() == 1 && warnings[0].find(expected) != std::string::npos) return "";
  std::string text = "expected one warning containing \"" + expected + "\", got:";
  for (const auto& w : warnings) text += " [" + w + "]";
  return text;
}

std::string EndedWithDisconnect(Recorder& rec, SocketRequest& socket) {
  if (!rec.WaitEvents(2)) return "no Disconnect";
  if (rec.Events() != std::vector<int32_t>{kConnectSuccess, kDisconnect})
    return "events: " + ::testing::PrintToString(rec.Events());
  if (socket.IsConnected()) return "still connected";
  return "";
}

// Runs `act` in the capped child against a connected SocketRequest and its server; `act` checks
// what is particular to its case, and the one warning must contain `expectedWarning`.
void RunAgainstHostilePeer(const std::string& expectedWarning,
                           const std::function<std::string(SocketRequest&, Recorder&, FrameServer&)>& act) {
  auto run = conch_testing::RunWithMemoryLimit(kMemoryCap, [&]() -> std::string {
    engine::ScopedLogCapture log;
    Recorder rec;
    SocketRequest socket(rec.Receiver());
    FrameServer server;
    socket.Connect("127.0.0.1", server.Port(), rec.EventSink());
    if (!server.Accept() || !rec.WaitEvents(1)) return "no connection";
    if (std::string failure = act(socket, rec, server); !failure.empty()) return failure;
    return OneWarning(log.Sink(), expectedWarning);
  });
  EXPECT_TRUE(run.ok) << run.failure;
  // Well below the cap; without the limits the child needed all of it and more.
  if (run.limit_applied) {
    EXPECT_LT(run.peak_rss_kib, 160 << 10) << "peak RSS in KiB";
  }
}

TEST(SocketHostilePeerTest, CompressedBodyInflatingToAGigabyte) {
  const Bytes bomb = testing::ZlibOfZeros(size_t{1} << 30);
  ASSERT_LT(bomb.size(), 2u << 20);
  RunAgainstHostilePeer(
      "inflates to more than 16777216 bytes",
      [&](SocketRequest& socket, Recorder& rec, FrameServer& server) -> std::string {
        server.Write(Concat({Frame(1, {0, 0, 0, 0}, "before"), Frame(2, {0, 1, 0, 0}, bomb)}));
        if (std::string e = EndedWithDisconnect(rec, socket); !e.empty()) return e;
        if (rec.Messages() != std::vector<Message>{{1, {0, 0, 0, 0}, "before"}})
          return "the bomb was delivered";
        return "";
      });
}

TEST(SocketHostilePeerTest, HeaderAnnouncingTwoBillionBytes) {
  RunAgainstHostilePeer("frame body length 2000000000 out of range",
                        [](SocketRequest& socket, Recorder& rec, FrameServer& server) -> std::string {
                          // The header, then as much of the body as the client takes, up to 300 MiB.
                          server.Write(Header(2000000000));
                          const Bytes chunk(1 << 20, 'z');
                          size_t written = 0;
                          asio::error_code ec;
                          while (written < (300u << 20) && !ec)
                            written += asio::write(server.Socket(), asio::buffer(chunk), ec);
                          if (std::string e = EndedWithDisconnect(rec, socket); !e.empty()) return e;
                          // Refused at the header: the peer could only fill the kernel's buffers.
                          if (written > (64u << 20))
                            return "the client took " + std::to_string(written) + " bytes of the body";
                          return "";
                        });
}

TEST(SocketHostilePeerTest, PeerThatStopsReading) {
  RunAgainstHostilePeer("Socket send queue over 16777216 bytes",
                        [](SocketRequest& socket, Recorder& rec, FrameServer& server) -> std::string {
                          // The script keeps sending (up to 1 GiB) as long as the socket says it is
                          // connected.
                          const std::string body(64 << 10, 's');
                          size_t sent = 0;
                          while (socket.IsConnected() && sent < (1u << 30)) {
                            socket.send(1, {0, 0, 0, 0}, body);
                            sent += body.size();
                          }
                          if (std::string e = EndedWithDisconnect(rec, socket); !e.empty()) return e;
                          // The limit plus what the kernel's buffers took before the peer stopped.
                          if (sent > (64u << 20))
                            return "sent " + std::to_string(sent) + " bytes before the connection ended";
                          if (!server.WaitPeerClosed()) return "the server did not see the connection end";
                          return "";
                        });
}

}  // namespace
}  // namespace shell
