// A sealed script chats through shell.SendBirdChat under the real script host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conch/settings.h"
#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/local_chat_client.h"
#include "shell/chat/send_bird_chat.h"
#include "shell/script_host/lua_manager.h"

namespace shell {
namespace {

TEST(LuaChatTest, ScriptConnectsEntersHearsSendsReadsAndLeaves) {
  // Done before the world starts, so that the component is registered under its name by the time
  // the script runs.
  RegisterChatComponents(engine::ComponentRegistry::Global());
  SendBirdChat::Reset();
  LuaManager::key_ras = std::string(conch::settings::script_public_key);
  conch_testing::TempDir data;
  // Points into this test's temporary directory, so no update files from elsewhere can take the
  // place of the packaged script.
  LuaManager::UpdatePath = (data.Path() / "update").string();
  engine::ScopedLogCapture log;
  auto clock = std::make_shared<engine::ManualClock>();
  // Each reading of the clock moves it on by one, so Bob's message is stamped ...000 and Ann's
  // reply ...001, as the expected records below show.
  int64_t now = 1766500000000;
  services::LocalChatService service([&] { return now++; });
  service.AddChannel("world", "World");
  {
    // The inner block ends the world, its client and the script component before the service and
    // the static script state are taken down.
    engine::World world(engine::WorldOptions{clock, data.Path(), CONCH_CHAT_LUA_PACKAGE_DIR});
    SendBirdChat::UseClient(world, std::make_unique<services::LocalChatClient>(
                                       service, world.Service<services::Dispatcher>().Queue()));
    engine::Node::Create(world, "Startup")->AddComponent<LuaManager>();
    auto frame = [&] {
      clock->Advance(1.0 / 64);
      world.Tick();
    };
    // Bob must not speak before the script has entered the channel, or his message would not be
    // heard. Ten frames bound the wait.
    for (int i = 0; i < 10 && !log.Sink().Contains("opened:"); ++i) frame();
    ASSERT_TRUE(log.Sink().Contains("opened: world true")) << testing::PrintToString(log.Sink().Messages());
    service.PostUserMessage("world", services::ChatUser{"bob", "Bob", ""}, "hi ann");
    // The script ends the run itself by asking the world to quit; twenty frames are the limit for
    // hearing, sending, reading and leaving.
    for (int i = 0; i < 20 && !world.QuitRequested(); ++i) frame();
    ASSERT_TRUE(world.QuitRequested()) << testing::PrintToString(log.Sink().Messages());
    EXPECT_EQ(world.ExitCode(), 0);
  }
  EXPECT_TRUE(log.Sink().Contains("before: null []"));
  EXPECT_TRUE(log.Sink().Contains("connected: true"));
  EXPECT_TRUE(log.Sink().Contains(
      R"(heard: {"Message":"hi ann","Data":"","Sender":{"UserId":"bob","Nickname":"Bob","ProfileUrl":""},"CustomType":"","CreatedAt":1766500000000,"ChannelUrl":"world"})"));
  EXPECT_TRUE(log.Sink().Contains(
      R"(sent: {"Message":"hello \"bob\"","Data":"{\"lv\":3}","Sender":{"UserId":"ann","Nickname":"Ann","ProfileUrl":"http://p/ann.png"},"CustomType":"","CreatedAt":1766500000001,"ChannelUrl":"world"})"));
  // Just the start of the list is compared: newest first puts Ann's message ahead of Bob's.
  EXPECT_TRUE(log.Sink().Contains(R"(history: [{"Message":"hello \"bob\"")"));
  EXPECT_TRUE(log.Sink().Contains("left: false"));
  ASSERT_EQ(service.History("world").size(), 2u);
  SendBirdChat::Reset();
  // These are static and outlive the world, so a later test in the same process would otherwise
  // inherit them.
  LuaManager::luaEnv.reset();
  LuaManager::scheduler = nullptr;
  LuaManager::sign.reset();
  LuaManager::UpdatePath.clear();
}

}  // namespace
}  // namespace shell
