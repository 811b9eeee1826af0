/*
 * Decides at startup whether downloaded content may stay, then starts the game. One rule compares
 * the running app version with the one recorded beside the content, the other compares the
 * packaged version with the downloaded one. Either discards by renaming the update directory aside
 * and leaving its deletion to a detached thread. The two rules run as separate tasks, and the game
 * start waits on a flag that the first one sets when it ends.
 */
#include "shell/startup/version_check.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/reachability.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"
#include "lua/exposure.h"
#include "shell/script_host/lua_manager.h"
#include "shell/script_host/util.h"
#include "shell/startup/download_resume.h"
#include "shell/startup/file_util.h"
#include "shell/startup/ver.h"
#include "shell/startup/version_ui.h"

namespace fs = std::filesystem;

namespace shell {

// In startup_bindings.cpp; registered from here, a file every program with the update check links.
void BindStartup(luab::Binder& b);
LUAB_BINDINGS(BindStartup);

std::string VersionCheck::UpdatePath;
std::string VersionCheck::cfg_ras{conch::settings::config_public_key};
std::string VersionCheck::runningAppVersion;

namespace {

constexpr double kNetworkPollSeconds = 0.2;

// Background deletions in flight; never destroyed, since detached threads may outlive main.
struct Deletions {
  std::mutex mutex;  // guards running
  std::condition_variable idle;
  // Counts batches handed to DeleteInBackground, not directories.
  int running = 0;
};

Deletions& PendingDeletions() {
  static auto* deletions = new Deletions();
  return *deletions;
}

// Deletes one batch in order on a detached thread. The count goes up before the thread exists, so
// a WaitForDeletions that follows at once cannot see zero too early.
void DeleteInBackground(std::vector<std::string> dirs) {
  auto& pending = PendingDeletions();
  {
    std::lock_guard lock(pending.mutex);
    ++pending.running;
  }
  auto run = [dirs = std::move(dirs)] {
    for (const auto& dir : dirs) {
      // An exception leaving the thread function would end the process; caught per directory, it
      // also lets the rest of the batch go on.
      try {
        omvek::FileUtil::DeleteDir(dir);
      } catch (const std::exception& e) {
        engine::Log::Error(fmt::format("DeleteUpdate: cannot delete {}: {}", dir, e.what()));
      }
    }
    auto& p = PendingDeletions();
    std::lock_guard lock(p.mutex);
    --p.running;
    p.idle.notify_all();
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception& e) {
    engine::Log::Error(fmt::format("DeleteUpdate: cannot start a deletion thread: {}", e.what()));
    // No thread will lower the count now, so it is taken back here; otherwise WaitForDeletions
    // would block forever. The directories stay on disk for a later start to find through
    // LeftoverDiscards.
    std::lock_guard lock(pending.mutex);
    --pending.running;
    pending.idle.notify_all();
  }
}

// "update_del" and the unique siblings later discards moved aside to ("update_del_2", ...).
bool IsDiscardName(const std::string& name, const std::string& base) {
  if (name == base) return true;
  // The length test rejects a bare "update_del_", whose empty suffix would pass the digit test
  // below.
  if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + "_") != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(base.size()) + 1, name.end(),
                     [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Finds directories that earlier runs moved aside but did not finish deleting. A parent that
// cannot be listed ends the loop without throwing, and symbolic links are skipped.
std::vector<std::string> LeftoverDiscards(const std::string& del_path) {
  std::vector<std::string> found;
  fs::path del(del_path);
  std::error_code ec;
  const std::string base = del.filename().string();
  for (fs::directory_iterator it(del.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec) && IsDiscardName(it->path().filename().string(), base))
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Zero means the same version. The sign follows CompareVersionText: negative when newVer is higher
// or a field is unreadable.
int32_t VersionCheck::Compare(const std::string& newVer, const std::optional<std::string>& oldVer) const {
  // An absent record is no text at all, so it never equals the running version, not even an
  // empty one: content downloaded under an unknown app build must go.
  if (!oldVer) return newVer.empty() ? 1 : -1;
  return CompareVersionText(newVer, oldVer);
}

// Deletes on the calling thread and is not counted in the pending deletions.
void VersionCheck::DeleteUpdate() { omvek::FileUtil::DeleteDir(DelUpdatePath); }

void VersionCheck::WaitForDeletions() {
  auto& pending = PendingDeletions();
  std::unique_lock lock(pending.mutex);
  pending.idle.wait(lock, [&] { return pending.running == 0; });
}

// Sets the paths before any task starts, because the tasks read them.
void VersionCheck::OnCreate() {
  GetNode()->DontDestroyOnLoad();
  try {
    Util::Init(cfg_ras);
  } catch (const std::exception& e) {
    engine::Log::Error(fmt::format("VersionCheck: bad config public key: {}", e.what()));
  }

  const std::string data = GetWorld().PersistentDataPath().string();
  UpdatePath = data + "/update";
  LuaManager::UpdatePath = UpdatePath;
  DelUpdatePath = data + "/update_del";
  // Starts with a slash because it is appended directly to UpdatePath.
  appVersioFileName = "/update_data";

  // This task waits a frame before it touches the update directory, so the version file below is
  // read before the directory can be moved.
  StartTask(RemoveHotUpdateResWhenAppUpdate());

  const std::string version_file = UpdatePath + "/version";
  std::optional<omvek::Bytes> payload;
  if (omvek::FileUtil::Exists(version_file)) {
    try {
      if (auto bytes = omvek::FileUtil::ReadFile(version_file)) payload = Util::VerifyRsa(*bytes);
    } catch (const std::exception& e) {
      engine::Log::Error(fmt::format("VersionCheck: cannot read {}: {}", version_file, e.what()));
    }
  }
  // A missing, unreadable or unverified version file leaves nothing to compare, so only the app
  // version rule applies.
  if (payload) {
    StartTask(CompareVersion(omvek::FileUtil::GetString(*payload)));
  } else {
    StartTask(StartGame());
  }
}

// Renaming frees UpdatePath at once, however long the deletion takes. Both rules may call this:
// the second call finds no directory and returns.
void VersionCheck::Discard() {
  std::error_code ec;
  if (!fs::is_directory(UpdatePath, ec)) return;
  // An earlier discard may still be deleting "update_del": move aside to a free sibling instead.
  for (int n = 1; n <= 1000; ++n) {
    std::string target = n == 1 ? DelUpdatePath : fmt::format("{}_{}", DelUpdatePath, n);
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(UpdatePath, target, ec);
    if (!ec) {
      DeleteInBackground({target});
      return;
    }
    // These two errors mean the name was taken after the check above, so the next number is tried.
    // Other errors end the search.
    if (ec != std::errc::file_exists && ec != std::errc::directory_not_empty) break;
  }
  engine::Log::Error(fmt::format("VersionCheck: cannot move {} aside: {}", UpdatePath, ec.message()));
}

engine::Task VersionCheck::RemoveHotUpdateResWhenAppUpdate() {
  // The game start waits for this flag: it must be set on every way out.
  struct MarkDone {
    bool& done;
    ~MarkDone() { done = true; }
  } mark_done{app_rule_done_};

  // Collected before this task's own Discard, so a directory it moves aside is not queued twice.
  auto leftovers = LeftoverDiscards(DelUpdatePath);
  if (!leftovers.empty()) DeleteInBackground(std::move(leftovers));
  co_await engine::NextFrame{};

  const std::string marker = UpdatePath + appVersioFileName;
  std::optional<omvek::Bytes> bytes;
  try {
    if (omvek::FileUtil::Exists(marker)) bytes = omvek::FileUtil::ReadFile(marker);
  } catch (const std::exception& e) {
    engine::Log::Error(fmt::format("VersionCheck: cannot read {}: {}", marker, e.what()));
  }
  // Content with no readable record of its app version is not kept.
  if (!bytes) {
    Discard();
    co_return;
  }
  co_await engine::NextFrame{};

  // A marker that is not JSON records no version.
  auto recorded = AppVersion::FromJson(omvek::FileUtil::GetString(*bytes));
  // Any difference discards, whether the app went up or down; "1.0" and "1.00" compare as equal
  // and keep the content.
  if (Compare(runningAppVersion, recorded ? recorded->app_version : std::nullopt) != 0) Discard();
}

// Takes the text by value, so the coroutine owns it across the wait for the request.
engine::Task VersionCheck::CompareVersion(std::string updateVerJson) {
  auto request = engine::WebRequest::Get("file://version");
  GetWorld().Service<engine::WebClient>().Send(request);
  co_await request;

  std::optional<omvek::Bytes> payload;
  if (request->Result() == engine::WebResult::Success) payload = Util::VerifyRsa(request->Bytes());
  if (payload) {
    std::string packaged_json = omvek::FileUtil::GetString(*payload);
    // Identical texts hold the same version, so parsing is skipped.
    if (packaged_json != updateVerJson) {
      Ver packaged = Ver::FromJson(packaged_json).value_or(Ver());
      Ver downloaded = Ver::FromJson(updateVerJson).value_or(Ver());
      // Packaged "1.3" against downloaded "1.2" gives 2 - 3 = -1 and discards. An unreadable field
      // also gives -1, so the packaged content wins then too.
      if (packaged.Compare(downloaded) < 0) Discard();
    }
  }
  // Reached on failure as well: without a verified packaged version the download stays and the
  // game still starts.
  StartTask(StartGame());
}

engine::Task VersionCheck::StartGame() {
  // The script host must never read content that the app version rule is about to move away.
  co_await engine::WaitUntil{[this] { return app_rule_done_; }};
  auto& network = GetWorld().Service<engine::Network>();
  // There is no time limit: the components below are not added until a network is reachable.
  while (network.Reachability() == engine::NetworkReachability::NotReachable) {
    engine::Log::Info("waiting net...");
    co_await engine::WaitSeconds{kNetworkPollSeconds};
  }
  engine::Node* node = GetNode();
  node->AddComponent<VersionUI>();
  node->AddComponent<DownloadResume>();
  node->AddComponent<LuaManager>();
  SetEnabled(false);
}

}  // namespace shell
