// A million frames of mixed sizes through a loopback server that echoes them, compressing some:
// none lost, duplicated, reordered or changed, and the receive buffer stays bounded.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "engine/core/log.h"
#include "frame_server.h"
#include "shell/transport/gzip_util.h"
#include "shell/transport/socket_request.h"

namespace shell {
namespace {

using testing::Bytes;

#if defined(__SANITIZE_THREAD__)
constexpr int64_t kFrames = 50'000;  // the race checker is far slower; the paths are the same
#else
constexpr int64_t kFrames = 1'000'000;
#endif
constexpr int64_t kWindow = 4096;  // frames in flight
constexpr size_t kSizes[] = {0, 1, 2, 5, 9, 11, 12, 13, 24, 60, 100, 180, 400, 1000, 1500, 4000};
constexpr size_t kLargest = 4000 + 16;  // the largest filler and its number
constexpr int kCompressEvery = 16;

// The body of frame `seq`: its number, then one of the fillers (valid UTF-8 of kSizes bytes).
const std::vector<std::string>& Fillers() {
  static const std::vector<std::string> fillers = [] {
    std::vector<std::string> out;
    for (size_t size : kSizes) {
      std::string s;
      for (int i = 0; s.size() + 3 <= size; ++i) s += i % 3 == 0 ? "城" : "x";
      s.resize(size, 'z');
      out.push_back(s);
    }
    return out;
  }();
  return fillers;
}
std::string Body(int64_t seq) { return std::to_string(seq) + ":" + Fillers()[seq % std::size(kSizes)]; }
bool IsBody(int64_t seq, std::string_view body) {
  const std::string prefix = std::to_string(seq) + ":";
  return body.starts_with(prefix) && body.substr(prefix.size()) == Fillers()[seq % std::size(kSizes)];
}

// Echoes each frame; every kCompressEvery-th one comes back compressed, with flag 1 set.
void Echo(testing::FrameServer& server, std::atomic<bool>& failed) {
  Bytes pending;
  std::array<uint8_t, 65536> chunk;
  Bytes out;
  asio::error_code ec;
  for (;;) {
    size_t n = server.Socket().read_some(asio::buffer(chunk), ec);
    if (ec) return;
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
    size_t at = 0;
    out.clear();
    while (pending.size() - at >= 12) {
      const uint8_t* h = pending.data() + at;
      uint32_t length = (h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
      if (length > kLargest) failed = true;
      if (pending.size() - at < 12 + length) break;
      int32_t proto = static_cast<int32_t>((h[4] << 24) | (h[5] << 16) | (h[6] << 8) | h[7]);
      std::span<const uint8_t> body(h + 12, length);
      std::vector<uint8_t> flags(h + 8, h + 12);
      if (proto % kCompressEvery == 3) {
        flags[1] = 1;
        Bytes packed = GZipUtil::CompressString(std::string_view(reinterpret_cast<const char*>(body.data()), length));
        Bytes frame = testing::Frame(proto, flags, packed);
        out.insert(out.end(), frame.begin(), frame.end());
      } else {
        out.insert(out.end(), h, h + 12 + length);
      }
      at += 12 + length;
    }
    pending.erase(pending.begin(), pending.begin() + at);
    asio::write(server.Socket(), asio::buffer(out), ec);
    if (ec) return;
  }
}

TEST(SoakTest, MillionFramesThroughAnEchoServer) {
  engine::ScopedLogCapture log;
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> bad{-1};  // first frame that came back wrong
  int64_t max_buffered = 0;      // worker thread only until the socket is gone
  std::mutex mutex;
  std::condition_variable progress;
  SocketRequest* self = nullptr;

  auto socket = std::make_unique<SocketRequest>(
      [&](int32_t proto, const std::vector<int32_t>& flag, const std::string& body) {
        const int64_t seq = received.load(std::memory_order_relaxed);
        const std::vector<int32_t> want_flags = {static_cast<int32_t>(seq & 0xFF),
                                                 seq % kCompressEvery == 3 ? 1 : 0, 7, 255};
        if (proto != seq || flag != want_flags || !IsBody(seq, body)) {
          int64_t none = -1;
          bad.compare_exchange_strong(none, seq);
        }
        max_buffered = std::max(max_buffered, self->ReceiveBuffered());
        received.store(seq + 1, std::memory_order_release);
        if ((seq & 255) == 0 || seq + 1 == kFrames) {
          std::lock_guard lock(mutex);
          progress.notify_all();
        }
      });
  self = socket.get();

  testing::FrameServer server;
  testing::Recorder events;
  socket->Connect("127.0.0.1", server.Port(), events.EventSink());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(events.WaitEvents(1));
  std::atomic<bool> server_failed{false};
  std::thread echo([&] { Echo(server, server_failed); });

  for (int64_t seq = 0; seq < kFrames && bad < 0; ++seq) {
    if (seq - received.load(std::memory_order_acquire) >= kWindow) {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(progress.wait_for(lock, testing::kWait, [&] { return seq - received.load() < kWindow; }))
          << "stalled at " << seq << " with " << received.load() << " back";
    }
    socket->send(static_cast<int32_t>(seq), {static_cast<int32_t>(seq & 0xFF), 0, 7, 255}, Body(seq));
  }
  {
    std::unique_lock lock(mutex);
    progress.wait_for(lock, testing::kWait, [&] { return received.load() == kFrames || bad >= 0; });
  }
  EXPECT_EQ(bad.load(), -1) << "frame " << bad.load() << " came back wrong";
  EXPECT_EQ(received.load(), kFrames);
  EXPECT_EQ(events.Events(), (std::vector<int32_t>{1}));
  socket.reset();  // stops the worker; the server sees the end
  echo.join();
  EXPECT_FALSE(server_failed);
  // Between reads only an incomplete frame stays; during one at most that plus one read.
  EXPECT_LE(max_buffered, static_cast<int64_t>(12 + kLargest + SocketRequest::MAX_READ));
}

}  // namespace
}  // namespace shell
