/*
 * Serves chat channels to TCP clients that send one JSON request per line. A Session reads and
 * dispatches lines, the shared State holds channels, users and live sessions, and State::Store
 * stamps each message, keeps it in the history and queues it to the members. All of this runs on
 * the single io_context thread, so nothing is locked; the public methods post a task to that
 * thread and wait for its result. A client must connect before other operations and enter a
 * channel before sending to it. Pending handlers hold their Session, so one that is closed stays
 * in memory until they have run.
 */
#include "chat_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <string_view>

#include "services/chat_protocol.h"

namespace demo {

namespace wire = services::chat_wire;
using services::ChatChannel;
using services::ChatMessage;
using services::ChatMessageKind;
using services::ChatUser;

namespace {

// Error codes, numbered as the hosted chat services number theirs.
constexpr int kBadRequest = 400100;
constexpr int kNotConnected = 400102;
constexpr int kBadToken = 400108;
constexpr int kTooLong = 400111;
constexpr int kNoChannel = 400201;
constexpr int kNotEntered = 900100;
constexpr int kTooManyChannels = 900200;

// Stands in for options.now_ms when the caller sets no clock.
int64_t SystemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What Refuse puts in the "error" object of a reply.
struct Failure {
  int code;
  std::string message;
};

// Adds the newline that ends a message on the wire. The result is const and shared, so many
// outbound queues can hold it without copying.
std::shared_ptr<const std::string> Line(const rapidjson::StringBuffer& json) {
  auto line = std::make_shared<std::string>();
  line->reserve(json.GetSize() + 1);
  line->append(json.GetString(), json.GetSize()).push_back('\n');
  return line;
}

}  // namespace

struct ChatServer::State {
  explicit State(asio::io_context& io, ChatServerOptions o) : options(std::move(o)), acceptor(io) {
    if (!options.now_ms) options.now_ms = SystemMillis;
  }
  // Sessions keep references to channels across calls that may add others; std::map never moves
  // its elements, so those references hold.
  struct Channel {
    ChatChannel info;
    std::deque<ChatMessage> history;
    std::set<std::shared_ptr<Session>> members;
  };
  ChatServerOptions options;
  asio::ip::tcp::acceptor acceptor;
  std::map<std::string, Channel> channels;
  // Profiles by user id. They outlast connections, so a returning user finds the nickname again.
  std::map<std::string, ChatUser> users;
  // Close() removes a session from here, so code that closes sessions in a loop walks a copy of
  // this set.
  std::set<std::shared_ptr<Session>> sessions;
  // One sequence for all channels, so a message id is unique across the server.
  int64_t next_message_id = 1;
  int64_t next_channel = 1;
  bool refusing = false;

