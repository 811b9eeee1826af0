#pragma once
// Keeps the click debounce from holding on to a destroyed button: when destroyed on a node that
// carries a button and that the debounce record names (UtilUi::preGameObj), it logs
// "删除：<node>,<recorded node>" and clears preGameObj and preClickAction.

#include <string>

#include "engine/core/component.h"

namespace shell {

class RecordBtnDestroy : public engine::Component {
 public:
  std::string TypeName() const override { return "RecordBtnDestroy"; }

 protected:
  void OnDestroy() override;
};

}  // namespace shell
