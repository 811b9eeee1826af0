#pragma once
// The one TCP connection to the game server, carrying frames of a 12-byte header and a body:
//
//   0  4  body length L (big-endian, after compression)   8  1  flag 0
//   4  4  protocol number (big-endian)                    9  1  flag 1: nonzero = zlib body
//                                                        10  1  flag 2   11  1  flag 3
//  12  L  body: UTF-8 text, or a zlib stream of it
//
// Threads. Connect, send, Close, ConnectFail, IsConnected and the setters belong to one thread (the
// frame loop's). Host lookups run on a thread of their own per Connect; connect, read and write
// completions on this object's worker thread (started by the first Connect). receiveMsg and the
// event callback are called from the worker, except for the events that Connect, send and
// ConnectFail report at once on the caller's thread. The worker alone touches a live socket: send
// and Close hand their work to it, so they never block on the network.
//
// Events (SocketEvent codes through the callback of the Connect that made the connection):
//   ConnectFail (2)  the port is out of range (at once, during Connect); the host did not resolve
//                    or the connect could not start (from the worker); ConnectFail() was called.
//                    A connect that fails later reports nothing.
//   ConnectSuccess   the connect completed.
//   Disconnect (3)   send while not connected (at once, if a callback was ever given); a failed
//                    write; the send queue going over its limit; a failed read, which includes the
//                    peer closing, Close() on a live connection, a header with a negative length or
//                    one above the body limit, and a compressed body that does not inflate or
//                    inflates past the body limit. A failed read or an overfull send queue closes
//                    the connection and reports once; a failed write leaves it open.
// A connection replaced by a later Connect is closed and reports nothing more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "shell/transport/byte_stream.h"
#include "shell/transport/gzip_util.h"
#include "shell/transport/pending_frame.h"
#include "shell/transport/receive_msg.h"

namespace shell {

// A frame that cannot be cut: a body length below 0 or above the body limit.
class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SocketRequest {
 public:
  static constexpr int32_t MAX_READ = 1024;
  static constexpr int32_t SOCKET_RECEIVE_MIN_LEN = 12;
  static constexpr int32_t PACKET_MAX_LEN = 2100000000;

  using EventCallback = std::function<void(int32_t code)>;
  using ReadEnd = std::function<void()>;

  // What a peer may make this connection hold. A connection keeps the limits of its Connect.
  struct Limits {
    // A frame's body on the wire (checked at its header) and once inflated.
    int32_t maxBodyBytes = 16 << 20;
    // Frames sent but not yet taken by the peer.
    int64_t maxSendQueueBytes = 16 << 20;
  };

  // Turns a host name or address text into address texts, in the order to try; fails with an
  // error and no addresses. Runs on a thread of its own for each Connect and may block.
  using HostLookup =
      std::function<std::error_code(const std::string& host, std::vector<std::string>& addresses)>;
  // The system resolver (getaddrinfo).
  static std::error_code SystemLookup(const std::string& host, std::vector<std::string>& addresses);

  // `receiveMsg` gets each message as a new list and text.
  explicit SocketRequest(ReceiveMsg receiveMsg);
  SocketRequest(ReceiveMsg receiveMsg, Limits limits);
  // `sink` gets each message as it is cut, without a list or a copy of the body being made;
  // `readEnd` (if given) runs on the same thread once the bytes of a read (an OnReceive) are cut,
  // also when a bad frame ended them, so a sink may gather a read's messages and publish them at once.
  explicit SocketRequest(MessageSink sink, ReadEnd readEnd = nullptr);
  SocketRequest(MessageSink sink, Limits limits, ReadEnd readEnd = nullptr);
  // Closes the connection and stops the worker; no callback runs after this returns.
  ~SocketRequest();
  SocketRequest(const SocketRequest&) = delete;
  SocketRequest& operator=(const SocketRequest&) = delete;

  // For the next Connect.
  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& GetLimits() const { return limits_; }
  void SetHostLookup(HostLookup lookup) { lookup_ = std::move(lookup); }

