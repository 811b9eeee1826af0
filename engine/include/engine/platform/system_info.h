#pragma once
// Facts about the device: its identifier and the kind of OS it runs. Frame loop only.

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

class World;

enum class OsKind { Linux, Windows, MacOS, Android, IOS };

// "Linux", "Windows", "macOS", "Android", "iOS".
const char* OsKindName(OsKind kind);

class SystemInfo {
 public:
  static constexpr const char* kDeviceIdFileName = "device_id";

  explicit SystemInfo(World& world);
  explicit SystemInfo(std::filesystem::path persistent_data_path);

  // 32 lower-case hexadecimal digits, the same in every run on this machine: made from 128 random
  // bits on first use and kept in "device_id" in the persistent data directory. If that file
  // cannot be written the identifier still holds for the run, and a warning is logged.
  const std::string& DeviceId() const;

  // The OS this build runs on, unless set (tests of per-OS behaviour).
  OsKind Os() const { return os_; }
  void SetOs(OsKind kind) { os_ = kind; }

 private:
  const std::filesystem::path persistent_data_path_;
  mutable std::optional<std::string> device_id_;
  OsKind os_;
};

}  // namespace engine
