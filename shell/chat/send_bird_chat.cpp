/*
 * Gives scripts a chat component on top of a services::ChatClient that belongs to the world. The
 * connection state, channels, callbacks and last messages are static, so all components share them
 * and they outlive a world until Reset. Each request returns at once; its answer stores the result
 * in a static field and then runs the caller's callback, which reads the result back as JSON text
 * through a getter. Answers compare the epoch they captured with the current one, so those from
 * before a Reset or a change of client do nothing. The usual order is connect, set a callback with
 * its channel URL, open the channel, then send or read history.
 */
#include "shell/chat/send_bird_chat.h"

#include <algorithm>
#include <cstdlib>

#include "conch/settings.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/local_chat_client.h"
#include "services/net_chat_client.h"
#include "chat_bindings.h"
#include "lua/exposure.h"
#include "shell/chat/chat_record.h"

namespace shell {

namespace {

// Owns a world's chat client (and the in-process service behind the local one), so the client and
// its worker end with the world, before the class state does.
class ChatClientSlot {
 public:
  explicit ChatClientSlot(engine::World&) {}
  // Declared before client so that it is destroyed after it: members are destroyed in reverse
  // order, and the local client is built on a reference to this service.
  std::unique_ptr<services::LocalChatService> local;
  std::unique_ptr<services::ChatClient> client;
  services::ChatClient* initialised = nullptr;  // the client Init and the log hook were given to
};

// Chooses the network client when CONCH_CHAT_SERVER holds a usable address, else the in-process
// chat. A malformed address is logged as an error and does not stop the start. The slot is passed
// in because the in-process client needs a service that lives as long as it does.
std::unique_ptr<services::ChatClient> MakeDefaultClient(engine::World& world, ChatClientSlot& slot) {
  auto queue = world.Service<services::Dispatcher>().Queue();
  // getenv gives null for an unset variable; the second test makes an empty value count as unset
  // too.
  if (const char* address = std::getenv("CONCH_CHAT_SERVER"); address && *address) {
    services::NetChatOptions options;
    if (services::NetChatClient::ParseAddress(address, options)) {
      engine::Log::Info("SendBirdChat: chat server " + options.host + ":" + std::to_string(options.port));
      return std::make_unique<services::NetChatClient>(options, world);
    }
    engine::Log::Error(std::string("SendBirdChat: CONCH_CHAT_SERVER is not host:port: ") + address +
                       "; using the in-process chat");
  }
  slot.local = std::make_unique<services::LocalChatService>();
  slot.local->AddChannel("world", "World");
  // An admin message is not of kind User, so neither the channel handler nor the history filter
  // passes it on to scripts.
  slot.local->PostAdminMessage("world", "Welcome to the world channel");
  return std::make_unique<services::LocalChatClient>(*slot.local, queue);
}

std::string WithText(const char* label, const services::ChatError& error) {
  return std::string(label) + " " + error.message;
}

// Waits out one back-off pause and then tries again, unless the epoch moved meanwhile. epoch_then
// is a copy taken at the failure, while epoch_now refers to the live counter and is read after the
// wait: if the failure came at epoch 3 and Reset made it 4, the retry is dropped.
engine::Task RetryLater(engine::World& world, double seconds, uint64_t epoch_then, const uint64_t& epoch_now,
                        void (*retry)(engine::World&)) {
  co_await engine::WaitRealSeconds{seconds};
  if (epoch_then == epoch_now) retry(world);
}

}  // namespace

LUAB_BINDINGS(BindChat);

// Puts a client in the world's slot, destroying the one before, and gives up any connect chain.
// The stored user, callbacks and channel flags stay; Reset clears those. Init and the log hook are
// left to OnCreate, so install the client before adding the component.
void SendBirdChat::UseClient(engine::World& world, std::unique_ptr<services::ChatClient> client) {
  auto& slot = world.Service<ChatClientSlot>();
  slot.client = std::move(client);
  // The old client's answers will not come: a chain waiting on them must not block the next one.
  ++epoch;
  connecting = false;
  nextRetrySeconds = kFirstRetrySeconds;
  retryWaitSeconds = 0;
}

// Looks the slot up without creating it. The result is null both when the world has no slot and
// when the slot holds no client, so callers test it before use.
services::ChatClient* SendBirdChat::ClientOf(engine::World& world) {
  auto* slot = world.FindService<ChatClientSlot>();
  return slot ? slot->client.get() : nullptr;
}

services::ChatClient* SendBirdChat::Client() { return ClientOf(GetWorld()); }

// Puts the static state back to its starting values. Raising the epoch is what silences answers,
// handlers and retries still under way; clearing the fields alone would let a late answer fill
// them again. The client in the world's slot is left as it is.
void SendBirdChat::Reset() {
  ++epoch;
  isSuccess = isWorldSuccess = isAllianceSuccess = false;
  curWorldChannel.reset();
  curAllianceChannel.reset();
  previousWorldMessages.clear();
  previousAllianceMessages.clear();
  newWorldMessages.reset();
  newAllianceMessages.reset();
  sendMessages.reset();
  worldCallback = nullptr;
  allianceCallback = nullptr;
  worldChannelUrl.clear();
  allianceChannelUrl.clear();
  messageListQuery.reset();
  againConnectUserId.clear();
  againConnectFunc = nullptr;
  connecting = false;
  nextRetrySeconds = kFirstRetrySeconds;
  retryWaitSeconds = 0;
}

void SendBirdChat::OnCreate() {
  engine::World& world = GetWorld();
  world.Service<services::Dispatcher>();
  auto& slot = world.Service<ChatClientSlot>();
  if (!slot.client) slot.client = MakeDefaultClient(world, slot);
  // Several components may be created in one world: the second finds the same client here and
  // leaves it alone, while a client swapped in since then differs and gets its own Init and hook.
  if (slot.initialised == slot.client.get()) return;
  slot.initialised = slot.client.get();
  slot.client->Init(std::string(conch::settings::chat_app_id));
  slot.client->SetLogHook([](const std::string& line) { engine::Log::Info(kLogPrefix + line); });
}

// The pair is stored before the chain starts, so the latest call wins. If connect("b") comes while
// "a" is still being connected, no second chain starts: the answer for "a" sees the changed user
// and goes on to connect "b", whose callback is the one that runs.
void SendBirdChat::connect(const std::string& userId, Callback func) {
  againConnectUserId = userId;
  againConnectFunc = std::move(func);
  StartConnect(GetWorld());
}

// The flag stays set from the first attempt through all back-off pauses until a success, so any
// number of failures in between share one chain.
void SendBirdChat::StartConnect(engine::World& world) {
  if (connecting) return;  // the running chain picks up the stored pair
  connecting = true;
  ConnectNow(world);
}

// Makes one attempt of the chain, with connecting already set. It is entered from StartConnect,
// from RetryLater after a pause, and from its own answer when the wanted user has changed. The
// zero wait says that an attempt is in flight rather than a pause.
void SendBirdChat::ConnectNow(engine::World& world) {
  retryWaitSeconds = 0;
  services::ChatClient* client = ClientOf(world);
  if (!client) {
    // Without this the flag would stay set and StartConnect would turn away later connects.
    connecting = false;
    return;
  }
  // A copy, because connect may replace the stored user before the answer comes; the answer
  // compares the two.
  std::string user = againConnectUserId;
  client->Connect(user, std::string(conch::settings::chat_access_token),
                  [&world, user, epoch_then = epoch](const std::optional<services::ChatError>& error) {
                    if (epoch_then != epoch) return;
                    if (error) {
                      engine::Log::Info(WithText("SendBird connect error", *error));
                      retryWaitSeconds = nextRetrySeconds;
                      // Doubled after the current wait was taken, so the first failure waits the
                      // first value. With a start of 1 s and a cap of 30 s the waits are 1, 2, 4,
                      // 8, 16, 30, 30: 32 is cut to 30.
                      nextRetrySeconds = std::min(nextRetrySeconds * 2, kMaxRetrySeconds);
                      // The first epoch is copied into the coroutine, the second binds to the live
                      // counter. connecting stays true during the pause, so a failure that arrives
                      // then joins this chain.
                      world.StartTask(RetryLater(world, retryWaitSeconds, epoch, epoch, &ConnectNow));
                      return;
                    }
                    if (user != againConnectUserId) return ConnectNow(world);  // connect was called meanwhile
                    // Cleared before the callback runs, so that a connect made from inside the
                    // callback starts a chain of its own instead of being taken for part of this
                    // finished one.
                    connecting = false;
                    nextRetrySeconds = kFirstRetrySeconds;
                    engine::Log::Info(user + "-SendBird connect success");
                    isSuccess = true;
                    // Runs after every completed chain, including those begun by Reconnect, so a
                    // script's connect callback must bear being called more than once.
                    if (againConnectFunc) againConnectFunc();
                  });
}

// Repeats the last connect with its stored user and callback after a failed send or history read.
// While a chain is running it changes nothing.
void SendBirdChat::Reconnect(engine::World& world) {
  if (againConnectUserId.empty() && !againConnectFunc) return;  // never connected: nothing to repeat
  StartConnect(world);
}

void SendBirdChat::updateCurrentUserInfo(const std::string& nickName, const std::string& profile_url) {
  if (auto* client = Client()) client->UpdateCurrentUserInfo(nickName, profile_url, nullptr);
}

// The URL is the filter the world handler reads when a message arrives, so a new URL takes effect
// at once, without registering the handler again.
void SendBirdChat::setWorldCallback(const std::string& channelUrl, Callback func) {
  worldChannelUrl = channelUrl;
  worldCallback = std::move(func);
}

void SendBirdChat::setAllianceCallback(const std::string& channelUrl, Callback func) {
  allianceChannelUrl = channelUrl;
  allianceCallback = std::move(func);
}

// Registers a handler under the fixed key "world" or "alliance", the same keys findAndExitChannel
// removes. The handler holds just the epoch and the channel choice; URL and callback are looked up
// on each message.
void SendBirdChat::AddHandler(engine::World& world, bool world_channel) {
  services::ChatClient* client = ClientOf(world);
  if (!client) return;
  client->AddChannelHandler(world_channel ? "world" : "alliance",
                            [world_channel, epoch_then = epoch](const std::string& channel_url,
                                                                const services::ChatMessage& message) {
                              if (epoch_then != epoch || message.kind != services::ChatMessageKind::User) return;
                              if (world_channel) {
                                if (channel_url != worldChannelUrl) return;
                                // Stored before the callback, so the getter called inside it gives
                                // this very message even when several arrive in one frame.
                                newWorldMessages = message;
                                if (worldCallback) worldCallback();
                              } else {
                                if (channel_url != allianceChannelUrl) return;
                                newAllianceMessages = message;
                                if (allianceCallback) allianceCallback();
                              }
                            });
}

void SendBirdChat::setWorldChannelHandler() { AddHandler(GetWorld(), true); }
void SendBirdChat::setAllianceChannelHandler() { AddHandler(GetWorld(), false); }

// Works in two asynchronous steps, look up and then enter; func runs with the URL when both
// succeed. Failures are logged, and createAllianceFunc runs just for a failed lookup with the
// exact sign "alliance". A sign such as "guild" is entered as the alliance channel but does not
// offer to create one.
void SendBirdChat::findAndOpenChannel(const std::string& channelUrl, const std::string& sign, TextCallback func,
                                      Callback createAllianceFunc) {
  services::ChatClient* client = Client();
  if (!client) return;
  engine::World& world = GetWorld();
  client->GetOpenChannel(channelUrl, [&world, client, channelUrl, sign, func = std::move(func),
                                      createAllianceFunc = std::move(createAllianceFunc), epoch_then = epoch](
                                         const services::ChatChannel& channel,
                                         const std::optional<services::ChatError>& error) {
    if (epoch_then != epoch) return;
    if (error) {
      if (sign == "alliance") {
        engine::Log::Info(WithText("SendBird_alliance find error", *error));
        if (createAllianceFunc) createAllianceFunc();
      }
      engine::Log::Info("SendBird find error");
      return;
    }
    // The captured pointer does not own the client, so it is used only while it is still the one
    // in the world's slot.
    if (ClientOf(world) != client) return;
    client->EnterChannel(channelUrl, [&world, channel, channelUrl, sign, func, epoch_then](
                                         const std::optional<services::ChatError>& error) {
      if (epoch_then != epoch) return;
      if (error) {
        engine::Log::Info(WithText("SendBird Open error", *error));
        return;
      }
      engine::Log::Info("SendBird Open " + channelUrl + "success");
      // An answer without a URL falls back to the one asked for, so later sends have a channel to
      // name.
      OpenChannel open{channel.url.empty() ? channelUrl : channel.url, channel.name};
      if (IsWorld(sign)) {
        // Channel and flag are set before func runs, so func can already send or ask for history.
        curWorldChannel = open;
        isWorldSuccess = true;
        if (func) func(channelUrl);
        AddHandler(world, true);
      } else {
        curAllianceChannel = open;
        isAllianceSuccess = true;
        if (func) func(channelUrl);
        AddHandler(world, false);
      }
    });
  });
}

// Looks the channel up, leaves it, then clears the flag and removes the handler that sign selects.
// The stored channel is kept; sends and history reads are refused afterwards because of the flag.
// func runs on success alone.
void SendBirdChat::findAndExitChannel(const std::string& channelUrl, Callback func, const std::string& sign) {
  services::ChatClient* client = Client();
  if (!client) return;
  engine::World& world = GetWorld();
  client->GetOpenChannel(channelUrl, [&world, client, channelUrl, sign, func = std::move(func), epoch_then = epoch](
                                         const services::ChatChannel&,
                                         const std::optional<services::ChatError>& error) {
    if (epoch_then != epoch) return;
    if (error) {
      engine::Log::Info(WithText("SendBird find error:", *error));
      return;
    }
    if (ClientOf(world) != client) return;
    client->ExitChannel(channelUrl, [&world, channelUrl, sign, func, epoch_then](
                                        const std::optional<services::ChatError>& error) {
      if (epoch_then != epoch) return;
      if (error) {
        engine::Log::Info(WithText("SendBird Exit error:", *error));
        return;
      }
      engine::Log::Info("SendBird Exit" + channelUrl + "Success");
      services::ChatClient* current = ClientOf(world);
      if (IsWorld(sign)) {
        isWorldSuccess = false;
        if (current) current->RemoveChannelHandler("world");
      } else {
        isAllianceSuccess = false;
        if (current) current->RemoveChannelHandler("alliance");
      }
      if (func) func();
    });
  });
}

// On success the new URL becomes the alliance filter and can be read by func through the getter.
// The channel is not entered here; that takes a findAndOpenChannel with the URL. On failure the
// old URL stays.
void SendBirdChat::createOpenChannel(const std::string& channelName, Callback func) {
  services::ChatClient* client = Client();
  if (!client) return;
  client->CreateOpenChannel(channelName, "111", "222",
                            [func = std::move(func), epoch_then = epoch](
                                const services::ChatChannel& channel, const std::optional<services::ChatError>& error) {
                              if (epoch_then != epoch) return;
                              if (error) {
                                engine::Log::Info(WithText("SendBird create open error", *error));
                                return;
                              }
                              engine::Log::Info("SendBird create open Success " + channel.url);
                              allianceChannelUrl = channel.url;
                              if (func) func();
                            });
}

void SendBirdChat::SendUserMessage(const std::string& sign, const std::string& message, const std::string& jsonStr,
                                   Callback func) {
  bool world_channel = IsWorld(sign);
  const auto& channel = world_channel ? curWorldChannel : curAllianceChannel;
  // Both are needed: after an exit the flag is false although the channel is still stored.
  if (!(world_channel ? isWorldSuccess : isAllianceSuccess) || !channel) {
    // Nothing to send on: no reconnect either, which could not help.
    engine::Log::Info(std::string("SendBird Speak for yourself error: the ") + (world_channel ? "world" : "alliance") +
                      " channel is not entered");
    return;
  }
  services::ChatClient* client = Client();
  if (!client) return;
  engine::World& world = GetWorld();
  client->SendUserMessage(channel->url, message, jsonStr,
                          [&world, func = std::move(func), epoch_then = epoch](
                              const services::ChatMessage& stored, const std::optional<services::ChatError>& error) {
                            if (epoch_then != epoch) return;
                            if (error) {
                              engine::Log::Info(WithText("SendBird Speak for yourself error:", *error));
                              // Restores the connection for later calls. The failed message is not
                              // kept or sent again, and func does not run, so a repeat is up to
                              // the script.
                              Reconnect(world);
                              return;
                            }
                            sendMessages = stored;
                            if (func) func();
                          });
}

// Asks for one page of the entered channel's history and replaces the stored list with it; nothing
// is appended. On failure the previous list stays, func is not called and a reconnect starts.
void SendBirdChat::getOldMessage(Callback func, const std::string& sign) {
  bool world_channel = IsWorld(sign);
  const auto& channel = world_channel ? curWorldChannel : curAllianceChannel;
  if (!(world_channel ? isWorldSuccess : isAllianceSuccess) || !channel) {
    engine::Log::Info(std::string("SendBird history error: the ") + (world_channel ? "world" : "alliance") +
                      " channel is not entered");
    return;
  }
  services::ChatClient* client = Client();
  if (!client) return;
  engine::World& world = GetWorld();
  messageListQuery = channel->url;
  client->LoadPreviousMessages(
      channel->url, kHistoryPageSize, true,
      [&world, world_channel, func = std::move(func), epoch_then = epoch](
          const std::vector<services::ChatMessage>& page, const std::optional<services::ChatError>& error) {
        if (epoch_then != epoch) return;
        if (error) {
          engine::Log::Info(WithText("SendBird history error:", *error));
          Reconnect(world);
          return;
        }
        std::vector<services::ChatMessage> users;
        // Filtering comes after paging, so the list can be shorter than the page: 30 messages with
        // one from an administrator leave 29.
        std::copy_if(page.begin(), page.end(), std::back_inserter(users),
                     [](const services::ChatMessage& m) { return m.kind == services::ChatMessageKind::User; });
        (world_channel ? previousWorldMessages : previousAllianceMessages) = std::move(users);
        if (func) func();
      });
}

// Gives a JSON array, "[]" before the first page has come. The single-message getters below give
// "null" when there is no message.
std::string SendBirdChat::getOldMessageVuale(const std::string& sign) const {
  return ChatRecord::WriteList(IsWorld(sign) ? previousWorldMessages : previousAllianceMessages);
}

std::string SendBirdChat::getNewWorldMessageVuale() const { return ChatRecord::Write(newWorldMessages); }
std::string SendBirdChat::getNewAllianceMessageVuale() const { return ChatRecord::Write(newAllianceMessages); }
std::string SendBirdChat::getSendMessageVuale() const { return ChatRecord::Write(sendMessages); }

void RegisterChatComponents(engine::ComponentRegistry& registry) { registry.Register<SendBirdChat>("SendBirdChat"); }

}  // namespace shell
