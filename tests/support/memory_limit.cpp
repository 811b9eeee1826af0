/*
 * Forks a child, caps its address space, runs the body there and carries the failure text back
 * through a pipe. The parent reads that pipe to its end before it reaps the child, then merges the
 * text with the exit code or signal into one LimitedRun.
 */
#include "conch_testing/memory_limit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace conch_testing {

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

namespace {

bool ThreadSanitizerBuild() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Turns an exception into failure text. In the forked child, one that escaped would unwind into
// the copied frames of the test runner.
std::string RunGuarded(const std::function<std::string()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

LimitedRun RunWithMemoryLimit(std::size_t limit_bytes, const std::function<std::string()>& body) {
  LimitedRun run;
  run.limit_applied = !SanitizerBuild();
  if (ThreadSanitizerBuild()) {
    // ThreadSanitizer will not start threads in a child forked from a process that has threads
    // (detached resolver threads of earlier tests count), and no cap applies here anyway.
    run.failure = RunGuarded(body);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    run.peak_rss_kib = usage.ru_maxrss;
    run.ok = run.failure.empty();
    return run;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    run.failure = "pipe failed";
    return run;
  }
  // Output still buffered here would be copied by fork and could be printed by both processes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    run.failure = "fork failed";
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    // Each malloc arena reserves 64 MiB of address space; a few threads would hit the cap on
    // reservations alone, not on memory used.
    mallopt(M_ARENA_MAX, 1);
    if (run.limit_applied) {
      rlimit limit{limit_bytes, limit_bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string failure = RunGuarded(body);
    if (!failure.empty()) {
      ssize_t ignored = write(fds[1], failure.data(), failure.size());
      (void)ignored;
    }
    close(fds[1]);
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(failure.empty() ? 0 : 1);
  }
  // While the parent holds its own copy of the write end, the read loop below would never see end
  // of file.
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.failure.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, so earlier children do not raise the peak.
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.failure = "wait failed";
    return run;
  }
  run.peak_rss_kib = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    // Text sent before the signal is kept: "x" followed by SIGKILL gives "x; child killed by
    // signal 9 (Killed)".
    run.failure += (run.failure.empty() ? "" : "; ") + std::string("child killed by signal ") +
                   std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && run.failure.empty()) {
    run.failure = "child exited with " + std::to_string(WEXITSTATUS(status));
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.failure.empty();
  return run;
}

}  // namespace conch_testing
