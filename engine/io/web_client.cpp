/*
 * Sends web requests and carries them to their end from the frame loop. Send only sorts a request
 * by scheme: file reads and early failures are queued, http(s) goes to libcurl, and results arrive
 * in a later Pump. A transfer without a sink runs on multi_ inside Pump; one with a sink runs on
 * the transfer thread, whose snapshots ReadThread copies into the request. Both kinds meet in
 * Ended, which follows a redirect or finishes the request. Complete must come before Finish
 * wherever a transfer exists, since it takes the handle from libcurl and drops the in_flight_
 * entry.
 */
#include "engine/io/web_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "curl_transfer.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/io/web_request.h"
#include "transfer_thread.h"

namespace engine {
namespace {

// Redirect compares the count before raising it: at 31 one more hop is followed, at 32 the next is
// refused.
constexpr long kMaxRedirects = 32;
// Larger reads let a frame-paced pump keep up with a fast link.
constexpr long kReceiveBufferSize = 256 * 1024;

// The flag is static, so any number of clients share a single global set-up, even when built on
// different threads.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the part before "://" with ASCII letters lowered, so "HTTP" and "http" match in Send.
// Without the separator the result is empty, which Send reports as a missing scheme.
std::string Scheme(std::string_view url) {
  auto end = url.find("://");
  if (end == std::string_view::npos) return {};
  std::string scheme(url.substr(0, end));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

// The result is a view into the caller's text and lives no longer than that. Line ends are cut
// only at the back, where libcurl leaves them on a header line.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "scheme://host:port" in lower case, the port always written; empty unless `url` is an absolute
// http(s) URL.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return {};
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  // The chain stops at the first failure, leaving the later pointers null, which curl_free
  // accepts. With no flags, a URL lacking a scheme is rejected rather than guessed.
  // CURLU_DEFAULT_PORT fills in 443 for an https URL that names no port, so origins with and
  // without the written port compare equal.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : origin) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!origin.starts_with("http://") && !origin.starts_with("https://")) origin.clear();
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

// Lexical, so a link placed inside the package by its maker is followed as part of it.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   std::string_view written) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) return std::nullopt;
  // A root written with a trailing separator has an empty last element; dropping it lets base end
  // in the directory's own name.
  if (!base.has_filename()) base = base.parent_path();
  std::filesystem::path target(written);
  if (!target.is_absolute()) target = base / target;
  target = target.lexically_normal();
  std::filesystem::path relative = target.lexically_relative(base);
  // The paths are compared by element, not as string prefixes. With base /data/pkg, "sub/../a.txt"
  // becomes "a.txt" and passes, while "/data/pkgx/a" becomes "../pkgx/a" and is refused. An empty
  // result means that no relative path exists, for example between different roots.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return target;
}

}  // namespace

// 300 and 304 are not in the list, so such a response is handed to the caller as it is and, being
// below 400, counts as a success.
bool IsRedirectCode(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Takes one header line per call and updates the caller's running state. "HTTP/1.1 404 Not Found"
// sets code to 404 and keeps the whole line as the status; the blank line that ends a header block
// changes nothing.
void ApplyHeaderLine(std::string_view raw, long& code, std::string& status_line, WebRequest::Headers& headers) {
  std::string_view line = Trim(raw);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or "100 Continue") replaces the previous one's headers.
    status_line = line;
    headers.clear();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long parsed = 0;
      // Stops at the first character that is not a digit, so the reason phrase is ignored; no
      // digits at all give code 0.
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        parsed = parsed * 10 + (line[i] - '0');
      code = parsed;
    }
  } else if (!line.empty()) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      // Only the first colon separates, so a value that holds a port or a time keeps its own
      // colons.
      headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    } else if ((raw[0] == ' ' || raw[0] == '\t') && !headers.empty()) {
      // The test looks at raw because Trim has already removed the leading blank that marks a
      // continuation. It joins the value of the header before it, with a single space between.
      headers.back().second += " " + std::string(line);  // folded line
    }
  }
}

