#pragma once
// One asynchronous web request: `http(s)://` through libcurl, or `file://` inside the packaged data
// directory.
//
//   auto req = engine::WebRequest::Get(url);
//   req->SetRequestHeader("Range", "bytes=4000-");
//   req->SetTimeout(30);
//   world.Service<engine::WebClient>().Send(req);
//   co_await req;                    // inside a frame task; or poll IsDone() each frame
//
// A request is configured, then sent once through a WebClient. Its state (done flag, response
// code, headers, body bytes) changes only while the client pumps: in the input phase of every
// World::Tick and inside WaitUntilDone, both on the frame loop's thread. Every member is for the
// frame loop's thread only.
//
// Ownership: callers and the client share the request; the client lets go of it once it is done.
// Dropping every caller handle does not stop a transfer; Abort does.
//
// `file://` URLs: "file://" followed by an absolute path inside the packaged data directory, or
// by a path relative to it. The path is used as written (no percent-decoding); a path that leaves
// the directory (through "..") is refused. Only GET is served; request headers are ignored.
// A read file answers 200.
//
// `http(s)://` URLs: a GET follows redirects (at most 32) that stay on the origin it was sent to
// (same scheme, host and port) or lead to one the client allows (WebClient::SetRedirectOrigins);
// any other redirect, and every redirect of a POST (never sent again), ends the request with the
// error "Redirect refused: ...". TLS peers and host names are verified against the system's trust
// store, and the body is delivered exactly as sent (no content encoding is asked for).
//
// What a peer can make us hold is bounded: the body bytes held untaken (SetBodyLimit, 16 MiB by
// default), and, when asked for, the time a transfer may go without progress (SetStallTimeout).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/task.h"

namespace engine {

class WebClient;
class BodySink;
class TransferThread;

enum class WebResult {
  InProgress,
  Success,
  ConnectionError,      // could not connect, resolve, read, time-out, abort, bad URL
  ProtocolError,        // the server answered with a status of 400 or above
  DataProcessingError,  // the body could not be kept
};

// Fields of an application/x-www-form-urlencoded body, in the order added.
class WebForm {
 public:
  static constexpr std::string_view kContentType = "application/x-www-form-urlencoded";

