/*
 * Runs a loopback TCP server on its own thread and echoes frames back. GameServer accepts sockets
 * and hands them to Session objects, which loop through ReadHeader, ReadBody and Reply. A session
 * handles one request at a time, so header_ and body_ stay untouched until the reply is written.
 * It lives through the shared_ptr its pending handler holds, and an error or a bad length ends it
 * by starting no new operation.
 */
#include "game_server.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace demo {
namespace {

uint32_t ReadBig(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBig(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// Returns true only when the zlib stream reaches its end. Truncated or foreign data gives false
// and may leave partial output in out, which Reply overwrites with the raw body.
bool Inflate(const std::string& in, std::string& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::array<char, 4096> chunk;
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_out = chunk.size();
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

std::string Deflate(const std::string& in) {
  // compressBound gives the worst-case size; compress2 then writes the real size back, and the
  // string is cut to it.
  uLongf size = compressBound(in.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(),
            Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
  void Start() { ReadHeader(); }

 private:
  void ReadHeader() {
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(header_), [self](std::error_code ec, size_t) {
      if (ec) return;
      int32_t length = static_cast<int32_t>(ReadBig(self->header_.data()));
      // The length counts the body alone, without the 12 header bytes, and may be at most
      // 16777216.
      if (length < 0 || length > (1 << 24)) return;  // not a demo frame: drop the connection
      self->body_.resize(length);
      self->ReadBody();
    });
  }

  void ReadBody() {
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(body_), [self](std::error_code ec, size_t) {
      if (ec) return;
      self->Reply();
    });
  }

  void Reply() {
    uint32_t proto = ReadBig(header_.data() + 4);
    bool compressed = header_[9] != 0;
    std::string text;
    // Clients send text (their connection encodes bodies as UTF-8 and never compresses), so flag 1
    // on a request mostly asks for a compressed reply; a request body that is zlib is inflated.
    if (!compressed || !Inflate(body_, text)) text = body_;
    std::string reply = "echo: " + text;
    if (compressed) reply = Deflate(reply);
    // The frame is shared with the write handler because the buffer must outlive this function.
    auto frame = std::make_shared<std::string>();
    WriteBig(*frame, static_cast<uint32_t>(reply.size()));
    WriteBig(*frame, proto + 1);
    frame->append(reinterpret_cast<const char*>(header_.data() + 8), 4);
    *frame += reply;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(*frame), [self, frame](std::error_code ec, size_t) {
      if (!ec) self->ReadHeader();
    });
  }

  asio::ip::tcp::socket socket_;
  std::array<uint8_t, 12> header_{};
  std::string body_;
};

}  // namespace

GameServer::GameServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // Port 0 lets the system choose, so the real number has to be read back from the bound socket.
  port_ = acceptor_.local_endpoint().port();
  // An accept must be pending before the thread starts, or run() would find no work and return.
  Accept();
  thread_ = std::thread([this] { io_.run(); });
}

GameServer::~GameServer() {
  io_.stop();
  // Joining first keeps the members alive until the thread has stopped using them.
  thread_.join();
}

void GameServer::Accept() {
  acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (!ec) std::make_shared<Session>(std::move(socket))->Start();
    Accept();
  });
}

}  // namespace demo