WebClient::WebClient(World& world) : WebClient(world.GetClock(), world.PackagedDataPath()) {
  // The hook captures `this` but holds just a weak reference to alive_. Once the destructor has
  // reset alive_, a hook that still runs does nothing instead of pumping a destroyed client.
  std::weak_ptr<bool> alive = alive_;
  world.AddPhaseHook(FramePhase::Input, [this, alive] {
    if (!alive.expired()) Pump();
  });
}

WebClient::WebClient(const Clock& clock, std::filesystem::path packaged_data_path)
    : clock_(clock), packaged_data_path_(std::move(packaged_data_path)) {
  // Must come before curl_multi_init, which relies on libcurl's global state.
  InitCurlOnce();
  multi_ = curl_multi_init();
}

WebClient::~WebClient() {
  // Expires the token of the frame hook before anything is torn down.
  alive_.reset();
  // The loop walks a local map, so in_flight_ is already empty while requests are being finished.
  // Each handle leaves the thread or multi_ before its Transfer is destroyed, and the thread goes
  // only after it has given back all its transfers.
  auto in_flight = std::move(in_flight_);
  for (auto& [easy, request] : in_flight) {
    if (request->transfer_->sink) {
      thread_->Cancel(*request->transfer_);
    } else {
      curl_multi_remove_handle(multi_, easy);
    }
    request->transfer_.reset();
    request->Finish(WebResult::ConnectionError, "Request aborted");
  }
  for (auto& request : pending_files_) request->Finish(WebResult::ConnectionError, "Request aborted");
  for (auto& [request, error] : pending_failures_)
    request->Finish(WebResult::ConnectionError, "Request aborted");
  thread_.reset();  // it wakes multi_
  curl_multi_cleanup(multi_);
}

// True means that the request was accepted, not that it will succeed: a bad scheme or a failed
// start shows up as the request's result after the next Pump. False is for a null request or one
// already sent.
bool WebClient::Send(const std::shared_ptr<WebRequest>& request) {
  if (!request || request->IsSent()) return false;
  request->client_ = this;
  // The total timeout counts from sent_at_ and the stall window from progress_at_; both start
  // here, before any connection exists.
  request->sent_at_ = request->progress_at_ = clock_.RealSeconds();
  std::string scheme = Scheme(request->Url());
  if (scheme == "file") {
    pending_files_.push_back(request);
  } else if (scheme == "http" || scheme == "https") {
    StartTransfer(request);
  } else {
    pending_failures_.emplace_back(
        request, scheme.empty() ? "URL has no scheme" : "Unsupported URL scheme: " + scheme);
  }
  return true;
}

// Sets up the handle and hands it to multi_ or to the transfer thread. Failures are queued instead
// of finished here, so a request never ends inside Send. The callbacks get a raw request pointer,
// which stays valid because in_flight_ holds a shared reference while the transfer runs.
void WebClient::StartTransfer(const std::shared_ptr<WebRequest>& request) {
  auto transfer = std::make_unique<WebRequest::Transfer>();
  CURL* easy = transfer->easy = curl_easy_init();
  if (!easy) {
    pending_failures_.emplace_back(request, "Cannot create a transfer");
    return;
  }
  WebRequest* raw = request.get();
  curl_easy_setopt(easy, CURLOPT_URL, raw->Url().c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are ours to follow (Redirect), so each target is checked before it is asked.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!raw->CaFile().empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, raw->CaFile().c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);  // only that file's anchors
  }
  // Keeps libcurl from using signals for its timeouts, which does not work in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  // libcurl writes here while the handle is in use, so the buffer lives in the Transfer beside the
  // handle; Fail reads it.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebClient::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebClient::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, raw);
  if (raw->Method() == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. libcurl does not copy POSTFIELDS, so the
    // request's body must stay unchanged and alive until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(raw->Body().size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, raw->Body().data());
  }
  for (const auto& [name, value] : raw->request_headers_) {
    // "Name;" is libcurl's spelling of a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append copies the text, so the temporary line may go away.
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  // A server that does not answer "100 Continue" would otherwise stall every larger POST.
  if (!raw->RequestHeader("Expect")) transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

  // The thread never reads the request, so it gets its own reference to the sink and a copy of the
  // body limit. It is created with the first sink transfer. Moving the unique_ptr after Start does
  // not move the Transfer itself, so the thread's reference to it holds.
  if (raw->sink_) {
    transfer->sink = raw->sink_;
    transfer->discard_limit = raw->body_limit_;
    if (!thread_) thread_ = std::make_unique<TransferThread>(multi_);
    thread_->Start(*transfer);
    raw->transfer_ = std::move(transfer);
    in_flight_.emplace(easy, request);
    return;
  }
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    pending_failures_.emplace_back(request, "Cannot start the transfer");
    return;
  }
  // Set after the handle is added, yet in time: the callbacks that need transfer_ run from Pump,
  // not from curl_multi_add_handle.
  raw->transfer_ = std::move(transfer);
  in_flight_.emplace(easy, request);
}

