#pragma once
// What the desktop would sync and whether it could, without asking the service.

#include <cstdint>
#include <optional>
#include <string>

namespace qeb::store {
class SecretStore;
}

namespace qeb::sync {

struct KavriSyncDiagnostics {
    bool connected = false;
    std::uint64_t api_key_length = 0;  // bytes of the trimmed key; never the key itself
    std::string base_url;
    std::optional<std::string> initial_sync_marker;
    std::int64_t local_transcript_count = 0;
    std::int64_t transcripts_with_usage_events = 0;
    std::int64_t usage_event_rows = 0;
    std::int64_t usage_event_rows_with_cost = 0;
    std::int64_t replicate_usage_rows = 0;
    std::int64_t replicate_usage_rows_with_cost = 0;
    std::optional<std::string> latest_usage_event_at;
};

KavriSyncDiagnostics kavri_get_sync_diagnostics(store::SecretStore& secrets);

// Every member, in declared order.
std::string to_json(const KavriSyncDiagnostics& d);

}  // namespace qeb::sync
