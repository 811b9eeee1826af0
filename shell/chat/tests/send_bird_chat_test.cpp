// SendBirdChat on the in-process chat service, on a world with a manual clock.

#include "shell/chat/send_bird_chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/local_chat_client.h"

namespace shell {
namespace {

using services::ChatError;
using services::ChatUser;
using testing::ElementsAre;

// Someone other than the connected user "ann": the service does not deliver a user's own messages
// back to her, so received ones need another sender.
const ChatUser kBob{"bob", "Bob", "http://p/bob.png"};

// Drives the component with the in-process service, where answers arrive on world ticks and time
// is a manual clock, so each test can count frames exactly. service_ plays the server's side: it
// posts as other users, makes the next operation fail and counts calls. Static chat state is reset
// on both sides of each test.
class SendBirdChatTest : public testing::Test {
 protected:
  SendBirdChatTest() {
    SendBirdChat::Reset();
    service_.AddChannel("world_1", "World");
    service_.AddChannel("world_2", "Other world");
    service_.AddChannel("alliance_7", "Alliance");
    auto client = std::make_unique<services::LocalChatClient>(service_, world_.Service<services::Dispatcher>().Queue());
    client_ = client.get();
    SendBirdChat::UseClient(world_, std::move(client));
    chat_ = engine::Node::Create(world_, "Chat")->AddComponent<SendBirdChat>();
  }
  ~SendBirdChatTest() override { SendBirdChat::Reset(); }

  void Frame(double seconds = 1.0 / 64) {  // exact in binary: sums of frames hit deadlines exactly
    clock_->Advance(seconds);
    world_.Tick();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // Connected, with the world channel world_1 and the alliance channel alliance_7 entered.
  void ConnectAndEnter() {
    // The ASSERTs here leave this function only, not the test that called it; that is why tests
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    chat_->connect("ann", [this] { ++connected_; });
    Frames(2);
    ASSERT_TRUE(chat_->getIsSuccess());
    // Set before the channel is opened, so the URL filter already matches when the first message
    // comes. The callback stores what the getter gives at that moment, not the message itself.
    chat_->setWorldCallback("world_1", [this] {
      world_records_.push_back(chat_->getNewWorldMessageVuale());
    });
    chat_->setAllianceCallback("alliance_7", [this] {
      alliance_records_.push_back(chat_->getNewAllianceMessageVuale());
    });
    chat_->findAndOpenChannel("world_1", "world", [this](std::string url) { opened_.push_back(url); }, nullptr);
    chat_->findAndOpenChannel("alliance_7", "alliance", [this](std::string url) { opened_.push_back(url); }, nullptr);
    // Opening takes two answers, lookup and entry, each on a later frame; the third frame is
    // spare.
    Frames(3);
    ASSERT_TRUE(chat_->getIsWorldSuccess());
    ASSERT_TRUE(chat_->getIsAllianceSuccess());
  }

  // A parse error is recorded but does not stop the test; callers still check the document's type.
  static rapidjson::Document Parse(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
  }
  static std::string MessageOf(const std::string& record) {
    auto doc = Parse(record);
    // A record that is not an object, such as null, comes back as "<null>", so a failed comparison
    // shows what was there instead of crashing on a missing member.
    return doc.IsObject() ? doc["Message"].GetString() : "<" + record + ">";
  }

  engine::ScopedLogCapture log_;
  conch_testing::TempDir dir_;
  std::shared_ptr<engine::ManualClock> clock_ = std::make_shared<engine::ManualClock>();
  int64_t now_ms_ = 1766500000000;
  services::LocalChatService service_{[this] { return now_ms_++; }};  // outlives the world's client
  engine::World world_{engine::WorldOptions{clock_, dir_ / "data", dir_ / "package"}};
  services::LocalChatClient* client_ = nullptr;
  SendBirdChat* chat_ = nullptr;
  int connected_ = 0;
  std::vector<std::string> opened_;
  std::vector<std::string> world_records_;
  std::vector<std::string> alliance_records_;
};

// Scripts rely on this order: the call returns first, and flag and callback follow on a tick.
TEST_F(SendBirdChatTest, ResultsArriveOnALaterFrameNeverInsideTheCall) {
  chat_->connect("ann", [this] { ++connected_; });
  EXPECT_EQ(connected_, 0);
  EXPECT_FALSE(chat_->getIsSuccess());
  Frame();
  EXPECT_EQ(connected_, 1);
  EXPECT_TRUE(chat_->getIsSuccess());
  EXPECT_TRUE(log_.Sink().Contains("ann-SendBird connect success"));
  EXPECT_TRUE(log_.Sink().Contains("SendBird: connected as ann")) << "the client's log lines, behind the prefix";
}

// Lists start as "[]" and single records as "null", so a script can decode either before any
// traffic.
TEST_F(SendBirdChatTest, GettersBeforeAnything) {
  EXPECT_EQ(chat_->getOldMessageVuale("world"), "[]");
  EXPECT_EQ(chat_->getOldMessageVuale("alliance"), "[]");
  EXPECT_EQ(chat_->getNewWorldMessageVuale(), "null");
  EXPECT_EQ(chat_->getNewAllianceMessageVuale(), "null");
  EXPECT_EQ(chat_->getSendMessageVuale(), "null");
  EXPECT_EQ(chat_->getAllianceChannelUrl(), "");
  EXPECT_FALSE(chat_->getIsSuccess() || chat_->getIsWorldSuccess() || chat_->getIsAllianceSuccess());
}

// Both channels are entered on one client, so each message reaches a handler that has to tell by
// its URL whether it is meant.
TEST_F(SendBirdChatTest, MessagesAreRoutedByChannelUrl) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  EXPECT_THAT(opened_, ElementsAre("world_1", "alliance_7"));
  EXPECT_TRUE(log_.Sink().Contains("SendBird Open world_1success"));

