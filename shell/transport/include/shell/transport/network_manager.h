#pragma once
// The scene component through which scripts talk to the game server: one socket connection and
// one HTTP channel, both made on first use, with everything they receive handed to the scripts on
// the frame loop.
//
// Threads. Every member is for the frame loop's thread. The socket's worker thread calls
// onReceiveMsg (under m_syncObj) and the event callback (which writes m_socketEvent and
// m_settledAttempt, single words, without a lock).
//
// Attempts. Each Connect starts a new attempt; the event callback it hands the socket carries the
// attempt's number, and the slot holds events of the latest attempt only, so an event of an
// earlier connection (pending or arriving late) never reaches the new callback. An attempt is
// pending until its ConnectSuccess or ConnectFail; a Disconnect (sendSocket while still
// connecting, say) is reported but does not end it.
//
// Per-frame work (Update, run by OnUpdate and callable by scripts as "Update"), in this order:
//   0. HTTP exchanges that finished are queued like socket messages.
//   1. A pending connect attempt past its deadline (10 s of game time after Connect, host lookup
//      included) is ended with ConnectFail() on the socket, which reports ConnectFail (2) at once.
//   2. The pending event, if any (the latest only), goes to the connect callback.
//   3. With a receive callback set, every queued message goes to it, oldest first, while
//      m_syncObj is held (a read completion waits meanwhile). A callback that throws (the Lua
//      adapter throws when the script raised) ends the drain: the rest wait for the next frame,
//      and Update rethrows; OnUpdate logs it instead.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "shell/transport/http_request.h"
#include "shell/transport/receive_msg.h"
#include "shell/transport/socket_request.h"

namespace engine {
class ComponentRegistry;
}

namespace shell {

class MsgEntry {
 public:
  MsgEntry(int32_t protocol, std::vector<int32_t> flag, std::string data)
      : protocol(protocol), flag(std::move(flag)), data(std::move(data)) {}
  int32_t protocol;
  std::vector<int32_t> flag;
  std::string data;
};

class NetworkManager : public engine::Component {
 public:
  using ConnectFunc = std::function<void(int32_t code)>;
  // A receive callback that takes the flags as they were cut; the body stays the queue's.
  using MessageFunc = std::function<void(int32_t proto, const MsgFlags& flag, const std::string& data)>;
  static constexpr float kConnectTimeoutSeconds = 10;

  NetworkManager();
  ~NetworkManager() override;
  std::string TypeName() const override { return "NetworkManager"; }

  // Starts a connect attempt; `func` receives every socket event from now until the next Connect.
  void Connect(const std::string& url, int32_t port, ConnectFunc func);
  // The receive callback; each message's flags reach it as a new list.
  void setReceiveFunc(ReceiveMsg func);
  // The same slot, for a callback that needs no list (the scripts' adapter makes its own table).
  void SetMessageFunc(MessageFunc func);
  // Limits for the socket connection, from the next Connect on.
  void SetSocketLimits(const SocketRequest::Limits& limits) { Socket().SetLimits(limits); }
  // How the socket connection resolves host names (the system resolver unless set).
  void SetHostLookup(SocketRequest::HostLookup lookup) { Socket().SetHostLookup(std::move(lookup)); }
  void sendSocket(int32_t proto, const std::vector<int32_t>& flag, const std::string& bodyData);
  // One message on the HTTP channel, without a session. Throws std::invalid_argument for a URL
  // that is not http(s).
  void sendHttp(const std::string& url, int16_t proto, std::optional<std::vector<uint8_t>> data);
  // False when no socket connection was made yet; never makes one.
  bool socketIsConnected() const;
  void closeSocket();

  // The per-frame work (see above).
  void Update();

  // Messages waiting for the scripts. Takes m_syncObj.
  size_t PendingMessages() const;
  // The event waiting for the next frame (SocketEvent code), -1 when none.
  int32_t PendingEvent() const { return static_cast<int32_t>(static_cast<uint32_t>(m_socketEvent.load())); }

 protected:
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  HttpRequest& Http();
  SocketRequest& Socket();
  // One queued message: flags in place, body moved in once from the receive buffer.
  struct QueuedMsg {
    int32_t protocol;
    MsgFlags flag;
    std::string data;
  };
  std::deque<QueuedMsg>& MsgEntrys() { return msgEntrys; }
  void onReceiveMsg(int32_t protocol, const std::vector<int32_t>& flag, const std::string& bodyData);
  // Socket worker: each message of a read is gathered, and the read's messages queued at its end.
  void onSocketMsg(int32_t protocol, const MsgFlags& flag, std::string_view bodyData);
  void onSocketReadEnd();
  void onSocketEvent(uint32_t attempt, int32_t code);
  void Release();

  // Guards msgEntrys of every manager. Re-entrant: a receive callback, called while it is held,
  // may run the per-frame work again (of this manager or another).
  static std::recursive_mutex m_syncObj;

  std::unique_ptr<HttpRequest> m_http;
  std::unique_ptr<SocketRequest> m_socket;
  std::deque<QueuedMsg> msgEntrys;  // guarded by m_syncObj
  std::vector<QueuedMsg> m_arrived;  // socket worker: the current read's messages
  MessageFunc m_luaReceiveFunc;
  uint64_t m_receiveFuncVersion = 0;  // counts the times m_luaReceiveFunc was set
  ConnectFunc m_luaConnectFunc;
  // The latest attempt's pending event: attempt number (high 32 bits) and SocketEvent code.
  std::atomic<uint64_t> m_socketEvent{static_cast<uint32_t>(SocketEvent::None)};
  std::atomic<uint32_t> m_attempt{0};         // the latest Connect's number; written by the frame loop
  std::atomic<uint32_t> m_settledAttempt{0};  // the latest attempt that got ConnectSuccess or ConnectFail
  float _connect_time = -1;                   // game time at which the attempt times out; -1: none
};

// Registers NetworkManager under its type name.
void RegisterTransportComponents(engine::ComponentRegistry& registry);

}  // namespace shell
