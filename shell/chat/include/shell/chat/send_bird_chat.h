#pragma once
// The chat component the scripts use: connect as the player, enter and leave open channels by
// URL, create an alliance channel, send, read the last page of history and hear of new messages.
// Callbacks only say that something happened; the getters give the data as JSON text
// (chat_record.h). A failed operation calls no callback.
//
// All state belongs to the class: one chat client per run, whichever SendBirdChat the scripts
// call. Every member is for the frame loop; the client's results arrive there through the
// world's services::Dispatcher, on a later frame than the call.
//
// Which client: the one given to UseClient, else, when the component is first created in a
// world, a network client for CONCH_CHAT_SERVER=host:port, else the in-process one (an open
// channel "world" that starts with an administrator's welcome).
//
// Reconnection: one connect chain at a time. A failed connect is tried again after a pause that
// starts at kFirstRetrySeconds and doubles up to kMaxRetrySeconds (real time on the world's
// clock), without end; a success resets it and calls the last connect's callback. A failed send
// or history read starts the chain only when none is running.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "services/chat_client.h"

namespace engine {
class ComponentRegistry;
class World;
}  // namespace engine

namespace shell {

class SendBirdChat : public engine::Component {
 public:
  using Callback = std::function<void()>;
  using TextCallback = std::function<void(std::string)>;
  static constexpr int kHistoryPageSize = 30;
  static constexpr double kFirstRetrySeconds = 1;
  static constexpr double kMaxRetrySeconds = 30;
  static constexpr const char* kLogPrefix = "SendBird: ";

  std::string TypeName() const override { return "SendBirdChat"; }

  void connect(const std::string& userId, Callback func);
  void updateCurrentUserInfo(const std::string& nickName, const std::string& profile_url);
  void setWorldCallback(const std::string& channelUrl, Callback func);
  void setAllianceCallback(const std::string& channelUrl, Callback func);
  void findAndOpenChannel(const std::string& channelUrl, const std::string& sign, TextCallback func,
                          Callback createAllianceFunc);
  void findAndExitChannel(const std::string& channelUrl, Callback func, const std::string& sign);
  void createOpenChannel(const std::string& channelName, Callback func);
  void SendUserMessage(const std::string& sign, const std::string& message, const std::string& jsonStr,
                       Callback func);
  void getOldMessage(Callback func, const std::string& sign);
  void setWorldChannelHandler();
  void setAllianceChannelHandler();

  bool getIsSuccess() const { return isSuccess; }
  bool getIsWorldSuccess() const { return isWorldSuccess; }
  bool getIsAllianceSuccess() const { return isAllianceSuccess; }
  std::string getOldMessageVuale(const std::string& sign) const;
  std::string getNewWorldMessageVuale() const;
  std::string getNewAllianceMessageVuale() const;
  std::string getSendMessageVuale() const;
  std::string getAllianceChannelUrl() const { return allianceChannelUrl; }

  // The client of `world` from now on (tests, hosts). Replaces the one there, if any.
  static void UseClient(engine::World& world, std::unique_ptr<services::ChatClient> client);
  static services::ChatClient* ClientOf(engine::World& world);
  // Class state back to its start; results still on their way are dropped.
  static void Reset();
  // Seconds the reconnect chain waits before its next attempt; 0 when none is waiting.
  static double PendingRetrySeconds() { return retryWaitSeconds; }

 protected:
  void OnCreate() override;

 private:
  struct OpenChannel {
    std::string url;
    std::string name;
  };
  services::ChatClient* Client();
  static bool IsWorld(const std::string& sign) { return sign == "world"; }
  static void StartConnect(engine::World& world);
  static void ConnectNow(engine::World& world);
  static void Reconnect(engine::World& world);
  static void AddHandler(engine::World& world, bool world_channel);

  // Class-level state (see the header comment).
  static inline bool isSuccess = false;
  static inline bool isWorldSuccess = false;
  static inline bool isAllianceSuccess = false;
  static inline std::optional<OpenChannel> curWorldChannel;
  static inline std::optional<OpenChannel> curAllianceChannel;
  static inline std::vector<services::ChatMessage> previousWorldMessages;
  static inline std::vector<services::ChatMessage> previousAllianceMessages;
  static inline std::optional<services::ChatMessage> newWorldMessages;
  static inline std::optional<services::ChatMessage> newAllianceMessages;
  static inline std::optional<services::ChatMessage> sendMessages;
  static inline Callback worldCallback;
  static inline Callback allianceCallback;
  static inline std::string worldChannelUrl;
  static inline std::string allianceChannelUrl;
  static inline std::optional<std::string> messageListQuery;  // the channel of the last history query
  static inline std::string againConnectUserId;
  static inline Callback againConnectFunc;

  // The reconnect chain: busy from a connect's start until it succeeds.
  static inline bool connecting = false;
  static inline double nextRetrySeconds = kFirstRetrySeconds;
  static inline double retryWaitSeconds = 0;
  static inline uint64_t epoch = 0;  // grows with Reset; results of an older epoch are dropped
};

// Registers SendBirdChat under its type name and its Lua surface.
void RegisterChatComponents(engine::ComponentRegistry& registry);

}  // namespace shell
