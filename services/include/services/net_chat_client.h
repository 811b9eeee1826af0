#pragma once
// The network chat client: the ChatClient operations as JSON lines over one TCP connection to a
// chat server (the protocol is in demo/server/README.md).
//
// Threads. One worker thread runs the connection (resolve, connect, reads, writes); it only posts
// what arrives (lines, the end of the connection) to the DispatchQueue. Parsing, callbacks and
// every other member run on the frame loop.
//
// Connection. Connect opens a new connection (ending an earlier one) and says who we are; the
// other operations need a connection whose Connect succeeded and fail with kChatConnectionError
// otherwise. When the connection ends, every operation waiting for its answer fails with
// kChatConnectionError, in the order they were made. After a reconnect the channels entered
// before are entered again. Nothing reconnects by itself: the caller decides when.
//
// Bounds: a line from the server longer than chat_wire::kMaxLineBytes ends the connection; lines
// waiting to be written are capped at max_queued_bytes (an operation past the cap fails at once).
// A request (Connect included) left unanswered for reply_timeout_seconds of real time on the
// clock ends the connection as a cut would, so a server that accepts and then stays silent cannot
// hold the caller's reconnect policy up. Checked on the frame loop (ExpireOverdue).

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/chat_client.h"
#include "services/dispatcher.h"

namespace engine {
class Clock;
class World;
}  // namespace engine

namespace services {

struct NetChatOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  size_t max_queued_bytes = 8 << 20;
  double reply_timeout_seconds = 15;  // 0 or less: wait for replies without end
};

class NetChatClient : public ChatClient {
 public:
  // Results come through the world's Dispatcher; time-outs are measured on the world's clock and
  // checked in the input phase of every tick, after the dispatcher has run.
  NetChatClient(NetChatOptions options, engine::World& world);
  // For hosts without a world: the caller drains `queue`, calls ExpireOverdue on the same thread
  // and keeps `clock` alive.
  NetChatClient(NetChatOptions options, std::shared_ptr<DispatchQueue> queue, const engine::Clock& clock);
  // Ends the connection and joins the worker; no callback runs afterwards.
  ~NetChatClient() override;

  // "host:port" (a bracketed IPv6 host allowed); false when it is not of that form.
  static bool ParseAddress(const std::string& text, NetChatOptions& out);

  void Init(const std::string& app_id) override;
  void SetLogHook(std::function<void(const std::string&)> hook) override;
  void Connect(const std::string& user_id, const std::string& access_token, ChatDone done) override;
  void UpdateCurrentUserInfo(const std::string& nickname, const std::string& profile_url, ChatDone done) override;
  void GetOpenChannel(const std::string& url, ChatChannelDone done) override;
  void EnterChannel(const std::string& url, ChatDone done) override;
  void ExitChannel(const std::string& url, ChatDone done) override;
  void CreateOpenChannel(const std::string& name, const std::string& cover_url, const std::string& data,
                         ChatChannelDone done) override;
  void SendUserMessage(const std::string& channel_url, const std::string& message, const std::string& data,
                       ChatMessageDone done) override;
  void LoadPreviousMessages(const std::string& channel_url, int limit, bool reverse, ChatHistoryDone done) override;
  void AddChannelHandler(const std::string& id, ChatMessageReceived handler) override;
  void RemoveChannelHandler(const std::string& id) override;

  // A Connect succeeded and its connection still stands.
  bool Connected() const { return live_; }

  // Ends the connection when its oldest unanswered request is past the reply time-out: every
  // waiting operation fails with kChatConnectionError. Frame loop only.
  void ExpireOverdue();

 private:
  class Worker;
  using Reply = std::function<void(const void* result, const std::optional<ChatError>& error)>;

  // Queues one request; `on_result` gets the reply's object (a rapidjson::Value*) or the error.
  void Request(const std::string& op, const std::string& body_members, bool needs_live, Reply on_result);
  void FailLater(Reply on_result, ChatError error);
  void OnLine(uint64_t generation, const char* line, size_t size);
  void RebuildHandlerList();
  void OnClosed(uint64_t generation, const std::string& reason);
  void EndConnection(const std::string& reason);
  double Deadline() const;
  void FailPending(const std::string& reason);
  void Log(const std::string& line) const;

  const NetChatOptions options_;
  const std::shared_ptr<DispatchQueue> queue_;
  const engine::Clock& clock_;
  std::unique_ptr<Worker> worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Frame loop only from here on.
  std::function<void(const std::string&)> log_hook_;
  std::map<std::string, ChatMessageReceived> handlers_;
  // What a message is handed to, rebuilt when handlers_ changes: shared, so a handler that adds
  // or removes handlers leaves the list being walked alone, and no message copies the map.
  std::shared_ptr<const std::vector<ChatMessageReceived>> handler_list_;
  struct Pending {
    Reply reply;
    double deadline;  // on clock_
  };
  std::map<uint64_t, Pending> pending_;  // by request id; ids grow, so this is request order
  std::set<std::string> entered_;
  uint64_t next_id_ = 1;
  uint64_t generation_ = 0;
  bool live_ = false;
};

}  // namespace services
