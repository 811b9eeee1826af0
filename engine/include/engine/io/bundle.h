#pragma once
// Content bundles: an archive of named assets, each a text or a byte array, loaded from memory.
//
// Format (all integers little-endian):
//   "CNCHBNDL"  magic, 8 bytes
//   u32         format version (1)
//   u32         asset count
//   per asset:  u8 kind (0 bytes, 1 text), u32 name length, name (UTF-8), u32 data length, data
// Names are non-empty and unique; nothing may follow the last asset. Loading checks every declared
// size against the bytes that remain, so corrupt or truncated input is an error, never a crash or
// a huge allocation. Plain values: no thread affinity.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class AssetKind : uint8_t { Bytes = 0, Text = 1 };

struct BundleAsset {
  AssetKind kind = AssetKind::Bytes;
  std::string data;
};

class Bundle {
 public:
  static constexpr std::string_view kMagic = "CNCHBNDL";
  static constexpr uint32_t kVersion = 1;

  // The bundle in `bytes`, or null with `error` set to what is wrong ("truncated ...", "bad magic").
  static std::unique_ptr<Bundle> LoadFromMemory(std::span<const uint8_t> bytes, std::string& error);
  static std::unique_ptr<Bundle> LoadFromMemory(std::string_view bytes, std::string& error);

  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // Null when there is no asset of that name.
  const BundleAsset* Find(std::string_view name) const;
  // The asset's content whatever its kind; nullopt when absent.
  std::optional<std::string> Load(std::string_view name) const;
  // Names in sorted order.
  std::vector<std::string> AssetNames() const;
  size_t Size() const { return assets_.size(); }

 private:
  std::map<std::string, BundleAsset, std::less<>> assets_;
};

class BundleWriter {
 public:
  // False (and nothing added) for an empty or repeated name.
  bool AddText(std::string_view name, std::string_view text);
  bool AddBytes(std::string_view name, std::span<const uint8_t> bytes);
  bool Add(std::string_view name, AssetKind kind, std::string_view data);

  // The bundle in the format above, assets in the order they were added.
  std::string Write() const;

 private:
  struct Entry {
    std::string name;
    BundleAsset asset;
  };
  std::vector<Entry> entries_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace engine