  service_.PostUserMessage("world_1", kBob, "to the world");
  service_.PostUserMessage("alliance_7", kBob, "to the alliance");
  service_.PostAdminMessage("world_1", "an administrator speaks");  // not a user message: ignored
  Frame();
  EXPECT_THAT(world_records_, ElementsAre(testing::HasSubstr("\"to the world\"")));
  EXPECT_THAT(alliance_records_, ElementsAre(testing::HasSubstr("\"to the alliance\"")));

  // The world callback now names another channel: world_1's messages are neither stored nor told.
  chat_->setWorldCallback("world_2", [this] { world_records_.push_back(chat_->getNewWorldMessageVuale()); });
  // The handler and the entered channel are still those of world_1; the changed URL filter alone
  // drops this message.
  service_.PostUserMessage("world_1", kBob, "unheard");
  Frame();
  EXPECT_EQ(world_records_.size(), 1u);
  // The dropped message did not overwrite the stored one either.
  EXPECT_EQ(MessageOf(chat_->getNewWorldMessageVuale()), "to the world");
}

// All three arrive in a single frame. Were the messages stored first and the callbacks run
// afterwards, each record would read "third".
TEST_F(SendBirdChatTest, TheGetterInsideEachCallbackGivesThatCallbacksMessage) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  service_.PostUserMessage("world_1", kBob, "first");
  service_.PostUserMessage("world_1", kBob, "second");
  service_.PostUserMessage("world_1", kBob, "third");
  Frame();
  ASSERT_EQ(world_records_.size(), 3u);
  EXPECT_EQ(MessageOf(world_records_[0]), "first");
  EXPECT_EQ(MessageOf(world_records_[1]), "second");
  EXPECT_EQ(MessageOf(world_records_[2]), "third");
  auto doc = Parse(world_records_[1]);
  EXPECT_EQ(std::string(doc["Sender"]["Nickname"].GetString()), "Bob");
  EXPECT_EQ(std::string(doc["ChannelUrl"].GetString()), "world_1");
  // The time must be a JSON integer: in exponent or fractional form, a millisecond stamp could
  // lose digits in a script.
  EXPECT_TRUE(doc["CreatedAt"].IsInt64());
}

TEST_F(SendBirdChatTest, HistoryPageOfThirtyWithAnAdminMessageGivesTwentyNineNewestFirst) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  // Forty messages, more than a page, so that the test sees the limit; number 25 falls inside the
  // last thirty and uses up a place on the page.
  for (int i = 1; i <= 40; ++i) {
    if (i == 25) service_.PostAdminMessage("world_1", "maintenance at noon");
    else service_.PostUserMessage("world_1", kBob, "m" + std::to_string(i));
  }
  Frame();
  int told = 0;
  chat_->getOldMessage([&] { ++told; }, "world");
  // The page is not there yet when the call returns, so the getter is to be read from the
  // callback.
  EXPECT_EQ(told, 0);
  Frame();
  ASSERT_EQ(told, 1);
  auto doc = Parse(chat_->getOldMessageVuale("world"));
  ASSERT_TRUE(doc.IsArray());
  // The last 30 are m11..m40 without m25 (the administrator's): 29 records, newest first.
  ASSERT_EQ(doc.Size(), 29u);
  EXPECT_EQ(std::string(doc[0]["Message"].GetString()), "m40");
  EXPECT_EQ(std::string(doc[28]["Message"].GetString()), "m11");
  for (const auto& record : doc.GetArray()) EXPECT_STRNE(record["Message"].GetString(), "maintenance at noon");
  EXPECT_EQ(chat_->getOldMessageVuale("alliance"), "[]") << "the world page went to the world list only";
}

