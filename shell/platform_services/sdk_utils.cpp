/*
 * Answers questions about the device: its id, its Android version and whether a given app package
 * is installed. The id comes from the engine's SystemInfo, the other two through the JavaBridge
 * service of a world. Java failures do not leave this code as errors: they are logged and turned
 * into -1 or false, so a caller cannot tell a failed package search from a package that is absent.
 */
#include "shell/platform_services/sdk_utils.h"

#include <array>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/java_bridge.h"
#include "engine/platform/system_info.h"

namespace shell {

std::string SdkAndroidUtils::getDeviceid() {
  // Asked once per object; the optional tells "not asked yet" from an id that came back empty.
  if (!m_strDeviceid) m_strDeviceid = world_.Service<engine::SystemInfo>().DeviceId();
  return *m_strDeviceid;
}

int SdkAndroidUtils::getSystemVersion() {
  // A new class handle every call, as the platform's bridge opens one.
  auto result = world_.Service<engine::JavaBridge>().CallStatic(std::string(conch::settings::java_util_class),
                                                                "GetAndroidVersion");
  if (!result.ok()) {
    engine::Log::Error("GetAndroidVersion: " + result.error);
    return -1;
  }
  // A call can succeed and still carry another type, so the variant is tested before it is read.
  if (const auto* value = std::get_if<int32_t>(&result.value)) return *value;
  engine::Log::Error("GetAndroidVersion: the Java layer did not return an int");
  return -1;
}

std::string SdkEditorUtils::getDeviceid() {
  if (!m_strDeviceid) m_strDeviceid = world_.Service<engine::SystemInfo>().DeviceId();
  return *m_strDeviceid;
}

const std::string SdkUtil::GooglePlayName{conch::settings::app_package_id};

// For callers without a world at hand: uses the current one, and having none counts as not
// installed.
bool SdkUtil::isHaveGooglePlay() {
  engine::World* world = engine::World::Current();
  if (!world) {
    engine::Log::Error("getApkInfo: no world to reach the Java layer through");
    return false;
  }
  return getApkInfo(*world, GooglePlayName);
}

bool SdkUtil::isHaveGooglePlay(engine::World& world) { return getApkInfo(world, GooglePlayName); }

// Walks from the current activity to its package manager and the list of installed packages, then
// compares names exactly. Each Java step needs the object from the step before, so the first
// failure ends the search.
bool SdkUtil::getApkInfo(engine::World& world, const std::string& strAppName) {
  auto& java = world.Service<engine::JavaBridge>();
  auto fail = [](const std::string& error) {
    engine::Log::Error("getApkInfo: " + error);
    return false;
  };
  auto activity = java.GetStaticField(kPlayerActivityClass, "currentActivity");
  if (!activity.ok()) return fail(activity.error);
  auto as_object = [](const engine::JavaResult& r) {
    const auto* object = std::get_if<engine::JavaObjectRef>(&r.value);
    // A result that holds something other than an object becomes a null reference.
    return object ? *object : nullptr;
  };
  auto manager = java.Call(as_object(activity), "getPackageManager");
  if (!manager.ok()) return fail(manager.error);
  const std::array<engine::JavaValue, 1> flags{int32_t{0}};
  auto list = java.Call(as_object(manager), "getInstalledPackages", flags);
  if (!list.ok()) return fail(list.error);
  // The Java list is turned into an array so that it arrives as one vector to loop over.
  auto array = java.Call(as_object(list), "toArray");
  if (!array.ok()) return fail(array.error);
  const auto* packages = std::get_if<std::vector<engine::JavaObjectRef>>(&array.value);
  if (!packages) return fail("toArray did not return an array");
  for (const auto& package : *packages) {
    auto info = java.GetField(package, "applicationInfo");
    if (!info.ok()) return fail(info.error);
    auto name = java.GetField(as_object(info), "packageName");
    if (!name.ok()) return fail(name.error);
    const auto* text = std::get_if<std::string>(&name.value);
    // A name that is not a string is passed over, whereas a failed field read above gives up the
    // whole search.
    if (text && *text == strAppName) return true;
  }
  return false;
}

}  // namespace shell
