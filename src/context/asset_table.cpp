/*
 * Finds embedded assets by exact key and unpacks them on request. A lookup walks the list from the
 * front, and the stored bytes of a hit go through a complete Brotli decode into a buffer the
 * caller owns. Nothing is cached, so asking twice decodes twice.
 */
#include "context/asset_table.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace orv {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete Brotli stream. The decoded size is not stored, so the buffer grows as the
// decoder asks for room. A stream that is malformed, ends early or is followed by further bytes is
// not a valid asset and yields nothing.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) {
        return std::nullopt;
    }

    // Starts at four times the input but no less than 1024 bytes: 100 bytes get 1024, 1000 get
    // 4000. The minimum also keeps the size above zero, which doubling could never grow.
    std::vector<std::uint8_t> out(std::max<std::size_t>(compressed.size() * 4, 1024));
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::size_t written = 0;
    for (;;) {
        // The output position is worked out again each round because resize may move the buffer,
        // while the input pointer and count carry over.
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                         &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) {
                return std::nullopt;
            }
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            out.resize(out.size() * 2);
            break;
        // The whole input was offered at the start, so a request for more means the stream is cut
        // short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

} // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
    // The first entry wins if a key occurs twice.
    const auto it = std::ranges::find(entries_, key, &AssetEntry::key);
    return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decompress(entry->compressed);
}

bool AssetTable::contains(std::string_view key) const {
    return find(key) != nullptr;
}

std::span<const CspHash> AssetTable::page_csp_hashes(std::string_view key) const {
    const auto it = std::ranges::find(page_csp_hashes_, key, &PageCspHashes::key);
    return it == page_csp_hashes_.end() ? std::span<const CspHash>{} : it->hashes;
}

} // namespace orv
