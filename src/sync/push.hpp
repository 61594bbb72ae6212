#pragma once
// The batch push: every local transcript, one source-file row per recording, the AI usage
// events and two user settings, sent to the service in one request.
//
// The body is built incrementally into an unlinked temporary file (one transcript's document
// tree in memory at a time) and streamed from there, so memory stays near the largest single
// transcript however large the store is. The database connection is closed before sending.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>

namespace qeb::store {
class SecretStore;
}

namespace qeb::sync {

inline constexpr const char* kSyncProjectId = "desktop_default_project";

// The service's reply, or the local object for a service without the endpoint (404):
// {"ok":false,"reason":"push_endpoint_not_found","skipped":true,"status":404}.
nlohmann::json kavri_push_local_transcripts(store::SecretStore& secrets);

// Tests and the benchmark: where the body is written (default: the system temporary folder).
void set_push_spool_dir_for_testing(std::filesystem::path dir);

}  // namespace qeb::sync
