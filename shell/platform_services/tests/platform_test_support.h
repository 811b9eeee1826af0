#pragma once
// What the platform services' tests share: a world on a manual clock in a temporary directory,
// frame stepping that lets loopback servers answer, a loopback account server, and the search of
// every log line for what must never be written.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conch/settings.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "services/local_services.h"

namespace shell::testing_support {

// A fixed wall-clock start: 2026-12-23 00:00:00 UTC.
inline constexpr int64_t kWallStartSeconds = 1798070400;

inline std::chrono::system_clock::time_point WallAt(int64_t seconds, int64_t millis = 0) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

// One request the account server saw.
struct SeenRequest {
  std::string path;
  std::string body;
  std::string content_type;
  double at = 0;  // the manual clock's real time when it arrived
};

// A loopback account server (HTTP, or HTTPS with a certificate the openssl tool makes for
// 127.0.0.1) whose answers a test scripts. Handlers run on the server's threads.
class AccountServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool hang = false;  // answer only when the test releases the server
  };
  // `reply(n)` answers the n-th request (0-based).
  AccountServer(const engine::Clock& clock, const conch_testing::TempDir& dir, bool https,
                std::function<Reply(int)> reply)
      : clock_(clock), reply_(std::move(reply)) {
    if (https) {
      cert_ = (dir / "account_cert.pem").string();
      const std::string key = (dir / "account_key.pem").string();
      const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                  "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert_ +
                                  "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the openssl tool could not make a certificate";
      server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      int n;
      {
        std::lock_guard lock(mutex_);
        n = static_cast<int>(seen_.size());
        seen_.push_back({req.path, req.body, req.get_header_value("Content-Type"), clock_.RealSeconds()});
      }
      Reply reply = reply_(n);
      if (reply.hang) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return release_; });
        return;
      }
      res.status = reply.status;
      if (!reply.body.empty()) res.set_content(reply.body, "application/json; charset=utf-8");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~AccountServer() {
    Release();
    server_->stop();
    thread_.join();
  }
  void Release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  std::string Host() const {
    return std::string(cert_.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
  }
  const std::string& CertFile() const { return cert_; }
  std::vector<SeenRequest> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  const engine::Clock& clock_;
  std::function<Reply(int)> reply_;
  std::string cert_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;  // guards seen_ and release_
  std::condition_variable released_;
  std::vector<SeenRequest> seen_;
  bool release_ = false;
};

// Points the next SdkManager at `server` (CONCH_ACCOUNT_HOST, CONCH_ACCOUNT_CA_FILE).
inline void UseAccountServer(const AccountServer& server) {
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("CONCH_ACCOUNT_HOST", server.Host().c_str(), 1);
  if (server.CertFile().empty())
    unsetenv("CONCH_ACCOUNT_CA_FILE");
  else
    setenv("CONCH_ACCOUNT_CA_FILE", server.CertFile().c_str(), 1);
}

inline void ForgetAccountServer() {
  unsetenv("CONCH_ACCOUNT_HOST");
  unsetenv("CONCH_ACCOUNT_CA_FILE");
}

// A world on a manual clock whose wall clock starts at `wall`.
class WorldFixture {
 public:
  explicit WorldFixture(std::chrono::system_clock::time_point wall = WallAt(kWallStartSeconds))
      : clock_(std::make_shared<engine::ManualClock>(wall)),
        world_(std::make_unique<engine::World>(engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"})) {}

  engine::World& World() { return *world_; }
  engine::ManualClock& Clock() { return *clock_; }
  services::LocalServices& Local() { return world_->Service<services::LocalServices>(); }
  const conch_testing::TempDir& Dir() const { return dir_; }
  engine::CaptureLogSink& LogSink() { return log_.Sink(); }

  // One frame of `seconds`; first gives loopback transfers up to `wait` to make progress.
  void Frame(double seconds = 1.0 / 64, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    if (wait.count() > 0) world_->Service<engine::WebClient>().WaitForActivity(wait);
    clock_->Advance(seconds);
    world_->Tick();
  }
  void Frames(int n, double seconds = 1.0 / 64) {
    for (int i = 0; i < n; ++i) Frame(seconds);
  }
  // Frames (with waiting for the network) until `done`, at most `max_frames`.
  bool FramesUntil(const std::function<bool()>& done, int max_frames = 2000, double seconds = 1.0 / 64) {
    for (int i = 0; i < max_frames && !done(); ++i) Frame(seconds, std::chrono::milliseconds(5));
    return done();
  }
  void DestroyWorld() { world_.reset(); }

  // No log line holds any of `secrets` (empty ones are skipped).
  void ExpectLogFreeOf(const std::vector<std::string>& secrets) {
    for (const auto& line : log_.Sink().Messages())
      for (const auto& secret : secrets)
        if (!secret.empty()) {
          EXPECT_EQ(line.find(secret), std::string::npos) << "logged: " << line;
        }
  }

 private:
  engine::ScopedLogCapture log_;
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::World> world_;
};

}  // namespace shell::testing_support
