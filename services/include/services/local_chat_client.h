#pragma once
// The in-process chat service and its clients, for tests and for a desktop run without a chat
// server: channels, history, members and fan-out in memory, with outcomes a test can set.
//
// Every member is for the frame loop's thread. Results reach a client's callbacks through its
// DispatchQueue, on a later tick than the call.
//
//   services::LocalChatService chat;
//   chat.AddChannel("world", "World");
//   services::LocalChatClient client(chat, world.Service<services::Dispatcher>().Queue());

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/chat_client.h"
#include "services/dispatcher.h"

namespace services {

class LocalChatClient;

class LocalChatService {
 public:
  // `now_ms` stamps messages; default: the system clock.
  explicit LocalChatService(std::function<int64_t()> now_ms = nullptr);
  LocalChatService(const LocalChatService&) = delete;
  LocalChatService& operator=(const LocalChatService&) = delete;

  void AddChannel(const std::string& url, const std::string& name);
  bool HasChannel(const std::string& url) const { return channels_.count(url) != 0; }
  // Stored and fanned out like a message of another user (`sender` may be one no client uses).
  ChatMessage PostUserMessage(const std::string& url, const ChatUser& sender, const std::string& text,
                              const std::string& data = {});
  ChatMessage PostAdminMessage(const std::string& url, const std::string& text);
  const std::vector<ChatMessage>& History(const std::string& url) const;

  // The next call of `operation` ("connect", "update", "get", "enter", "exit", "create", "send",
  // "history") by any client fails with `error`; queued errors are used in order.
  void FailNext(const std::string& operation, ChatError error);
  // Every client loses its connection (its later calls fail until it connects again).
  void DropConnections();
  // How often each operation was called, for tests.
  int Calls(const std::string& operation) const;

 private:
  friend class LocalChatClient;
  struct Channel {
    ChatChannel info;
    std::vector<ChatMessage> history;
    std::set<LocalChatClient*> members;
  };
  std::optional<ChatError> TakeFailure(const std::string& operation);
  ChatMessage Store(Channel& channel, ChatMessage message, const LocalChatClient* from);

  std::function<int64_t()> now_ms_;
  std::map<std::string, Channel> channels_;
  std::map<std::string, std::deque<ChatError>> failures_;
  std::map<std::string, int> calls_;
  std::set<LocalChatClient*> clients_;
  std::map<std::string, ChatUser> users_;
  int64_t next_message_id_ = 1;
  int next_channel_ = 1;
};

class LocalChatClient : public ChatClient {
 public:
  LocalChatClient(LocalChatService& service, std::shared_ptr<DispatchQueue> queue);
  ~LocalChatClient() override;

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

  bool Connected() const { return connected_; }

 private:
  friend class LocalChatService;
  // Runs `work` on a later tick, unless this client is gone by then.
  void Later(std::function<void()> work);
  // The failure this call meets now: a test's queued error, or no connection.
  std::optional<ChatError> Check(const std::string& operation, bool needs_connection = true);
  void Deliver(const std::string& channel_url, const ChatMessage& message);

  LocalChatService& service_;
  const std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void(const std::string&)> log_hook_;
  std::map<std::string, ChatMessageReceived> handlers_;
  bool connected_ = false;
  std::string user_id_;
};

}  // namespace services
