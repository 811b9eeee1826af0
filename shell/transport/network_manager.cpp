#include "shell/transport/network_manager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "lua/exposure.h"
#include "transport_bindings.h"

namespace shell {

LUAB_BINDINGS(BindTransport);

std::recursive_mutex NetworkManager::m_syncObj;

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

namespace {

uint64_t Slot(uint32_t attempt, int32_t code) {
  return uint64_t{attempt} << 32 | static_cast<uint32_t>(code);
}

}  // namespace

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() { Release(); }

HttpRequest& NetworkManager::Http() {
  if (!m_http)
    m_http = std::make_unique<HttpRequest>(
        [this](int32_t p, const std::vector<int32_t>& f, const std::string& d) { onReceiveMsg(p, f, d); },
        GetWorld().Service<engine::WebClient>());
  return *m_http;
}

SocketRequest& NetworkManager::Socket() {
  if (!m_socket)
    m_socket = std::make_unique<SocketRequest>(
        [this](int32_t p, const MsgFlags& f, std::string_view d) { onSocketMsg(p, f, d); },
        [this] { onSocketReadEnd(); });
  return *m_socket;
}

void NetworkManager::Connect(const std::string& url, int32_t port, ConnectFunc func) {
  m_luaConnectFunc = std::move(func);
  const uint32_t attempt = m_attempt.load() + 1;
  m_attempt = attempt;
  // Whatever the earlier connection left in the slot is not this attempt's.
  m_socketEvent = Slot(attempt, static_cast<int32_t>(SocketEvent::None));
  _connect_time = static_cast<float>(GetWorld().Time().time) + kConnectTimeoutSeconds;
  Socket().Connect(url, port, [this, attempt](int32_t code) { onSocketEvent(attempt, code); });
}

void NetworkManager::onSocketEvent(uint32_t attempt, int32_t code) {
  // Settled before the event is visible, so a frame that sees the event never also times the
  // attempt out.
  if (code == static_cast<int32_t>(SocketEvent::ConnectSuccess) ||
      code == static_cast<int32_t>(SocketEvent::ConnectFail)) {
    uint32_t settled = m_settledAttempt.load();
    while (settled < attempt && !m_settledAttempt.compare_exchange_weak(settled, attempt)) {
    }
  }
  // A late event of an earlier attempt must not overwrite the slot a later Connect has claimed.
  uint64_t slot = m_socketEvent.load();
  do {
    if (slot >> 32 != attempt) return;
  } while (!m_socketEvent.compare_exchange_weak(slot, Slot(attempt, code)));
}

void NetworkManager::setReceiveFunc(ReceiveMsg func) {
  if (!func) return SetMessageFunc(nullptr);
  SetMessageFunc([func = std::move(func)](int32_t proto, const MsgFlags& flag, const std::string& data) {
    func(proto, flag.ToList(), data);
  });
}

void NetworkManager::SetMessageFunc(MessageFunc func) {
  m_luaReceiveFunc = std::move(func);
  ++m_receiveFuncVersion;
}

void NetworkManager::sendSocket(int32_t proto, const std::vector<int32_t>& flag, const std::string& bodyData) {
  Socket().send(proto, flag, bodyData);
}

void NetworkManager::sendHttp(const std::string& url, int16_t proto, std::optional<std::vector<uint8_t>> data) {
  Http().send(url, proto, std::move(data), std::nullopt);
}

bool NetworkManager::socketIsConnected() const { return m_socket && m_socket->IsConnected(); }

void NetworkManager::closeSocket() {
  if (m_socket) m_socket->Close();
}

void NetworkManager::onReceiveMsg(int32_t protocol, const std::vector<int32_t>& flag, const std::string& bodyData) {
  // Only the HTTP channel comes this way, with its one result flag.
  if (flag.size() > MsgFlags::kMax) throw std::logic_error("NetworkManager: more flags than a message holds");
  MsgFlags flags;
  flags.count = static_cast<uint8_t>(flag.size());
  std::copy(flag.begin(), flag.end(), flags.value.begin());
  std::lock_guard lock(m_syncObj);
  msgEntrys.push_back(QueuedMsg{protocol, flags, bodyData});
}

void NetworkManager::onSocketMsg(int32_t protocol, const MsgFlags& flag, std::string_view bodyData) {
  // The body's one copy out of the receive buffer; the lock is taken once per read.
  m_arrived.push_back(QueuedMsg{protocol, flag, std::string(bodyData)});
}

void NetworkManager::onSocketReadEnd() {
  if (m_arrived.empty()) return;
  {
    std::lock_guard lock(m_syncObj);
    for (QueuedMsg& entry : m_arrived) msgEntrys.push_back(std::move(entry));
  }
  m_arrived.clear();
}

size_t NetworkManager::PendingMessages() const {
  std::lock_guard lock(m_syncObj);
  return msgEntrys.size();
}

void NetworkManager::Update() {
  if (m_http) m_http->Poll();

  const uint32_t attempt = m_attempt.load();
  if (_connect_time > 0) {
    if (m_settledAttempt.load() == attempt) {
      _connect_time = -1;
    } else if (GetWorld().Time().time > _connect_time) {
      _connect_time = -1;
      Socket().ConnectFail();
    }
  }

  // Taken in one step, so an event arriving meanwhile waits for the next frame rather than being lost.
  const uint64_t slot = m_socketEvent.exchange(Slot(attempt, static_cast<int32_t>(SocketEvent::None)));
  const int32_t event = static_cast<int32_t>(static_cast<uint32_t>(slot));
  if (slot >> 32 == attempt && (event == 1 || event == 2 || event == 3)) {
    // A copy: the callback may replace itself by connecting again.
    if (ConnectFunc func = m_luaConnectFunc) func(event);
  }

  if (!m_luaReceiveFunc) return;
  std::unique_lock lock(m_syncObj);
  // A copy, renewed whenever the slot is set again: the callback may replace itself and must
  // live to the end of its own call; one cleared meanwhile leaves the rest queued.
  MessageFunc func;
  uint64_t version = m_receiveFuncVersion - 1;
  while (!MsgEntrys().empty() && m_luaReceiveFunc) {
    if (version != m_receiveFuncVersion) {
      func = m_luaReceiveFunc;
      version = m_receiveFuncVersion;
    }
    QueuedMsg entry = std::move(MsgEntrys().front());
    MsgEntrys().pop_front();
    func(entry.protocol, entry.flag, entry.data);
  }
}

void NetworkManager::OnUpdate() {
  try {
    Update();
  } catch (const CallbackRaised&) {
    // Logged where the script raised.
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("NetworkManager: ") + e.what());
  }
}

void NetworkManager::Release() {
  // The socket goes first: its worker may still call onReceiveMsg until it has stopped.
  if (m_socket) m_socket->Close();
  m_socket.reset();
  m_http.reset();
}

void NetworkManager::OnDestroy() { Release(); }

void RegisterTransportComponents(engine::ComponentRegistry& registry) {
  registry.Register<NetworkManager>("NetworkManager");
}

}  // namespace shell
