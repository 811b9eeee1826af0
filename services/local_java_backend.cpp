/*
 * Answers a handful of Java calls without a Java machine: enough to read the Android version and
 * to walk from the current activity to the names of the installed packages. The walk goes through
 * the package manager, a list, its array of package infos and their application infos, and each
 * step checks the class name of the object handed out by the step before. Any other request
 * returns a Java-style error text beside an empty value.
 */
#include "services/local_java_backend.h"

namespace services {

namespace {

// The objects this layer hands out: what they are and, for packages, their name.
class LocalJavaObject : public engine::JavaObject {
 public:
  LocalJavaObject(std::string class_name, std::string package = {})
      : class_name_(std::move(class_name)), package_(std::move(package)) {}
  std::string ClassName() const override { return class_name_; }
  const std::string& Package() const { return package_; }

 private:
  const std::string class_name_;
  const std::string package_;
};

// Null both for an empty reference and for an object of some other kind, so callers need just one
// test.
const LocalJavaObject* Local(const engine::JavaObjectRef& object) {
  return dynamic_cast<const LocalJavaObject*>(object.get());
}

// Fail("NoSuchFieldError", "a.B.c") gives the text "java.lang.NoSuchFieldError: a.B.c".
engine::JavaResult Fail(std::string what, std::string_view name) {
  return {std::monostate{}, "java.lang." + what + ": " + std::string(name)};
}

}  // namespace

LocalJavaBackend::LocalJavaBackend(LocalJavaLayer layer) : layer_(std::move(layer)) {}

engine::JavaResult LocalJavaBackend::GetStaticField(std::string_view class_name, std::string_view field) {
  if (class_name == layer_.activity_class && field == "currentActivity")
    return {engine::JavaObjectRef(std::make_shared<LocalJavaObject>("android.app.Activity")), {}};
  return Fail("NoSuchFieldError", std::string(class_name) + "." + std::string(field));
}

engine::JavaResult LocalJavaBackend::CallStatic(std::string_view class_name, std::string_view method,
                                                std::span<const engine::JavaValue> args) {
  if (class_name == layer_.util_class && method == "GetAndroidVersion" && args.empty()) {
    // Counts only calls that match in full, including the empty argument list.
    ++version_calls_;
    return {int32_t{layer_.android_version}, {}};
  }
  return Fail("NoSuchMethodError", std::string(class_name) + "." + std::string(method));
}

engine::JavaResult LocalJavaBackend::GetField(const engine::JavaObjectRef& object, std::string_view field) {
  const LocalJavaObject* local = Local(object);
  // The package name is carried over to the new object, so that the later packageName read can
  // answer from the object alone.
  if (local && local->ClassName() == "android.content.pm.PackageInfo" && field == "applicationInfo")
    return {engine::JavaObjectRef(std::make_shared<LocalJavaObject>("android.content.pm.ApplicationInfo",
                                                                    local->Package())),
            {}};
  if (local && local->ClassName() == "android.content.pm.ApplicationInfo" && field == "packageName")
    return {local->Package(), {}};
  return Fail("NoSuchFieldError", field);
}

engine::JavaResult LocalJavaBackend::Call(const engine::JavaObjectRef& object, std::string_view method,
                                          std::span<const engine::JavaValue> args) {
  const LocalJavaObject* local = Local(object);
  // A null or foreign object gets an empty kind, which matches no branch and ends in the error at
  // the bottom.
  const std::string kind = local ? local->ClassName() : std::string();
  if (kind == "android.app.Activity" && method == "getPackageManager" && args.empty())
    return {engine::JavaObjectRef(std::make_shared<LocalJavaObject>("android.content.pm.PackageManager")), {}};
  // The argument must hold an int32_t, but its value has no effect on the list.
  if (kind == "android.content.pm.PackageManager" && method == "getInstalledPackages" && args.size() == 1 &&
      std::holds_alternative<int32_t>(args[0]))
    return {engine::JavaObjectRef(std::make_shared<LocalJavaObject>("java.util.List")), {}};
  if (kind == "java.util.List" && method == "toArray" && args.empty()) {
    // The list object itself carries nothing; the infos are built here from layer_, one for each
    // configured name and in the same order.
    std::vector<engine::JavaObjectRef> packages;
    for (const auto& name : layer_.installed_packages)
      packages.push_back(std::make_shared<LocalJavaObject>("android.content.pm.PackageInfo", name));
    return {std::move(packages), {}};
  }
  return Fail("NoSuchMethodError", kind + "." + std::string(method));
}

}  // namespace services
