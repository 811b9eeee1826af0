#include "shell/ui/record_btn_destroy.h"

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/ui/button.h"
#include "shell/ui/util_ui.h"

namespace shell {

void RecordBtnDestroy::OnDestroy() {
  engine::Node* node = GetNode();
  // The node's components are already on their way out here, so GetComponent would not see
  // the button.
  bool has_button = false;
  for (const auto& c : node->Components()) has_button = has_button || dynamic_cast<engine::Button*>(c.get());
  engine::Node* recorded = UtilUi::preGameObj.Get();
  if (!has_button || recorded != node) return;
  engine::Log::Info("删除：" + node->Name() + "," + recorded->Name());
  UtilUi::preGameObj = nullptr;
  UtilUi::preClickAction = {};
}

}  // namespace shell
