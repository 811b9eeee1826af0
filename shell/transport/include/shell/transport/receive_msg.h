#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One incoming message: protocol number, the frame's flag values (0 to 255 each), body text.
using ReceiveMsg = std::function<void(int32_t proto, const std::vector<int32_t>& flag, const std::string& bodyData)>;

// The flag values of one message (a frame's four, an HTTP reply's one), kept in place until
// someone needs them as a list.
struct MsgFlags {
  static constexpr size_t kMax = 4;
  std::array<int32_t, kMax> value{};
  uint8_t count = 0;

  std::span<const int32_t> View() const { return {value.data(), count}; }
  std::vector<int32_t> ToList() const { return {value.begin(), value.begin() + count}; }
};

// How the socket hands over each message it cuts. The body is well-formed UTF-8 and valid only
// during the call (it may point into the receive buffer).
using MessageSink = std::function<void(int32_t proto, const MsgFlags& flags, std::string_view body)>;

// Thrown by a receive callback whose script raised, after the error (with its traceback) was
// logged: it ends the hand-over of queued messages for this frame.
class CallbackRaised : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Connection event codes as the scripts see them.
enum class SocketEvent : int32_t {
  None = -1,
  ConnectSuccess = 1,
  ConnectFail = 2,
  Disconnect = 3,
};

}  // namespace shell
