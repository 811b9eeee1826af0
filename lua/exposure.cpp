/*
 * Keeps one process-wide, mutex-guarded list of binding functions in the order first added, and
 * hands out copies of it.
 */
#include "lua/exposure.h"

#include <algorithm>
#include <mutex>

namespace luab {
namespace {

struct BindingList {
  std::mutex mutex;  // guards functions
  std::vector<BindFunction> functions;
};

BindingList& List() {
  // Built on first use, so registrars running during static initialisation in other source files
  // find it ready.
  static BindingList list;
  return list;
}

}  // namespace

void AddBindings(BindFunction bind) {
  auto& list = List();
  std::lock_guard lock(list.mutex);
  if (std::find(list.functions.begin(), list.functions.end(), bind) == list.functions.end())
    list.functions.push_back(bind);
}

std::vector<BindFunction> RegisteredBindings() {
  auto& list = List();
  std::lock_guard lock(list.mutex);
  // Copied under the lock, so callers can iterate while other threads add.
  return list.functions;
}

}  // namespace luab
