#pragma once
// Which embedded file answers a request of the app scheme. Every route of the front end gets the
// page again when reloaded, so the fallback is "index.html", never a 404.

#include <functional>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"

namespace qeb::shell {

// `request_path` is the URL path as requested ("/", "/assets/x.js", "/transcripts/abc"),
// percent-encoded. Tries, in order: the path without its leading "/", that path + ".html",
// that path + "/index.html", and last "index.html". The empty path is "index.html".
std::string resolve_asset_path(std::string_view request_path, const std::function<bool(std::string_view)>& exists);

// The embedded asset for a request path; nullptr only when the build carries no "index.html".
// Only with `automation` (the program's --automation) does it answer from the automation build,
// whose page has the test pages; the product's page routes their paths to its not-found view.
const EmbeddedAsset* find_app_asset(std::string_view request_path, bool automation = false);

}  // namespace qeb::shell
