// The demo app end to end: the real `conch run` on the demo package against the real demo content
// server on loopback. Covers the content update, a start that finds the content current, a start
// under another app version, a download that resumes after the process was killed, and servers
// whose files or manifest do not hold up against the signed manifest.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conch_testing/temp_dir.h"
#include "process.h"

namespace fs = std::filesystem;
using conch_testing::ReadFile;
using conch_testing::TempDir;
using testing::HasSubstr;
using testing::Not;

namespace {

using Clock = std::chrono::steady_clock;

using conch_e2e::Eventually;
using conch_e2e::Process;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uintmax_t SizeOr0(const fs::path& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The demo content server on loopback, over a content directory of the test's choosing.
class DemoServer {
 public:
  DemoServer(const fs::path& content, const fs::path& work, std::optional<double> rate = std::nullopt)
      : port_file_(work / "server.port"), request_log_(work / "server.requests") {
    std::vector<std::string> args = {CONCH_DEMO_SERVER_BIN, "--content",         content.string(),
                                     "--port-file",         port_file_.string(), "--request-log",
                                     request_log_.string()};
    if (rate) args.insert(args.end(), {"--rate", std::to_string(*rate)});
    process_ = std::make_unique<Process>(args, std::map<std::string, std::optional<std::string>>{},
                                         work / "server.out", work / "server.err");
    Eventually(std::chrono::seconds(10), [&] {
      return SizeOr0(port_file_) > 0 && ReadFile(port_file_).find('\n') != std::string::npos;
    });
    std::string port = ReadFile(port_file_);
    url_ = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
  }
  ~DemoServer() {
    process_->Signal(SIGTERM);
    process_->Wait(std::chrono::seconds(10));
  }

  bool Up() const { return SizeOr0(port_file_) > 0; }
  const std::string& Url() const { return url_; }
  // One line per file request: "<url path> <Range header or ->".
  std::vector<std::string> FileRequests() const {
    return fs::exists(request_log_) ? Lines(ReadFile(request_log_)) : std::vector<std::string>{};
  }
  void ClearRequests() const { std::ofstream(request_log_, std::ios::trunc); }

 private:
  fs::path port_file_;
  fs::path request_log_;
  std::string url_;
  std::unique_ptr<Process> process_;
};

struct RunResult {
  std::optional<int> code;  // nullopt: still running at the deadline (then killed)
  std::string log;          // stderr
  std::string view;         // stdout: the terminal view of the loading panel
};

class DemoTest : public testing::Test {
 protected:
  // Starts `conch run` on the demo package with this test's data directory, the content server at
  // `server` (none: the variable is unset) and a run limit of `seconds`.
  std::unique_ptr<Process> StartConch(const std::string& app_version, std::optional<std::string> server,
                                      const std::string& seconds = "40") {
    ++runs_;
    log_ = work_ / ("conch" + std::to_string(runs_) + ".log");
    view_ = work_ / ("conch" + std::to_string(runs_) + ".out");
    std::map<std::string, std::optional<std::string>> env = {{"CONCH_DEMO_SERVER", std::move(server)},
                                                             {"no_proxy", "127.0.0.1,localhost"},
                                                             {"NO_PROXY", "127.0.0.1,localhost"}};
    return std::make_unique<Process>(
        std::vector<std::string>{CONCH_BIN, "run", "--package", CONCH_DEMO_PACKAGE_DIR, "--data",
                                 data_.string(), "--app-version", app_version, "--seconds", seconds},
        env, view_, log_);
  }

  RunResult RunConch(const std::string& app_version, std::optional<std::string> server,
                     const std::string& seconds = "40") {
    auto conch = StartConch(app_version, std::move(server), seconds);
    RunResult result;
    result.code = conch->Wait(std::chrono::seconds(50));
    result.log = ReadFile(log_);
    result.view = ReadFile(view_);
    return result;
  }

  std::string LastLog() const { return ReadFile(log_); }

  TempDir temp_;
  fs::path work_ = temp_.Path();
  fs::path data_ = temp_ / "data";
  fs::path update_ = data_ / "update";
  fs::path log_;
  fs::path view_;
  int runs_ = 0;
};

const fs::path kServerContent = CONCH_DEMO_SERVER_CONTENT;

int Seal(const std::vector<std::string>& args) {
  std::string command = "'" CONCH_SEAL_BIN "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return std::system((command + " >/dev/null").c_str());
}

// Writes content/manifest: the manifest of content/files for release `ver`, signed with `key`.
void SignManifest(const fs::path& content, const fs::path& key = CONCH_CONFIG_PRIVATE_KEY_FILE,
                  const std::string& ver = "1.0.1") {
  ASSERT_EQ(Seal({"manifest", "--src", (content / "files").string(), "--ver", ver, "--out",
                  (content / "manifest.json").string()}),
            0);
  ASSERT_EQ(Seal({"seal-version", "--in", (content / "manifest.json").string(), "--out",
                  (content / "manifest").string(), "--private-key-file", key.string()}),
            0);
}

// Signs `json` as the manifest of `content`.
void SignManifestText(const fs::path& content, const std::string& json) {
  conch_testing::WriteFile(content / "manifest.json", json);
  ASSERT_EQ(Seal({"seal-version", "--in", (content / "manifest.json").string(), "--out",
                  (content / "manifest").string(), "--private-key-file", CONCH_CONFIG_PRIVATE_KEY_FILE}),
            0);
}

TEST_F(DemoTest, UpdateOnceThenCurrentThenDiscardedByAnotherAppVersion) {
  DemoServer server(kServerContent, work_);
  ASSERT_TRUE(server.Up());

  // Fresh install: the update is fetched from the first byte, placed, and its game module runs.
  RunResult first = RunConch("1.0", server.Url());
  ASSERT_EQ(first.code, 0) << first.log;
  EXPECT_THAT(first.log, HasSubstr("update: content in use: 1.0.0 (packaged)"));
  EXPECT_THAT(first.log, HasSubstr("game: content 1.0.1 (from the update) is running"));
  EXPECT_THAT(first.log, HasSubstr("demo: game module from " + (update_ / "lua/game.txt").string()));
  EXPECT_EQ(ReadFile(update_ / "lua/game.txt"), ReadFile(kServerContent / "files/lua/game.txt"));
  EXPECT_EQ(ReadFile(update_ / "version"), ReadFile(kServerContent / "version"));
  EXPECT_EQ(ReadFile(update_ / "update_data"), R"({"app_version":"1.0"})");
  EXPECT_FALSE(fs::exists(data_ / "download")) << "the staging folder is removed once the update is in place";
  // The update's two scripts: the game and its demo UI.
  EXPECT_THAT(server.FileRequests(),
              testing::UnorderedElementsAre(testing::MatchesRegex("/files/lua/game\\.txt_[0-9A-F]{32} bytes=0-"),
                                            testing::MatchesRegex("/files/lua/demo_ui\\.txt_[0-9A-F]{32} bytes=0-")));

  // Same app version: the content is current and nothing is downloaded.
  server.ClearRequests();
  RunResult second = RunConch("1.0", server.Url());
  ASSERT_EQ(second.code, 0) << second.log;
  EXPECT_THAT(second.log, HasSubstr("update: content in use: 1.0.1 (downloaded)"));
  EXPECT_THAT(second.log, HasSubstr("content 1.0.1 is current; nothing to download"));
  EXPECT_THAT(second.log, HasSubstr("game: content 1.0.1 (from the update) is running"));
  EXPECT_THAT(second.log, Not(HasSubstr("download：")));
  EXPECT_TRUE(server.FileRequests().empty());

  // Another app version: the update check discards the download before any script runs, so
  // without a server the packaged game module runs.
  RunResult other = RunConch("1.1", std::nullopt);
  ASSERT_EQ(other.code, 0) << other.log;
  EXPECT_THAT(other.log, HasSubstr("game: content 1.0.0 (packaged) is running"));
  EXPECT_FALSE(fs::exists(update_));

  // And with the server, the update comes again, marked with the new app version.
  server.ClearRequests();
  RunResult again = RunConch("1.1", server.Url());
  ASSERT_EQ(again.code, 0) << again.log;
  EXPECT_THAT(again.log, HasSubstr("game: content 1.0.1 (from the update) is running"));
  EXPECT_EQ(ReadFile(update_ / "update_data"), R"({"app_version":"1.1"})");
  EXPECT_EQ(server.FileRequests().size(), 2u);  // both scripts again
}

TEST_F(DemoTest, UpdatedContentPlaysWithTheGameServer) {
  DemoServer server(kServerContent, work_);
  RunResult run = RunConch("1.0", server.Url());
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("game: connected to the game server"));
  // Protocol + 1, the flags as sent, the body echoed; flag 1 came back compressed and was inflated.
  EXPECT_THAT(run.log, HasSubstr(R"(game: reply 1002 flags {0,0,0,0}: "echo: hello from content 1.0.1")"));
  EXPECT_THAT(
      run.log,
      HasSubstr(R"(game: reply 1004 flags {0,1,0,0}: "echo: a compressed reply, please: conch conch)"));
  EXPECT_THAT(run.log, HasSubstr(R"(game: reply 1006 flags {0,0,0,0}: "echo: ")"));
  EXPECT_THAT(run.log,
              HasSubstr(R"(game: reply 1008 flags {2,1,3,4}: "echo: flags travel back as they were sent")"));
  EXPECT_THAT(run.log, HasSubstr("game: 4 replies; connection closed"));
  // The demo UI: its button sent a frame and the emoji filter kept the typed text clean.
  EXPECT_THAT(run.log, HasSubstr(R"(demo ui: reply 2002 "echo: pressed 1")"));
  EXPECT_THAT(run.log, HasSubstr(R"(demo ui: the field holds "hello conch !")"));
}

TEST_F(DemoTest, UnreachableServerReportsTheFailureAndRunsNoContent) {
  // A port that was just free: nothing listens there.
  std::string url;
  {
    DemoServer server(kServerContent, work_);
    url = server.Url();
  }
  RunResult run = RunConch("1.0", url, "2");
  ASSERT_EQ(run.code, 0) << run.log;  // the run limit ends it; the app waits for a retry
  EXPECT_THAT(run.log, HasSubstr("update: failed: no manifest: " + url + "/manifest"));
  EXPECT_THAT(run.log, Not(HasSubstr("game: content")));
  EXPECT_THAT(run.view, HasSubstr("Update failed"));
  EXPECT_FALSE(fs::exists(update_));
}

TEST_F(DemoTest, DownloadKilledMidwayResumesWithARangeRequest) {
  // The demo's update plus a large file, served slowly enough to kill the download midway.
  fs::path content = work_ / "content";
  fs::copy(kServerContent, content, fs::copy_options::recursive);
  std::string big(3 * 1024 * 1024, '\0');
  std::mt19937_64 random(std::random_device{}());
  for (char& c : big) c = static_cast<char>(random());
  conch_testing::WriteFile(content / "files/data/big.bin", big);
  SignManifest(content);
  DemoServer server(content, work_, 1024.0 * 1024.0);
  ASSERT_TRUE(server.Up());

  const fs::path partial = data_ / "download/data/big.bin";
  {
    auto conch = StartConch("1.0", server.Url());
    ASSERT_TRUE(Eventually(std::chrono::seconds(30), [&] { return SizeOr0(partial) >= 64 * 1024; }))
        << "the large file never started to arrive\n"
        << LastLog();
    conch->Signal(SIGKILL);
    ASSERT_EQ(conch->Wait(std::chrono::seconds(10)), 128 + SIGKILL);
  }
  const uintmax_t kept = SizeOr0(partial);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, big.size()) << "the download finished before the kill; nothing to resume";
  EXPECT_EQ(ReadFile(partial), big.substr(0, kept)) << "the partial file holds the first bytes of the file";

  server.ClearRequests();
  RunResult resumed = RunConch("1.0", server.Url());
  ASSERT_EQ(resumed.code, 0) << resumed.log;
  EXPECT_THAT(resumed.log, HasSubstr("game: content 1.0.1 (from the update) is running"));
  std::vector<std::string> big_requests;
  for (const auto& line : server.FileRequests())
    if (line.rfind("/files/data/big.bin_", 0) == 0) big_requests.push_back(line);
  ASSERT_EQ(big_requests.size(), 1u) << testing::PrintToString(server.FileRequests());
  EXPECT_THAT(big_requests[0], testing::EndsWith(" bytes=" + std::to_string(kept) + "-"));
  EXPECT_TRUE(ReadFile(update_ / "data/big.bin") == big) << "the resumed file differs from the original";
}

// What a hostile or broken content server can send instead of the release: every case ends with
// the failure on the panel, nothing placed in the update directory and no content run.
TEST_F(DemoTest, OnlyFilesTheSignedManifestNamesAreInstalled) {
  const std::string game = ReadFile(kServerContent / "files/lua/game.txt");
  const std::string main_script = ReadFile(fs::path(CONCH_DEMO_PACKAGE_DIR) / "lua/main.txt");
  const std::string manifest = ReadFile(kServerContent / "manifest");
  const std::string manifest_json = manifest.substr(128);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* failure;
    bool fetches_files;
  } cases[] = {
      {"a genuine signed script served under another module's name",
       [&](const fs::path& c) { conch_testing::WriteFile(c / "files/lua/game.txt", main_script); },
       "update: failed: download of lua/game.txt failed", true},
      {"the manifest altered after signing to name other bytes",
       [&](const fs::path& c) {
         std::string altered = manifest;
         const std::string from = manifest_json.substr(manifest_json.find("\"md5\":\"") + 7, 32);
         for (size_t at = altered.find(from, 128); at != std::string::npos; at = altered.find(from, at + 1))
           altered.replace(at, 32, std::string(32, 'A'));
         conch_testing::WriteFile(c / "manifest", altered);
       },
       "update: failed: the manifest does not verify", false},
      {"a manifest signed with another key",
       [&](const fs::path& c) {
         ASSERT_EQ(Seal({"keygen", "--public-out", (c / "other.pub").string(), "--private-out",
                         (c / "other.pair").string()}),
                   0);
         SignManifest(c, c / "other.pair");
       },
       "update: failed: the manifest does not verify", false},
      {"the manifest's JSON without a signature",
       [&](const fs::path& c) { conch_testing::WriteFile(c / "manifest", manifest_json); },
       "update: failed: the manifest does not verify", false},
      {"a signed manifest whose URL ends in another digest than its entry's",
       [&](const fs::path& c) {
         std::string json = manifest_json;
         const size_t url = json.find("_", json.find("\"url\":\"")) + 1;
         json.replace(url, 32, std::string(32, 'B'));
         SignManifestText(c, json);
       },
       "update: failed: the manifest has an entry that cannot be used", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path content = work_ / ("content" + std::to_string(index++));
    fs::copy(kServerContent, content, fs::copy_options::recursive);
    c.prepare(content);
    fs::remove_all(data_);
    fs::create_directories(content / "server");
    DemoServer server(content, content / "server");
    ASSERT_TRUE(server.Up());
    RunResult run = RunConch("1.0", server.Url(), "4");
    ASSERT_EQ(run.code, 0) << run.log;  // the run limit ends it; the app waits for a retry
    EXPECT_THAT(run.log, HasSubstr(c.failure));
    EXPECT_THAT(run.log, Not(HasSubstr("game: content")));
    EXPECT_THAT(run.view, HasSubstr("Update failed"));
    EXPECT_FALSE(fs::exists(update_ / "lua/game.txt"));
    EXPECT_FALSE(fs::exists(update_ / "version"));
    EXPECT_FALSE(fs::exists(update_ / "update_data"));
    EXPECT_EQ(!server.FileRequests().empty(), c.fetches_files) << testing::PrintToString(server.FileRequests());
  }
  // The same flow with the build's own content installs it, so the refusals above mean something.
  fs::remove_all(data_);
  DemoServer server(kServerContent, work_);
  RunResult run = RunConch("1.0", server.Url());
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_TRUE(ReadFile(update_ / "lua/game.txt") == game) << run.log;
}

}  // namespace