// Runs the failed lookup for three signs. "guild" is handled as the alliance channel elsewhere,
// but creation is offered for the exact text "alliance" alone.
TEST_F(SendBirdChatTest, OpeningAChannelThatIsNotThere) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  struct Case {
    std::string sign;
    bool creates;
  };
  for (const Case& c : {Case{"world", false}, Case{"alliance", true}, Case{"guild", false}}) {
    log_.Sink().Clear();
    int created = 0;
    int opened = 0;
    chat_->findAndOpenChannel("nowhere", c.sign, [&](std::string) { ++opened; }, [&] { ++created; });
    Frames(2);
    EXPECT_EQ(created, c.creates ? 1 : 0) << c.sign;
    EXPECT_EQ(opened, 0) << c.sign;
    // The alliance branch logs two lines and falls through to this common one, so it appears once
    // for each sign. The alliance line has "_alliance" after "SendBird" and is not counted here.
    EXPECT_EQ(log_.Sink().Count("SendBird find error"), 1u) << c.sign;
    EXPECT_EQ(log_.Sink().Count("SendBird_alliance find error"), c.creates ? 1u : 0u) << c.sign;
  }
}

TEST_F(SendBirdChatTest, SendGoesToTheSelectedChannelAndComesBackAsARecord) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  struct Case {
    std::string sign;
    std::string channel;
  };
  // The third case shows the rule for signs: whatever is not the world sign goes to the alliance
  // channel.
  for (const Case& c : {Case{"world", "world_1"}, Case{"alliance", "alliance_7"}, Case{"anything else", "alliance_7"}}) {
    int sent = 0;
    // The data holds quotes and a backslash of its own, so it passes through escaping and parsing
    // and must come back byte for byte.
    chat_->SendUserMessage(c.sign, "hi from " + c.sign, R"({"lv":3,"tag":"a\"b"})", [&] { ++sent; });
    Frame();
    ASSERT_EQ(sent, 1) << c.sign;
    ASSERT_FALSE(service_.History(c.channel).empty());
    EXPECT_EQ(service_.History(c.channel).back().message, "hi from " + c.sign);
    auto doc = Parse(chat_->getSendMessageVuale());
    EXPECT_EQ(std::string(doc["Message"].GetString()), "hi from " + c.sign);
    ASSERT_TRUE(doc["Data"].IsString()) << "the data text stays a string, not a nested object";
    EXPECT_EQ(std::string(doc["Data"].GetString()), R"({"lv":3,"tag":"a\"b"})");
    EXPECT_EQ(std::string(doc["Sender"]["UserId"].GetString()), "ann");
    EXPECT_EQ(std::string(doc["ChannelUrl"].GetString()), c.channel);
  }
  EXPECT_TRUE(world_records_.empty()) << "our own messages do not come back as received ones";
}

TEST_F(SendBirdChatTest, SendOrHistoryBeforeEnteringLogsOnceAndDoesNothingElse) {
  chat_->connect("ann", [this] { ++connected_; });
  Frame();
  // Taken after the connect, so the comparison at the end shows any reconnect that a refused call
  // might start.
  const int connects = service_.Calls("connect");
  int told = 0;
  chat_->SendUserMessage("world", "too early", "{}", [&] { ++told; });
  chat_->getOldMessage([&] { ++told; }, "alliance");
  // The refusals are logged inside the calls; the frames give a wrongly started request time to
  // show itself.
  Frames(3);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(log_.Sink().Count("SendBird Speak for yourself error: the world channel is not entered"), 1u);
  EXPECT_EQ(log_.Sink().Count("SendBird history error: the alliance channel is not entered"), 1u);
  EXPECT_EQ(service_.Calls("send") + service_.Calls("history"), 0);
  EXPECT_EQ(service_.Calls("connect"), connects) << "no reconnect";
  EXPECT_TRUE(service_.History("world_1").empty());
}

