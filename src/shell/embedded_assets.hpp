#pragma once
// The built front end, brotli-compressed into the program at build time.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qeb::shell {

struct EmbeddedAsset {
    const char* path;  // relative to the front end's root, '/'-separated, e.g. "assets/index-abc.js"
    const char* mime;
    const unsigned char* data;  // brotli stream
    std::size_t size;
    std::size_t raw_size;
};

namespace generated {
std::span<const EmbeddedAsset> assets();
}

inline std::span<const EmbeddedAsset> embedded_assets() { return generated::assets(); }

// Exact lookup by relative path (no leading '/').
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// The original bytes; std::nullopt when the stream is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace qeb::shell
