#pragma once

namespace luab {
class Binder;
}

namespace shell {

// shell.Util's UI statics, shell.EventTriggerListener, shell.JButton, shell.JButtonNoAni,
// shell.ExtentionButton, shell.Button4Tips, shell.JPointerDown.
void BindUiToolkit(luab::Binder& b);

}  // namespace shell