// One failure at a time, for both operations on both channels. The cases can follow one another
// without entering again, because a reconnect keeps the channel flags.
TEST_F(SendBirdChatTest, AFailedSendOrHistoryReadLogsTheErrorsTextAndReconnectsOnce) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  struct Case {
    std::string operation;
    std::string sign;
    ChatError error;
    std::string line;  // the whole log line
  };
  // The codes vary on purpose: the log line carries the error's text alone, and every code leads
  // to a reconnect.
  const Case cases[] = {
      {"send", "world", {900100, "channel not entered"}, "SendBird Speak for yourself error: channel not entered"},
      {"send", "alliance", {800, "no reply from the chat server in 15 s"},
       "SendBird Speak for yourself error: no reply from the chat server in 15 s"},
      {"history", "world", {400201, "channel not found"}, "SendBird history error: channel not found"},
      {"history", "alliance", {800, "the chat server closed the connection"},
       "SendBird history error: the chat server closed the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " on " + c.sign);
    log_.Sink().Clear();
    const int connects = service_.Calls("connect");
    // Compared as differences, since the fixture has connected already and each case adds one
    // more.
    const int connected_before = connected_;
    service_.FailNext(c.operation, c.error);
    int told = 0;
    if (c.operation == "send") {
      chat_->SendUserMessage(c.sign, "hi", "{}", [&] { ++told; });
    } else {
      chat_->getOldMessage([&] { ++told; }, c.sign);
    }
    // One frame brings the failure and starts the connect, the next brings its answer, and one is
    // spare for a second reconnect to betray itself.
    Frames(3);
    EXPECT_EQ(told, 0) << "no callback for a failure";
    EXPECT_THAT(log_.Sink().Messages(), testing::Contains(c.line));
    EXPECT_EQ(log_.Sink().Count(c.line), 1u);
    EXPECT_EQ(service_.Calls("connect"), connects + 1) << "one reconnect";
    EXPECT_EQ(connected_, connected_before + 1) << "the connect callback runs again";
  }
}

// Leaving the world channel must not touch the alliance flag, since the two are kept apart by
// sign.
TEST_F(SendBirdChatTest, ExitClearsTheFlagAndTheHandlerButKeepsTheChannel) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  int exited = 0;
  chat_->findAndExitChannel("world_1", [&] { ++exited; }, "world");
  Frames(2);
  EXPECT_EQ(exited, 1);
  EXPECT_FALSE(chat_->getIsWorldSuccess());
  EXPECT_TRUE(chat_->getIsAllianceSuccess());
  EXPECT_TRUE(log_.Sink().Contains("SendBird Exitworld_1Success"));
  // The channel still exists on the service; the message goes unheard because the client has left
  // it and its handler is removed.
  service_.PostUserMessage("world_1", kBob, "after exit");
  Frame();
  EXPECT_TRUE(world_records_.empty());

  // The lookup fails first, so no exit is tried and the callback count stays at one.
  chat_->findAndExitChannel("nowhere", [&] { ++exited; }, "world");
  Frames(2);
  EXPECT_EQ(exited, 1);
  EXPECT_TRUE(log_.Sink().Contains("SendBird find error: channel not found"));
}

// The URL is made by the service, not taken from the name, so the test reads it from the getter
// and asks the service whether it exists.
TEST_F(SendBirdChatTest, CreateOpenChannelStoresTheNewUrl) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  int created = 0;
  chat_->createOpenChannel("Wolves", [&] { ++created; });
  Frame();
  ASSERT_EQ(created, 1);
  std::string url = chat_->getAllianceChannelUrl();
  ASSERT_FALSE(url.empty());
  EXPECT_TRUE(service_.HasChannel(url));
  EXPECT_TRUE(log_.Sink().Contains("SendBird create open Success " + url));

  service_.FailNext("create", ChatError{500, "full"});
  chat_->createOpenChannel("Bears", [&] { ++created; });
  Frame();
  EXPECT_EQ(created, 1);
  // A failed creation leaves the earlier URL in place instead of blanking it.
  EXPECT_EQ(chat_->getAllianceChannelUrl(), url);
  EXPECT_TRUE(log_.Sink().Contains("SendBird create open error full"));
}

