/*
 * Reports the operating system and a device identifier that lasts across runs. The identifier is
 * read from a file in the persistent data path on first use, or made and stored there, and then
 * kept in memory. A failed write costs only its persistence.
 */
#include "engine/platform/system_info.h"

#include <fmt/format.h>

#include <fstream>
#include <random>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {
namespace {

constexpr OsKind BuildOs() {
#if defined(__ANDROID__)
  return OsKind::Android;
#elif defined(__APPLE__)
  return OsKind::MacOS;
#elif defined(_WIN32)
  return OsKind::Windows;
#else
  return OsKind::Linux;
#endif
}

// Accepts lowercase hex only, the form NewDeviceId writes; an empty or damaged line fails, and
// DeviceId then makes a new one.
bool IsDeviceId(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Four 32-bit values at 8 digits each make the 32 characters IsDeviceId demands. The zero padding
// matters: 0x1f must become 0000001f.
std::string NewDeviceId() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", static_cast<uint32_t>(random()));
  return id;
}

}  // namespace

const char* OsKindName(OsKind kind) {
  switch (kind) {
    case OsKind::Linux:
      return "Linux";
    case OsKind::Windows:
      return "Windows";
    case OsKind::MacOS:
      return "macOS";
    case OsKind::Android:
      return "Android";
    case OsKind::IOS:
      return "iOS";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

SystemInfo::SystemInfo(World& world) : SystemInfo(world.PersistentDataPath()) {}

SystemInfo::SystemInfo(std::filesystem::path persistent_data_path)
    : persistent_data_path_(std::move(persistent_data_path)), os_(BuildOs()) {}

const std::string& SystemInfo::DeviceId() const {
  if (device_id_) return *device_id_;
  const auto file = persistent_data_path_ / kDeviceIdFileName;
  std::string stored;
  if (std::ifstream in(file); in) std::getline(in, stored);
  if (IsDeviceId(stored)) return device_id_.emplace(stored);

  device_id_ = NewDeviceId();
  // Written beside and renamed into place, so a crash never leaves a half identifier behind.
  std::error_code ec;
  std::filesystem::create_directories(persistent_data_path_, ec);
  auto temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *device_id_ << '\n';
    // Brings write errors out before the check below; the block then closes the file before it is
    // renamed.
    out.flush();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) std::filesystem::rename(temporary, file, ec);
  if (ec) {
    // This overwrites ec, which is no longer needed: the branch is already taken and a failed
    // removal changes nothing.
    std::filesystem::remove(temporary, ec);
    Log::Warning(
        fmt::format("Device identifier cannot be stored in {}; it holds for this run only", file.string()));
  }
  return *device_id_;
}

}  // namespace engine
