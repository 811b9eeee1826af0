#pragma once

namespace luab {
class Binder;
}

namespace shell {

// shell.ByteStream, shell.GZipUtil, shell.SocketRequest (its constants), shell.SocketEvent,
// shell.MsgEntry, shell.HttpRequest (its constants) and shell.NetworkManager.
void BindTransport(luab::Binder& b);

}  // namespace shell