  void AddField(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  // "a=1&b=x+y": bytes outside A-Z a-z 0-9 and "*-._" are percent-encoded, a space becomes "+".
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class WebRequest {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, const WebForm& form);
  // `body` is sent as it stands with the given Content-Type.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string_view content_type);

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Configuration, before Send. Setting a header again replaces it (names compare without case).
  // Returns false, changing nothing, after Send or for a name that is not an HTTP token or a value
  // holding CR, LF or NUL.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  std::optional<std::string> RequestHeader(std::string_view name) const;
  // Seconds of real time on the client's clock, from Send to completion; 0 (the default) waits
  // without limit. A request that runs out fails with the error "Request timeout".
  void SetTimeout(double seconds);
  double Timeout() const { return timeout_; }
  // Marks the body as streamed: the consumer takes it with TakeBytes as it arrives. The transfer
  // then holds off (libcurl stops reading the socket) while `limit` bytes or more wait untaken;
  // one libcurl write (at most 16 KiB) can go past the limit. Reading resumes at the first pump
  // after a take. Without this call nothing holds the body back and it collects in full for
  // Bytes(). WaitUntilDone lifts the limit, since its blocked caller cannot take. `file://` reads
  // ignore it. Returns false, changing nothing, after Send or for a limit of 0.
  static constexpr size_t kDefaultStreamLimit = 4 * 1024 * 1024;
  bool SetStreaming(size_t limit = kDefaultStreamLimit);
  // 0 unless streamed.
  size_t StreamLimit() const { return stream_limit_; }
  // The most body bytes the request holds untaken (all of them, for a body nobody takes). A reply
  // that would go past it fails with DataProcessingError and the error "Response body over the
  // limit of N bytes"; so does a `file://` file larger than it. A streamed body stays below it as
  // long as its stream limit does. Returns false, changing nothing, after Send or for 0.
  static constexpr size_t kDefaultBodyLimit = 16 * 1024 * 1024;
  bool SetBodyLimit(size_t limit);
  size_t BodyLimit() const { return body_limit_; }
  // Fails the transfer (ConnectionError, "Transfer stalled: fewer than N bytes in S s") once
  // `seconds` of real time on the client's clock pass in which fewer than `min_bytes` body bytes
  // arrived: a server that sends nothing, or a trickle, cannot hold the request for ever. Time the
  // transfer waits at its stream limit does not count. 0 seconds (the default) turns it off.
  // Returns false, changing nothing, after Send or for a negative time or a min_bytes below 1.
  bool SetStallTimeout(double seconds, int64_t min_bytes = 1);
  double StallSeconds() const { return stall_seconds_; }
  // Hands the body to `sink` on the client's transfer thread as it arrives (see body_sink.h) in
  // place of holding it: the whole `http(s)://` transfer then runs off the frame loop, paced by
  // the peer and the sink, not by the frame rate. The request's state still changes only while
  // the client pumps; Bytes() stays empty and BytesReceived() counts what the sink took. Nothing
  // waits untaken, so the stream and body limits do not apply to the final body (the sink bounds
  // what it keeps; a redirect's body still counts against the body limit). `file://` reads ignore
  // it. Returns false, changing nothing, after Send or for a null sink.
  bool SetBodySink(std::shared_ptr<BodySink> sink);

  // Verifies the TLS peer against the CA certificates in this PEM file instead of the system's
  // trust store (peer and host name are still verified). Returns false, changing nothing, after Send.
  bool SetCaFile(std::string pem_path);
  const std::string& CaFile() const { return ca_file_; }

  const std::string& Url() const { return url_; }
  const std::string& Method() const { return method_; }
  const std::string& Body() const { return body_; }

  bool IsSent() const { return client_ != nullptr || done_; }
  bool IsDone() const { return done_; }
  WebResult Result() const { return result_; }
  bool IsNetworkError() const { return result_ == WebResult::ConnectionError; }
  bool IsHttpError() const { return result_ == WebResult::ProtocolError; }
  // Empty unless the request failed. An HTTP error reads as its status line ("HTTP/1.1 416 Range
  // Not Satisfiable"); a transport error as libcurl's description of it.
  const std::string& Error() const { return error_; }
  // 0 until a status line arrived.
  long ResponseCode() const { return response_code_; }
  // Headers of the final response (after redirects), in arrival order.
  const Headers& ResponseHeaders() const { return response_headers_; }
  std::optional<std::string> ResponseHeader(std::string_view name) const;
  // Content-Length of the final response, -1 when not (yet) known.
  int64_t ExpectedLength() const;

  // Body bytes received and not yet taken. Without TakeBytes this is the whole body so far.
  std::string_view Bytes() const { return bytes_; }
  // Moves out the bytes that arrived since the last take, so a long download can be written out
  // as it arrives without the whole body staying in memory.
  std::string TakeBytes();
  // Every body byte received so far, taken ones included.
  int64_t BytesReceived() const { return bytes_received_; }

  // Stops an unfinished request at once: it becomes done with the error "Request aborted".
  void Abort();

  // Blocks the calling (frame loop) thread, pumping the client, until the request is done.
  // Returns false at once for a request that was never sent. For `file://` this returns after one
  // read; for `http(s)://` without a time-out it waits as long as the transfer takes.
  bool WaitUntilDone();

 private:
  friend class WebClient;
  friend class TransferThread;
  struct Transfer;
  WebRequest(std::string url, std::string method, std::string body);
  void Finish(WebResult result, std::string error);

  const std::string url_;
  const std::string method_;
  const std::string body_;
  Headers request_headers_;
  double timeout_ = 0;
  size_t stream_limit_ = 0;
  size_t body_limit_ = kDefaultBodyLimit;
  double stall_seconds_ = 0;
  int64_t stall_min_bytes_ = 1;
  std::shared_ptr<BodySink> sink_;
  std::string ca_file_;

  WebClient* client_ = nullptr;         // set while in flight
  std::unique_ptr<Transfer> transfer_;  // libcurl state while in flight
  double sent_at_ = 0;
  // Stall watch: when the body last reached `progress_bytes_` (the count at the mark before it
  // plus stall_min_bytes_), or the transfer last left its stream limit.
  double progress_at_ = 0;
  int64_t progress_bytes_ = 0;
  bool done_ = false;
  WebResult result_ = WebResult::InProgress;
  std::string error_;
  long response_code_ = 0;
  std::string status_line_;
  Headers response_headers_;
  std::string bytes_;
  int64_t bytes_received_ = 0;
};

// `co_await request;` in a frame task resumes on the first frame the request is done.
inline WaitUntil operator co_await(std::shared_ptr<WebRequest> request) {
  return WaitUntil{[request = std::move(request)] { return request->IsDone(); }};
}

}  // namespace engine
