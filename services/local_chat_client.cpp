/*
 * An in-memory chat backend shared by its clients: the service holds channels, histories, users
 * and scripted failures, and the clients act on that state directly. An operation first goes
 * through Check, which counts it, takes a queued failure if there is one and tests the connection.
 * State changes happen at once, while the callback is posted to the queue. Messages pass through
 * Store, which stamps and appends them and then delivers them to connected members. Clients
 * register themselves with the service and use it again in their destructor, so the service must
 * outlive them.
 */
#include "services/local_chat_client.h"

#include <algorithm>
#include <chrono>

namespace services {

namespace {

const ChatError kNotConnected{kChatConnectionError, "not connected"};
const ChatError kNoChannel{400201, "channel not found"};

int64_t SystemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// An empty now_ms falls back to the system clock; a given one decides the created_at stamps set in
// Store.
LocalChatService::LocalChatService(std::function<int64_t()> now_ms)
    : now_ms_(now_ms ? std::move(now_ms) : SystemMillis) {}

void LocalChatService::AddChannel(const std::string& url, const std::string& name) {
  // For a url already known this replaces only the info; history and members stay.
  channels_[url].info = ChatChannel{url, name, {}, {}};
}

// `from` is the sending client, skipped because it gets the stored message through its own
// callback; null means that every connected member hears it. A member without a connection stays
// in the list but misses the message, as nothing is delivered again later. It can still find it in
// the history.
ChatMessage LocalChatService::Store(Channel& channel, ChatMessage message, const LocalChatClient* from) {
  message.message_id = next_message_id_++;
  message.created_at = now_ms_();
  message.channel_url = channel.info.url;
  channel.history.push_back(message);
  for (LocalChatClient* member : channel.members)
    if (member != from && member->connected_) member->Deliver(channel.info.url, message);
  return message;
}

ChatMessage LocalChatService::PostUserMessage(const std::string& url, const ChatUser& sender, const std::string& text,
                                              const std::string& data) {
  ChatMessage m;
  m.kind = ChatMessageKind::User;
  m.sender = sender;
  m.message = text;
  m.data = data;
  return Store(channels_[url], std::move(m), nullptr);
}

ChatMessage LocalChatService::PostAdminMessage(const std::string& url, const std::string& text) {
  ChatMessage m;
  m.kind = ChatMessageKind::Admin;
  m.message = text;
  return Store(channels_[url], std::move(m), nullptr);
}

const std::vector<ChatMessage>& LocalChatService::History(const std::string& url) const {
  // Gives the returned reference something lasting to point to when the url is unknown. Using find
  // keeps a mere question from creating the channel.
  static const std::vector<ChatMessage> none;
  auto it = channels_.find(url);
  return it == channels_.end() ? none : it->second.history;
}

void LocalChatService::FailNext(const std::string& operation, ChatError error) {
  failures_[operation].push_back(std::move(error));
}

// Clears only the flag. The clients stay members of their channels, so after a new Connect they
// hear new messages without entering again.
void LocalChatService::DropConnections() {
  for (LocalChatClient* client : clients_) client->connected_ = false;
}

int LocalChatService::Calls(const std::string& operation) const {
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

// Counts the call whether or not it fails, then takes the oldest queued failure. After two
// FailNext calls for "send", the next two sends fail in that order and the third goes on to the
// normal checks.
std::optional<ChatError> LocalChatService::TakeFailure(const std::string& operation) {
  ++calls_[operation];
  auto it = failures_.find(operation);
  if (it == failures_.end() || it->second.empty()) return std::nullopt;
  ChatError error = std::move(it->second.front());
  it->second.pop_front();
  return error;
}

LocalChatClient::LocalChatClient(LocalChatService& service, std::shared_ptr<DispatchQueue> queue)
    : service_(service), queue_(std::move(queue)) {
  service_.clients_.insert(this);
}

LocalChatClient::~LocalChatClient() {
  service_.clients_.erase(this);
  // Store calls members through raw pointers, so none may be left behind in a channel.
  for (auto& [url, channel] : service_.channels_) channel.members.erase(this);
}

// The posted work holds only a weak reference to alive_, so work still queued when the client is
// destroyed is skipped instead of using a dead object. The test does not hold the client alive
// while the work runs, so the queue must run on the thread that destroys the client.
void LocalChatClient::Later(std::function<void()> work) {
  queue_->Post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

// A scripted failure comes before the connection test, so a disconnected client uses it up too.
// Connect passes false because it is the call that sets connected_.
std::optional<ChatError> LocalChatClient::Check(const std::string& operation, bool needs_connection) {
  auto failure = service_.TakeFailure(operation);
  if (failure) return failure;
  if (needs_connection && !connected_) return kNotConnected;
  return std::nullopt;
}

void LocalChatClient::Deliver(const std::string& channel_url, const ChatMessage& message) {
  // Handlers are looked up when the work runs, so one added after the message was stored but
  // before then still hears it.
  Later([this, channel_url, message] {
    // Copied: a handler may add or remove handlers.
    auto handlers = handlers_;
    for (auto& [id, handler] : handlers)
      if (handler) handler(channel_url, message);
  });
}

void LocalChatClient::Init(const std::string&) {}

void LocalChatClient::SetLogHook(std::function<void(const std::string&)> hook) { log_hook_ = std::move(hook); }

void LocalChatClient::Connect(const std::string& user_id, const std::string&, ChatDone done) {
  auto error = Check("connect", false);
  if (!error) {
    connected_ = true;
    user_id_ = user_id;
    // try_emplace leaves the nickname and profile of a user who is already known as they were.
    service_.users_.try_emplace(user_id, ChatUser{user_id, {}, {}});
  }
  Later([this, error, user_id, done = std::move(done)] {
    if (log_hook_) log_hook_(error ? "connect failed: " + error->message : "connected as " + user_id);
    if (done) done(error);
  });
}

void LocalChatClient::UpdateCurrentUserInfo(const std::string& nickname, const std::string& profile_url,
                                            ChatDone done) {
  auto error = Check("update");
  if (!error) service_.users_[user_id_] = ChatUser{user_id_, nickname, profile_url};
  Later([error, done = std::move(done)] {
    if (done) done(error);
  });
}

void LocalChatClient::GetOpenChannel(const std::string& url, ChatChannelDone done) {
  auto error = Check("get");
  ChatChannel channel;
  if (!error) {
    auto it = service_.channels_.find(url);
    if (it == service_.channels_.end()) error = kNoChannel;
    else channel = it->second.info;
  }
  Later([channel, error, done = std::move(done)] {
    if (done) done(channel, error);
  });
}

void LocalChatClient::EnterChannel(const std::string& url, ChatDone done) {
  auto error = Check("enter");
  if (!error) {
    auto it = service_.channels_.find(url);
    if (it == service_.channels_.end()) error = kNoChannel;
    else it->second.members.insert(this);
  }
  Later([error, done = std::move(done)] {
    if (done) done(error);
  });
}

// Leaving a channel the client never entered succeeds, since erasing an absent member does
// nothing; only an unknown url is an error.
void LocalChatClient::ExitChannel(const std::string& url, ChatDone done) {
  auto error = Check("exit");
  if (!error) {
    auto it = service_.channels_.find(url);
    if (it == service_.channels_.end()) error = kNoChannel;
    else it->second.members.erase(this);
  }
  Later([error, done = std::move(done)] {
    if (done) done(error);
  });
}

void LocalChatClient::CreateOpenChannel(const std::string& name, const std::string& cover_url,
                                        const std::string& data, ChatChannelDone done) {
  auto error = Check("create");
  ChatChannel channel;
  if (!error) {
    std::string url;
    // Skips urls already taken, for instance through AddChannel: with the counter at 3 and
    // "local_channel_3" present, the new channel becomes "local_channel_4".
    do url = "local_channel_" + std::to_string(service_.next_channel_++);
    while (service_.channels_.count(url));
    channel = ChatChannel{url, name, cover_url, data};
    service_.channels_[url].info = channel;
  }
  Later([channel, error, done = std::move(done)] {
    if (done) done(channel, error);
  });
}

void LocalChatClient::SendUserMessage(const std::string& channel_url, const std::string& message,
                                      const std::string& data, ChatMessageDone done) {
  auto error = Check("send");
  ChatMessage stored;
  if (!error) {
    auto it = service_.channels_.find(channel_url);
    if (it == service_.channels_.end()) {
      error = kNoChannel;
    } else {
      ChatMessage m;
      // Copied into the message, so a later UpdateCurrentUserInfo does not change the sender shown
      // in the history.
      m.sender = service_.users_[user_id_];
      m.message = message;
      m.data = data;
      stored = service_.Store(it->second, std::move(m), this);
    }
  }
  Later([stored, error, done = std::move(done)] {
    if (done) done(stored, error);
  });
}

void LocalChatClient::LoadPreviousMessages(const std::string& channel_url, int limit, bool reverse,
                                           ChatHistoryDone done) {
  auto error = Check("history");
  std::vector<ChatMessage> page;
  if (!error) {
    auto it = service_.channels_.find(channel_url);
    if (it == service_.channels_.end()) {
      error = kNoChannel;
    } else {
      const auto& all = it->second.history;
      // Clamped at both ends: a negative limit counts as 0, and one above the history size takes
      // everything. With five messages and a limit of 2 the page holds the fourth and fifth, in
      // that order; with `reverse` the fifth comes first.
      size_t take = std::min(all.size(), static_cast<size_t>(std::max(limit, 0)));
      page.assign(all.end() - static_cast<std::ptrdiff_t>(take), all.end());
      if (reverse) std::reverse(page.begin(), page.end());
    }
  }
  Later([page = std::move(page), error, done = std::move(done)] {
    if (done) done(page, error);
  });
}

void LocalChatClient::AddChannelHandler(const std::string& id, ChatMessageReceived handler) {
  handlers_[id] = std::move(handler);
}

void LocalChatClient::RemoveChannelHandler(const std::string& id) { handlers_.erase(id); }

}  // namespace services
