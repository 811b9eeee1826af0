#pragma once
// The outcome of a call into Lua: ok, or failed with the error text (traceback included when the
// error came from script code).

#include <string>
#include <utility>

namespace luab {

class Status {
 public:
  Status() = default;
  static Status Error(std::string message) {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(message);
    return s;
  }
  bool Ok() const { return !failed_; }
  explicit operator bool() const { return Ok(); }
  const std::string& Message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace luab
