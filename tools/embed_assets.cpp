// Build-time tool: compresses files with Brotli and writes a C++ source that defines the compiled-in
// asset table (orv::compiled_asset_table) over the compressed bytes.
//
// Usage: embed_assets OUTPUT.cpp KEY FILE [KEY FILE ...]
//
// Each KEY is the asset key the file is stored under; it must begin with "/" and appear only once.
// The program keeps no uncompressed copy of an asset: the generated arrays hold the Brotli stream only
// (quality 11, default window, no custom dictionary), and the table decompresses on every lookup.

#include <brotli/encode.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Asset {
    std::string key;
    std::string path;
    std::size_t original_size = 0;
    std::vector<std::uint8_t> compressed;
};

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& input) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0) {
        size = input.size() + 1024;
    }
    std::vector<std::uint8_t> out(size);
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                              input.data(), &size, out.data()) == BROTLI_FALSE) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// A C++ string literal with the same bytes as `text`. Anything but plain printable ASCII is written as
// a three-digit octal escape, which, unlike a hex escape, cannot swallow a following character.
std::string string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out.push_back(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    out.push_back('"');
    return out;
}

std::string byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    std::ostringstream out;
    out << "static constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 12 == 0 ? "\n    " : " ");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        out << hex;
    }
    out << "\n};\n";
    return out.str();
}

std::string generate(const std::vector<Asset>& assets) {
    std::ostringstream out;
    out << "// Generated at build time by embed_assets; do not edit.\n\n"
        << "#include \"context/asset_table.h\"\n\n"
        << "#include <cstdint>\n\n"
        << "namespace orv {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const Asset& asset = assets[i];
        out << "// " << string_literal(asset.key) << ": " << asset.original_size << " bytes, stored as "
            << asset.compressed.size() << " Brotli bytes.\n"
            << byte_array("asset_" + std::to_string(i), asset.compressed) << "\n";
    }
    if (!assets.empty()) {
        out << "static constexpr AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            out << "    {" << string_literal(assets[i].key) << ", asset_" << i << "},\n";
        }
        out << "};\n\n";
    }
    out << "} // namespace\n\n"
        << "const AssetTable& compiled_asset_table() {\n"
        << "    // No Content-Security-Policy is configured, so no script or style hashes are collected.\n"
        << "    static constexpr AssetTable table("
        << (assets.empty() ? "std::span<const AssetEntry>{}" : "entries") << ", {}, {});\n"
        << "    return table;\n"
        << "}\n\n"
        << "} // namespace orv\n";
    return out.str();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: embed_assets OUTPUT.cpp KEY FILE [KEY FILE ...]\n");
        return 2;
    }
    const std::string output = argv[1];

    std::vector<Asset> assets;
    std::set<std::string> keys;
    for (int i = 2; i < argc; i += 2) {
        Asset asset{argv[i], argv[i + 1]};
        if (!asset.key.starts_with('/')) {
            std::fprintf(stderr, "embed_assets: asset key %s does not begin with \"/\"\n", asset.key.c_str());
            return 1;
        }
        if (!keys.insert(asset.key).second) {
            std::fprintf(stderr, "embed_assets: asset key %s is given twice\n", asset.key.c_str());
            return 1;
        }
        const auto bytes = read_file(asset.path);
        if (!bytes) {
            std::fprintf(stderr, "embed_assets: cannot read %s\n", asset.path.c_str());
            return 1;
        }
        auto compressed = compress(*bytes);
        if (!compressed) {
            std::fprintf(stderr, "embed_assets: Brotli compression of %s failed\n", asset.path.c_str());
            return 1;
        }
        asset.original_size = bytes->size();
        asset.compressed = std::move(*compressed);
        assets.push_back(std::move(asset));
    }

    if (!write_file(output, generate(assets))) {
        std::fprintf(stderr, "embed_assets: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
