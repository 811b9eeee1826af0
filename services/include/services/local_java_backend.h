#pragma once
// A phone OS's Java layer as far as the shell reaches it: the current activity (a static field of
// the engine's player activity class), its package manager and installed packages, and the app's
// helper class with its static int method GetAndroidVersion. Every other call fails with a
// "NoSuchMethodError"/"NoSuchFieldError" text, as a refused call would. Frame loop only.

#include <atomic>
#include <string>
#include <vector>

#include "engine/platform/java_bridge.h"

namespace services {

struct LocalJavaLayer {
  std::string activity_class;  // whose static field "currentActivity" is the activity
  std::string util_class;      // whose static method GetAndroidVersion answers
  std::vector<std::string> installed_packages;
  int android_version = 33;
};

class LocalJavaBackend : public engine::JavaBackend {
 public:
  explicit LocalJavaBackend(LocalJavaLayer layer);
  engine::JavaResult GetStaticField(std::string_view class_name, std::string_view field) override;
  engine::JavaResult CallStatic(std::string_view class_name, std::string_view method,
                                std::span<const engine::JavaValue> args) override;
  engine::JavaResult GetField(const engine::JavaObjectRef& object, std::string_view field) override;
  engine::JavaResult Call(const engine::JavaObjectRef& object, std::string_view method,
                          std::span<const engine::JavaValue> args) override;
  // Calls of GetAndroidVersion so far.
  int VersionCalls() const { return version_calls_; }

 private:
  const LocalJavaLayer layer_;
  int version_calls_ = 0;
};

}  // namespace services