// Follows a whole chain from one connect call: eight failures in a row, then a ninth attempt that
// succeeds and runs the callback once.
TEST_F(SendBirdChatTest, FailedConnectsBackOffFromOneToThirtySeconds) {
  for (int i = 0; i < 8; ++i) service_.FailNext("connect", ChatError{800, "no route"});
  chat_->connect("ann", [this] { ++connected_; });
  Frame();
  ASSERT_EQ(service_.Calls("connect"), 1);
  // Doubling from 1 gives 16 after the fifth failure; the next would be 32 and is cut to 30, where
  // it stays.
  const double waits[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (size_t i = 0; i < std::size(waits); ++i) {
    EXPECT_EQ(SendBirdChat::PendingRetrySeconds(), waits[i]) << "after failure " << i + 1;
    // Stops a sixteenth of a second short, and the next frame fills exactly that gap. Both numbers
    // are exact in binary, so the pause ends on that frame and not one later.
    Frame(waits[i] - 0.0625);
    EXPECT_EQ(service_.Calls("connect"), static_cast<int>(i + 1)) << "too early after failure " << i + 1;
    Frame(0.0625);
    Frame();  // the connect reports on the next frame
    // For i = 0 the first connect and its first retry make 2; for i = 7 the count is 9, the
    // attempt that succeeds.
    EXPECT_EQ(service_.Calls("connect"), static_cast<int>(i + 2)) << "retry after failure " << i + 1;
  }
  EXPECT_EQ(connected_, 1);
  EXPECT_TRUE(chat_->getIsSuccess());
  EXPECT_EQ(log_.Sink().Count("SendBird connect error no route"), 8u);
  // A success leaves no wait behind, as the last attempt had set it to zero.
  EXPECT_EQ(SendBirdChat::PendingRetrySeconds(), 0);
}

// A dropped connection tends to fail several requests together, and a connect for each would
// multiply with every round of failures.
TEST_F(SendBirdChatTest, FailedSendsAndHistoryReadsShareOneReconnectChain) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndEnter());
  ASSERT_EQ(connected_, 1);
  const int connects = service_.Calls("connect");
  // The drop makes the three requests fail with "not connected"; the queued failure is then met by
  // the first reconnect, which pushes the chain into its 1 s pause.
  service_.DropConnections();
  service_.FailNext("connect", ChatError{800, "still down"});
  int told = 0;
  chat_->SendUserMessage("world", "lost 1", "{}", [&] { ++told; });
  chat_->SendUserMessage("world", "lost 2", "{}", [&] { ++told; });
  chat_->getOldMessage([&] { ++told; }, "world");
  // The first frame brings three failures, of which the first starts the chain and the others find
  // it running. The second brings the failed connect and begins the pause.
  Frames(2);
  // Three failures, one chain: one connect now (it fails), the next after a second.
  EXPECT_EQ(told, 0);
  EXPECT_EQ(service_.Calls("connect"), connects + 1);
  EXPECT_EQ(log_.Sink().Count("SendBird Speak for yourself error: not connected"), 2u);
  EXPECT_EQ(log_.Sink().Count("SendBird history error: not connected"), 1u);
  // Sent during the pause, when no attempt is in flight: the chain still counts as running, so
  // this failure must not cut the wait short.
  chat_->SendUserMessage("world", "lost 3", "{}", [&] { ++told; });
  Frames(2);
  EXPECT_EQ(service_.Calls("connect"), connects + 1) << "a failure while the chain waits starts no other";
  // Ends the 1 s pause and lets the retry start; the following frame leaves room for its answer.
  Frame(1.0);
  Frame();
  EXPECT_EQ(service_.Calls("connect"), connects + 2);
  EXPECT_EQ(connected_, 2) << "the reconnection calls the last connect's callback again";
  EXPECT_TRUE(service_.History("world_1").empty()) << "failed sends are not sent later behind the scripts' back";
}

}  // namespace
}  // namespace shell
