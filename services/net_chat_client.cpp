/*
 * Runs a chat session over one TCP connection that carries one JSON object per line in each
 * direction. Public calls on the frame loop give a request a fresh id, park its callback in
 * pending_ and post the line to the Worker, whose own thread does the socket work. Lines read
 * there come back through the DispatchQueue to OnLine, which matches replies by id or passes
 * messages to the channel handlers. A generation number ties posted work to its connection, so
 * leftovers of an ended one are dropped. Connect must succeed before other requests go out; a lost
 * connection or an overdue reply fails all that waits.
 */
#include "services/net_chat_client.h"

#include <asio.hpp>
#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <limits>
#include <string_view>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/utf8.h"
#include "engine/core/world.h"
#include "services/chat_protocol.h"

namespace services {

namespace {

// The result carries its own quotes and escapes, so callers put it straight after a member name
// and its colon.
std::string Quoted(const std::string& text) {
  rapidjson::StringBuffer buffer;
  chat_wire::Writer w(buffer);
  std::string valid = engine::Utf8Text(text);
  w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  return buffer.GetString();
}

// A reply whose result is a "channel" object.
auto ChannelReply(ChatChannelDone done) {
  // `result` is read only when there is no error, because failures made by the client pass null
  // for it.
  return [done = std::move(done)](const void* result, const std::optional<ChatError>& error) {
    ChatChannel channel;
    std::optional<ChatError> e = error;
    if (!e) {
      const auto& v = *static_cast<const rapidjson::Value*>(result);
      auto it = v.FindMember("channel");
      if (it == v.MemberEnd() || !chat_wire::ReadChannel(it->value, channel))
        e = ChatError{kChatConnectionError, "malformed reply"};
    }
    if (done) done(channel, e);
  };
}

}  // namespace

// The connection, on its own thread. Only this thread touches the socket; the frame loop posts
// work to it through asio::post. Each connection has its own socket and input buffer, kept alive
// by its handlers, so completions of an ended one change nothing.
class NetChatClient::Worker {
 public:
  // Every complete line of one read, each ended by '\n'.
  using LineFn = std::function<void(uint64_t generation, std::string lines)>;
  using ClosedFn = std::function<void(uint64_t generation, std::string reason)>;

  Worker(LineFn on_line, ClosedFn on_closed)
      : on_line_(std::move(on_line)), on_closed_(std::move(on_closed)), thread_([this] { io_.run(); }) {}

  // Close goes through the io thread because the socket belongs to it. Dropping the guard lets
  // run() return once the cancelled handlers have finished, and join waits for that, so no handler
  // can touch a destroyed Worker.
  ~Worker() {
    asio::post(io_, [this] { Close(); });
    guard_.reset();
    thread_.join();
  }

  // Bytes queued and not yet written: read by the frame loop to refuse work past the cap.
  std::atomic<size_t> queued_bytes{0};

  // Replaces the current connection. The first line is queued before the socket is connected;
  // Write holds it back until `connected` is set.
  void Open(uint64_t generation, std::string host, uint16_t port, std::string first_line) {
    queued_bytes += first_line.size();
    asio::post(io_, [this, generation, host = std::move(host), port, first_line = std::move(first_line)]() mutable {
      Close();
      auto conn = std::make_shared<Conn>(io_, generation);
      conn_ = conn;
      conn->outbound.push_back(std::move(first_line));
      resolver_.async_resolve(
          host, std::to_string(port),
          [this, conn](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
            // Drop or a newer Open may have run while the name was being resolved. This result is
            // then stale, and calling End would end the wrong connection or find none.
            if (conn != conn_) return;
            if (ec) return End("cannot resolve the chat server: " + ec.message());
            asio::async_connect(conn->socket, results,
                                [this, conn](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                                  if (conn != conn_) return;
                                  if (ec) return End("cannot connect to the chat server: " + ec.message());
                                  asio::error_code ignored;
                                  conn->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                                  // Set before Write, which does nothing on an unconnected socket.
                                  // That call sends the first line and whatever was queued during
                                  // the connect.
                                  conn->connected = true;
                                  Read(conn);
                                  Write();
                                });
          });
    });
  }

