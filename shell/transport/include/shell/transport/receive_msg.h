#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shell {

// One incoming message: protocol number, the frame's flag values (0 to 255 each), body text.
using ReceiveMsg = std::function<void(int32_t proto, const std::vector<int32_t>& flag, const std::string& bodyData)>;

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
