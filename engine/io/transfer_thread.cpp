/*
 * Runs curl transfers on a background thread with its own multi handle and hands their progress to
 * a frame loop. Start queues a transfer, Run adds it to the multi handle, and curl then calls
 * OnHeader and OnBody, whose bytes Flush passes on to the sink. The shared part of each transfer,
 * both lists and the news flag are guarded by one mutex, and the held flag says that this thread
 * may still touch the transfer. Finish clears it, after which Read reports the end and a waiting
 * Cancel returns.
 */
#include "transfer_thread.h"

#include <pthread.h>

#include <algorithm>

namespace engine {
namespace {

// libcurl hands the body over in pieces of at most 16 KiB; the sink gets them in larger batches,
// which saves it most of its system calls. What is batched goes out before the thread waits.
constexpr size_t kBatchSize = 256 * 1024;

}  // namespace

// Members initialise in declaration order, so thread_ must be declared after everything Run uses.
TransferThread::TransferThread(CURLM* frame_multi)
    : frame_multi_(frame_multi), multi_(curl_multi_init()), thread_([this] { Run(); }) {}

TransferThread::~TransferThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

// The address of the transfer is kept by curl and by the lists, so the object must stay put until
// held is false.
void TransferThread::Start(WebRequest::Transfer& transfer) {
  transfer.thread = this;
  curl_easy_setopt(transfer.easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(transfer.easy, CURLOPT_WRITEFUNCTION, &TransferThread::OnBody);
  curl_easy_setopt(transfer.easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(transfer.easy, CURLOPT_HEADERFUNCTION, &TransferThread::OnHeader);
  curl_easy_setopt(transfer.easy, CURLOPT_HEADERDATA, &transfer);
  {
    std::lock_guard lock(mutex_);
    auto& shared = transfer.shared;
    shared.code = 0;
    shared.status_line.clear();
    shared.headers.clear();
    shared.head_changed = true;
    shared.held = true;
    shared.cancel = false;
    shared.finished = false;
    shared.result = CURLE_OK;
    starting_.push_back(&transfer);
  }
  curl_multi_wakeup(multi_);
}

// Blocks until the thread has let go of the transfer, so calling it on the transfer thread itself,
// for instance from a sink's Write, would wait forever.
void TransferThread::Cancel(WebRequest::Transfer& transfer) {
  std::unique_lock lock(mutex_);
  if (!transfer.shared.held) return;
  auto waiting = std::find(starting_.begin(), starting_.end(), &transfer);
  // Not picked up yet, so curl has no hold on it: it leaves the queue at once, with finished still
  // false and no news published.
  if (waiting != starting_.end()) {
    starting_.erase(waiting);
    transfer.shared.held = false;
    return;
  }
  transfer.shared.cancel = true;
  curl_multi_wakeup(multi_);
  released_.wait(lock, [&] { return !transfer.shared.held; });
}

TransferThread::Snapshot TransferThread::Read(WebRequest::Transfer& transfer) {
  std::lock_guard lock(mutex_);
  auto& shared = transfer.shared;
  Snapshot snapshot;
  // The head is copied only when it changed since the last Read; otherwise the snapshot's head
  // fields stay empty.
  if (shared.head_changed) {
    snapshot.head_changed = true;
    snapshot.status_line = shared.status_line;
    snapshot.headers = shared.headers;
    shared.head_changed = false;
  }
  snapshot.code = shared.code;
  snapshot.received = shared.received;
  snapshot.finished = shared.finished && !shared.held;
  snapshot.result = shared.result;
  return snapshot;
}

bool TransferThread::HasNews() {
  std::lock_guard lock(mutex_);
  return news_;
}

// Clear before reading the snapshots: news published between a read and a later clear would be
// wiped without another wake.
void TransferThread::ClearNews() {
  std::lock_guard lock(mutex_);
  news_ = false;
}

// The caller must hold mutex_.
void TransferThread::Publish() {
  // One wake per batch of news: the frame loop reads everything at its next pump.
  if (news_) return;
  news_ = true;
  curl_multi_wakeup(frame_multi_);
}

void TransferThread::Finish(WebRequest::Transfer& transfer, CURLcode result) {
  // The handle leaves curl before held drops, because from then on the owner may reuse or destroy
  // the transfer.
  curl_multi_remove_handle(multi_, transfer.easy);
  std::lock_guard lock(mutex_);
  std::erase(running_, &transfer);
  transfer.shared.finished = true;
  transfer.shared.result = result;
  transfer.shared.held = false;
  Publish();
  released_.notify_all();
}

void TransferThread::Run() {
  pthread_setname_np(pthread_self(), "web-transfer");  // for profilers and debuggers
  std::unique_lock lock(mutex_);
  std::vector<WebRequest::Transfer*> cancelled;
  while (!stopping_) {
    auto starting = std::move(starting_);
    starting_.clear();
    // Only collected here, since Finish takes the mutex itself and erases from running_.
    for (WebRequest::Transfer* transfer : running_) {
      if (transfer->shared.cancel) cancelled.push_back(transfer);
    }
    // Curl runs the callbacks inside curl_multi_perform, and they lock the mutex, so holding it
    // here would deadlock.
    lock.unlock();
    for (WebRequest::Transfer* transfer : starting) {
      if (curl_multi_add_handle(multi_, transfer->easy) == CURLM_OK) {
        std::lock_guard added(mutex_);
        running_.push_back(transfer);
      } else {
        Finish(*transfer, CURLE_FAILED_INIT);
      }
    }
    for (WebRequest::Transfer* transfer : cancelled) Finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    cancelled.clear();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      WebRequest::Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
      if (!transfer) continue;
      // Copied now because removing the handle in Finish invalidates the message.
      CURLcode result = message->data.result;
      // The last partial batch is still unsent here. A sink that refuses it turns success into a
      // write error, while an earlier curl error is kept.
      if (!Flush(*transfer) && result == CURLE_OK) result = CURLE_WRITE_ERROR;
      Finish(*transfer, result);
    }
    lock.lock();
    // A copy, because Finish erases from running_ during the loop.
    auto running_now = running_;
    lock.unlock();
    for (WebRequest::Transfer* transfer : running_now) {
      if (!Flush(*transfer)) Finish(*transfer, CURLE_WRITE_ERROR);
    }
    // Sleeps for up to a second; a wakeup sent just before the call still makes it return at once.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    lock.lock();
  }
  // Whatever is still here was left by a client that went without taking it back.
  for (WebRequest::Transfer* transfer : running_) curl_multi_remove_handle(multi_, transfer->easy);
}

size_t TransferThread::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<WebRequest::Transfer*>(user);
  const size_t length = size * count;
  std::lock_guard lock(transfer.thread->mutex_);
  // Returning fewer bytes than were given makes curl abort the transfer.
  if (transfer.shared.cancel) return 0;
  ApplyHeaderLine(std::string_view(data, length), transfer.shared.code, transfer.shared.status_line,
                  transfer.shared.headers);
  transfer.shared.head_changed = true;
  transfer.thread->Publish();
  return length;
}

size_t TransferThread::OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<WebRequest::Transfer*>(user);
  TransferThread& self = *transfer.thread;
  const size_t length = size * count;
  bool redirect = false;
  {
    std::lock_guard lock(self.mutex_);
    if (transfer.shared.cancel) return 0;
    redirect = IsRedirectCode(transfer.shared.code) && FindHeader(transfer.shared.headers, "Location");
  }
  if (redirect) {
    // A redirect's own body is never shown, yet it must not run on without end either.
    transfer.discarded += length;
    // With a limit of 100, pieces of 60 and 40 bytes pass and one further byte aborts.
    if (transfer.discarded > transfer.discard_limit) {
      transfer.over_limit = true;
      return 0;
    }
    return length;
  }
  if (transfer.batch.capacity() < kBatchSize) transfer.batch.reserve(kBatchSize);
  transfer.batch.append(data, length);
  // With full 16 KiB pieces the sixteenth reaches 256 KiB and triggers the write.
  if (transfer.batch.size() >= kBatchSize && !self.Flush(transfer)) return 0;
  return length;
}

bool TransferThread::Flush(WebRequest::Transfer& transfer) {
  if (transfer.batch.empty()) return true;
  long code = 0;
  int64_t announced = -1;
  {
    std::lock_guard lock(mutex_);
    if (transfer.shared.cancel) return false;
    code = transfer.shared.code;
    announced = ContentLength(transfer.shared.headers);
  }
  // Called without the lock, so a slow sink doesn't hold up Read or Start.
  const bool taken = transfer.sink->Write(code, announced, transfer.batch);
  const auto length = static_cast<int64_t>(transfer.batch.size());
  transfer.batch.clear();
  // The batch is dropped either way, but received counts only bytes the sink took.
  if (!taken) return false;
  std::lock_guard lock(mutex_);
  transfer.shared.received += length;
  Publish();
  return true;
}

}  // namespace engine
