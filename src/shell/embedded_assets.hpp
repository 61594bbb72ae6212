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
std::span<const EmbeddedAsset> automation_assets();
}

// The product's page: what every run serves.
inline std::span<const EmbeddedAsset> embedded_assets() { return generated::assets(); }

// The automation build's files that differ from the product's (its page, with the pages that
// end-to-end runs drive). Served only under --automation, ahead of the product's.
inline std::span<const EmbeddedAsset> automation_assets() { return generated::automation_assets(); }

// Exact lookup by relative path (no leading '/'); with `automation`, the automation build's
// file of that name first.
const EmbeddedAsset* find_embedded_asset(std::string_view path, bool automation = false);

// The original bytes; std::nullopt when the stream is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace qeb::shell
