// The demo's content server on loopback: serves a content update over HTTP with Range support.
//
//   conch-demo-server --content DIR [--port N] [--port-file FILE] [--rate BYTES_PER_SECOND]
//                     [--request-log FILE]
//
// GET /manifest   the signed manifest of the update (DIR/manifest, made by `conch-seal manifest`
//                 and sealed with the config key): which digest belongs under which path in it
// GET /version    the signed version file of the update (DIR/version)
// GET /game_port  the TCP port of the game server (game_server.h), as decimal text
// GET /files/<path>_<anything>   DIR/files/<path>, honouring Range (206, or 416 past the end);
//                 the server serves what it has: the client proves it against the manifest.
//                 --rate slows file bodies down (for resumption tests), --request-log appends one
//                 line per file request: "<url path> <Range header or ->".
// The port is printed on stdout (and written to --port-file) once the server listens.
// A chat server (chat_server.h) listens on --chat-port (default: any free port) with the open
// channel "world"; its port goes to --chat-port-file.
// The account service (account_server.h) listens with HTTPS on any free port: its port goes to
// --account-port-file, its certificate (PEM) to --account-cert-file (default: beside the port file).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "account_server.h"
#include "chat_server.h"
#include "conch/settings.h"
#include "game_server.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::atomic<bool> stop_requested{false};

}  // namespace

int main(int argc, char** argv) {
  fs::path content;
  int port = 0;
  fs::path port_file;
  double rate = 0;
  fs::path request_log;
  int chat_port = 0;
  fs::path chat_port_file;
  fs::path account_port_file;
  fs::path account_cert_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--content") content = argv[i + 1];
    else if (flag == "--port") port = std::atoi(argv[i + 1]);
    else if (flag == "--port-file") port_file = argv[i + 1];
    else if (flag == "--rate") rate = std::atof(argv[i + 1]);
    else if (flag == "--request-log") request_log = argv[i + 1];
    else if (flag == "--chat-port") chat_port = std::atoi(argv[i + 1]);
    else if (flag == "--chat-port-file") chat_port_file = argv[i + 1];
    else if (flag == "--account-port-file") account_port_file = argv[i + 1];
    else if (flag == "--account-cert-file") account_cert_file = argv[i + 1];
  }
  if (content.empty() || !fs::is_directory(content)) {
    std::fprintf(stderr, "usage: conch-demo-server --content DIR [--port N] [--port-file FILE]\n");
    return 2;
  }

  // Files are found by the path before the last "_" of the URL.
  std::map<std::string, std::string> files;  // path below files/ -> bytes
  for (auto& entry : fs::recursive_directory_iterator(content / "files")) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), content / "files").generic_string()] = ReadAll(entry.path());
  }
  const bool has_manifest = fs::exists(content / "manifest");
  const std::string manifest = has_manifest ? ReadAll(content / "manifest") : "";
  const std::string version_file = ReadAll(content / "version");
  demo::GameServer game;
  demo::ChatServer chat(demo::ChatServerOptions{.port = static_cast<uint16_t>(chat_port)});
  chat.AddChannel("world", "World");
  chat.PostAdminMessage("world", "Welcome to the world channel");
  if (!chat_port_file.empty()) std::ofstream(chat_port_file) << chat.Port() << "\n";
  if (account_cert_file.empty())
    account_cert_file = account_port_file.empty() ? fs::path() : fs::path(account_port_file.string() + ".pem");
  std::unique_ptr<demo::AccountServer> account;
  if (!account_cert_file.empty()) {
    account = std::make_unique<demo::AccountServer>(std::string(conch::settings::account_salt), account_cert_file);
    if (!account->Ok()) {
      std::fprintf(stderr, "conch-demo-server: the account service cannot start\n");
      return 1;
    }
    if (!account_port_file.empty()) std::ofstream(account_port_file) << account->Port() << "\n";
  }

  httplib::Server server;
  server.Get("/manifest", [&](const httplib::Request&, httplib::Response& res) {
    if (!has_manifest) {
      res.status = 404;
      return;
    }
    res.set_content(manifest, "application/octet-stream");
  });
  server.Get("/game_port", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(game.Port()), "text/plain");
  });
  server.Get("/version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(version_file, "application/octet-stream");
  });
  std::mutex log_mutex;
  server.Get(R"(/files/.+)", [&](const httplib::Request& req, httplib::Response& res) {
    const size_t suffix = req.path.rfind('_');
    auto it = suffix == std::string::npos || suffix < 7 ? files.end() : files.find(req.path.substr(7, suffix - 7));
    std::string range = req.has_header("Range") ? req.get_header_value("Range") : "";
    if (!request_log.empty()) {
      std::lock_guard lock(log_mutex);
      std::ofstream(request_log, std::ios::app) << req.path << " " << (range.empty() ? "-" : range) << "\n";
    }
    if (it == files.end()) {
      res.status = 404;
      return;
    }
    const std::string& bytes = it->second;
    if (range.rfind("bytes=", 0) == 0 && std::strtoull(range.c_str() + 6, nullptr, 10) >= bytes.size()) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
      return;
    }
    // cpp-httplib itself answers Range with 206 (or 416 past the end) and asks the provider for
    // the requested window only.
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [&bytes, rate](size_t at, size_t length, httplib::DataSink& sink) {
                               size_t chunk = std::min<size_t>(length, 16 * 1024);
                               if (rate > 0)
                                 std::this_thread::sleep_for(std::chrono::duration<double>(chunk / rate));
                               return sink.write(bytes.data() + at, chunk);
                             });
  });

  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "conch-demo-server: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (!port_file.empty()) {
    std::ofstream(port_file) << bound << "\n";
  }
  // The handler only sets a flag; a watcher stops the server outside signal context.
  std::signal(SIGTERM, [](int) { stop_requested = true; });
  std::signal(SIGINT, [](int) { stop_requested = true; });
  std::thread watcher([&] {
    while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
  });
  std::printf("%d\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  stop_requested = true;
  watcher.join();
  return 0;
}
