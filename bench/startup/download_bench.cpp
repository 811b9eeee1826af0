// Download and digest speed of a 200 MiB file against the command-line tools, in the same run:
//   BM_Download200MiB  DownloadResume from a loopback server vs `curl -o` from the same server,
//                      back to back in each iteration; /60 paces the frames at 60 per second the
//                      way `conch run` does, /0 ticks as fast as frames come. Counters: MiB/s of
//                      each, speed ratio, the process's peak resident memory during the download
//                      and its growth, the longest frame of the download
//   BM_MD5File200MiB   FileUtil::MD5File vs `md5sum`; counters: MiB/s of each, time ratio
// The file is generated in a temporary directory at start and removed at exit.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "range_server.h"
#include "shell/startup/download_resume.h"
#include "shell/startup/file_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 200LL * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

struct BigFile {
  fs::path dir;
  fs::path file;
  std::string digest;

  BigFile() {
    std::string pattern = (fs::temp_directory_path() / "conch-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    file = dir / "served.bin";
    std::ofstream out(file, std::ios::binary);
    std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int64_t written = 0; written < kFileSize; written += static_cast<int64_t>(chunk.size() * 8)) {
      for (auto& word : chunk) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
      }
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
    }
    out.close();
    digest = shell::omvek::FileUtil::MD5File(file.string());
  }
  ~BigFile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BigFile& File() {
  static BigFile file;
  return file;
}

// Runs a program (no shell) with its output discarded; returns its wall time in seconds, or a
// negative value when it could not run or failed.
double TimeProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
  fs::path out_path = File().dir / "tool.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (output) {
    std::ifstream in(out_path);
    std::getline(in, *output);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// One download of the whole file through DownloadResume; returns the completion status and sets
// `longest_frame` to the longest frame in seconds (a digest taken at the end stalls one frame).
int Download(const std::string& url, const fs::path& target, int fps, double& longest_frame) {
  engine::WorldOptions options;
  options.persistent_data_path = File().dir / "data";
  options.packaged_data_path = File().dir;
  engine::World world(options);
  auto* downloader = engine::Node::Create(world, "Startup")->AddComponent<shell::DownloadResume>();
  int status = -1;
  downloader->StartDown(url, target.string(), static_cast<int32_t>(kFileSize), nullptr,
                        [&](int32_t s) { status = s; });
  auto& client = world.Service<engine::WebClient>();
  longest_frame = 0;
  auto next_frame = Clock::now();
  while (status < 0 || status == 2) {
    auto start = Clock::now();
    world.Tick();
    longest_frame = std::max(longest_frame, std::chrono::duration<double>(Clock::now() - start).count());
    if (fps > 0) {
      // The host's pacing: sleep to the next frame time, never catching up.
      next_frame += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
      auto now = Clock::now();
      if (next_frame > now) std::this_thread::sleep_until(next_frame);
      else next_frame = now;
    } else {
      client.WaitForActivity(std::chrono::milliseconds(1));
    }
  }
  return status;
}

void BM_Download200MiB(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  BigFile& big = File();
  startup_testing::RangeServer server(big.file);
  const std::string url = server.Url("/content/big_" + big.digest);
  const fs::path target = big.dir / "data/big.bin";
  const int fps = static_cast<int>(state.range(0));
  double conch_seconds = 0, curl_seconds = 0;
  long peak_growth_kib = 0, peak_kib = 0;
  double longest_frame = 0;
  for (auto _ : state) {
    fs::remove(target);
    long before = PeakRssKiB();
    ResetPeakRss();
    auto start = Clock::now();
    double frame = 0;
    int status = Download(url, target, fps, frame);
    longest_frame = std::max(longest_frame, frame);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peak_kib = std::max(peak_kib, PeakRssKiB());
    peak_growth_kib = std::max(peak_growth_kib, PeakRssKiB() - before);
    if (status != 0) {
      state.SkipWithError("download did not complete with status 0");
      break;
    }
    state.SetIterationTime(seconds);
    conch_seconds += seconds;

    fs::remove(target);
    double curl = TimeProgram({"curl", "-s", "-o", target.string(), url});
    if (curl < 0) {
      state.SkipWithError("curl could not download the file");
      break;
    }
    curl_seconds += curl;
  }
  fs::remove(target);
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["conch_MiBps"] = kFileSize / kMiB / (conch_seconds / n);
  state.counters["curl_MiBps"] = kFileSize / kMiB / (curl_seconds / n);
  state.counters["speed_vs_curl"] = curl_seconds / conch_seconds;
  state.counters["longest_frame_ms"] = longest_frame * 1000;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
  engine::Log::SetStderrEnabled(true);
}
BENCHMARK(BM_Download200MiB)->Arg(60)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MD5File200MiB(benchmark::State& state) {
  BigFile& big = File();
  double ours = 0, tool = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::string digest = shell::omvek::FileUtil::MD5File(big.file.string());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    ours += seconds;
    std::string line;
    double t = TimeProgram({"md5sum", big.file.string()}, &line);
    std::string theirs = line.substr(0, 32);
    for (auto& ch : theirs) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (t < 0 || theirs != digest) {
      state.SkipWithError("md5sum failed or disagrees");
      break;
    }
    tool += t;
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["MD5File_MiBps"] = kFileSize / kMiB / (ours / n);
  state.counters["md5sum_MiBps"] = kFileSize / kMiB / (tool / n);
  state.counters["time_vs_md5sum"] = ours / tool;
}
BENCHMARK(BM_MD5File200MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
