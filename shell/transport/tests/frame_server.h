#pragma once
// Test support: a loopback TCP server driven from the test's thread, frame builders, and a
// recorder for what a SocketRequest hands to its callbacks (from its worker thread).

#include <zlib.h>

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace shell::testing {

using Bytes = std::vector<uint8_t>;

inline constexpr auto kWait = std::chrono::seconds(10);

// Waits for a condition that another thread makes true; false if it did not within kWait.
inline bool WaitUntil(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void PutInt(Bytes& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(u >> shift));
}

// A frame as the game server writes it.
inline Bytes Frame(int32_t proto, std::vector<uint8_t> flags, std::span<const uint8_t> body) {
  Bytes out;
  PutInt(out, static_cast<int32_t>(body.size()));
  PutInt(out, proto);
  out.insert(out.end(), flags.begin(), flags.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
inline Bytes Frame(int32_t proto, std::vector<uint8_t> flags, const std::string& body) {
  return Frame(proto, std::move(flags), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A zlib stream of `inflated` zero bytes, about a thousandth of that on the wire. Deflating a
// gigabyte takes seconds, so one megabyte is deflated after a full flush (which makes it
// independent of what came before) and repeated; the trailer is the checksum of the whole.
inline Bytes ZlibOfZeros(size_t inflated) {
  constexpr size_t kPiece = 1 << 20;
  const Bytes zeros(kPiece, 0);
  z_stream zs{};
  deflateInit(&zs, Z_BEST_COMPRESSION);
  auto deflateZeros = [&](size_t n, int flush) {
    Bytes out(compressBound(static_cast<uLong>(n)) + 64);
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, flush);
    out.resize(out.size() - zs.avail_out);
    return out;
  };
  Bytes out = deflateZeros(0, Z_FULL_FLUSH);  // the header
  const Bytes piece = deflateZeros(kPiece, Z_FULL_FLUSH);
  for (size_t i = 0; i < inflated / kPiece; ++i) out.insert(out.end(), piece.begin(), piece.end());
  const Bytes tail = deflateZeros(inflated % kPiece, Z_FINISH);
  deflateEnd(&zs);
  out.insert(out.end(), tail.begin(), tail.end() - 4);
  // Adler-32 of n zeros: A stays 1, B adds 1 per byte.
  const uint32_t adler = static_cast<uint32_t>(inflated % 65521) << 16 | 1;
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

struct Message {
  int32_t proto;
  std::vector<int32_t> flag;
  std::string body;
  friend bool operator==(const Message&, const Message&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
  os << "{" << m.proto << ", [";
  for (int32_t f : m.flag) os << f << " ";
  return os << "], \"" << m.body << "\"}";
}

class Recorder {
 public:
  std::function<void(int32_t, const std::vector<int32_t>&, const std::string&)> Receiver() {
    return [this](int32_t proto, const std::vector<int32_t>& flag, const std::string& body) {
      std::lock_guard lock(mutex_);
      messages_.push_back({proto, flag, body});
      cv_.notify_all();
    };
  }
  std::function<void(int32_t)> EventSink() {
    return [this](int32_t code) {
      std::lock_guard lock(mutex_);
      events_.push_back(code);
      cv_.notify_all();
    };
  }
  bool WaitMessages(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kWait, [&] { return messages_.size() >= n; });
  }
  bool WaitEvents(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kWait, [&] { return events_.size() >= n; });
  }
  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<int32_t> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  std::vector<int32_t> events_;
};

// One connection at a time. Every wait gives up after kWait.
class FrameServer {
 public:
  explicit FrameServer(const std::string& address = "127.0.0.1") : acceptor_(io_) {
    asio::ip::tcp::endpoint ep(asio::ip::make_address(address), 0);
    asio::error_code ec;
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    ok_ = !ec;
  }
  bool Ok() const { return ok_; }
  int32_t Port() const { return acceptor_.local_endpoint().port(); }

  bool Accept() {
    socket_.emplace(io_);
    bool done = false;
    acceptor_.async_accept(*socket_, [&](const asio::error_code& ec) { done = !ec; });
    Run();
    if (done) socket_->set_option(asio::ip::tcp::no_delay(true));
    return done;
  }
  void Write(std::span<const uint8_t> bytes) { asio::write(*socket_, asio::buffer(bytes.data(), bytes.size())); }
  // Exactly n bytes, or fewer if the peer closed or the wait ran out.
  Bytes Read(size_t n) {
    Bytes out(n);
    size_t got = 0;
    asio::async_read(*socket_, asio::buffer(out), [&](const asio::error_code&, size_t k) { got = k; });
    Run();
    out.resize(got);
    return out;
  }
  // Reads until the peer closes; true if it did within the wait.
  bool WaitPeerClosed() {
    bool closed = false;
    std::function<void()> next;
    auto buf = std::make_shared<std::array<uint8_t, 4096>>();
    next = [&] {
      socket_->async_read_some(asio::buffer(*buf), [&](const asio::error_code& ec, size_t) {
        if (ec) {
          closed = ec == asio::error::eof || ec == asio::error::connection_reset;
          return;
        }
        next();
      });
    };
    next();
    Run();
    return closed;
  }
  void CloseConnection() {
    asio::error_code ec;
    socket_->shutdown(asio::socket_base::shutdown_both, ec);
    socket_->close(ec);
  }
  asio::ip::tcp::socket& Socket() { return *socket_; }

 private:
  void Run() {
    io_.restart();
    io_.run_for(kWait);
    if (!io_.stopped()) {
      // Ran out of time: cancel what is pending and let it finish.
      asio::error_code ec;
      acceptor_.cancel(ec);
      if (socket_) socket_->cancel(ec);
      io_.restart();
      io_.run();
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::optional<asio::ip::tcp::socket> socket_;
  bool ok_ = false;
};

// A loopback listener whose accept queue is full: a further connect never completes (its SYNs are
// dropped and retried for minutes).
class StalledServer {
 public:
  StalledServer() : acceptor_(io_), filler_(io_) {
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen(0);  // room for one connection that nobody accepts
    filler_.connect(acceptor_.local_endpoint());
  }
  int32_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket filler_;
};

}  // namespace shell::testing
