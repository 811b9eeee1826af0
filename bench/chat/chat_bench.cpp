// Fan-out on loopback: one sender, 50 receivers, 10,000 messages sent in batches of 100 (each
// batch waits until every receiver has it). Counters: deliveries per second, p50/p99 latency
// from send to arrival on the receiving side's frame loop, and the number delivered.
//
//   BM_ChatFanOut   the chat server and NetChatClient (JSON lines, parsed on the loop)
//   BM_RawFanOut    a plain server that copies each line to every receiver; receivers read
//                   raw lines on one thread and hand each read's lines to the same loop

#include <benchmark/benchmark.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chat_server.h"
#include "engine/core/clock.h"
#include "services/dispatcher.h"
#include "services/net_chat_client.h"

namespace {

constexpr int kReceivers = 50;
constexpr int kMessages = 10000;
constexpr int kBatch = 100;

using SteadyClock = std::chrono::steady_clock;

// Nanoseconds on the monotonic clock. Sender and receivers share one process, so a stamp written
// at send time can be subtracted directly on arrival.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Samples in nanoseconds, one per delivery. Report sorts them in place and publishes the
// percentiles in microseconds.
struct Stats {
  std::vector<int64_t> latencies_ns;
  int64_t delivered = 0;
  void Report(benchmark::State& state, double seconds) {
    std::sort(latencies_ns.begin(), latencies_ns.end());
    auto at = [&](double q) {
      // Rounds the rank down: with 500,000 samples, 0.99 * 499,999 gives index 494,999. The empty
      // check matters because size() - 1 would wrap around on an unsigned zero.
      return latencies_ns.empty() ? 0.0 : latencies_ns[static_cast<size_t>(q * (latencies_ns.size() - 1))] / 1e3;
    };
    state.counters["delivered"] = static_cast<double>(delivered);
    // 50 * 10,000 = 500,000. A run that timed out shows up as delivered below this.
    state.counters["expected"] = static_cast<double>(int64_t{kReceivers} * kMessages);
    state.counters["deliveries_per_s"] = delivered / seconds;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
  }
};

// Drains `queue` until `done` holds (or 60 s pass).
template <class F>
bool DrainUntil(services::DispatchQueue& queue, F done) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(60);
  // The condition is tested before the deadline, so work that is already complete returns true
  // without draining or sleeping.
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    queue.Drain();
    // A short nap rather than spinning on the queue's lock, which the posting threads need.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

void BM_ChatFanOut(benchmark::State& state) {
  for (auto _ : state) {
    demo::ChatServer server;
    server.AddChannel("world", "World");
    auto queue = std::make_shared<services::DispatchQueue>();
    engine::SteadyClock clock;  // every request is answered here: ExpireOverdue is not needed
    Stats stats;
    int64_t delivered = 0;
    std::vector<std::unique_ptr<services::NetChatClient>> clients;
    int ready = 0;
    // Creates 51 clients: number 0 only sends and gets no handler, 1 to 50 are the receivers.
    for (int i = 0; i <= kReceivers; ++i) {
      auto client =
          std::make_unique<services::NetChatClient>(services::NetChatOptions{"127.0.0.1", server.Port()}, queue, clock);
      auto* c = client.get();
      // The raw pointer c is captured by value because it is local to this pass of the loop. It
      // stays valid when the unique_ptr moves into clients, since the client itself does not move.
      c->Connect("user" + std::to_string(i), "token", [&, c](const std::optional<services::ChatError>& e) {
        // Only a successful entry adds to ready, so one failed client keeps the count below 51 and
        // the wait below ends in its timeout.
        if (!e) c->EnterChannel("world", [&](const std::optional<services::ChatError>& e) { ready += !e; });
      });
      if (i > 0)
        c->AddChannelHandler("bench", [&](const std::string&, const services::ChatMessage& m) {
          // The message's data field carries the send time as decimal text.
          stats.latencies_ns.push_back(NowNs() - std::stoll(m.data));
          ++delivered;
        });
      clients.push_back(std::move(client));
    }
    if (!DrainUntil(*queue, [&] { return ready == kReceivers + 1; })) {
      state.SkipWithError("clients did not enter the channel");
      return;
    }
    auto& sender = *clients[0];
    auto start = SteadyClock::now();
    // The inner loop advances sent. After the first batch sent is 100 and want is 5,000; after the
    // last they are 10,000 and 500,000.
    for (int sent = 0; sent < kMessages;) {
      for (int k = 0; k < kBatch; ++k, ++sent)
        sender.SendUserMessage("world", "message " + std::to_string(sent), std::to_string(NowNs()), nullptr);
      int64_t want = int64_t{sent} * kReceivers;
      // On a timeout the run stops early but still reports what was delivered so far.
      if (!DrainUntil(*queue, [&] { return delivered >= want; })) break;
    }
    double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    stats.delivered = delivered;
    stats.Report(state, seconds);
    state.SetIterationTime(seconds);
  }
}
// Manual time keeps connecting and entering the channel out of the measured figure.
BENCHMARK(BM_ChatFanOut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Copies every line from the first connection to all the others.
class RawFanOutServer {
 public:
  // Port 0 lets the system pick a free port, which Port() reports. Accept() comes before the
  // thread starts so that run() has pending work and does not return at once.
  RawFanOutServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RawFanOutServer() {
    // The closing is posted so that sockets are touched on the loop's thread. Pending operations
    // then finish with an error, their handlers return without starting new ones, run() runs out
    // of work and the join completes.
    asio::post(io_, [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      for (auto& p : peers_) p->socket.close(ignored);
    });
    thread_.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Peer {
    explicit Peer(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    // Lines waiting or being written. The text is shared, so one message queued for 50 receivers
    // is stored once.
    std::deque<std::shared_ptr<const std::string>> out;
    // How many lines at the front of out belong to the write in flight; 0 means no write is
    // running.
    size_t writing = 0;
    asio::streambuf in;
  };
  void Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      socket.set_option(asio::ip::tcp::no_delay(true));
      auto peer = std::make_shared<Peer>(std::move(socket));
      // The first connection becomes the sender and is the only one read from, so the sender must
      // connect before any receiver.
      bool first = peers_.empty();
      peers_.push_back(peer);
      if (first) Read(peer);
      Accept();
    });
  }
  void Read(std::shared_ptr<Peer> sender) {
    // n counts up to and including the newline. The buffer may hold more than that, so only n
    // bytes are consumed and the next call finds the rest.
    asio::async_read_until(sender->socket, sender->in, '\n', [this, sender](const asio::error_code& ec, size_t n) {
      if (ec) return;
      auto begin = asio::buffers_begin(sender->in.data());
      auto line = std::make_shared<const std::string>(begin, begin + static_cast<std::ptrdiff_t>(n));
      sender->in.consume(n);
      for (size_t i = 1; i < peers_.size(); ++i) {
        auto& p = peers_[i];
        p->out.push_back(line);
        // With a write in flight the line just waits in out; the completion handler picks it up.
        // Two overlapping writes on one socket could mix their bytes.
        if (p->writing == 0) Write(p);
      }
      Read(sender);
    });
  }
  // Gathered, as the chat server writes.
  void Write(std::shared_ptr<Peer> p) {
    // Takes everything queued in one write. If one line is being written and three more arrive,
    // completion erases the one and the next write carries three. The lines stay in out until then
    // because the buffers only point at their text.
    p->writing = p->out.size();
    std::vector<asio::const_buffer> buffers;
    for (const auto& line : p->out) buffers.push_back(asio::buffer(*line));
    asio::async_write(p->socket, buffers, [this, p](const asio::error_code& ec, size_t) {
      if (ec) return;
      p->out.erase(p->out.begin(), p->out.begin() + static_cast<std::ptrdiff_t>(p->writing));
      p->writing = 0;
      if (!p->out.empty()) Write(p);
    });
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Peer>> peers_;
  std::thread thread_;
};

void BM_RawFanOut(benchmark::State& state) {
  for (auto _ : state) {
    RawFanOutServer server;
    auto queue = std::make_shared<services::DispatchQueue>();
    Stats stats;
    int64_t delivered = 0;
    asio::io_context io;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.Port());
    asio::ip::tcp::socket sender(io);
    sender.connect(endpoint);
    sender.set_option(asio::ip::tcp::no_delay(true));
    struct Receiver {
      explicit Receiver(asio::io_context& io) : socket(io) {}
      asio::ip::tcp::socket socket;
      asio::streambuf in;
    };
    std::vector<std::unique_ptr<Receiver>> receivers;
    // A std::function so that the handler can call it again. Each Receiver lives on the heap, so
    // the reference held by a pending read survives the move into receivers.
    std::function<void(Receiver&)> read = [&](Receiver& r) {
      asio::async_read_until(r.socket, r.in, '\n', [&](const asio::error_code& ec, size_t) {
        if (ec) return;
        // Every whole line of the read in one hand-over, as the chat client hands them over.
        const char* data = static_cast<const char*>(r.in.data().data());
        // Cuts after the last newline: from "a 1\nb 2\nc" it takes 8 characters and leaves "c" for
        // the next read. A newline is present, since the read completes without error only once
        // one has arrived.
        std::string lines(data, std::string_view(data, r.in.size()).rfind('\n') + 1);
        r.in.consume(lines.size());
        // Counting happens in the posted work rather than here, so the latency includes the
        // hand-over to the draining loop.
        queue->Post([&, lines = std::move(lines)] {
          for (size_t begin = 0; begin < lines.size();) {
            size_t end = lines.find('\n', begin);
            // The stamp is the last word of the line: in "message 7 123" the last space is at 9,
            // so the stamp starts at 10 and ends at the newline at 13.
            size_t stamp = lines.rfind(' ', end) + 1;
            stats.latencies_ns.push_back(NowNs() - std::stoll(lines.substr(stamp, end - stamp)));
            ++delivered;
            begin = end + 1;
          }
        });
        read(r);
      });
    };
    for (int i = 0; i < kReceivers; ++i) {
      auto r = std::make_unique<Receiver>(io);
      r->socket.connect(endpoint);
      read(*r);
      receivers.push_back(std::move(r));
    }
    // Started after every receiver has a read pending, otherwise run() could find no work and
    // return.
    std::thread reader([&] { io.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // set-up only: let the server see every receiver
    auto start = SteadyClock::now();
    for (int sent = 0; sent < kMessages;) {
      std::string batch;
      // Each line is stamped as it is built, so its latency also covers building the rest of the
      // batch and the single write that sends it.
      for (int k = 0; k < kBatch; ++k, ++sent) batch += "message " + std::to_string(sent) + " " + std::to_string(NowNs()) + "\n";
      asio::write(sender, asio::buffer(batch));
      int64_t want = int64_t{sent} * kReceivers;
      if (!DrainUntil(*queue, [&] { return delivered >= want; })) break;
    }
    double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    stats.delivered = delivered;
    stats.Report(state, seconds);
    state.SetIterationTime(seconds);
    asio::error_code ignored;
    sender.close(ignored);
    for (auto& r : receivers) r->socket.close(ignored);
    reader.join();
  }
}
BENCHMARK(BM_RawFanOut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
