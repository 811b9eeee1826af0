/*
 * Turns a flat byte image into a set of named assets and builds such an image from assets added
 * one at a time. The layout is a magic text, a version and an asset count, then per asset a kind
 * byte, a length-prefixed name and length-prefixed data. Loading is all or nothing: the first bad
 * field sets the error text and returns null, dropping what was parsed so far. The writer refuses
 * empty and repeated names as it collects, because the loader rejects both.
 */
#include "engine/io/bundle.h"

#include <fmt/format.h>

namespace engine {

namespace {

// Reads from a byte range and reports the first overrun, never reading past the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Cannot wrap below zero: at_ advances only after a read has checked that enough bytes are left.
  size_t Remaining() const { return bytes_.size() - at_; }
  size_t Offset() const { return at_; }

  bool ReadU8(uint8_t& value) {
    if (Remaining() < 1) return false;
    value = bytes_[at_++];
    return true;
  }
  bool ReadU32(uint32_t& value) {
    if (Remaining() < 4) return false;
    value = 0;
    // Assembles the value lowest byte first, whatever the host's byte order: bytes 01 02 00 00
    // give 1 + 2 * 256 = 513.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool ReadText(size_t length, std::string& value) {
    // Compares against what is left instead of adding length to at_, so a huge declared length
    // cannot overflow, and it fails before any memory is allocated for it.
    if (Remaining() < length) return false;
    value.assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

void AppendU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Smallest encoding of one asset: kind, name length, a one-byte name, data length.
constexpr size_t kMinAssetSize = 1 + 4 + 1 + 4;

}  // namespace

std::unique_ptr<Bundle> Bundle::LoadFromMemory(std::string_view bytes, std::string& error) {
  return LoadFromMemory(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error);
}

std::unique_ptr<Bundle> Bundle::LoadFromMemory(std::span<const uint8_t> bytes, std::string& error) {
  error.clear();
  Reader reader(bytes);
  std::string magic;
  if (!reader.ReadText(kMagic.size(), magic)) {
    error = fmt::format("content bundle truncated: {} bytes, the header alone takes {}", bytes.size(),
                        kMagic.size() + 8);
    return nullptr;
  }
  if (magic != kMagic) {
    error = "not a content bundle (bad magic)";
    return nullptr;
  }
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.ReadU32(version) || !reader.ReadU32(count)) {
    error = "content bundle truncated in its header";
    return nullptr;
  }
  if (version != kVersion) {
    error = fmt::format("content bundle of unsupported format version {}", version);
    return nullptr;
  }
  // Bounds the count before the loop by the 10 bytes the smallest asset takes: with 25 bytes left,
  // 25 / 10 allows at most 2 assets. Dividing avoids the overflow that count times size could hit.
  if (count > reader.Remaining() / kMinAssetSize) {
    error = fmt::format("content bundle truncated: it declares {} assets, more than its {} bytes can hold",
                        count, bytes.size());
    return nullptr;
  }
  auto bundle = std::make_unique<Bundle>();
  for (uint32_t i = 0; i < count; ++i) {
    // Taken before the entry's first read, so a truncation error points at the entry's start and
    // not at the field that ran out.
    const size_t entry_offset = reader.Offset();
    uint8_t kind = 0;
    uint32_t name_length = 0;
    std::string name;
    uint32_t data_length = 0;
    BundleAsset asset;
    // The reads short-circuit in layout order; each length must be read before the text it
    // measures.
    if (!reader.ReadU8(kind) || !reader.ReadU32(name_length) || !reader.ReadText(name_length, name) ||
        !reader.ReadU32(data_length) || !reader.ReadText(data_length, asset.data)) {
      error =
          fmt::format("content bundle truncated in asset {} of {} (at byte {})", i + 1, count, entry_offset);
      return nullptr;
    }
    // Checked on the raw byte, before the cast to the enum. Text is the highest kind accepted, so
    // a kind numbered above it needs this bound raised.
    if (kind > static_cast<uint8_t>(AssetKind::Text)) {
      error = fmt::format("content bundle asset \"{}\" has unknown kind {}", name, kind);
      return nullptr;
    }
    if (name.empty()) {
      error = fmt::format("content bundle asset {} has an empty name", i + 1);
      return nullptr;
    }
    asset.kind = static_cast<AssetKind>(kind);
    // A repeated name makes emplace report false. The message gives the asset's number because
    // name has been handed over by then.
    if (!bundle->assets_.emplace(std::move(name), std::move(asset)).second) {
      error = fmt::format("content bundle holds asset {} twice", i + 1);
      return nullptr;
    }
  }
  if (reader.Remaining() != 0) {
    error = fmt::format("content bundle has {} unexpected bytes after its last asset", reader.Remaining());
    return nullptr;
  }
  return bundle;
}

// The result points into the bundle's own storage, so it must not be used after the bundle is
// gone.
const BundleAsset* Bundle::Find(std::string_view name) const {
  auto it = assets_.find(name);
  return it == assets_.end() ? nullptr : &it->second;
}

// Returns a copy; an asset with no data yields an empty string, while an unknown name yields
// nullopt.
std::optional<std::string> Bundle::Load(std::string_view name) const {
  const BundleAsset* asset = Find(name);
  if (!asset) return std::nullopt;
  return asset->data;
}

std::vector<std::string> Bundle::AssetNames() const {
  std::vector<std::string> names;
  names.reserve(assets_.size());
  for (const auto& [name, asset] : assets_) names.push_back(name);
  return names;
}

bool BundleWriter::AddText(std::string_view name, std::string_view text) {
  return Add(name, AssetKind::Text, text);
}

bool BundleWriter::AddBytes(std::string_view name, std::span<const uint8_t> bytes) {
  return Add(name, AssetKind::Bytes,
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool BundleWriter::Add(std::string_view name, AssetKind kind, std::string_view data) {
  // Lengths are stored in 32 bits, so longer input is refused. This runs before the name is
  // recorded, so a refused asset does not use up its name.
  if (name.empty() || name.size() > UINT32_MAX || data.size() > UINT32_MAX) return false;
  if (!names_.emplace(name).second) return false;
  entries_.push_back(Entry{std::string(name), BundleAsset{kind, std::string(data)}});
  return true;
}

// Emits assets in the order they were added and leaves the writer unchanged, so more can be added
// and written again.
std::string BundleWriter::Write() const {
  std::string out(Bundle::kMagic);
  AppendU32(out, Bundle::kVersion);
  AppendU32(out, static_cast<uint32_t>(entries_.size()));
  for (const Entry& entry : entries_) {
    out.push_back(static_cast<char>(entry.asset.kind));
    AppendU32(out, static_cast<uint32_t>(entry.name.size()));
    out += entry.name;
    AppendU32(out, static_cast<uint32_t>(entry.asset.data.size()));
    out += entry.asset.data;
  }
  return out;
}

}  // namespace engine