// Called by OnBody while the buffer is smaller than the stream limit, as it is again after
// TakeBytes has swapped it out. The extra CURL_MAX_WRITE_SIZE is for the write that starts just
// under the limit and runs past it. With a limit of 65536 and 1000 bytes left to come, 1000 are
// reserved; without a known length, `left` is negative and the full amount stands.
void WebClient::ReserveStream(WebRequest& request, size_t length) {
  // One allocation per take in place of a doubling series; a short body gets what it needs.
  size_t want = request.stream_limit_ + CURL_MAX_WRITE_SIZE;
  int64_t left = request.ExpectedLength() - request.bytes_received_;
  if (left >= 0 && static_cast<uint64_t>(left) < want) want = static_cast<size_t>(left);
  request.bytes_.reserve(std::max(want, request.bytes_.size() + length));
}

// Runs inside Pump for transfers without a sink. Returning anything but `length` ends the transfer
// with a write error, except for the pause value. The redirect check comes first so that such a
// body neither fills bytes_ nor pauses; a redirect code without Location is kept as an ordinary
// body.
size_t WebClient::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<WebRequest*>(user);
  size_t length = size * count;
  WebRequest::Transfer& transfer = *request->transfer_;
  if (IsRedirectCode(request->response_code_) && request->ResponseHeader("Location")) {
    // A redirect's own body is never shown, yet it must not run on without end either.
    transfer.discarded += length;
    if (transfer.discarded > request->body_limit_) {
      transfer.over_limit = true;
      return 0;
    }
    return length;
  }
  // Pausing takes none of this call's data: libcurl keeps it and hands it over again on resume.
  if (request->stream_limit_ != 0 && request->bytes_.size() >= request->stream_limit_) {
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Compares with the room left instead of adding, so the sum cannot overflow: with a limit of 100
  // and 90 held, a write of 20 exceeds the 10 left. Only bytes now held count, so a consumer that
  // keeps taking them can receive a longer body in total.
  if (length > request->body_limit_ - std::min(request->body_limit_, request->bytes_.size())) {
    transfer.over_limit = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  // An exception must not travel through libcurl's C frames, so a failed allocation is turned into
  // a write error.
  try {
    if (request->stream_limit_ != 0 && request->bytes_.capacity() < request->stream_limit_)
      ReserveStream(*request, length);
    request->bytes_.append(data, length);
  } catch (const std::bad_alloc&) {
    return 0;  // libcurl ends the transfer with a write error
  }
  request->bytes_received_ += static_cast<int64_t>(length);
  return length;
}

size_t WebClient::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<WebRequest*>(user);
  size_t length = size * count;
  ApplyHeaderLine(std::string_view(data, length), request->response_code_, request->status_line_,
                  request->response_headers_);
  return length;
}

// One step for everything the client has under way: queued files and failures, then libcurl, then
// the thread's news, then the time limits. Limits come last so that a transfer which ended in this
// pump is not reported as timed out.
void WebClient::Pump() {
  auto files = std::move(pending_files_);
  pending_files_.clear();
  for (auto& request : files) {
    // Abort finishes a queued request but leaves it in the queue; this check keeps its result from
    // being replaced.
    if (!request->IsDone()) ReadFile(*request);
  }
  auto failures = std::move(pending_failures_);
  pending_failures_.clear();
  for (auto& [request, error] : failures) {
    if (!request->IsDone()) request->Finish(WebResult::ConnectionError, std::move(error));
  }
  if (in_flight_.empty()) return;

  // Before curl_multi_perform, so a transfer whose bytes were taken moves on in this same pump.
  ResumeTaken();
  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = in_flight_.find(message->easy_handle);
    if (it == in_flight_.end()) continue;
    // The result is read before the call because libcurl drops the message once the handle is
    // removed, which Ended may do.
    Ended(it->second, message->data.result);
  }
  if (thread_) ReadThread();

  ExpireSlow();
}

