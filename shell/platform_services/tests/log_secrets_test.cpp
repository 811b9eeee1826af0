// Every log line of this test program, searched at its end for what must never be written: the
// signing salt and every text the tests mark as a secret (uids, tokens and bodies carry "secret").

#include <gtest/gtest.h>

#include <memory>

#include "conch/settings.h"
#include "engine/core/log.h"

namespace shell {
namespace {

class LogSecretsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { engine::Log::AddSink(sink_); }
  void TearDown() override {
    engine::Log::RemoveSink(sink_);
    const std::string salt(conch::settings::account_salt);
    const std::string dev_key(conch::settings::apps_flyer_dev_key);
    size_t lines = 0;
    for (const auto& line : sink_->Messages()) {
      ++lines;
      EXPECT_EQ(line.find(salt), std::string::npos) << "the salt was logged: " << line;
      EXPECT_EQ(line.find(dev_key), std::string::npos) << "the developer key was logged: " << line;
      EXPECT_EQ(line.find("secret"), std::string::npos) << "a secret was logged: " << line;
    }
    EXPECT_GT(lines, 0u) << "the suite's log lines did not reach the search";
  }

 private:
  std::shared_ptr<engine::CaptureLogSink> sink_ = std::make_shared<engine::CaptureLogSink>();
};

[[maybe_unused]] ::testing::Environment* const kLogSecrets =
    ::testing::AddGlobalTestEnvironment(new LogSecretsEnvironment);

}  // namespace
}  // namespace shell
