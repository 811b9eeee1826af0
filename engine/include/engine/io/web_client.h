#pragma once
// The service that runs web requests: one libcurl multi handle, driven from the frame loop.
//
// Requests change state only in Pump, which World calls in the input phase of every tick (and
// WebRequest::WaitUntilDone calls while it blocks); Pump never calls out into user code. Plain
// transfers also progress only there: between frames their data waits in the socket buffers; so
// does the rest of a streamed body while its untaken bytes are at the request's limit
// (WebRequest::SetStreaming). A request with a body sink (WebRequest::SetBodySink) runs on the
// client's transfer thread instead, which hands its body to the sink as it arrives; Pump reads
// what it published. Every member is for the frame loop's thread.
//
//   auto& client = world.Service<engine::WebClient>();
//   client.Send(engine::WebRequest::Get("https://example.org/a.bin"));

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class Clock;
class World;
class WebRequest;
class TransferThread;

class WebClient {
 public:
  // Serves `file://` from the world's packaged data directory, measures time-outs on the world's
  // clock and pumps in the input phase of every tick.
  explicit WebClient(World& world);
  // For hosts without a world: the caller calls Pump and keeps `clock` alive.
  WebClient(const Clock& clock, std::filesystem::path packaged_data_path);
  // Requests still in flight end as aborted.
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Starts the request. Returns false, changing nothing, for a request already sent. A request
  // with an unsupported URL is accepted and fails at the next pump.
  bool Send(const std::shared_ptr<WebRequest>& request);

  // Moves every transfer along without blocking, then applies completions and time-outs.
  void Pump();

  // Blocks until a transfer has socket activity or `max_wait` passed, whichever is first; changes
  // no request (the next Pump applies what arrived). Returns at once when nothing is in flight.
  void WaitForActivity(std::chrono::milliseconds max_wait);

  // Origins ("https://cdn.example.org", "http://10.0.0.2:8080") a GET may be redirected to
  // besides its own; a default port may be left out. Empty by default. Takes effect for
  // redirects that arrive from now on. Returns false, changing nothing, when an entry is not an
  // http(s) origin.
  bool SetRedirectOrigins(const std::vector<std::string>& origins);

  size_t InFlightCount() const { return in_flight_.size() + pending_files_.size(); }
  const std::filesystem::path& PackagedDataPath() const { return packaged_data_path_; }

 private:
  friend class WebRequest;
  void StartTransfer(const std::shared_ptr<WebRequest>& request);
  void ReadFile(WebRequest& request);
  void Complete(WebRequest& request);  // releases libcurl state of a finished transfer
  void Abort(WebRequest& request);
  void Fail(WebRequest& request, int curl_code);  // ends a transfer that libcurl failed
  void Ended(std::shared_ptr<WebRequest> request, int curl_code);  // libcurl is done with it
  // Applies what the transfer thread published for its requests.
  void ReadThread();
  // For a finished 3xx response with a Location: sends the request on to it, or ends it when the
  // redirect is not allowed. False for any other response.
  bool Redirect(WebRequest& request);
  // Ends transfers past their time-out or stalled.
  void ExpireSlow();
  // Resumes streamed transfers paused at their limit whose consumer has taken bytes since.
  void ResumeTaken();
  static bool CanResume(const WebRequest& request);
  bool WaitFor(WebRequest& request);
  static void ReserveStream(WebRequest& request, size_t length);
  static size_t OnBody(char* data, size_t size, size_t count, void* request);
  static size_t OnHeader(char* data, size_t size, size_t count, void* request);

  const Clock& clock_;
  const std::filesystem::path packaged_data_path_;
  std::vector<std::string> redirect_origins_;  // normalised "scheme://host:port"
  void* multi_ = nullptr;                                             // CURLM*
  std::unordered_map<void*, std::shared_ptr<WebRequest>> in_flight_;  // by CURL* easy handle
  std::vector<std::shared_ptr<WebRequest>> pending_files_;            // read at the next pump
  std::vector<std::pair<std::shared_ptr<WebRequest>, std::string>> pending_failures_;  // with error
  std::unique_ptr<TransferThread> thread_;  // started by the first request with a body sink
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards the world's hook
};

}  // namespace engine