// Takes the shared_ptr by value: Complete erases the map entry, and the request must outlive that
// to be finished.
void WebClient::Ended(std::shared_ptr<WebRequest> request, int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  long response_code = 0;
  curl_easy_getinfo(request->transfer_->easy, CURLINFO_RESPONSE_CODE, &response_code);
  // Zero means that libcurl saw no response code; the one parsed from the headers then stays.
  if (response_code != 0) request->response_code_ = response_code;
  if (code != CURLE_OK) {
    Fail(*request, code);
    return;
  }
  if (Redirect(*request)) return;
  // The status and body live in the request, not the Transfer, so they are still there afterwards.
  // A 404 ends as ProtocolError with the status line as its error text, and its body remains
  // readable.
  Complete(*request);
  if (request->response_code_ >= 400) {
    std::string status = request->status_line_.empty() ? "HTTP " + std::to_string(request->response_code_)
                                                       : request->status_line_;
    request->Finish(WebResult::ProtocolError, std::move(status));
  } else {
    request->Finish(WebResult::Success, {});
  }
}

void WebClient::ReadThread() {
  // Cleared before reading: news published during the loop raises the flag again, whereas clearing
  // afterwards could wipe out news nobody has read.
  thread_->ClearNews();
  // Collected first, because Ended can erase from in_flight_ and would break the iteration.
  std::vector<std::pair<std::shared_ptr<WebRequest>, CURLcode>> ended;
  for (auto& [easy, request] : in_flight_) {
    if (!request->transfer_->sink) continue;
    TransferThread::Snapshot snapshot = thread_->Read(*request->transfer_);
    if (snapshot.head_changed) {
      request->status_line_ = std::move(snapshot.status_line);
      request->response_headers_ = std::move(snapshot.headers);
    }
    request->response_code_ = snapshot.code;
    request->bytes_received_ = snapshot.received;
    if (snapshot.finished) ended.emplace_back(request, snapshot.result);
  }
  for (auto& [request, code] : ended) Ended(request, code);
}

// Applies two limits: total time since Send, which redirects do not restart, and a minimum amount
// of data per stall window. With 1000 bytes per 10 s, a transfer that got 400 bytes in 10 s
// expires, while one that reaches 1000 earlier opens a new window at that moment.
void WebClient::ExpireSlow() {
  const double now = clock_.RealSeconds();
  std::vector<std::pair<std::shared_ptr<WebRequest>, std::string>> expired;
  for (auto& [easy, request] : in_flight_) {
    WebRequest& r = *request;
    if (r.Timeout() > 0 && now - r.sent_at_ >= r.Timeout()) {
      expired.emplace_back(request, "Request timeout");
      continue;
    }
    if (r.stall_seconds_ <= 0) continue;
    // Waiting at the stream limit is the consumer's doing, not the peer's.
    if (r.transfer_->paused || r.bytes_received_ - r.progress_bytes_ >= r.stall_min_bytes_) {
      r.progress_at_ = now;
      r.progress_bytes_ = r.bytes_received_;
    } else if (now - r.progress_at_ >= r.stall_seconds_) {
      expired.emplace_back(request, fmt::format("Transfer stalled: fewer than {} bytes in {:g} s",
                                                r.stall_min_bytes_, r.stall_seconds_));
    }
  }
  // Done after the loop, since Complete erases from in_flight_.
  for (auto& [request, error] : expired) {
    Complete(*request);
    request->Finish(WebResult::ConnectionError, std::move(error));
  }
}

// All or nothing: one entry that is not an absolute http(s) URL returns false and leaves the
// former list in force.
bool WebClient::SetRedirectOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> normalised;
  for (const auto& origin : origins) {
    std::string parsed = OriginOf(origin);
    if (parsed.empty()) return false;
    normalised.push_back(std::move(parsed));
  }
  redirect_origins_ = std::move(normalised);
  return true;
}