  // Counts the bytes before posting, so the next Request sees them even if the io thread has not
  // run yet. They are taken back when the line is written, when Close discards it, or below when
  // its connection is already gone.
  void Send(uint64_t generation, std::string line) {
    queued_bytes += line.size();
    asio::post(io_, [this, generation, line = std::move(line)]() mutable {
      if (!conn_ || conn_->generation != generation) {
        queued_bytes -= line.size();
        return;
      }
      conn_->outbound.push_back(std::move(line));
      Write();
    });
  }

  // Closes that connection, if it is still the current one, without reporting its end.
  void Drop(uint64_t generation) {
    asio::post(io_, [this, generation] {
      if (conn_ && conn_->generation == generation) Close();
    });
  }

 private:
  struct Conn {
    Conn(asio::io_context& io, uint64_t generation) : socket(io), generation(generation) {}
    asio::ip::tcp::socket socket;
    // With this maximum, a line that fills the buffer without a '\n' makes the read fail with
    // not_found instead of growing the buffer further.
    asio::streambuf input{chat_wire::kMaxLineBytes};
    const uint64_t generation;
    bool connected = false;
    std::deque<std::string> outbound;  // the first `writing` are being written; kept until that ends
    size_t writing = 0;
  };

  void Read(const std::shared_ptr<Conn>& conn) {
    asio::async_read_until(conn->socket, conn->input, '\n', [this, conn](const asio::error_code& ec, size_t) {
      if (conn != conn_) return;
      if (ec == asio::error::not_found) return End("a line from the chat server is over the limit");
      if (ec) return End(ec == asio::error::eof ? "the chat server closed the connection" : ec.message());
      // Every line already here goes in one hand-over: one post per read, not per line.
      const char* data = static_cast<const char*>(conn->input.data().data());
      std::string_view buffered(data, conn->input.size());
      // The read succeeded, so there is at least one '\n'. With "a\nb\nc" buffered, rfind gives 3
      // and `end` is 4: "a\nb\n" is handed over and "c" stays for the next read.
      size_t end = buffered.rfind('\n') + 1;
      std::string lines(data, end);
      conn->input.consume(end);
      on_line_(conn->generation, std::move(lines));
      Read(conn);
    });
  }

  // Writes every queued line in one gathered write; lines queued meanwhile go next.
  void Write() {
    // A non-zero `writing` means a write is under way, and a second one on the same socket could
    // mix its bytes into the first. The completion calls Write again to pick up what arrived
    // meanwhile.
    if (!conn_ || !conn_->connected || conn_->outbound.empty() || conn_->writing) return;
    conn_->writing = conn_->outbound.size();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(conn_->writing);
    // The buffers point into the strings in `outbound`. Appending to a deque leaves references to
    // its elements valid, so Send may queue more during the write.
    for (const auto& line : conn_->outbound) buffers.push_back(asio::buffer(line));
    asio::async_write(conn_->socket, buffers, [this, conn = conn_](const asio::error_code& ec, size_t) {
      // Close has already taken back the count for these lines, so returning before the loop keeps
      // them from being subtracted twice.
      if (conn != conn_) return;
      for (size_t i = 0; i < conn->writing; ++i) {
        queued_bytes -= conn->outbound.front().size();
        conn->outbound.pop_front();
      }
      conn->writing = 0;
      if (ec) return End("writing to the chat server failed: " + ec.message());
      Write();
    });
  }

  // Ends the current connection and says so once.
  void End(const std::string& reason) {
    uint64_t generation = conn_->generation;
    Close();
    on_closed_(generation, reason);
  }

