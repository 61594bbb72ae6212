/*
 * Finds the asset for a request in two lookups: resolve_asset_path probes candidate names through
 * a callback, then find_app_asset fetches the chosen one. Both use the same automation flag, so
 * the probe and the fetch agree.
 */
#include "shell/asset_resolver.hpp"

#include "shell/open_paths.hpp"

namespace qeb::shell {

std::string resolve_asset_path(std::string_view request_path, const std::function<bool(std::string_view)>& exists) {
    std::string path = percent_decode(request_path);
    // Just one slash goes: "//x" is probed as "/x".
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) return "index.html";
    for (std::string candidate : {path, path + ".html", path + "/index.html"})
        if (exists(candidate)) return candidate;
    return "index.html";
}

const EmbeddedAsset* find_app_asset(std::string_view request_path, bool automation) {
    const auto name = resolve_asset_path(
        request_path, [automation](std::string_view p) { return find_embedded_asset(p, automation) != nullptr; });
    return find_embedded_asset(name, automation);
}

}  // namespace qeb::shell