  // Returns at once. Resolves `ip` (host name or address text) off this thread, then starts
  // connecting to the first address's family (logs "Connect IPV6" or "Connect IPV4"), with
  // no-delay and 1000 ms send and receive time-outs. `callBack` receives this connection's events.
  // An earlier connection is released (closed, silently), a lookup under way with it.
  void Connect(const std::string& ip, int32_t port, EventCallback callBack);
  // Writes one frame: body byte count, protocol, one byte per flag element, the body as UTF-8.
  // The body is never compressed. Not connected: reports Disconnect (3) and drops the frame. A
  // frame that takes the send queue over its limit closes the connection at once, without
  // writing what waits (one log line; the ending read reports Disconnect).
  void send(int32_t protocol, const std::vector<int32_t>& flag, const std::string& bodyData);
  // Closes the connection if there is one and releases it; the outstanding read then reports
  // Disconnect (3) from the worker. Frames sent before are written first, as far as the peer
  // takes them within the 1000 ms send time-out.
  void Close();
  // Close(), then reports ConnectFail (2) at once.
  void ConnectFail();
  // True between the connect completion and the connection's end.
  bool IsConnected() const;

  // Cuts every complete frame out of the bytes received so far plus `bytes`, inflates flag-1
  // bodies, hands each message to receiveMsg and keeps an incomplete frame for the next call.
  // Frames that lie whole in `bytes` are cut where they lie; only an incomplete one is copied.
  // Throws FrameError or GZipError on a bad frame (messages cut before it were delivered); the
  // read loop then ends the connection. Worker thread only (or a test's thread with no Connect),
  // with the limits set now.
  void OnReceive(const uint8_t* bytes, int32_t length);
  // Bytes waiting in the receive buffer: an incomplete frame. Same thread as OnReceive.
  int64_t ReceiveBuffered() const { return static_cast<int64_t>(streamRecive.Size()); }

 private:
  struct Connection;
  struct Worker;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void EnsureWorker();
  // CutFrames, then readEnd_, whichever way it ends.
  void Cut(const uint8_t* bytes, int32_t length, const Limits& limits);
  void CutFrames(const uint8_t* bytes, int32_t length, const Limits& limits);
  // One whole frame (header and body) to receiveMsg.
  void Deliver(const uint8_t* frame, int32_t bodyLength, int32_t maxBody);
  // Ends the connection at once, dropping the frames that wait (frame loop).
  void Drop();
  void Report(const EventCallback& notify, SocketEvent event) const;
  bool IsCurrent(const Connection& c) const;
  // Worker thread.
  void OnResolved(const ConnectionPtr& c, const std::string& ip, int32_t port, const std::error_code& ec,
                  const std::vector<std::string>& addresses);
  void OnConnected(const ConnectionPtr& c, const std::error_code& ec);
  void StartRead(const ConnectionPtr& c);
  void OnRead(const ConnectionPtr& c, const std::error_code& ec, size_t n);
  void FailRead(const ConnectionPtr& c);
  // Closes the socket once its queued frames are written, or when the send time-out has passed.
  void Shut(const ConnectionPtr& c);
  void Enqueue(const ConnectionPtr& c, std::vector<uint8_t> frame);
  void StartWrite(const ConnectionPtr& c);

  const MessageSink receiveMsg;
  const ReadEnd readEnd_;
  Limits limits_;                     // frame loop
  HostLookup lookup_ = SystemLookup;  // frame loop
  ByteStream streamSend;    // frame loop
  PendingFrame streamRecive;  // worker (reads never overlap): an incomplete frame, header first
  GZipInflater inflater_;   // worker, like streamRecive
  std::string repaired_;    // worker: a body whose ill-formed UTF-8 was replaced
  EventCallback socketEventNotify;  // frame loop; each connection keeps its own copy for the worker
  ConnectionPtr client;             // frame loop
  // Connections made so far; a completion whose connection is older has been replaced.
  std::atomic<uint64_t> generation_{0};
  // The lock on the network stream: held while the next read is started.
  std::mutex streamLock_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace shell
