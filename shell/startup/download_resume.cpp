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
#include "download_target.h"
#include "shell/startup/file_util.h"

namespace shell {
namespace {

// Closes the target on every way out of the task, a stopped task included, so no digest thread
// or descriptor outlives it (a script may keep the request, and with it the sink, alive).
struct CloseAtEnd {
  std::shared_ptr<omvek::DownloadTarget> target;
  ~CloseAtEnd() { target->Close(); }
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
  // Takes the path over: the download that held it writes nothing from now on.
  explicit PathClaim(const std::string& path) : key_(Key(path)), token_(++last_token_) {
    Owner& owner = Owners()[key_];
    if (auto older = owner.target.lock()) older->Revoke();
    owner = Owner{token_, {}};
  }
  ~PathClaim() {
    if (Held()) Owners().erase(key_);
  }
  PathClaim(const PathClaim&) = delete;
  PathClaim& operator=(const PathClaim&) = delete;

  // The file this download writes, for a newer claim to revoke.
  void Attach(const std::shared_ptr<omvek::DownloadTarget>& target) {
    if (Held()) Owners()[key_].target = target;
  }

  // False once a newer download of the same path started.
  bool Held() const {
    auto it = Owners().find(key_);
    return it != Owners().end() && it->second.token == token_;
  }

 private:
  static std::string Key(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  }
  struct Owner {
    uint64_t token = 0;
    std::weak_ptr<omvek::DownloadTarget> target;
  };
  static std::unordered_map<std::string, Owner>& Owners() {
    static std::unordered_map<std::string, Owner> owners;
    return owners;
  }
  static inline uint64_t last_token_ = 0;

  const std::string key_;
  const uint64_t token_;
};

constexpr int64_t kDigestWaitBytes = 1024 * 1024;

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
  PathClaim claim(filePath);

  auto target = std::make_shared<omvek::DownloadTarget>(filePath, totalLength);
  const CloseAtEnd close_at_end{target};
  claim.Attach(target);
  if (!target->IsOpen()) {
    engine::Log::Error(fmt::format("download: cannot open {}: {}", filePath, std::strerror(target->OpenError())));
    complete(1);
    co_return;
  }
  const int64_t start_length = target->Length();
  int64_t current_length = start_length;
  int64_t last_body_length = 1;  // reported when no request goes out
  bool cut_short = false;        // the transfer broke off before the file was whole
  bool too_long = false;         // the body ran past totalLength
  // The transfer, the writes and the digest run off the frame loop: the target writes what the
  // transfer thread hands it and feeds a digest thread that reads behind it (a resumed file's
  // earlier part first), so a finished download is not read back here. Anything that may have
  // changed the file otherwise sends the check back to MD5File.
  bool digesting = false;

  if (current_length < totalLength) {
    target->StartDigest();
    digesting = true;
    auto request = engine::WebRequest::Get(url);
    request->SetRequestHeader("Range", fmt::format("bytes={}-", current_length));
    request->SetBodySink(target);
    if (stallSeconds > 0) request->SetStallTimeout(stallSeconds, std::max<int64_t>(stallMinBytes, 1));
    GetWorld().Service<engine::WebClient>().Send(request);
    RecordSend(request, GetWorld().Time().real_time_since_startup);
    AbortUnfinished abort_guard{request};

    if (request->IsDone() && (request->IsNetworkError() || request->IsHttpError())) {
      engine::Log::Error(request->Error());
      status = 1;
    } else {
      while (!request->IsDone()) {
        // Judged by the announced length as soon as the head is in; the target judges the bytes.
        if (target->RunsPast(request->ResponseCode(), request->ExpectedLength())) {
          too_long = true;
          request->Abort();
          break;
        }
        if (_progressCallback)
          _progressCallback(request, static_cast<float>(target->Length()) / static_cast<float>(totalLength));
        co_await engine::NextFrame{};
        if (!claim.Held()) {
          engine::Log::Info("download: " + filePath + " taken over by a newer download");
          co_return;  // the guards abort the transfer and close the file
        }
      }
      if (SentRequest* sent = FindSent(*request)) sent->done_at = GetWorld().Time().real_time_since_startup;
#ifndef NDEBUG
      engine::Log::Info("complete:" + url);
#endif
      current_length = target->Length();
      too_long = too_long || target->TooLong();
      const std::string write_error = target->WriteError();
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

  if (cut_short) {
    // Nothing to prove yet: keep what arrived for the next attempt to continue from.
    complete(status);
    co_return;
  }

  bool same = false;
  if (!too_long) {
    std::optional<std::string> digest;
    if (digesting && target->EndDigest()) {
      // The digest thread may still be behind the writes: the frame loop waits for it only once
      // the rest takes a few milliseconds at most, and runs its frames until then.
      while (!target->DigestDone(kDigestWaitBytes)) {
        co_await engine::NextFrame{};
        if (!claim.Held()) {
          engine::Log::Info("download: " + filePath + " taken over by a newer download");
          co_return;
        }
      }
      if (target->IsStill(filePath)) digest = target->Digest();
    }
    target->Close();
    try {
      if (!digest) digest = omvek::FileUtil::MD5File(filePath);
    } catch (const std::exception& e) {
      engine::Log::Error(fmt::format("download: {}: {}", filePath, e.what()));
      complete(1);
      co_return;
    }
    same = IsSameMd5(url, *digest);
  }
  target->Close();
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
