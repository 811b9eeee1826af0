#pragma once
// The bridge to the app's Java layer on a phone OS: static fields and methods of a class named in
// Java's dotted form, and fields and methods of Java objects it handed out. Arguments and results
// are boxed as JavaValue. Every call reports failure as a JavaResult with an error text; nothing
// throws. The desktop backend fails every call with "Java bridge is not available on this
// platform". Frame loop only.
//
//   auto result = world.Service<engine::JavaBridge>().CallStatic("com.x.AndroidUtil", "GetAndroidVersion");
//   if (!result.ok()) engine::Log::Error(result.error);

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class World;

// A Java object or array held by a backend; its lifetime is the backend's business.
class JavaObject {
 public:
  virtual ~JavaObject() = default;
  virtual std::string ClassName() const = 0;
};

using JavaObjectRef = std::shared_ptr<JavaObject>;
// null, boolean, int, long, double, String, an object, an array of objects.
using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, JavaObjectRef,
                               std::vector<JavaObjectRef>>;

struct JavaResult {
  JavaValue value;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// What a platform supplies.
class JavaBackend {
 public:
  virtual ~JavaBackend() = default;
  virtual JavaResult GetStaticField(std::string_view class_name, std::string_view field) = 0;
  virtual JavaResult CallStatic(std::string_view class_name, std::string_view method,
                                std::span<const JavaValue> args) = 0;
  virtual JavaResult GetField(const JavaObjectRef& object, std::string_view field) = 0;
  virtual JavaResult Call(const JavaObjectRef& object, std::string_view method,
                          std::span<const JavaValue> args) = 0;
};

class DesktopJavaBackend : public JavaBackend {
 public:
  static constexpr std::string_view kUnavailable = "Java bridge is not available on this platform";
  JavaResult GetStaticField(std::string_view class_name, std::string_view field) override;
  JavaResult CallStatic(std::string_view class_name, std::string_view method,
                        std::span<const JavaValue> args) override;
  JavaResult GetField(const JavaObjectRef& object, std::string_view field) override;
  JavaResult Call(const JavaObjectRef& object, std::string_view method,
                  std::span<const JavaValue> args) override;
};

// The service; forwards to its backend (desktop unless replaced).
class JavaBridge {
 public:
  explicit JavaBridge(World& world);
  explicit JavaBridge(std::unique_ptr<JavaBackend> backend = std::make_unique<DesktopJavaBackend>());

  void SetBackend(std::unique_ptr<JavaBackend> backend) { backend_ = std::move(backend); }

  JavaResult GetStaticField(std::string_view class_name, std::string_view field) {
    return backend_->GetStaticField(class_name, field);
  }
  JavaResult CallStatic(std::string_view class_name, std::string_view method,
                        std::span<const JavaValue> args = {}) {
    return backend_->CallStatic(class_name, method, args);
  }
  JavaResult GetField(const JavaObjectRef& object, std::string_view field) {
    return backend_->GetField(object, field);
  }
  JavaResult Call(const JavaObjectRef& object, std::string_view method,
                  std::span<const JavaValue> args = {}) {
    return backend_->Call(object, method, args);
  }

 private:
  std::unique_ptr<JavaBackend> backend_;
};

}  // namespace engine
