/*
 * Gives the bridge a default backend for desktop, where there is no Java to call. Each lookup and
 * call returns an empty value with an error that names the class and member asked for. Another
 * backend can be passed in instead.
 */
#include "engine/platform/java_bridge.h"

#include <fmt/format.h>

namespace engine {
namespace {

JavaResult Unavailable(std::string_view owner, std::string_view member) {
  return {{}, fmt::format("{} ({}.{})", DesktopJavaBackend::kUnavailable, owner, member)};
}

// A null object is allowed and named as such, so the error reads like "null.getPackageManager".
std::string OwnerName(const JavaObjectRef& object) {
  return object ? object->ClassName() : "null";
}

}  // namespace

JavaResult DesktopJavaBackend::GetStaticField(std::string_view class_name, std::string_view field) {
  return Unavailable(class_name, field);
}

JavaResult DesktopJavaBackend::CallStatic(std::string_view class_name, std::string_view method,
                                          std::span<const JavaValue>) {
  return Unavailable(class_name, method);
}

JavaResult DesktopJavaBackend::GetField(const JavaObjectRef& object, std::string_view field) {
  return Unavailable(OwnerName(object), field);
}

JavaResult DesktopJavaBackend::Call(const JavaObjectRef& object, std::string_view method,
                                    std::span<const JavaValue>) {
  return Unavailable(OwnerName(object), method);
}

// The world is not used; it is taken so that the bridge can be made as a world service.
JavaBridge::JavaBridge(World&) : JavaBridge(std::make_unique<DesktopJavaBackend>()) {}

JavaBridge::JavaBridge(std::unique_ptr<JavaBackend> backend) : backend_(std::move(backend)) {}

}  // namespace engine