  ChatMessage Store(Channel& channel, ChatMessage message, const Session* from);
  std::vector<std::shared_ptr<Session>> fan_out;  // Store's scratch list
};

class ChatServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::ip::tcp::socket socket, State& state)
      : socket_(std::move(socket)), state_(state), input_(state.options.max_line_bytes) {}

  void Start() { Read(); }

  // Queues one line; a reader this far behind is let go. Shared: a fanned-out line is encoded
  // once and every member's queue holds the same buffer.
  void Enqueue(std::shared_ptr<const std::string> line) {
    if (closed_) return;
    // Bytes being written still count as pending. With a limit of 1000 and 900 pending, a line of
    // 100 is queued and one of 101 closes the connection.
    if (pending_bytes_ + line->size() > state_.options.max_pending_write_bytes) {
      std::fprintf(stderr, "chat: a connection fell too far behind and was closed\n");
      return Close();
    }
    pending_bytes_ += line->size();
    outbound_.push_back(std::move(line));
    // One async_write at a time: overlapping writes on a socket could mix their bytes. While one
    // runs, its completion handler picks up what was queued.
    if (writing_ == 0) Write();
  }

  // May be called repeatedly, and from within Enqueue or Handle; callers must check closed_ before
  // going on. Setting the flag first makes pending handlers return without touching the session
  // further.
  void Close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // Held locally because the erasures below may drop the last other reference to this session.
    auto self = shared_from_this();
    for (const auto& url : entered_) {
      auto it = state_.channels.find(url);
      if (it != state_.channels.end()) it->second.members.erase(self);
    }
    entered_.clear();
    state_.sessions.erase(self);
  }

 private:
  void Read() {
    asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](const asio::error_code& ec, size_t n) {
      if (self->closed_) return;
      if (ec) return self->Close();  // end of stream, a line over the limit, or trouble
      // Every complete line already read is handled before the next read, parsed in place.
      size_t end = n;
      // For "a\nbc\nd" with n = 2, "a" is handled, then the search finds the newline at 2 and end
      // becomes 3 for "bc". For "d" find gives npos, and adding 1 wraps it to 0. The partial line
      // stays in input_ for the next read.
      while (end > 0 && !self->closed_) {
        const char* data = static_cast<const char*>(self->input_.data().data());
        self->Handle(data, end - 1);
        // Only after Handle, since the line it parses lies in this buffer.
        self->input_.consume(end);
        std::string_view rest(static_cast<const char*>(self->input_.data().data()), self->input_.size());
        end = rest.find('\n') + 1;  // 0 when no whole line is left
      }
      if (!self->closed_) self->Read();
    });
  }

  // Everything queued goes out in one gathered write; what is queued meanwhile goes next.
  void Write() {
    // Remembers how many lines this write covers, since outbound_ may grow before it completes. If
    // three lines arrive during a write of one, the handler removes one and the next write takes
    // three. The lines stay queued until then because the buffers point into their strings.
    writing_ = outbound_.size();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(writing_);
    for (const auto& line : outbound_) buffers.push_back(asio::buffer(*line));
    asio::async_write(socket_, buffers, [self = shared_from_this()](const asio::error_code& ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->Close();
      for (size_t i = 0; i < self->writing_; ++i) {
        self->pending_bytes_ -= self->outbound_.front()->size();
        self->outbound_.pop_front();
      }
      self->writing_ = 0;
      if (!self->outbound_.empty()) self->Write();
    });
  }

  static std::string Param(const rapidjson::Value& v, const char* name) { return wire::StringMember(v, name); }

  // The body runs before this returns, so callers may capture locals by reference. A null body
  // gives a bare acknowledgement such as {"id":7,"ok":true}.
  void Reply(int64_t id, const std::function<void(wire::Writer&)>& body) {
    rapidjson::StringBuffer buffer;
    wire::Writer w(buffer);
    w.StartObject();
    w.Key("id");
    w.Int64(id);
    w.Key("ok");
    w.Bool(true);
    if (body) body(w);
    w.EndObject();
    Enqueue(Line(buffer));
  }

  void Refuse(int64_t id, const Failure& failure) {
    rapidjson::StringBuffer buffer;
    wire::Writer w(buffer);
    w.StartObject();
    w.Key("id");
    // A negative id marks a request whose id could not be used; null tells the client that the
    // error matches no request.
    if (id >= 0) w.Int64(id);
    else w.Null();
    w.Key("ok");
    w.Bool(false);
    w.Key("error");
    w.StartObject();
    w.Key("code");
    w.Int(failure.code);
    w.Key("message");
    w.String(failure.message.c_str());
    w.EndObject();
    w.EndObject();
    Enqueue(Line(buffer));
  }

  // Runs one request and queues exactly one reply to it. The checks are ordered: a valid request
  // first, then "connect", then the need for a user, then operations without a channel, then those
  // that need one.
  void Handle(const char* line, size_t size) {
    wire::LineDocument parsed(line, size);
    const auto& doc = *parsed;
    int64_t id = doc.IsObject() ? wire::IntMember(doc, "id", -1) : -1;
    if (doc.HasParseError() || !doc.IsObject() || id < 0) return Refuse(id, {kBadRequest, "not a request"});
    std::string op = Param(doc, "op");
    if (op == "connect") return Connect(id, doc);
    if (!user_) return Refuse(id, {kNotConnected, "connect first"});
    if (op == "update_user") {
      ChatUser& user = state_.users[user_->user_id];
      user.nickname = Param(doc, "nickname");
      user.profile_url = Param(doc, "profile_url");
      user_ = user;
      return Reply(id, nullptr);
    }
    if (op == "create_channel") return CreateChannel(id, doc);
    // Looked up before the operation is checked, but an unknown operation is still answered as
    // such, whether or not the channel exists.
    auto channel = state_.channels.find(Param(doc, "channel_url"));
    if (op == "get_channel" || op == "enter" || op == "exit" || op == "send" || op == "history") {
      if (channel == state_.channels.end()) return Refuse(id, {kNoChannel, "channel not found"});
    } else {
      return Refuse(id, {kBadRequest, "unknown operation"});
    }
    State::Channel& c = channel->second;
    if (op == "get_channel") return Reply(id, [&](wire::Writer& w) {
        w.Key("channel");
        wire::WriteChannel(w, c.info);
      });
    if (op == "enter") {
      // Recorded on both sides: members drives the fan-out, and entered_ tells Close() which
      // channels to leave. Both are sets, so entering twice changes nothing.
      c.members.insert(shared_from_this());
      entered_.insert(c.info.url);
      return Reply(id, nullptr);
    }
    if (op == "exit") {
      c.members.erase(shared_from_this());
      entered_.erase(c.info.url);
      return Reply(id, nullptr);
    }
    if (op == "send") return Send(id, doc, c);
    return History(id, doc, c);
  }

  void Connect(int64_t id, const rapidjson::Value& doc) {
    std::string user_id = Param(doc, "user_id");
    std::string token = Param(doc, "access_token");
    if (user_id.empty()) return Refuse(id, {kBadRequest, "no user id"});
    if (token.empty() || (!state_.options.access_token.empty() && token != state_.options.access_token))
      return Refuse(id, {kBadToken, "invalid access token"});
    // try_emplace leaves an existing profile alone, so connecting again does not clear the
    // nickname.
    auto [it, added] = state_.users.try_emplace(user_id, ChatUser{user_id, {}, {}});
    user_ = it->second;
    Reply(id, [&](wire::Writer& w) {
      w.Key("user");
      w.StartObject();
      w.Key("user_id");
      w.String(user_->user_id.c_str());
      w.Key("nickname");
      w.String(user_->nickname.c_str());
      w.EndObject();
    });
  }

  void CreateChannel(int64_t id, const rapidjson::Value& doc) {
    if (state_.channels.size() >= state_.options.max_channels)
      return Refuse(id, {kTooManyChannels, "too many channels"});
    std::string url;
    // Skips URLs already taken: if AddChannel made "open_channel_1", the first channel created
    // here is "open_channel_2".
    do url = "open_channel_" + std::to_string(state_.next_channel++);
    while (state_.channels.count(url));
    State::Channel& c = state_.channels[url];
    c.info = ChatChannel{url, Param(doc, "name"), Param(doc, "cover_url"), Param(doc, "data")};
    Reply(id, [&](wire::Writer& w) {
      w.Key("channel");
      wire::WriteChannel(w, c.info);
    });
  }

  void Send(int64_t id, const rapidjson::Value& doc, State::Channel& c) {
    if (!c.members.count(shared_from_this())) return Refuse(id, {kNotEntered, "enter the channel first"});
    ChatMessage m;
    m.kind = ChatMessageKind::User;
    m.message = Param(doc, "message");
    m.data = Param(doc, "data");
    // Sizes are in bytes, not characters; a text of exactly the limit passes.
    if (m.message.size() > state_.options.max_text_bytes || m.data.size() > state_.options.max_text_bytes)
      return Refuse(id, {kTooLong, "message too long"});
    // Read from the shared table rather than from user_, so a nickname changed over another
    // connection of the same user shows here too.
    m.sender = state_.users[user_->user_id];
    // The sender is left out of the fan-out and gets the stored message, with its id and time, in
    // the reply.
    ChatMessage stored = state_.Store(c, std::move(m), this);
    Reply(id, [&](wire::Writer& w) {
      w.Key("message");
      wire::WriteMessage(w, stored);
    });
  }

  // Both orders return the newest messages. With 250 stored and a limit of 30, indexes 220 to 249
  // are written, or 249 down to 220 when reversed. Limits of 0 and 500 become 1 and 100; an empty
  // history gives an empty array.
  void History(int64_t id, const rapidjson::Value& doc, State::Channel& c) {
    int64_t limit = std::clamp<int64_t>(wire::IntMember(doc, "limit", 30), 1, 100);
    auto reverse = doc.FindMember("reverse");
    bool newest_first = reverse != doc.MemberEnd() && reverse->value.IsBool() && reverse->value.GetBool();
    size_t take = std::min(c.history.size(), static_cast<size_t>(limit));
    Reply(id, [&](wire::Writer& w) {
      w.Key("messages");
      w.StartArray();
      if (newest_first) {
        for (size_t i = 0; i < take; ++i) wire::WriteMessage(w, c.history[c.history.size() - 1 - i]);
      } else {
        for (size_t i = c.history.size() - take; i < c.history.size(); ++i) wire::WriteMessage(w, c.history[i]);
      }
      w.EndArray();
    });
  }

  asio::ip::tcp::socket socket_;
  State& state_;
  asio::streambuf input_;
  std::deque<std::shared_ptr<const std::string>> outbound_;  // the first writing_ of them are being written
  size_t writing_ = 0;
  size_t pending_bytes_ = 0;
  std::optional<ChatUser> user_;  // set by a successful connect
  std::set<std::string> entered_;
  bool closed_ = false;
};

