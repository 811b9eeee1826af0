#pragma once
// Child processes for the end-to-end tests.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace conch_e2e {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A child process with its stdout and stderr in files; killed and reaped on destruction.
class Process {
 public:
  // `env` entries set (or, with no value, remove) variables on top of this process's environment.
  Process(std::vector<std::string> args, const std::map<std::string, std::optional<std::string>>& env,
          const fs::path& out, const fs::path& err) {
    pid_ = fork();
    if (pid_ == 0) {
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null_fd = open("/dev/null", O_RDONLY);
      if (out_fd < 0 || err_fd < 0 || null_fd < 0) _exit(127);
      dup2(null_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      for (const auto& [name, value] : env) {
        if (value)
          setenv(name.c_str(), value->c_str(), 1);
        else
          unsetenv(name.c_str());
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }

  // The exit code (128 + signal for a signal), or nullopt when it still runs at the deadline.
  std::optional<int> Wait(std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!status_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (r < 0 || Clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return status_;
  }

  void Signal(int sig) {
    if (!status_) kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `done` until it holds or `limit` passes.
template <class F>
bool Eventually(std::chrono::seconds limit, F done) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace conch_e2e