// True means that the response has been dealt with, by asking the new target or by finishing the
// request, so Ended must stop. False leaves it an ordinary response, also when a redirect code
// comes without a usable target.
bool WebClient::Redirect(WebRequest& request) {
  if (!IsRedirectCode(request.response_code_)) return false;
  CURL* easy = request.transfer_->easy;
  char* location = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return false;
  // Copied because libcurl owns the string and may free it when the handle is used again. It is
  // already absolute, even if the header held a relative path.
  const std::string target = location;
  const std::string origin = OriginOf(target);
  std::string refused;
  // The target is measured against the URL first asked for, not the previous hop. As an origin
  // includes scheme and port, going from https to http on the same host counts as another origin
  // unless it is listed.
  if (request.Method() != "GET") {
    refused = "a " + request.Method() + " is never sent again";
  } else if (origin.empty() || (origin != OriginOf(request.Url()) &&
                                std::find(redirect_origins_.begin(), redirect_origins_.end(), origin) ==
                                    redirect_origins_.end())) {
    refused = "another origin";
  } else if (request.transfer_->redirects >= kMaxRedirects) {
    refused = "too many redirects";
  }
  if (!refused.empty()) {
    const long code = request.response_code_;
    Complete(request);
    request.Finish(WebResult::ConnectionError, fmt::format("Redirect refused: {} to {}: {}", code, target, refused));
    return true;
  }
  // The same handle asks again, with every option and header it had.
  if (!request.transfer_->sink) curl_multi_remove_handle(multi_, easy);
  // libcurl runs an ended handle again only after it was removed and added anew. The handle stays
  // the same, so the in_flight_ key remains valid.
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  ++request.transfer_->redirects;
  // The discard allowance, response head and stall window start afresh for each hop; the redirect
  // count and the total timeout carry on.
  request.transfer_->discarded = 0;
  request.response_code_ = 0;
  request.status_line_.clear();
  request.response_headers_.clear();
  request.progress_at_ = clock_.RealSeconds();
  request.progress_bytes_ = request.bytes_received_;
  if (request.transfer_->sink) {
    thread_->Start(*request.transfer_);
  } else if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    Complete(request);
    request.Finish(WebResult::ConnectionError, "Cannot start the transfer");
  }
  return true;
}

// A stream limit of 0 also resumes, which is how WaitFor frees a transfer that was paused at its
// old limit.
bool WebClient::CanResume(const WebRequest& request) {
  return request.transfer_ && request.transfer_->paused &&
         (request.stream_limit_ == 0 || request.bytes_.size() < request.stream_limit_);
}

void WebClient::ResumeTaken() {
  std::vector<std::pair<std::shared_ptr<WebRequest>, CURLcode>> failed;
  for (auto& [easy, request] : in_flight_) {
    if (!CanResume(*request)) continue;
    // Must be cleared before the call: clearing it afterwards would erase a pause set during the
    // call, and the transfer would never be resumed.
    request->transfer_->paused = false;  // the held write may pause it again at once
    CURLcode code = curl_easy_pause(static_cast<CURL*>(easy), CURLPAUSE_CONT);
    if (code != CURLE_OK) failed.emplace_back(request, code);
  }
  for (auto& [request, code] : failed) Fail(*request, code);
}

// Error text and over_limit are copied first because Complete destroys the Transfer. An exceeded
// limit and a failed allocation both reach here as CURLE_WRITE_ERROR; over_limit tells them apart.
void WebClient::Fail(WebRequest& request, int curl_code) {
  auto code = static_cast<CURLcode>(curl_code);
  std::string error = request.transfer_->error[0] ? request.transfer_->error : curl_easy_strerror(code);
  const bool over_limit = request.transfer_->over_limit;
  Complete(request);
  if (over_limit) {
    request.Finish(WebResult::DataProcessingError,
                   fmt::format("Response body over the limit of {} bytes", request.body_limit_));
  } else if (code == CURLE_WRITE_ERROR) {
    request.Finish(WebResult::DataProcessingError, "Cannot keep the response body: " + error);
  } else {
    request.Finish(WebResult::ConnectionError, std::move(error));
  }
}

