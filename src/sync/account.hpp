#pragma once
// The linked account's status and the sync manifest: keyed GETs whose JSON answers pass
// through unchanged.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qeb::store {
class SecretStore;
}

namespace qeb::sync {

// GET {base}/api/v1/status with the stored key.
nlohmann::json kavri_get_status(store::SecretStore& secrets);
// GET {base}/api/v1/sync/manifest with the stored key.
nlohmann::json kavri_run_initial_sync(store::SecretStore& secrets);

// Any one JSON value (the core reader's rules, depth limit included), every text in it with the
// key redacted; or "Parse error: ...".
nlohmann::json parse_reply_value(std::string_view body, const std::optional<std::string>& key);

}  // namespace qeb::sync
