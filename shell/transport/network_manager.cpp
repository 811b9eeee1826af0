#include "shell/transport/network_manager.h"

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "lua/exposure.h"
#include "transport_bindings.h"

namespace shell {

LUAB_BINDINGS(BindTransport);

std::recursive_mutex NetworkManager::m_syncObj;

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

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
        [this](int32_t p, const std::vector<int32_t>& f, const std::string& d) { onReceiveMsg(p, f, d); });
  return *m_socket;
}

void NetworkManager::Connect(const std::string& url, int32_t port, ConnectFunc func) {
  m_luaConnectFunc = std::move(func);
  _connect_time = static_cast<float>(GetWorld().Time().time) + kConnectTimeoutSeconds;
  Socket().Connect(url, port, [this](int32_t code) { onSocketEvent(code); });
}

void NetworkManager::onSocketEvent(int32_t code) {
  m_socketEvent = code;
  _connect_time = -1;
}

void NetworkManager::setReceiveFunc(ReceiveMsg func) { m_luaReceiveFunc = std::move(func); }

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
  std::lock_guard lock(m_syncObj);
  msgEntrys.emplace_back(protocol, flag, bodyData);
}

size_t NetworkManager::PendingMessages() const {
  std::lock_guard lock(m_syncObj);
  return msgEntrys.size();
}

void NetworkManager::Update() {
  if (m_http) m_http->Poll();

  const float deadline = _connect_time;
  if (deadline > 0 && GetWorld().Time().time > deadline) {
    _connect_time = -1;
    Socket().ConnectFail();
  }

  // Taken in one step, so an event arriving meanwhile waits for the next frame rather than being lost.
  const int32_t event = m_socketEvent.exchange(static_cast<int32_t>(SocketEvent::None));
  if (event == 1 || event == 2 || event == 3) {
    _connect_time = -1;
    // A copy: the callback may replace itself by connecting again.
    if (ConnectFunc func = m_luaConnectFunc) func(event);
  }

  if (!m_luaReceiveFunc) return;
  std::unique_lock lock(m_syncObj);
  while (!MsgEntrys().empty() && m_luaReceiveFunc) {
    // A copy: the callback may replace itself; one cleared meanwhile leaves the rest queued.
    ReceiveMsg func = m_luaReceiveFunc;
    MsgEntry entry = std::move(MsgEntrys().front());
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
