#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace conch_testing {

// Result of a body run in a child process under an address-space limit.
struct LimitedRun {
  bool ok = false;          // the child exited 0 and the body returned an empty text
  std::string failure;      // the body's failure text, or how the child ended
  long peak_rss_kib = 0;    // the child's peak resident set
  bool limit_applied = false;  // false in sanitizer builds, whose shadow memory defeats the limit
};

// Runs `body` in a forked child whose address space is capped at `limit_bytes` (plain builds), so a
// runaway allocation kills the child instead of the machine. `body` returns "" on success or a text
// saying what went wrong; gtest assertions inside it do not reach the parent. Call it before the test
// starts threads of its own. Under ThreadSanitizer the body runs in this process instead.
LimitedRun RunWithMemoryLimit(std::size_t limit_bytes, const std::function<std::string()>& body);

// True when the build runs under AddressSanitizer or ThreadSanitizer.
bool SanitizerBuild();

}  // namespace conch_testing
