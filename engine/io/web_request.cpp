/*
 * Holds the state of one web request: its settings, the response the client fills in, and its
 * result. Settings that affect how a transfer is set up are refused once the request is sent,
 * because the client has already read them. Abort and WaitUntilDone pass to the client while one
 * is attached, and Finish records the result and detaches it. The header lookups here also serve
 * the client's parsing of responses.
 */
#include "engine/io/web_request.h"

#include <charconv>

#include "curl_transfer.h"
#include "engine/io/web_client.h"

namespace engine {
namespace {

// Folds ASCII letters only, so the locale has no influence on header names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts the characters HTTP allows in a header name. Blanks, colons and control characters fail,
// since they would change how the header line is split.
bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

void AppendFormEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so bytes from 0x80 up give valid indexes into kHex. "a b&c" becomes "a+b%26c", and a
  // literal plus becomes "%2B" because "+" stands for a space.
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                 c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

// Returns a copy of the first match; later headers of the same name are not seen.
std::optional<std::string> FindHeader(const WebRequest::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

// Gives -1 for a missing, negative, overflowing or malformed value. from_chars would accept the
// front of "12abc", so the end is checked too.
int64_t ContentLength(const WebRequest::Headers& headers) {
  auto text = FindHeader(headers, "Content-Length");
  if (!text) return -1;
  int64_t length = -1;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
  if (ec != std::errc() || end != text->data() + text->size() || length < 0) return -1;
  return length;
}

void WebForm::AddField(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::string WebForm::Encode() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    // Works as a separator test because each field writes at least "=". Fields keep their order
    // and duplicates: a=1 and an empty b give "a=1&b=".
    if (!out.empty()) out += '&';
    AppendFormEncoded(out, name);
    out += '=';
    AppendFormEncoded(out, value);
  }
  return out;
}

WebRequest::WebRequest(std::string url, std::string method, std::string body)
    : url_(std::move(url)), method_(std::move(method)), body_(std::move(body)) {}

// Defined here because destroying transfer_ needs the complete Transfer type from curl_transfer.h.
WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "GET", {}));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
  return Post(std::move(url), form.Encode(), WebForm::kContentType);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body,
                                             std::string_view content_type) {
  std::shared_ptr<WebRequest> request(new WebRequest(std::move(url), "POST", std::move(body)));
  // Without a type libcurl would label the body as a form.
  request->SetRequestHeader("Content-Type", content_type.empty() ? "application/octet-stream" : content_type);
  return request;
}

// Replaces a header of the same name in any letter case, so a name is sent once. An empty value is
// allowed.
bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (IsSent() || !IsToken(name)) return false;
  // A line break would start another header, and a zero byte would cut the line short when it is
  // passed on as a C string. The explicit length 3 keeps that zero in the set.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  for (auto& [key, old_value] : request_headers_) {
    if (EqualsIgnoreCase(key, name)) {
      old_value = value;
      return true;
    }
  }
  request_headers_.emplace_back(name, value);
  return true;
}

std::optional<std::string> WebRequest::RequestHeader(std::string_view name) const {
  return FindHeader(request_headers_, name);
}

void WebRequest::SetTimeout(double seconds) {
  // Negative values and NaN become 0, which means no timeout. This can be changed while the
  // request runs; the time still counts from sending.
  timeout_ = seconds > 0 ? seconds : 0;
}

// The limit is the fill level at which OnBody pauses, so one write may carry bytes_ past it. Zero
// is refused because it stands for no streaming.
bool WebRequest::SetStreaming(size_t limit) {
  if (IsSent() || limit == 0) return false;
  stream_limit_ = limit;
  return true;
}

bool WebRequest::SetBodyLimit(size_t limit) {
  if (IsSent() || limit == 0) return false;
  body_limit_ = limit;
  return true;
}

bool WebRequest::SetStallTimeout(double seconds, int64_t min_bytes) {
  // The negated comparison also rejects NaN, while 0 seconds turns the check off. With min_bytes
  // at 0, no progress at all would count as enough and a stall would never be found.
  if (IsSent() || !(seconds >= 0) || min_bytes < 1) return false;
  stall_seconds_ = seconds;
  stall_min_bytes_ = min_bytes;
  return true;
}

bool WebRequest::SetCaFile(std::string pem_path) {
  if (IsSent()) return false;
  ca_file_ = std::move(pem_path);
  return true;
}

std::optional<std::string> WebRequest::ResponseHeader(std::string_view name) const {
  return FindHeader(response_headers_, name);
}

int64_t WebRequest::ExpectedLength() const { return ContentLength(response_headers_); }

bool WebRequest::SetBodySink(std::shared_ptr<BodySink> sink) {
  // A sink moves the transfer to the client's transfer thread, so it has to be chosen before
  // sending.
  if (IsSent() || !sink) return false;
  sink_ = std::move(sink);
  return true;
}

std::string WebRequest::TakeBytes() {
  std::string taken;
  // Leaves bytes_ empty, which lets the next Pump resume a transfer paused at the stream limit.
  taken.swap(bytes_);
  return taken;
}

void WebRequest::Abort() {
  // A finished request keeps its result; aborting it changes nothing.
  if (done_) return;
  if (client_) {
    client_->Abort(*this);
  } else {
    Finish(WebResult::ConnectionError, "Request aborted");
  }
}

bool WebRequest::WaitUntilDone() {
  if (done_) return true;
  // With no client, nothing would ever finish the request, so waiting is refused.
  if (!client_) return false;
  return client_->WaitFor(*this);
}

void WebRequest::Finish(WebResult result, std::string error) {
  done_ = true;
  result_ = result;
  error_ = std::move(error);
  // Later calls to Abort or WaitUntilDone then no longer reach a client that may be gone.
  client_ = nullptr;
}

}  // namespace engine
