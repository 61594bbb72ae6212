/*
 * Looks assets up by a linear scan and unpacks them into a string of their recorded size.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

namespace qeb::shell {

namespace {
const EmbeddedAsset* find_in(std::span<const EmbeddedAsset> list, std::string_view path) {
    for (const auto& a : list)
        if (a.data != nullptr && path == a.path) return &a;
    return nullptr;
}
}  // namespace

const EmbeddedAsset* find_embedded_asset(std::string_view path, bool automation) {
    if (automation)
        if (const auto* a = find_in(automation_assets(), path)) return a;
    return find_in(embedded_assets(), path);
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.raw_size, '\0');
    size_t n = out.size();
    if (asset.raw_size == 0) return out;
    // `n` goes in as the buffer's capacity and comes out as the bytes written; a short result is
    // refused too.
    auto rc = BrotliDecoderDecompress(asset.size, asset.data, &n, reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || n != asset.raw_size) return std::nullopt;
    return out;
}

}  // namespace qeb::shell
