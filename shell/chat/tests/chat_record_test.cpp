/*
 * Pins down the JSON text that ChatRecord hands to scripts, character by character. Quote is
 * tested alone with plain, control, non-ASCII and ill-formed input; Write and WriteList are then
 * compared with whole expected strings, so member order and the absence of spaces count as well.
 */
#include "shell/chat/chat_record.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace shell {
namespace {

using services::ChatMessage;
using services::ChatUser;

TEST(ChatRecordTest, QuoteEscapesAsTheScriptsExpect) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text ~!", R"("plain text ~!")"},
      {"say \"hi\" \\ back/slash", R"("say \"hi\" \\ back/slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f", R"("\u0001\u001F")"},
      {"del\x7f", R"("del\u007F")"},
      {"caf\xc3\xa9", R"("caf\u00E9")"},                    // é
      {"\xe4\xb8\x96\xe7\x95\x8c", R"("\u4E16\u754C")"},     // 世界
      {"\xef\xbf\xbf", R"("\uFFFF")"},
      {"\xf0\x9f\x98\x80", R"("\uD83D\uDE00")"},             // U+1F600, a surrogate pair
      {"\xf4\x8f\xbf\xbf", R"("\uDBFF\uDFFF")"},             // U+10FFFF
      {"bad \xff byte", R"("bad \uFFFD byte")"},
      {"cut \xe4\xb8", R"("cut \uFFFD")"},
      {"\xed\xa0\x80", R"("\uFFFD\uFFFD\uFFFD")"},          // an encoded surrogate is ill-formed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChatRecord::Quote(c.in), c.out) << "input: " << testing::PrintToString(c.in);
    // Whatever went in, a JSON reader takes what comes out.
    rapidjson::Document doc;
    std::string json = "[" + ChatRecord::Quote(c.in) + "]";
    EXPECT_FALSE(doc.Parse(json.c_str(), json.size()).HasParseError()) << json;
  }
}

TEST(ChatRecordTest, RecordMembersInOrderWithAnIntegerCreatedAt) {
  ChatMessage m;
  m.message = "hello";
  // JSON inside a string: it must come out escaped as text, not as a nested object.
  m.data = R"({"lv":3,"name":"Ann"})";
  m.sender = ChatUser{"u1", "Ann", "http://p/1.png"};
  m.created_at = 1766500000123;  // past 2^31 and past a double's short form
  m.channel_url = "world";
  EXPECT_EQ(ChatRecord::Write(m),
            R"({"Message":"hello","Data":"{\"lv\":3,\"name\":\"Ann\"}","Sender":{"UserId":"u1","Nickname":"Ann",)"
            R"("ProfileUrl":"http://p/1.png"},"CustomType":"","CreatedAt":1766500000123,"ChannelUrl":"world"})");
}

TEST(ChatRecordTest, NoMessageNoSenderAndLists) {
  EXPECT_EQ(ChatRecord::Write(std::nullopt), "null");
  EXPECT_EQ(ChatRecord::WriteList({}), "[]");

  ChatMessage anonymous;
  anonymous.message = "x";
  anonymous.created_at = 5;
  anonymous.channel_url = "c";
  const std::string record =
      R"({"Message":"x","Data":"","Sender":{"UserId":"","Nickname":"","ProfileUrl":""},"CustomType":"",)"
      R"("CreatedAt":5,"ChannelUrl":"c"})";
  EXPECT_EQ(ChatRecord::Write(anonymous), record);
  // One and two elements together show that the comma stands between records and not after the
  // last.
  EXPECT_EQ(ChatRecord::WriteList({anonymous}), "[" + record + "]");
  EXPECT_EQ(ChatRecord::WriteList({anonymous, anonymous}), "[" + record + "," + record + "]");
}

}  // namespace
}  // namespace shell