// Detaches a transfer without setting a result, and does nothing if there is none. The handle must
// leave the thread or multi_ before the Transfer is destroyed; afterwards `easy` serves only as
// the map key.
void WebClient::Complete(WebRequest& request) {
  if (!request.transfer_) return;
  CURL* easy = request.transfer_->easy;
  if (request.transfer_->sink) {
    thread_->Cancel(*request.transfer_);
  } else {
    curl_multi_remove_handle(multi_, easy);
  }
  request.transfer_.reset();
  in_flight_.erase(easy);  // may drop the client's reference; callers hold their own
}

void WebClient::Abort(WebRequest& request) {
  // Complete may drop the last other reference, so this one keeps the request alive for Finish. A
  // queued request has no transfer and is just finished; Pump skips it later.
  std::shared_ptr<WebRequest> keep;
  if (request.transfer_) {
    auto it = in_flight_.find(request.transfer_->easy);
    if (it != in_flight_.end()) keep = it->second;
    Complete(request);
  }
  request.Finish(WebResult::ConnectionError, "Request aborted");
}

// Blocks by pumping, so the client's other requests advance too. The stream limit is not restored,
// and the body then gathers in bytes_ up to the body limit.
bool WebClient::WaitFor(WebRequest& request) {
  request.stream_limit_ = 0;  // nobody takes bytes while the caller blocks
  while (!request.IsDone()) {
    Pump();
    if (request.IsDone()) break;
    // The short wait also bounds how late a timeout or stall is noticed when no data arrives.
    WaitForActivity(std::chrono::milliseconds(50));
  }
  return true;
}

void WebClient::WaitForActivity(std::chrono::milliseconds max_wait) {
  if (in_flight_.empty()) return;
  // A paused transfer has no socket to wake the poll, yet the next pump moves it.
  for (const auto& [easy, request] : in_flight_) {
    if (CanResume(*request)) return;
  }
  // The transfer thread wakes the poll below when it publishes something new.
  if (thread_ && thread_->HasNews()) return;
  // curl_multi_poll can be ended by curl_multi_wakeup, and a wakeup sent just before it starts
  // still counts, so news published after the HasNews check is not slept through. It also waits
  // when multi_ has no sockets, as when only sink transfers run.
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(max_wait.count()), nullptr);
}

void WebClient::ReadFile(WebRequest& request) {
  // Cut by length, as Send matched the scheme in any case. What follows is taken literally: two
  // slashes and "cfg/a.json" give a path relative to the package, a third slash an absolute one,
  // and percent escapes are not decoded.
  std::string_view written = std::string_view(request.Url()).substr(std::string_view("file://").size());
  if (request.Method() != "GET") {
    request.Finish(WebResult::ConnectionError, "file:// serves only GET: " + request.Url());
    return;
  }
  auto path = ResolveInside(packaged_data_path_, written);
  if (!path) {
    request.Finish(WebResult::ConnectionError,
                   "Refused " + request.Url() + ": outside the packaged data directory");
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) {
    std::string reason = std::filesystem::exists(*path, ec) ? "not a file" : "no such file";
    request.Finish(WebResult::ConnectionError, "Cannot read " + request.Url() + ": " + reason);
    return;
  }
  // On failure file_size returns the largest value, which would pass for an oversized file;
  // checking ec afterwards lets opening the file decide instead.
  if (std::filesystem::file_size(*path, ec) > request.body_limit_ && !ec) {
    request.Finish(WebResult::DataProcessingError, fmt::format("Cannot read {}: over the limit of {} bytes",
                                                               request.Url(), request.body_limit_));
    return;
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    request.Finish(WebResult::ConnectionError, "Cannot read " + request.Url() + ": cannot open");
    return;
  }
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  // A code and a length are filled in so that callers can read a file just like an HTTP response,
  // ExpectedLength included.
  request.response_code_ = 200;
  request.response_headers_ = {{"Content-Length", std::to_string(bytes.size())}};
  // Taken before the move on the next line empties `bytes`.
  request.bytes_received_ = static_cast<int64_t>(bytes.size());
  request.bytes_ = std::move(bytes);
  request.Finish(WebResult::Success, {});
}

}  // namespace engine