// Stamps id, time and channel before storing and encoding, so history, members and the returned
// copy agree. A null from, as for administrator messages, reaches every member.
ChatMessage ChatServer::State::Store(Channel& channel, ChatMessage message, const Session* from) {
  message.message_id = next_message_id++;
  message.created_at = options.now_ms();
  message.channel_url = channel.info.url;
  channel.history.push_back(message);
  while (channel.history.size() > options.max_history) channel.history.pop_front();
  rapidjson::StringBuffer buffer;
  wire::Writer w(buffer);
  w.StartObject();
  w.Key("event");
  w.String("message");
  w.Key("message");
  wire::WriteMessage(w, message);
  w.EndObject();
  auto line = Line(buffer);
  // Taken apart first: a member that falls behind is closed, which changes the set. The list is
  // kept between messages so a fan-out allocates nothing.
  fan_out.assign(channel.members.begin(), channel.members.end());
  for (const auto& member : fan_out)
    if (member.get() != from) member->Enqueue(line);
  fan_out.clear();
  return message;
}

namespace {

// Accepts one socket, then arms itself again, also after a failed accept. The acceptor belongs to
// the object that alive watches, so expiry is tested before the acceptor is touched.
void Accept(asio::ip::tcp::acceptor& acceptor, std::weak_ptr<void> alive, const std::function<void(asio::ip::tcp::socket)>& on_socket) {
  acceptor.async_accept([&acceptor, alive, on_socket](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (alive.expired() || !acceptor.is_open()) return;
    if (!ec) on_socket(std::move(socket));
    Accept(acceptor, alive, on_socket);
  });
}

}  // namespace

