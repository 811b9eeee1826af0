#pragma once
// The chat service client: connect as a user, find, enter, leave and create open channels, send
// user messages, read history pages, and hear of new messages through channel handlers.
//
// Every result and event is delivered on the frame loop through the Dispatcher the client was
// made with, on a later tick than the call that asked for it, never inside it. Every call is for
// the frame loop's thread. A result callback is called exactly once, unless the client is
// destroyed first (then never).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace services {

struct ChatUser {
  std::string user_id;
  std::string nickname;
  std::string profile_url;
  bool operator==(const ChatUser&) const = default;
};

enum class ChatMessageKind { User, Admin, File };

struct ChatMessage {
  ChatMessageKind kind = ChatMessageKind::User;
  int64_t message_id = 0;
  std::string message;
  std::string data;
  std::optional<ChatUser> sender;  // none for administrator messages
  std::string custom_type;
  int64_t created_at = 0;  // milliseconds since 1970-01-01 UTC
  std::string channel_url;
  bool operator==(const ChatMessage&) const = default;
};

struct ChatChannel {
  std::string url;
  std::string name;
  std::string cover_url;
  std::string data;
};

// A failed operation: the service's code and text (connection trouble: code 800, as the client
// libraries number it; the text says what happened).
struct ChatError {
  int code = 0;
  std::string message;
};

// Empty optional<ChatError>: the operation succeeded.
using ChatDone = std::function<void(const std::optional<ChatError>&)>;
using ChatChannelDone = std::function<void(const ChatChannel&, const std::optional<ChatError>&)>;
using ChatMessageDone = std::function<void(const ChatMessage&, const std::optional<ChatError>&)>;
using ChatHistoryDone = std::function<void(const std::vector<ChatMessage>&, const std::optional<ChatError>&)>;
// A message received on an entered channel: the channel's URL and the message.
using ChatMessageReceived = std::function<void(const std::string& channel_url, const ChatMessage&)>;

constexpr int kChatConnectionError = 800;

class ChatClient {
 public:
  virtual ~ChatClient() = default;

  virtual void Init(const std::string& app_id) = 0;
  // Receives the client's own log lines (never the access token), on the frame loop.
  virtual void SetLogHook(std::function<void(const std::string&)> hook) = 0;

  virtual void Connect(const std::string& user_id, const std::string& access_token, ChatDone done) = 0;
  virtual void UpdateCurrentUserInfo(const std::string& nickname, const std::string& profile_url,
                                     ChatDone done) = 0;
  virtual void GetOpenChannel(const std::string& url, ChatChannelDone done) = 0;
  virtual void EnterChannel(const std::string& url, ChatDone done) = 0;
  virtual void ExitChannel(const std::string& url, ChatDone done) = 0;
  virtual void CreateOpenChannel(const std::string& name, const std::string& cover_url, const std::string& data,
                                 ChatChannelDone done) = 0;
  // The stored message comes back as the service wrote it (id, sender, creation time).
  virtual void SendUserMessage(const std::string& channel_url, const std::string& message,
                               const std::string& data, ChatMessageDone done) = 0;
  // The last `limit` messages of the channel (user and others); newest first when `reverse`.
  virtual void LoadPreviousMessages(const std::string& channel_url, int limit, bool reverse,
                                    ChatHistoryDone done) = 0;

  // Adding under an identifier already in use replaces that handler.
  virtual void AddChannelHandler(const std::string& id, ChatMessageReceived handler) = 0;
  virtual void RemoveChannelHandler(const std::string& id) = 0;
};

}  // namespace services
