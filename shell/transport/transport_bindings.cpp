#include "transport_bindings.h"

#include "lua/classes.h"
#include "lua/stack.h"
#include "shell/transport/byte_stream.h"
#include "shell/transport/gzip_util.h"
#include "shell/transport/http_request.h"
#include "shell/transport/network_manager.h"
#include "shell/transport/socket_request.h"

namespace shell {

namespace {

// A script's receive callback. Unlike a plain callback, a script error does not vanish at the
// boundary: it is logged and then ends this frame's hand-over (CallbackRaised), so the messages
// after the one that raised wait for the next frame.
NetworkManager::MessageFunc ScriptReceiveMsg(std::shared_ptr<luab::Reference> function) {
  return [function](int32_t proto, const MsgFlags& flag, const std::string& body) {
    lua_State* L = function->CallState();
    if (L == nullptr) return;
    luab::StackGuard guard(L);
    function->Push(L);
    luab::Push(L, proto);
    // The flags become a list only here, straight from where the frame left them.
    lua_createtable(L, flag.count, 0);
    for (int i = 0; i < flag.count; ++i) {
      lua_pushinteger(L, flag.value[static_cast<size_t>(i)]);
      lua_rawseti(L, -2, i + 1);
    }
    luab::Push(L, body);
    luab::Status status = luab::ProtectedCall(L, 3, 0);
    if (!status) {
      luab::LogScriptError("NetworkManager receive callback", status.Message());
      throw CallbackRaised(status.Message());
    }
  };
}

int SetReceiveFunc(lua_State* L) {
  NetworkManager* self = nullptr;
  if (!luab::Get(L, 1, self) || self == nullptr) return luab::Fail(L, "'setReceiveFunc' needs a NetworkManager");
  if (lua_isnoneornil(L, 2)) {
    self->SetMessageFunc(nullptr);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TFUNCTION)
    return luab::Fail(L, "bad argument #1 to 'setReceiveFunc' (function expected, got " +
                             std::string(luaL_typename(L, 2)) + ")");
  self->SetMessageFunc(ScriptReceiveMsg(luab::Reference::Make(L, 2)));
  return 0;
}

}  // namespace

void BindTransport(luab::Binder& b) {
  using BS = ByteStream;
  b.Class<BS>("shell.ByteStream")
      .Constructor<>()
      .Method("ReadSbyte", &BS::ReadSbyte)
      .Method("WriteSByte", &BS::WriteSByte)
      .Method("ReadInt", &BS::ReadInt)
      .Method("WritInt", &BS::WritInt)
      .Method("ReadShort", &BS::ReadShort)
      .Method("WritShort", &BS::WritShort)
      .Method("ReadBytes", &BS::ReadBytes)
      .Property("Avilable", &BS::Avilable)
      .Method("SeekToBegin", &BS::SeekToBegin)
      .Method("SeekToEnd", &BS::SeekToEnd)
      .Method("SeekOffest", &BS::SeekOffest)
      .Method("Append", [](BS& s, const std::vector<uint8_t>& buffer, int32_t offest,
                           int32_t count) { s.Append(buffer, offest, count); })
      .Method("Clear", &BS::Clear)
      .Method("ConvertToAvilable", &BS::ConvertToAvilable)
      // The memory stream underneath.
      .Method("ReadByte", &BS::ReadByte)
      .Method("WriteByte", &BS::WriteByte)
      .Method("Write", [](BS& s, const std::vector<uint8_t>& bytes) { s.Write(bytes); })
      .Method("SetLength", &BS::SetLength)
      .Method("ToArray", &BS::ToArray)
      .Method("Flush", &BS::Flush)
      .Method("Close", &BS::Close)
      .Property("Length", &BS::Length)
      .Property("Position", &BS::Position, &BS::SetPosition);

  b.Static("shell.GZipUtil")
      .Static("CompressString", [](const std::string& rawData) { return GZipUtil::CompressString(rawData); })
      .Static("DecompressString",
              // Scripts inflate what the server sent, so they get the socket's cap on one body.
              [](const std::vector<uint8_t>& data) {
                return GZipUtil::DecompressString(data, static_cast<size_t>(SocketRequest::Limits{}.maxBodyBytes));
              });

  // Constants only: a connection's callbacks run on its worker thread, which must not enter Lua,
  // so scripts connect through NetworkManager.
  b.Static("shell.SocketRequest")
      .StaticProperty("MAX_READ", [] { return SocketRequest::MAX_READ; })
      .StaticProperty("SOCKET_RECEIVE_MIN_LEN", [] { return SocketRequest::SOCKET_RECEIVE_MIN_LEN; })
      .StaticProperty("PACKET_MAX_LEN", [] { return SocketRequest::PACKET_MAX_LEN; });
  b.Static("shell.HttpRequest")
      .StaticProperty("HTTP_SEND_HEAD_LEN", [] { return HttpRequest::HTTP_SEND_HEAD_LEN; })
      .StaticProperty("HTTP_RECEIVE_HEAD_LEN", [] { return HttpRequest::HTTP_RECEIVE_HEAD_LEN; });
  b.Enum<SocketEvent>("shell.SocketEvent", {{"None", SocketEvent::None},
                                            {"ConnectSuccess", SocketEvent::ConnectSuccess},
                                            {"ConnectFail", SocketEvent::ConnectFail},
                                            {"Disconnect", SocketEvent::Disconnect}});

  b.Class<MsgEntry>("shell.MsgEntry")
      .Constructor<int32_t, std::vector<int32_t>, std::string>()
      .Field("protocol", &MsgEntry::protocol)
      .Field("flag", &MsgEntry::flag)
      .Field("data", &MsgEntry::data);

  using NM = NetworkManager;
  b.Class<NM, engine::Component>("shell.NetworkManager")
      .Method("Connect", &NM::Connect)
      .NativeMethod("setReceiveFunc", SetReceiveFunc)
      .Method("sendSocket", &NM::sendSocket)
      .Method("sendHttp", &NM::sendHttp)
      .Method("socketIsConnected", &NM::socketIsConnected)
      .Method("closeSocket", &NM::closeSocket)
      .Method("Update", &NM::Update);
}

}  // namespace shell
