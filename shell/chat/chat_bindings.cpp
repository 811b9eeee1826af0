/*
 * Exposes the chat component to Lua, so that scripts can start chat operations and later read
 * flags and JSON text through the getters. The static functions for hosts and tests, such as
 * UseClient and Reset, are not bound, so scripts cannot reach them through this class.
 */
#include "chat_bindings.h"

#include "lua/classes.h"
#include "shell/chat/send_bird_chat.h"

namespace shell {

void BindChat(luab::Binder& b) {
  using C = SendBirdChat;
  // The quoted names are what scripts call, so they must stay, odd spellings included, even if a
  // C++ member is renamed.
  b.Class<C, engine::Component>("shell.SendBirdChat")
      .Method("connect", &C::connect)
      .Method("updateCurrentUserInfo", &C::updateCurrentUserInfo)
      .Method("setWorldCallback", &C::setWorldCallback)
      .Method("setAllianceCallback", &C::setAllianceCallback)
      .Method("findAndOpenChannel", &C::findAndOpenChannel)
      .Method("findAndExitChannel", &C::findAndExitChannel)
      .Method("createOpenChannel", &C::createOpenChannel)
      .Method("SendUserMessage", &C::SendUserMessage)
      .Method("getOldMessage", &C::getOldMessage)
      .Method("setWorldChannelHandler", &C::setWorldChannelHandler)
      .Method("setAllianceChannelHandler", &C::setAllianceChannelHandler)
      .Method("getIsSuccess", &C::getIsSuccess)
      .Method("getIsWorldSuccess", &C::getIsWorldSuccess)
      .Method("getIsAllianceSuccess", &C::getIsAllianceSuccess)
      .Method("getOldMessageVuale", &C::getOldMessageVuale)
      .Method("getNewWorldMessageVuale", &C::getNewWorldMessageVuale)
      .Method("getNewAllianceMessageVuale", &C::getNewAllianceMessageVuale)
      .Method("getSendMessageVuale", &C::getSendMessageVuale)
      .Method("getAllianceChannelUrl", &C::getAllianceChannelUrl);
}

}  // namespace shell
