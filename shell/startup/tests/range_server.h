#pragma once
// A loopback HTTP/1.1 file server for download tests and benchmarks, on standalone Asio.
// Serves one file at every path, with "Range: bytes=N-" (206, or 416 past the end), or in modes
// that ignore the range, cut the connection part-way, stall, trickle, pad the body or redirect.
// One thread per connection; every response ends with the connection closed.

#include <asio.hpp>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace startup_testing {

class RangeServer {
 public:
  enum class Mode {
    Honour,       // 206 from the asked byte on; 416 when it lies at or past the end
    IgnoreRange,  // always 200 with the whole file
  };

  explicit RangeServer(std::filesystem::path file) : file_(std::move(file)), acceptor_(io_) {
    // A proxy set for the machine must not see loopback requests (libcurl, and curl in benchmarks).
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  // Clients must have closed their connections by now (a world destroyed first does that).
  ~RangeServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stalled_.notify_all();
    asio::error_code ec;
    asio::ip::tcp::socket wake(io_);
    wake.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    accept_thread_.join();
    for (auto& t : workers_) t.join();
  }

  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void SetMode(Mode mode) { mode_ = mode; }
  // The next response announces its full length but the connection closes after `bytes` of body.
  void CutNextAfter(int64_t bytes) { cut_after_ = bytes; }

  // The next response sends its head and `after_bytes` of body, then nothing more until
  // ReleaseStall (then the rest) or the server is destroyed.
  void StallNext(int64_t after_bytes = 0) { stall_after_ = after_bytes; }
  void ReleaseStall() {
    std::lock_guard lock(mutex_);
    released_ = true;
    stalled_.notify_all();
  }
  // The next response sends its head, then one byte of body per Drip.
  void TrickleNext() { trickle_next_ = true; }
  void Drip() {
    std::lock_guard lock(mutex_);
    ++drips_;
    stalled_.notify_all();
  }
  // The next response sends `extra` bytes past the file's end; with `announce` its Content-Length
  // counts them, else it has none and the closed connection ends the body.
  void PadNext(int64_t extra, bool announce) {
    pad_announce_ = announce;
    pad_next_ = extra;
  }
  // Every response from now on is a 302 to `location` ("" to stop).
  void RedirectTo(std::string location) {
    std::lock_guard lock(mutex_);
    redirect_ = std::move(location);
  }

  // The Range header of every request so far ("" when it had none), in arrival order.
  std::vector<std::string> Ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  size_t RequestCount() const { return Ranges().size(); }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      asio::error_code ec;
      asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      std::lock_guard lock(mutex_);
      sockets_.push_back(std::move(socket));
      auto it = std::prev(sockets_.end());
      workers_.emplace_back([this, it] { Serve(*it); });
    }
  }

  void Serve(asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    asio::streambuf buffer;
    asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    std::string range = Header(head, "range");
    std::string redirect;
    {
      std::lock_guard lock(mutex_);
      ranges_.push_back(range);
      redirect = redirect_;
    }
    if (!redirect.empty()) {
      std::string response = "HTTP/1.1 302 Found\r\nLocation: " + redirect +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      asio::write(socket, asio::buffer(response), ec);
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      return;
    }
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file_));
    int64_t from = 0;
    bool partial = false;
    if (mode_ == Mode::Honour && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
      from = std::stoll(range.substr(6, range.size() - 7));
      partial = true;
    }
    std::string response;
    if (partial && from >= size) {
      std::string body = "range not satisfiable";
      response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      asio::write(socket, asio::buffer(response), ec);
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      return;
    }
    const int64_t length = size - from;
    // Taken before the head goes out: a client that has it may set up the next response at once.
    const int64_t pad = pad_next_.exchange(0);
    const int64_t stall_after = stall_after_.exchange(-1);
    const int64_t cut_after = cut_after_.exchange(-1);
    const bool trickle = trickle_next_.exchange(false);
    if (partial)
      response = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                 std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    else
      response = "HTTP/1.1 200 OK\r\n";
    response += "Content-Type: application/octet-stream\r\n";
    if (pad == 0 || pad_announce_) response += "Content-Length: " + std::to_string(length + pad) + "\r\n";
    response += "Connection: close\r\n\r\n";
    asio::write(socket, asio::buffer(response), ec);

    std::ifstream in(file_, std::ios::binary);
    in.seekg(from);
    std::vector<char> chunk(256 * 1024);
    int64_t left = length;
    auto send = [&](int64_t count) {
      while (count > 0 && left > 0 && !ec && !stopping_) {
        auto n = static_cast<std::streamsize>(std::min({count, left, static_cast<int64_t>(chunk.size())}));
        in.read(chunk.data(), n);
        if (in.gcount() == 0) break;
        asio::write(socket, asio::buffer(chunk.data(), static_cast<size_t>(in.gcount())), ec);
        count -= in.gcount();
        left -= in.gcount();
      }
    };
    if (trickle) {
      while (left > 0 && !ec && !stopping_) {
        {
          std::unique_lock lock(mutex_);
          stalled_.wait(lock, [this] { return stopping_.load() || drips_ > 0; });
          if (stopping_) break;
          --drips_;
        }
        send(1);
      }
    } else if (stall_after >= 0) {
      send(stall_after);
      std::unique_lock lock(mutex_);
      stalled_.wait(lock, [this] { return stopping_.load() || released_; });
      lock.unlock();
      send(left);
    } else {
      send(cut_after >= 0 ? cut_after : left);
    }
    if (pad > 0 && !ec && !stopping_) {
      std::string padding(static_cast<size_t>(std::min<int64_t>(pad, 1 << 20)), 'p');
      for (int64_t sent = 0; sent < pad && !ec && !stopping_; sent += static_cast<int64_t>(padding.size()))
        asio::write(socket, asio::buffer(padding.data(), static_cast<size_t>(std::min<int64_t>(pad - sent, padding.size()))), ec);
    }
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  static std::string Header(const std::string& head, const std::string& lower_name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
      pos += 2;
      size_t colon = head.find(':', pos);
      size_t end = head.find("\r\n", pos);
      if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
      std::string name = head.substr(pos, colon - pos);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (name != lower_name) continue;
      size_t v = head.find_first_not_of(' ', colon + 1);
      return head.substr(v, end - v);
    }
    return {};
  }

  const std::filesystem::path file_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Mode> mode_{Mode::Honour};
  std::atomic<int64_t> cut_after_{-1};
  std::atomic<int64_t> stall_after_{-1};
  std::atomic<bool> trickle_next_{false};
  std::atomic<int64_t> pad_next_{0};
  std::atomic<bool> pad_announce_{false};
  std::condition_variable stalled_;  // stall releases, drips and stopping
  std::thread accept_thread_;
  mutable std::mutex mutex_;  // guards sockets_, workers_, ranges_, released_, drips_, redirect_
  bool released_ = false;
  int64_t drips_ = 0;
  std::string redirect_;
  std::list<asio::ip::tcp::socket> sockets_;
  std::vector<std::thread> workers_;
  std::vector<std::string> ranges_;
};

}  // namespace startup_testing
