#include "shell/transport/socket_request.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstring>
#include <asio.hpp>
#include <deque>
#include <thread>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/utf8.h"
#include "host_lookup.h"
#include "shell/transport/gzip_util.h"

namespace shell {

using asio::ip::tcp;

struct SocketRequest::Worker {
  asio::io_context io{1};  // one thread runs it: its own completions skip the shared queue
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
  Connection(asio::io_context& io, uint64_t generation, EventCallback notify, const Limits& limits)
      : socket(io), flush_deadline(io), generation(generation), notify(std::move(notify)), limits(limits) {}

  tcp::socket socket;                 // worker only
  asio::steady_timer flush_deadline;  // worker only
  const uint64_t generation;
  const EventCallback notify;
  const Limits limits;
  std::atomic<bool> connected{false};
  std::atomic<bool> closed{false};  // Close, a failed lookup or read, or replacement ended it
  // Bytes of the frames sent and not yet written: added by send, taken off by the worker.
  std::atomic<int64_t> queuedBytes{0};
  std::shared_ptr<HostLookupTask> lookup;  // frame loop
  // Worker only.
  std::vector<tcp::endpoint> endpoints;  // of the first address's family, tried in order
  size_t next_endpoint = 0;
  std::array<uint8_t, MAX_READ> byteBuffer{};
  std::deque<std::vector<uint8_t>> writes;
  size_t writing = 0;  // frames at the front of `writes` that the write in flight carries
  bool flushing = false;  // closing once `writes` is written or flush_deadline passes
  std::atomic<bool> dropping{false};  // closing without writing what waits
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
  if (c->writes.empty() || !c->socket.is_open() || c->dropping) {
    c->flush_deadline.cancel();
    CloseSocket(c->socket);
    // Closing ended the write in flight, so nothing reads these buffers any more.
    c->writes.clear();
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

SocketRequest::SocketRequest(ReceiveMsg receiveMsg) : SocketRequest(std::move(receiveMsg), Limits{}) {}

SocketRequest::SocketRequest(ReceiveMsg receiveMsg, Limits limits)
    : SocketRequest(receiveMsg ? MessageSink([receiveMsg = std::move(receiveMsg)](int32_t proto, const MsgFlags& flags,
                                                                                   std::string_view body) {
                      receiveMsg(proto, flags.ToList(), std::string(body));
                    })
                               : MessageSink(),
                    limits) {}

SocketRequest::SocketRequest(MessageSink sink, ReadEnd readEnd)
    : SocketRequest(std::move(sink), Limits{}, std::move(readEnd)) {}

SocketRequest::SocketRequest(MessageSink sink, Limits limits, ReadEnd readEnd)
    : receiveMsg(std::move(sink)), readEnd_(std::move(readEnd)), limits_(limits) {}

std::error_code SocketRequest::SystemLookup(const std::string& host, std::vector<std::string>& addresses) {
  asio::io_context io;
  tcp::resolver resolver(io);
  asio::error_code ec;
  auto results = resolver.resolve(host, "0", tcp::resolver::numeric_service, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (ec) return ec;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
  return {};
}

SocketRequest::~SocketRequest() {
  ++generation_;  // whatever completes from here on is silent
  Close();
  worker_.reset();
  streamSend.Close();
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

  if (port < 0 || port > 65535) {
    engine::Log::Warning("Connect: cannot resolve " + ip + " port " + std::to_string(port) + ": " +
                         asio::error_code(asio::error::invalid_argument).message());
    Report(socketEventNotify, SocketEvent::ConnectFail);
    return;
  }
  auto c = std::make_shared<Connection>(worker_->io, generation, socketEventNotify, limits_);
  client = c;
  // A resolver that does not answer must not hold up the frame loop; the manager's connect
  // time-out covers the lookup too.
  c->lookup = HostLookupTask::Start(
      worker_->io, lookup_, ip, [this, c, ip, port](std::error_code ec, std::vector<std::string> addresses) {
        OnResolved(c, ip, port, ec, addresses);
      });
}

void SocketRequest::OnResolved(const ConnectionPtr& c, const std::string& ip, int32_t port,
                               const std::error_code& lookup_ec, const std::vector<std::string>& addresses) {
  if (!IsCurrent(*c) || c->closed) return;
  std::error_code ec = lookup_ec;
  if (!ec) {
    for (const std::string& text : addresses) {
      asio::error_code parse_ec;
      asio::ip::address address = asio::ip::make_address(text, parse_ec);
      if (parse_ec) continue;
      tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
      if (c->endpoints.empty() || endpoint.protocol() == c->endpoints.front().protocol())
        c->endpoints.push_back(endpoint);
    }
    if (c->endpoints.empty()) ec = asio::error::host_not_found;
  }
  if (ec) {
    engine::Log::Warning("Connect: cannot resolve " + ip + " port " + std::to_string(port) + ": " + ec.message());
    c->closed = true;
    Report(c->notify, SocketEvent::ConnectFail);
    return;
  }

  const tcp::endpoint first = c->endpoints.front();
  engine::Log::Info(first.address().is_v6() ? "Connect IPV6" : "Connect IPV4");
  c->socket.open(first.protocol(), ec);
  if (!ec) SetOptions(c->socket, ec);
  if (ec) {
    engine::Log::Warning("Connect: cannot start: " + ec.message());
    CloseSocket(c->socket);
    c->closed = true;
    Report(c->notify, SocketEvent::ConnectFail);
    return;
  }
  c->next_endpoint = 1;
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
    // The peer closing arrives here as end-of-file: the loop ends rather than reading again.
    if (ec) throw std::system_error(ec);
    // Closed while this read was under way (the socket stays open to flush): the read ends here.
    if (c->closed) return FailRead(c);
    if (n >= 1) Cut(c->byteBuffer.data(), static_cast<int32_t>(n), c->limits);
    // The read buffer is not cleared: a read hands over only the bytes it wrote.
    std::lock_guard lock(streamLock_);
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
  Cut(bytes, length, limits_);
}

namespace {

int32_t BigEndianInt(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return static_cast<int32_t>(__builtin_bswap32(word));
}

[[noreturn]] __attribute__((noinline, cold)) void ThrowBodyLength(int32_t bodyLength, int32_t maxBody) {
  throw FrameError("frame body length " + std::to_string(bodyLength) + " out of range (limit " +
                   std::to_string(maxBody) + ")");
}

// The body length of the header at `header`. Waiting for a body out of range would buffer toward
// whatever the peer announced, or forever.
inline int32_t CheckedBodyLength(const uint8_t* header, int32_t maxBody) {
  const int32_t bodyLength = BigEndianInt(header);
  if (bodyLength < 0 || bodyLength > maxBody) [[unlikely]]
    ThrowBodyLength(bodyLength, maxBody);
  return bodyLength;
}

}  // namespace

void SocketRequest::Cut(const uint8_t* bytes, int32_t length, const Limits& limits) {
  try {
    CutFrames(bytes, length, limits);
  } catch (...) {
    // What was cut before the bad frame is handed over before the connection ends.
    if (readEnd_) readEnd_();
    throw;
  }
  if (readEnd_) readEnd_();
}

void SocketRequest::CutFrames(const uint8_t* bytes, int32_t length, const Limits& limits) {
  constexpr size_t kHeader = SOCKET_RECEIVE_MIN_LEN;
  const int32_t maxBody = std::min(limits.maxBodyBytes, PACKET_MAX_LEN);
  const uint8_t* in = bytes;
  size_t left = static_cast<size_t>(std::max(length, 0));
  // `count` never exceeds `left`: every caller takes the smaller of the two.
  auto keep = [&](size_t count) {
    streamRecive.Append(in, count);
    in += count;
    left -= count;
  };
  try {
    // A frame an earlier read began: complete it from the front of this one.
    if (streamRecive.Size() > 0) {
      if (streamRecive.Size() < kHeader) keep(std::min(kHeader - streamRecive.Size(), left));
      if (streamRecive.Size() < kHeader) return;
      const int32_t bodyLength = CheckedBodyLength(streamRecive.Data(), maxBody);
      const size_t whole = kHeader + static_cast<size_t>(bodyLength);
      keep(std::min(whole - streamRecive.Size(), left));
      if (streamRecive.Size() < whole) return;
      Deliver(streamRecive.Data(), bodyLength, maxBody);
      streamRecive.Clear();
    }
    // The rest is cut where it lies.
    while (left >= kHeader) {
      const int32_t bodyLength = CheckedBodyLength(in, maxBody);
      const size_t whole = kHeader + static_cast<size_t>(bodyLength);
      if (left < whole) break;
      Deliver(in, bodyLength, maxBody);
      in += whole;
      left -= whole;
    }
    if (left > 0) keep(left);
  } catch (...) {
    // The connection ends here; nothing of the bad frame stays for a later read.
    streamRecive.Clear();
    throw;
  }
}

void SocketRequest::Deliver(const uint8_t* frame, int32_t bodyLength, int32_t maxBody) {
  const int32_t protocol = BigEndianInt(frame + 4);
  MsgFlags flags;
  flags.count = 4;
  for (size_t i = 0; i < 4; ++i) flags.value[i] = frame[8 + i];
  std::span<const uint8_t> body(frame + SOCKET_RECEIVE_MIN_LEN, static_cast<size_t>(bodyLength));
  if (flags.value[1] > 0) body = inflater_.Inflate(body, static_cast<size_t>(maxBody));
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!engine::IsValidUtf8(text)) {
    repaired_ = engine::Utf8Text(body);
    text = repaired_;
  }
  if (receiveMsg) receiveMsg(protocol, flags, text);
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
  // A peer that stops reading would otherwise have the queue grow for as long as scripts send.
  const auto size = static_cast<int64_t>(frame.size());
  const int64_t queued = client->queuedBytes.fetch_add(size) + size;
  if (queued > client->limits.maxSendQueueBytes) {
    engine::Log::Warning("Socket send queue over " + std::to_string(client->limits.maxSendQueueBytes) +
                         " bytes: the peer takes no more, closing the connection");
    Drop();
    return;
  }
  asio::post(worker_->io, [this, c = client, frame = std::move(frame)]() mutable { Enqueue(c, std::move(frame)); });
}

void SocketRequest::Enqueue(const ConnectionPtr& c, std::vector<uint8_t> frame) {
  // A Close asked for after this send is queued behind it, so the frame still goes out.
  if (!c->socket.is_open() || c->dropping) {
    c->queuedBytes -= static_cast<int64_t>(frame.size());
    return;
  }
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
    int64_t written = 0;
    for (size_t i = 0; i < c->writing; ++i) written += static_cast<int64_t>(c->writes[i].size());
    c->queuedBytes -= written;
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
  // Here, not on the worker: the worker may be stopped before it runs what is posted, and the
  // lookup must never post to it after that.
  if (c->lookup) c->lookup->Abandon();
  asio::post(worker_->io, [this, c] { Shut(c); });
}

void SocketRequest::Drop() {
  if (client) client->dropping = true;
  Close();
}

void SocketRequest::ConnectFail() {
  Close();
  Report(socketEventNotify, SocketEvent::ConnectFail);
}

bool SocketRequest::IsConnected() const { return client && client->connected && !client->closed; }

}  // namespace shell
