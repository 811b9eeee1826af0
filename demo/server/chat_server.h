#pragma once
// The demo's chat server: open channels, history pages, administrator messages and fan-out of
// every message to every other member, as JSON lines over TCP (protocol: demo/server/README.md).
//
// One thread runs every connection and owns all state; the public calls below are for other
// threads (they wait for that thread) and must not be made from a server callback.
//
// Bounds (ChatServerOptions): line length, message text, history kept per channel, channels,
// connections and the bytes waiting to be written to one connection (a reader that falls that
// far behind is disconnected).

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/chat_client.h"

namespace demo {

struct ChatServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  // Empty: any non-empty token is taken. Otherwise a connect must bring exactly this one.
  std::string access_token;
  size_t max_line_bytes = 64 * 1024;
  size_t max_text_bytes = 16 * 1024;  // message and data texts, each
  size_t max_history = 1000;          // per channel; the oldest go first
  size_t max_channels = 10000;
  size_t max_connections = 1000;
  size_t max_pending_write_bytes = 8 << 20;
  std::function<int64_t()> now_ms;  // default: the system clock
};

class ChatServer {
 public:
  explicit ChatServer(ChatServerOptions options = {});
  ~ChatServer();
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  uint16_t Port() const { return port_; }

  // An open channel with a fixed URL (the demo's world channel); true when it is new.
  bool AddChannel(const std::string& url, const std::string& name);
  // Stored in the channel's history and fanned out to its members.
  bool PostAdminMessage(const std::string& url, const std::string& text);
  // Every message of the channel, oldest first.
  std::vector<services::ChatMessage> History(const std::string& url);
  // Ends every connection at once (the service going away under its clients); state stays.
  void CutConnections();
  // While refusing, new connections are closed as soon as they are accepted.
  void SetRefusing(bool refusing);
  size_t Connections();

 private:
  struct State;
  class Session;
  template <class F>
  auto OnServerThread(F f) -> decltype(f());

  asio::io_context io_;
  std::shared_ptr<State> state_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace demo
