#pragma once
// Where a request's body goes when it should not wait in the request (WebRequest::SetBodySink).
//
// Write runs on the web client's transfer thread, never on the frame loop: it must not touch
// nodes, components or scripts, and whatever it shares with the frame loop it guards itself. It
// sees the body of the final response only (never a redirect's), in order, piece by piece, with
// the head of that response complete. Once the request is done on the frame loop (IsDone), or its
// Abort has returned, Write is never called again and everything it did is visible there.

#include <cstdint>
#include <string_view>

namespace engine {

class BodySink {
 public:
  virtual ~BodySink() = default;
  // `status` is the response's code, `length` its Content-Length or -1. Returning false ends the
  // transfer; the request then fails with DataProcessingError.
  virtual bool Write(long status, int64_t length, std::string_view bytes) = 0;
};

}  // namespace engine