// Opening, binding and listening throw on failure, for example on a busy port, and do so before
// the thread exists.
ChatServer::ChatServer(ChatServerOptions options) : state_(std::make_shared<State>(io_, std::move(options))) {
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address(state_->options.host), state_->options.port);
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  // Asked of the socket, since a configured port of 0 lets the system choose.
  port_ = acceptor.local_endpoint().port();
  State* state = state_.get();
  // Armed before the thread starts: run() returns at once when it has no work, and the pending
  // accept keeps it going. The callback takes a plain pointer, as owning the State would keep it
  // alive through its own accept.
  Accept(acceptor, state_, [state](asio::ip::tcp::socket socket) {
    if (state->refusing || state->sessions.size() >= state->options.max_connections) {
      asio::error_code ignored;
      socket.close(ignored);
      return;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(std::move(socket), *state);
    state->sessions.insert(session);
    session->Start();
  });
  thread_ = std::thread([this] { io_.run(); });
}

// Sessions and the acceptor are closed on the server thread, which owns them. The loop is then
// stopped and the thread joined before any member is destroyed.
ChatServer::~ChatServer() {
  OnServerThread([this] {
    asio::error_code ignored;
    state_->acceptor.close(ignored);
    auto sessions = state_->sessions;
    for (const auto& s : sessions) s->Close();
    state_->channels.clear();  // members hold sessions
  });
  io_.stop();
  thread_.join();
}

template <class F>
auto ChatServer::OnServerThread(F f) -> decltype(f()) {
  // Shared: the server thread may still be leaving the task when the caller has its result.
  auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
  auto result = task->get_future();
  // The caller blocks until the task has run, so callers may capture their arguments by reference.
  // An exception thrown in the task comes out of get().
  asio::post(io_, [task] { (*task)(); });
  return result.get();
}

bool ChatServer::AddChannel(const std::string& url, const std::string& name) {
  return OnServerThread([&] {
    if (state_->channels.count(url)) return false;
    state_->channels[url].info = ChatChannel{url, name, {}, {}};
    return true;
  });
}

// Returns false when there is no such channel; nothing is stored then.
bool ChatServer::PostAdminMessage(const std::string& url, const std::string& text) {
  return OnServerThread([&] {
    auto it = state_->channels.find(url);
    if (it == state_->channels.end()) return false;
    ChatMessage m;
    m.kind = ChatMessageKind::Admin;
    m.message = text;
    state_->Store(it->second, std::move(m), nullptr);
    return true;
  });
}

std::vector<ChatMessage> ChatServer::History(const std::string& url) {
  return OnServerThread([&] {
    auto it = state_->channels.find(url);
    if (it == state_->channels.end()) return std::vector<ChatMessage>{};
    return std::vector<ChatMessage>(it->second.history.begin(), it->second.history.end());
  });
}

// Closing also ends channel membership, so clients must connect and enter again, while users,
// channels and histories remain.
void ChatServer::CutConnections() {
  OnServerThread([this] {
    auto sessions = state_->sessions;
    for (const auto& s : sessions) s->Close();
  });
}

void ChatServer::SetRefusing(bool refusing) {
  OnServerThread([&] { state_->refusing = refusing; });
}

// Counts accepted sockets still open, including those that have not sent a connect request.
size_t ChatServer::Connections() {
  return OnServerThread([this] { return state_->sessions.size(); });
}

}  // namespace demo
