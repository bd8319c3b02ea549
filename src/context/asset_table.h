#pragma once

#include "context/rgba_image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// The hash text of one inline script or style, for the hash sources of a Content-Security-Policy.
struct CspHash {
    enum class Kind { Script, Style } kind;
    std::string_view hash;
};

// One asset: its key (an absolute path inside the local origin, see asset_key.h) and its bytes as a
// single Brotli stream.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

// The hashes that apply to one HTML asset only.
struct PageCspHashes {
    std::string_view key;
    std::span<const CspHash> hashes;
};

// The embedded assets. The table is a view over data with static storage (normally arrays generated at
// build time), holds no uncompressed copy and never changes, so any thread may read it at any time.
class AssetTable {
  public:
    constexpr AssetTable() = default;
    constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const CspHash> shared_csp_hashes,
                         std::span<const PageCspHashes> page_csp_hashes)
        : entries_(entries), shared_csp_hashes_(shared_csp_hashes), page_csp_hashes_(page_csp_hashes) {}

    // The decompressed bytes of the asset with exactly this key, in a fresh buffer for each call, or
    // nothing when no asset has this key or its stored stream does not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    bool contains(std::string_view key) const;

    // The hashes that apply to every HTML asset.
    std::span<const CspHash> shared_csp_hashes() const { return shared_csp_hashes_; }

    // The hashes of the HTML asset with this key; empty when it has none.
    std::span<const CspHash> page_csp_hashes(std::string_view key) const;

    std::span<const AssetEntry> entries() const { return entries_; }

  private:
    const AssetEntry* find(std::string_view key) const;

    std::span<const AssetEntry> entries_;
    std::span<const CspHash> shared_csp_hashes_;
    std::span<const PageCspHashes> page_csp_hashes_;
};

// The table built from the fallback page folder at build time.
const AssetTable& compiled_asset_table();

// The 16 by 16 default window icon: the first image of icons/icon.ico, decoded at build time.
RgbaImage compiled_default_window_icon();

} // namespace orv