  // Takes back the count of the lines still queued but leaves the lines in place: an aborted write
  // refers to them until its handler releases the Conn.
  void Close() {
    resolver_.cancel();
    if (conn_) {
      asio::error_code ignored;
      conn_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      conn_->socket.close(ignored);
      for (const auto& line : conn_->outbound) queued_bytes -= line.size();
      conn_.reset();
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  asio::ip::tcp::resolver resolver_{io_};
  std::shared_ptr<Conn> conn_;  // the current connection; none between connections
  const LineFn on_line_;
  const ClosedFn on_closed_;
  std::thread thread_;  // last: starts once the rest is built
};

NetChatClient::NetChatClient(NetChatOptions options, engine::World& world)
    : NetChatClient(std::move(options), world.Service<Dispatcher>().Queue(), world.GetClock()) {
  // Added after the dispatcher's hook: replies that came in this tick are applied before any
  // request is judged overdue.
  world.AddPhaseHook(engine::FramePhase::Input, [this, alive = std::weak_ptr<bool>(alive_)] {
    // The hook can still be called after the client is gone, so it holds a weak pointer and does
    // nothing once alive_ has been reset.
    if (!alive.expired()) ExpireOverdue();
  });
}

// Both callbacks run on the io thread and do nothing there but post; the client's own state is
// touched when the queue is drained on the frame loop.
NetChatClient::NetChatClient(NetChatOptions options, std::shared_ptr<DispatchQueue> queue, const engine::Clock& clock)
    : options_(std::move(options)), queue_(std::move(queue)), clock_(clock) {
  auto alive = std::weak_ptr<bool>(alive_);
  worker_ = std::make_unique<Worker>(
      [this, alive, queue = queue_](uint64_t generation, std::string lines) {
        queue->Post([this, alive, generation, lines = std::move(lines)] {
          for (size_t begin = 0; begin < lines.size();) {
            if (alive.expired()) return;  // a handler may end the client
            size_t end = lines.find('\n', begin);
            OnLine(generation, lines.data() + begin, end - begin);
            begin = end + 1;
          }
        });
      },
      [this, alive, queue = queue_](uint64_t generation, std::string reason) {
        queue->Post([this, alive, generation, reason = std::move(reason)] {
          if (!alive.expired()) OnClosed(generation, reason);
        });
      });
}

// alive_ goes first so that closures already in the queue do nothing when they run; destroying the
// worker then joins its thread. Callbacks still in pending_ are discarded without being called.
NetChatClient::~NetChatClient() {
  alive_.reset();
  worker_.reset();
}

// Splits at the last colon, so those inside a bracketed IPv6 host do not matter: "[::1]:65535"
// gives host "::1" and port 65535. `out` is written only once the whole text has been accepted.
bool NetChatClient::ParseAddress(const std::string& text, NetChatOptions& out) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  std::string port_text = text.substr(colon + 1);
  // At most five digits and nothing else, so std::stoul cannot throw; "65536" passes here and is
  // refused by the range check.
  if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long port = std::stoul(port_text);
  if (port == 0 || port > 65535) return false;
  out.host = host;
  out.port = static_cast<uint16_t>(port);
  return true;
}

void NetChatClient::Log(const std::string& line) const {
  if (log_hook_) log_hook_(line);
}

// Reports a failure through the queue, so the callback does not run inside the call that caused
// it.
void NetChatClient::FailLater(Reply on_result, ChatError error) {
  queue_->Post([alive = std::weak_ptr<bool>(alive_), on_result = std::move(on_result), error = std::move(error)] {
    if (!alive.expired() && on_result) on_result(nullptr, error);
  });
}

// `op` and `body_members` go into the line as they stand, so string values must have been through
// Quoted. With id 7, op `enter` and channel `world` the line is
// {"id":7,"op":"enter","channel_url":"world"} and a line break.
void NetChatClient::Request(const std::string& op, const std::string& body_members, bool needs_live,
                            Reply on_result) {
  if (needs_live && !live_) return FailLater(std::move(on_result), {kChatConnectionError, "not connected"});
  uint64_t id = next_id_++;
  std::string line = fmt::format("{{\"id\":{},\"op\":\"{}\"{}{}}}\n", id, op, body_members.empty() ? "" : ",", body_members);
  // The new line counts too, so it is refused if it would take the queue over the cap. Nothing is
  // in pending_ yet, so a refusal affects this request alone.
  if (worker_->queued_bytes.load() + line.size() > options_.max_queued_bytes)
    return FailLater(std::move(on_result), {kChatConnectionError, "too much is waiting to be sent"});
  // Ids and deadlines rise together, so the oldest request is also the first to fall due;
  // ExpireOverdue relies on that.
  pending_.emplace(id, Pending{std::move(on_result), Deadline()});
  worker_->Send(generation_, std::move(line));
}

void NetChatClient::Init(const std::string&) {}

void NetChatClient::SetLogHook(std::function<void(const std::string&)> hook) { log_hook_ = std::move(hook); }

// Callbacks of requests still waiting run inside this call, with an error, before the new connect
// line is made.
void NetChatClient::Connect(const std::string& user_id, const std::string& access_token, ChatDone done) {
  // A new connection: what waited on the old one will not be answered.
  FailPending("the connection was replaced");
  live_ = false;
  ++generation_;
  uint64_t id = next_id_++;
  std::string line = fmt::format("{{\"id\":{},\"op\":\"connect\",\"user_id\":{},\"access_token\":{}}}\n", id,
                                 Quoted(user_id), Quoted(access_token));
  Log(fmt::format("connecting to {}:{} as {}", options_.host, options_.port, user_id));
  Reply on_reply = [this, user_id, done = std::move(done)](const void*, const std::optional<ChatError>& error) {
    if (!error) {
      live_ = true;
      Log("connected as " + user_id);
      // live_ must already be true, or Request would refuse these. They are sent before `done`
      // runs, so anything `done` sends to a channel follows the enter for it.
      for (const auto& url : entered_) Request("enter", "\"channel_url\":" + Quoted(url), true, nullptr);
    }
    if (done) done(error);
  };
  pending_.emplace(id, Pending{std::move(on_reply), Deadline()});
  worker_->Open(generation_, options_.host, options_.port, std::move(line));
}

void NetChatClient::UpdateCurrentUserInfo(const std::string& nickname, const std::string& profile_url, ChatDone done) {
  Request("update_user", "\"nickname\":" + Quoted(nickname) + ",\"profile_url\":" + Quoted(profile_url), true,
          [done = std::move(done)](const void*, const std::optional<ChatError>& error) {
            if (done) done(error);
          });
}

void NetChatClient::GetOpenChannel(const std::string& url, ChatChannelDone done) {
  Request("get_channel", "\"channel_url\":" + Quoted(url), true,
          ChannelReply(std::move(done)));
}

void NetChatClient::EnterChannel(const std::string& url, ChatDone done) {
  Request("enter", "\"channel_url\":" + Quoted(url), true,
          [this, url, done = std::move(done)](const void*, const std::optional<ChatError>& error) {
            if (!error) entered_.insert(url);
            if (done) done(error);
          });
}

void NetChatClient::ExitChannel(const std::string& url, ChatDone done) {
  Request("exit", "\"channel_url\":" + Quoted(url), true,
          [this, url, done = std::move(done)](const void*, const std::optional<ChatError>& error) {
            // A failed exit keeps the channel in the set, so a later Connect enters it again.
            if (!error) entered_.erase(url);
            if (done) done(error);
          });
}

void NetChatClient::CreateOpenChannel(const std::string& name, const std::string& cover_url, const std::string& data,
                                      ChatChannelDone done) {
  Request("create_channel",
          "\"name\":" + Quoted(name) + ",\"cover_url\":" + Quoted(cover_url) + ",\"data\":" + Quoted(data), true,
          ChannelReply(std::move(done)));
}

void NetChatClient::SendUserMessage(const std::string& channel_url, const std::string& message,
                                    const std::string& data, ChatMessageDone done) {
  Request("send",
          "\"channel_url\":" + Quoted(channel_url) + ",\"message\":" + Quoted(message) + ",\"data\":" + Quoted(data),
          true, [done = std::move(done)](const void* result, const std::optional<ChatError>& error) {
            ChatMessage stored;
            std::optional<ChatError> e = error;
            if (!e) {
              const auto& v = *static_cast<const rapidjson::Value*>(result);
              auto it = v.FindMember("message");
              if (it == v.MemberEnd() || !chat_wire::ReadMessage(it->value, stored))
                e = ChatError{kChatConnectionError, "malformed reply"};
            }
            if (done) done(stored, e);
          });
}

void NetChatClient::LoadPreviousMessages(const std::string& channel_url, int limit, bool reverse,
                                         ChatHistoryDone done) {
  Request("history",
          fmt::format("\"channel_url\":{},\"limit\":{},\"reverse\":{}", Quoted(channel_url), limit,
                      reverse ? "true" : "false"),
          true, [done = std::move(done)](const void* result, const std::optional<ChatError>& error) {
            std::vector<ChatMessage> page;
            std::optional<ChatError> e = error;
            if (!e) {
              const auto& v = *static_cast<const rapidjson::Value*>(result);
              auto it = v.FindMember("messages");
              if (it == v.MemberEnd() || !it->value.IsArray()) {
                e = ChatError{kChatConnectionError, "malformed reply"};
              } else {
                // Entries that cannot be read are left out without failing the page, so it may
                // hold fewer messages than the server sent.
                for (const auto& item : it->value.GetArray()) {
                  ChatMessage m;
                  if (chat_wire::ReadMessage(item, m)) page.push_back(std::move(m));
                }
              }
            }
            if (done) done(page, e);
          });
}

void NetChatClient::AddChannelHandler(const std::string& id, ChatMessageReceived handler) {
  handlers_[id] = std::move(handler);
  RebuildHandlerList();
}

void NetChatClient::RemoveChannelHandler(const std::string& id) {
  handlers_.erase(id);
  RebuildHandlerList();
}

// Builds a new list instead of changing the current one. OnLine may be walking that one when a
// handler adds or removes another, and its copy of the pointer keeps it alive and unchanged.
void NetChatClient::RebuildHandlerList() {
  auto list = std::make_shared<std::vector<ChatMessageReceived>>();
  for (const auto& [id, handler] : handlers_)
    if (handler) list->push_back(handler);
  handler_list_ = std::move(list);
}

void NetChatClient::OnLine(uint64_t generation, const char* line, size_t size) {
  if (generation != generation_) return;
  chat_wire::LineDocument parsed(line, size);
  const auto& doc = *parsed;
  if (doc.HasParseError() || !doc.IsObject()) {
    Log("a line from the chat server is not a JSON object; ignored");
    return;
  }
  if (chat_wire::StringMember(doc, "event") == "message") {
    auto it = doc.FindMember("message");
    ChatMessage message;
    if (it == doc.MemberEnd() || !chat_wire::ReadMessage(it->value, message)) return;
    if (!handler_list_) return;
    auto handlers = handler_list_;
    for (const auto& handler : *handlers) handler(message.channel_url, message);
    return;
  }
  int64_t id = chat_wire::IntMember(doc, "id", -1);
  auto pending = pending_.find(static_cast<uint64_t>(id));
  // A reply may name an id that is no longer waiting, such as one failed earlier, and is then
  // ignored. The default of -1 covers a line without an id.
  if (id < 0 || pending == pending_.end()) return;
  // Taken out before it is called: the callback may send requests or reconnect, which changes
  // pending_, and it cannot run a second time.
  Reply reply = std::move(pending->second.reply);
  pending_.erase(pending);
  auto ok = doc.FindMember("ok");
  std::optional<ChatError> error;
  if (ok == doc.MemberEnd() || !ok->value.IsBool() || !ok->value.GetBool()) {
    auto e = doc.FindMember("error");
    error = e != doc.MemberEnd() && e->value.IsObject()
                ? ChatError{static_cast<int>(chat_wire::IntMember(e->value, "code", 0)),
                            chat_wire::StringMember(e->value, "message")}
                : ChatError{0, "the chat server refused the request"};
  }
  // The callbacks cast the void pointer back to rapidjson::Value, so the address must be taken as
  // that type and not as the document's.
  if (reply) reply(&static_cast<const rapidjson::Value&>(doc), error);
}

void NetChatClient::OnClosed(uint64_t generation, const std::string& reason) {
  if (generation != generation_) return;
  EndConnection(reason);
}

// Looking at the oldest request is enough. One overdue reply ends the whole connection, so younger
// requests fail with it.
void NetChatClient::ExpireOverdue() {
  if (pending_.empty() || clock_.RealSeconds() < pending_.begin()->second.deadline) return;
  EndConnection(fmt::format("no reply from the chat server in {} s", options_.reply_timeout_seconds));
}

// The state is settled before FailPending runs the callbacks, because one of them may call Connect
// and nothing afterwards may undo that. Drop gets the old generation number; the increment makes
// whatever is already queued from that connection stale.
void NetChatClient::EndConnection(const std::string& reason) {
  live_ = false;
  worker_->Drop(generation_++);  // nothing more comes from that connection
  Log("connection ended: " + reason);
  FailPending(reason);
}

double NetChatClient::Deadline() const {
  // Written as a negated comparison so that NaN, like zero and negative values, means no time-out.
  if (!(options_.reply_timeout_seconds > 0)) return std::numeric_limits<double>::infinity();
  return clock_.RealSeconds() + options_.reply_timeout_seconds;
}

void NetChatClient::FailPending(const std::string& reason) {
  // Callbacks may add requests to pending_, so the loop walks a separate container. clear() is
  // needed because a moved-from one has no guaranteed content.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, waiting] : pending)
    if (waiting.reply) waiting.reply(nullptr, ChatError{kChatConnectionError, reason});
}

}  // namespace services
