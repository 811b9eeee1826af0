#pragma once
// The demo's game server: answers each frame (12-byte header) with a frame of protocol number + 1,
// the same flags and the body "echo: <body>", compressed with zlib when flag 1 is set. A request
// body with flag 1 is inflated when it is zlib and taken as it stands otherwise.

#include <asio.hpp>

#include <memory>
#include <thread>

namespace demo {

class GameServer {
 public:
  GameServer();  // listens on 127.0.0.1, any port
  ~GameServer();
  unsigned short Port() const { return port_; }

 private:
  void Accept();
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace demo
