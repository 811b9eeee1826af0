#include "shell/startup/download_resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"
#include "shell/startup/file_util.h"

namespace shell {
namespace {

// The target file, open for appending while a download runs; closed on every way out of the task,
// a stopped task included.
class AppendFile {
 public:
  // Read access serves the digest of what the file already holds; a file that only takes writes
  // is still appended to, and its digest then comes from MD5File.
  explicit AppendFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Length() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  // Empty on success, else the reason.
  std::string Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::strerror(errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  // Feeds the first `length` bytes to `hasher`; false when they cannot all be read.
  bool Hash(omvek::MD5Hasher& hasher, int64_t length) const {
    std::vector<char> buffer(64 * 1024);
    for (int64_t at = 0; at < length;) {
      size_t want = static_cast<size_t>(std::min<int64_t>(length - at, static_cast<int64_t>(buffer.size())));
      ssize_t n = ::pread(fd_, buffer.data(), want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      hasher.Update(buffer.data(), static_cast<size_t>(n));
      at += n;
    }
    return true;
  }
  // Whether `path` opens for reading as this very file, `length` bytes long: then nothing but this
  // download has changed it, and a digest of what was written is the digest of the file.
  bool IsStill(const std::string& path, int64_t length) const {
    struct stat own {}, named {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool same = ::fstat(fd, &named) == 0 && ::fstat(fd_, &own) == 0 && named.st_dev == own.st_dev &&
                named.st_ino == own.st_ino && static_cast<int64_t>(named.st_size) == length;
    ::close(fd);
    return same;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Stops the transfer when the task ends early (its component destroyed): a dropped request
// would otherwise run on to its end.
struct AbortUnfinished {
  std::shared_ptr<engine::WebRequest> request;
  ~AbortUnfinished() {
    if (!request->IsDone()) request->Abort();
  }
};

// Send and completion times of the requests downloaders made, for ElapsedSeconds. Frame loop only.
struct SentRequest {
  std::weak_ptr<engine::WebRequest> request;
  double sent_at = 0;
  double done_at = -1;
};
std::vector<SentRequest>& SentRequests() {
  static std::vector<SentRequest> sent;
  return sent;
}

SentRequest& RecordSend(const std::shared_ptr<engine::WebRequest>& request, double now) {
  auto& sent = SentRequests();
  std::erase_if(sent, [](const SentRequest& s) { return s.request.expired(); });
  return sent.emplace_back(SentRequest{request, now});
}

SentRequest* FindSent(const engine::WebRequest& request) {
  for (auto& s : SentRequests())
    if (s.request.lock().get() == &request) return &s;
  return nullptr;
}

// Which download writes each target path now, by absolute normal path. Frame loop only.
class PathClaim {
 public:
  explicit PathClaim(const std::string& path) : key_(Key(path)), token_(++last_token_) { Owners()[key_] = token_; }
  ~PathClaim() {
    if (Held()) Owners().erase(key_);
  }
  PathClaim(const PathClaim&) = delete;
  PathClaim& operator=(const PathClaim&) = delete;

  // False once a newer download of the same path started.
  bool Held() const {
    auto it = Owners().find(key_);
    return it != Owners().end() && it->second == token_;
  }

 private:
  static std::string Key(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  }
  static std::unordered_map<std::string, uint64_t>& Owners() {
    static std::unordered_map<std::string, uint64_t> owners;
    return owners;
  }
  static inline uint64_t last_token_ = 0;

  const std::string key_;
  const uint64_t token_;
};

double FrameRealTime() {
  engine::World* world = engine::World::Current();
  return world ? world->Time().real_time_since_startup : 0;
}

bool IsSuccessCode(long code) { return code == 200 || code == 206; }

}  // namespace

void DownloadResume::StartDown(std::string _url, std::string _filePath, int32_t _totalLength,
                               ProgressCallback progressCallback, CompleteCallBack completeCallBack) {
  engine::Log::Info("download\xEF\xBC\x9A" + _url);
  url = std::move(_url);
  filePath = std::move(_filePath);
  totalLength = _totalLength;
  _progressCallback = std::move(progressCallback);
  _completeCallBack = std::move(completeCallBack);
  StartTask(Down(url, filePath, totalLength));
}

double DownloadResume::ElapsedSeconds(const engine::WebRequest& request) {
  const SentRequest* sent = FindSent(request);
  if (!sent) return 0;
  return (sent->done_at >= 0 ? sent->done_at : FrameRealTime()) - sent->sent_at;
}

bool DownloadResume::IsSameMd5(const std::string& _url, const std::string& md5) {
  size_t cut = _url.rfind('_');
  std::string_view last = cut == std::string::npos ? std::string_view(_url) : std::string_view(_url).substr(cut + 1);
  return last == md5;
}

engine::Task DownloadResume::Down(std::string url, std::string filePath, int32_t totalLength) {
  int32_t status = 0;
  auto complete = [this](int32_t s) {
    if (_completeCallBack) _completeCallBack(s);
  };

  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(filePath).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const PathClaim claim(filePath);

  AppendFile file(filePath);
  if (!file.IsOpen()) {
    engine::Log::Error(fmt::format("download: cannot open {}: {}", filePath, std::strerror(errno)));
    complete(1);
    co_return;
  }
  const int64_t start_length = file.Length();
  int64_t current_length = start_length;
  int64_t last_body_length = 1;  // reported when no request goes out
  bool cut_short = false;        // the transfer broke off before the file was whole
  bool too_long = false;         // the body ran past totalLength
  // The digest is taken as the bytes go out to the file, so a finished download is not read back;
  // a resumed file's earlier part is hashed first. Anything that may have changed the file
  // otherwise sends the check back to MD5File.
  std::optional<omvek::MD5Hasher> hasher;
  bool hashed = false;

  if (current_length < totalLength) {
    try {
      hasher.emplace();
      hashed = file.Hash(*hasher, start_length);
    } catch (const std::exception&) {
      hashed = false;  // MD5File then reports why
    }
    auto request = engine::WebRequest::Get(url);
    request->SetRequestHeader("Range", fmt::format("bytes={}-", current_length));
    request->SetStreaming();  // drained every frame; holds the unwritten part to a few MiB
    if (stallSeconds > 0) request->SetStallTimeout(stallSeconds, std::max<int64_t>(stallMinBytes, 1));
    GetWorld().Service<engine::WebClient>().Send(request);
    RecordSend(request, GetWorld().Time().real_time_since_startup);
    AbortUnfinished abort_guard{request};
    std::string write_error;
    // Only a successful response's body belongs in the file; an error page never does.
    auto drain = [&] {
      std::string bytes = request->TakeBytes();
      if (too_long || !write_error.empty() || !IsSuccessCode(request->ResponseCode())) return;
      // Judged by the announced length as soon as the head is in, else by what arrives.
      const int64_t announced = request->ExpectedLength();
      if (start_length + std::max<int64_t>(announced, 0) > totalLength ||
          current_length + static_cast<int64_t>(bytes.size()) > totalLength) {
        too_long = true;
        return;
      }
      if (bytes.empty()) return;
      write_error = file.Write(bytes);
      if (!write_error.empty()) {
        hashed = false;  // part of it may have gone out
        return;
      }
      current_length += static_cast<int64_t>(bytes.size());
      if (hashed) hasher->Update(bytes.data(), bytes.size());
    };

    if (request->IsDone() && (request->IsNetworkError() || request->IsHttpError())) {
      engine::Log::Error(request->Error());
      status = 1;
    } else {
      while (!request->IsDone()) {
        drain();
        if (!write_error.empty() || too_long) {
          request->Abort();
          break;
        }
        if (_progressCallback)
          _progressCallback(request, static_cast<float>(current_length) / static_cast<float>(totalLength));
        co_await engine::NextFrame{};
        if (!claim.Held()) {
          engine::Log::Info("download: " + filePath + " taken over by a newer download");
          co_return;  // the guards abort the transfer and close the file
        }
      }
      drain();
      if (SentRequest* sent = FindSent(*request)) sent->done_at = GetWorld().Time().real_time_since_startup;
#ifndef NDEBUG
      engine::Log::Info("complete:" + url);
#endif
      if (too_long) {
        engine::Log::Error(fmt::format("download: {}: the body runs past the expected {} bytes", filePath, totalLength));
      } else if (!write_error.empty()) {
        engine::Log::Error(fmt::format("download: cannot write {}: {}", filePath, write_error));
        status = 1;
      } else if (request->IsNetworkError() || request->IsHttpError()) {
        status = 1;
        engine::Log::Error(fmt::format("downloadError: {}  {}", request->ResponseCode(), request->Error()));
        cut_short = request->IsNetworkError() && current_length < totalLength;
      } else if (!IsSuccessCode(request->ResponseCode())) {
        status = 1;
      }
    }
    last_body_length = request->BytesReceived();
  }
  hashed = hashed && file.IsStill(filePath, current_length);
  file.Close();

  if (cut_short) {
    // Nothing to prove yet: keep what arrived for the next attempt to continue from.
    complete(status);
    co_return;
  }

  bool same = false;
  if (!too_long) {
    std::optional<std::string> digest;
    try {
      digest = hashed ? hasher->Final() : omvek::FileUtil::MD5File(filePath);
    } catch (const std::exception& e) {
      engine::Log::Error(fmt::format("download: {}: {}", filePath, e.what()));
      complete(1);
      co_return;
    }
    same = IsSameMd5(url, *digest);
  }
  if (same) {
    complete(status);
    co_return;
  }

  engine::Log::Info(fmt::format("md5:{},{},{}/{}", same, filePath, start_length + last_body_length, totalLength));
  std::filesystem::remove(filePath, ec);
  if (reTryTimes <= 0) {
    complete(1);
    co_return;
  }
  complete(2);
  --reTryTimes;
  StartTask(Down(url, filePath, totalLength));
}

}  // namespace shell
