#include "shell/transport/socket_request.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <asio.hpp>
#include <deque>
#include <thread>
#include <utility>

#include "engine/core/log.h"
#include "shell/transport/gzip_util.h"
#include "engine/core/utf8.h"

namespace shell {

using asio::ip::tcp;

struct SocketRequest::Worker {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;

  Worker()
      : thread([this] {
          // Handlers catch their own errors; this only keeps the worker alive if one slips out.
          for (;;) {
            try {
              io.run();
              return;
            } catch (const std::exception& e) {
              engine::Log::Error(std::string("SocketRequest worker: ") + e.what());
            }
          }
        }) {}
  ~Worker() {
    guard.reset();
    io.stop();
    thread.join();
  }
};

struct SocketRequest::Connection {
  Connection(asio::io_context& io, uint64_t generation, EventCallback notify)
      : socket(io), flush_deadline(io), generation(generation), notify(std::move(notify)) {}

  tcp::socket socket;  // worker only once the connect has started
  asio::steady_timer flush_deadline;  // worker only
  const uint64_t generation;
  const EventCallback notify;
  std::atomic<bool> connected{false};
  std::atomic<bool> closed{false};  // Close, a failed read or replacement ended it
  // Worker only.
  std::vector<tcp::endpoint> endpoints;  // of the first address's family, tried in order
  size_t next_endpoint = 0;
  std::array<uint8_t, MAX_READ> byteBuffer{};
  std::deque<std::vector<uint8_t>> writes;
  size_t writing = 0;  // frames at the front of `writes` that the write in flight carries
  bool flushing = false;  // closing once `writes` is written or flush_deadline passes
};

namespace {

constexpr size_t kMaxFramesPerWrite = 64;
constexpr auto kSendTimeout = std::chrono::milliseconds(1000);

// No-delay and the 1000 ms time-outs. The time-outs bind blocking calls only; the asynchronous
// reads and writes here wait as long as the connection lives.
void SetOptions(tcp::socket& socket, asio::error_code& ec) {
  socket.set_option(tcp::no_delay(true), ec);
  if (ec) return;
  timeval timeout{kSendTimeout.count() / 1000, (kSendTimeout.count() % 1000) * 1000};
  for (int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
    if (setsockopt(socket.native_handle(), SOL_SOCKET, option, &timeout, sizeof timeout) != 0) {
      ec = asio::error_code(errno, asio::system_category());
      return;
    }
  }
}

void CloseSocket(tcp::socket& socket) {
  asio::error_code ignored;
  socket.close(ignored);
}

}  // namespace

void SocketRequest::Shut(const ConnectionPtr& c) {
  if (c->writes.empty() || !c->socket.is_open()) {
    c->flush_deadline.cancel();
    CloseSocket(c->socket);
    return;
  }
  // Frames sent before the close still go out, as far as the peer takes them within the send
  // time-out.
  if (std::exchange(c->flushing, true)) return;
  c->flush_deadline.expires_after(kSendTimeout);
  c->flush_deadline.async_wait([c](const asio::error_code& ec) {
    if (!ec) CloseSocket(c->socket);
  });
}

SocketRequest::SocketRequest(ReceiveMsg receiveMsg) : receiveMsg(std::move(receiveMsg)) {}

SocketRequest::~SocketRequest() {
  ++generation_;  // whatever completes from here on is silent
  Close();
  worker_.reset();
  streamSend.Close();
  streamRecive.Close();
}

void SocketRequest::EnsureWorker() {
  if (!worker_) worker_ = std::make_unique<Worker>();
}

void SocketRequest::Report(const EventCallback& notify, SocketEvent event) const {
  if (notify) notify(static_cast<int32_t>(event));
}

bool SocketRequest::IsCurrent(const Connection& c) const { return c.generation == generation_.load(); }

void SocketRequest::Connect(const std::string& ip, int32_t port, EventCallback callBack) {
  socketEventNotify = callBack;
  EnsureWorker();
  // The earlier connection goes stale first, then is released (not left open: its completions
  // would otherwise keep reading into this object).
  uint64_t generation = ++generation_;
  Close();

  asio::error_code ec;
  tcp::resolver::results_type results;
  if (port < 0 || port > 65535) {
    ec = asio::error::invalid_argument;
  } else {
    tcp::resolver resolver(worker_->io);
    results = resolver.resolve(ip, std::to_string(port), tcp::resolver::numeric_service, ec);
    if (!ec && results.empty()) ec = asio::error::host_not_found;
  }
  if (ec) {
    engine::Log::Warning("Connect: cannot resolve " + ip + " port " + std::to_string(port) + ": " + ec.message());
    Report(socketEventNotify, SocketEvent::ConnectFail);
    return;
  }

  const tcp::endpoint first = results.begin()->endpoint();
  const bool v6 = first.address().is_v6();
  engine::Log::Info(v6 ? "Connect IPV6" : "Connect IPV4");
  auto c = std::make_shared<Connection>(worker_->io, generation, socketEventNotify);
  for (const auto& entry : results)
    if (entry.endpoint().protocol() == first.protocol()) c->endpoints.push_back(entry.endpoint());

  c->socket.open(first.protocol(), ec);
  if (!ec) SetOptions(c->socket, ec);
  if (ec) {
    engine::Log::Warning("Connect: cannot start: " + ec.message());
    CloseSocket(c->socket);
    Close();
    Report(socketEventNotify, SocketEvent::ConnectFail);
    return;
  }
  client = c;
  c->next_endpoint = 1;
  // From here on only the worker touches the socket.
  c->socket.async_connect(first, [this, c](const asio::error_code& error) { OnConnected(c, error); });
}

void SocketRequest::OnConnected(const ConnectionPtr& c, const std::error_code& ec) {
  if (!IsCurrent(*c) || c->closed) {
    CloseSocket(c->socket);
    return;
  }
  if (ec) {
    if (c->next_endpoint < c->endpoints.size()) {
      const tcp::endpoint next = c->endpoints[c->next_endpoint++];
      asio::error_code open_ec;
      CloseSocket(c->socket);
      c->socket.open(next.protocol(), open_ec);
      if (!open_ec) SetOptions(c->socket, open_ec);
      if (!open_ec) {
        c->socket.async_connect(next, [this, c](const asio::error_code& error) { OnConnected(c, error); });
        return;
      }
    }
    // Reported by the manager's connect time-out, not here.
    engine::Log::Warning("Connect failed: " + ec.message());
    return;
  }
  streamRecive.Clear();  // nothing of an earlier connection may prefix this one's frames
  c->connected = true;
  {
    std::lock_guard lock(streamLock_);
    StartRead(c);
  }
  if (c->connected && !c->closed) Report(c->notify, SocketEvent::ConnectSuccess);
}

void SocketRequest::StartRead(const ConnectionPtr& c) {
  c->socket.async_read_some(asio::buffer(c->byteBuffer.data(), MAX_READ),
                            [this, c](const asio::error_code& ec, size_t n) { OnRead(c, ec, n); });
}

void SocketRequest::OnRead(const ConnectionPtr& c, const std::error_code& ec, size_t n) {
  if (!IsCurrent(*c)) {
    Shut(c);
    return;
  }
  try {
    {
      std::lock_guard lock(streamLock_);
      // The peer closing arrives here as end-of-file: the loop ends rather than reading again.
      if (ec) throw std::system_error(ec);
    }
    // Closed while this read was under way (the socket stays open to flush): the read ends here.
    if (c->closed) return FailRead(c);
    if (n >= 1) OnReceive(c->byteBuffer.data(), static_cast<int32_t>(n));
    std::lock_guard lock(streamLock_);
    c->byteBuffer.fill(0);
    if (!IsCurrent(*c)) {
      Shut(c);
      return;
    }
    StartRead(c);
  } catch (const std::exception& e) {
    // A read ended by our own Close is the expected end, not worth a warning.
    if (!c->closed) engine::Log::Warning(std::string("Socket read ended: ") + e.what());
    FailRead(c);
  }
}

void SocketRequest::FailRead(const ConnectionPtr& c) {
  c->connected = false;
  if (c->closed.exchange(true)) {
    Shut(c);  // asked for by Close
  } else {
    CloseSocket(c->socket);
    c->writes.clear();
  }
  if (IsCurrent(*c)) Report(c->notify, SocketEvent::Disconnect);
}

void SocketRequest::OnReceive(const uint8_t* bytes, int32_t length) {
  streamRecive.Append(std::span<const uint8_t>(bytes, static_cast<size_t>(length)), 0, length);
  streamRecive.SeekToBegin();
  while (streamRecive.Avilable() >= SOCKET_RECEIVE_MIN_LEN) {
    const int32_t bodyLength = streamRecive.ReadInt();
    const int32_t protocol = streamRecive.ReadInt();
    std::vector<int32_t> flags(4);
    for (auto& f : flags) f = streamRecive.ReadByte();
    // Waiting for such a body would buffer without bound, or forever.
    if (bodyLength < 0 || bodyLength > PACKET_MAX_LEN)
      throw FrameError("frame body length " + std::to_string(bodyLength) + " out of range");
    if (streamRecive.Avilable() < bodyLength) {
      streamRecive.SeekOffest(-SOCKET_RECEIVE_MIN_LEN);
      break;
    }
    std::vector<uint8_t> body = streamRecive.ReadBytes(bodyLength);
    if (flags[1] > 0) body = GZipUtil::DecompressString(body);
    std::string text = engine::Utf8Text(body);
    if (receiveMsg) receiveMsg(protocol, flags, text);
  }
  streamRecive.ConvertToAvilable();
}

void SocketRequest::send(int32_t protocol, const std::vector<int32_t>& flag, const std::string& bodyData) {
  const std::string body =
      engine::Utf8Text(bodyData);
  streamSend.WritInt(static_cast<int32_t>(body.size()));
  streamSend.WritInt(protocol);
  for (int32_t f : flag) streamSend.WriteByte(f);
  streamSend.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  std::vector<uint8_t> frame = streamSend.ToArray();
  streamSend.Clear();

  if (!IsConnected()) {
    Report(socketEventNotify, SocketEvent::Disconnect);
    return;
  }
  asio::post(worker_->io, [this, c = client, frame = std::move(frame)]() mutable { Enqueue(c, std::move(frame)); });
}

void SocketRequest::Enqueue(const ConnectionPtr& c, std::vector<uint8_t> frame) {
  // A Close asked for after this send is queued behind it, so the frame still goes out.
  if (!c->socket.is_open()) return;
  c->writes.push_back(std::move(frame));
  // One write in flight per connection keeps frames whole and in order.
  if (c->writing == 0) StartWrite(c);
}

void SocketRequest::StartWrite(const ConnectionPtr& c) {
  // Frames queued meanwhile go out together, in one system call where the socket takes them.
  std::vector<asio::const_buffer> buffers;
  for (size_t i = 0; i < c->writes.size() && i < kMaxFramesPerWrite; ++i) buffers.push_back(asio::buffer(c->writes[i]));
  c->writing = buffers.size();
  asio::async_write(c->socket, buffers, [this, c](const asio::error_code& ec, size_t) {
    // A failed read may have torn the connection down (and emptied the queue) after this write
    // was done but before its completion ran.
    if (ec || !c->socket.is_open()) {
      c->writes.clear();
      c->writing = 0;
      // After a close the ending read reports; a write error on a live connection reports here.
      if (ec && IsCurrent(*c) && !c->closed) {
        engine::Log::Warning("Socket write failed: " + ec.message());
        Report(c->notify, SocketEvent::Disconnect);
      }
      if (c->flushing) Shut(c);
      return;
    }
    c->writes.erase(c->writes.begin(), c->writes.begin() + static_cast<std::ptrdiff_t>(c->writing));
    c->writing = 0;
    if (!c->writes.empty())
      StartWrite(c);
    else if (c->flushing)
      Shut(c);
  });
}

void SocketRequest::Close() {
  if (!client) return;
  ConnectionPtr c = std::move(client);
  c->connected = false;
  c->closed = true;
  asio::post(worker_->io, [this, c] { Shut(c); });
}

void SocketRequest::ConnectFail() {
  Close();
  Report(socketEventNotify, SocketEvent::ConnectFail);
}

bool SocketRequest::IsConnected() const { return client && client->connected && !client->closed; }

}  // namespace shell
