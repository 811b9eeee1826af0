// libFuzzer: frame cutting fed arbitrary bytes in arbitrary chunks. The first byte picks the
// chunking; the rest is the stream. Cutting it in chunks must deliver exactly what cutting it
// whole delivers, fail the same way, and keep no more than one incomplete frame buffered.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/transport/socket_request.h"

namespace {

struct Message {
  int32_t proto;
  std::vector<int32_t> flag;
  std::string body;
  bool operator==(const Message&) const = default;
};

struct Run {
  std::vector<Message> messages;
  bool failed = false;
};

int32_t Int(const uint8_t* p) { return static_cast<int32_t>((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]); }

Run Cut(const uint8_t* data, size_t size, uint8_t chunking) {
  Run run;
  shell::SocketRequest socket([&](int32_t proto, const std::vector<int32_t>& flag, const std::string& body) {
    run.messages.push_back({proto, flag, body});
  });
  size_t at = 0, turn = 0;
  while (at < size) {
    size_t step = chunking == 0 ? size : 1 + (chunking * 7 + turn++ * 13) % (chunking + 1u);
    step = std::min(step, size - at);
    try {
      socket.OnReceive(data + at, static_cast<int32_t>(step));
    } catch (const std::exception&) {
      run.failed = true;
      return run;
    }
    at += step;
  }
  // Whatever stays is an incomplete frame: a header alone, or a header whose body has not all come.
  std::vector<uint8_t> rest(data + size - std::min<size_t>(size, socket.ReceiveBuffered()), data + size);
  if (rest.size() >= 12 && rest.size() >= 12 + static_cast<size_t>(Int(rest.data()))) std::abort();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Run whole = Cut(data + 1, size - 1, 0);
  Run chunked = Cut(data + 1, size - 1, data[0]);
  if (whole.failed != chunked.failed || whole.messages != chunked.messages) std::abort();
  return 0;
}
