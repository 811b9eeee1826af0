#pragma once

namespace luab {
class Binder;
}

namespace shell {

// shell.SendBirdChat.
void BindChat(luab::Binder& b);

}  // namespace shell
