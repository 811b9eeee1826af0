#pragma once
// Device queries that depend on the phone OS, behind InterfaceSdkUtils, and the installed-package
// query that gates Firebase (SdkUtil). Frame loop only.

#include <optional>
#include <string>

namespace engine {
class World;
}

namespace shell {

class InterfaceSdkUtils {
 public:
  virtual ~InterfaceSdkUtils() = default;
  // A stable identifier of this device: the same text on every call.
  virtual std::string getDeviceid() = 0;
  virtual int getSystemVersion() = 0;
  virtual void openEvaluation() = 0;
  virtual void setAdvertiserTracking() = 0;
};

// The phone OS's utilities: the engine's device identifier (read once, then cached) and the OS
// version from the app's Java helper class (java_util_class build setting). A failed Java call
// writes one error line and reads as -1.
class SdkAndroidUtils : public InterfaceSdkUtils {
 public:
  explicit SdkAndroidUtils(engine::World& world) : world_(world) {}
  std::string getDeviceid() override;
  int getSystemVersion() override;
  void openEvaluation() override {}
  void setAdvertiserTracking() override {}

 private:
  engine::World& world_;
  std::optional<std::string> m_strDeviceid;
};

// For runs without the phone OS; nothing in the shell creates it.
class SdkEditorUtils : public InterfaceSdkUtils {
 public:
  explicit SdkEditorUtils(engine::World& world) : world_(world) {}
  std::string getDeviceid() override;
  int getSystemVersion() override { return -1; }
  void openEvaluation() override {}
  void setAdvertiserTracking() override {}

 private:
  engine::World& world_;
  std::optional<std::string> m_strDeviceid;
};

class SdkUtil {
 public:
  // The engine's player activity class, whose static field "currentActivity" is the activity.
  static constexpr const char* kPlayerActivityClass = "com.conch.engine.PlayerActivity";
  // The app's own package identifier (app_package_id build setting).
  static const std::string GooglePlayName;

  // Whether the installed-package list of the world's Java layer (the current world's, without
  // one) can be read and lists this app. Never raises: a failure is one error line and false.
  static bool isHaveGooglePlay();
  static bool isHaveGooglePlay(engine::World& world);

 private:
  static bool getApkInfo(engine::World& world, const std::string& strAppName);
};

}  // namespace shell
