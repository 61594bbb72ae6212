/*
 * Collects a snapshot of the local sync state from the secret store and the database, and turns it
 * into JSON. The tables it can create are ensured first, then the key length, the first-sync
 * marker, the row counts and the newest usage event are read over one connection. Failed counts
 * become 0 and a failed newest-event query leaves that value empty, but a database that cannot be
 * opened or a failed table setup ends the whole call with an exception.
 */
#include "sync/diagnostics.hpp"

#include "core/json.hpp"
#include "core/paths.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/user_settings.hpp"
#include "sync/endpoint.hpp"

namespace qeb::sync {
namespace {

// One count; a statement that cannot be prepared or run (a missing table or column) gives 0.
std::int64_t count(store::Connection& conn, const char* sql) {
    try {
        store::Statement st = conn.prepare(sql);
        // COUNT yields a row even for an empty table, so this is only a guard before the column is
        // read.
        if (!st.step()) return 0;
        return st.get_i64(0);
    } catch (const Error&) {
        return 0;
    }
}

}  // namespace

KavriSyncDiagnostics kavri_get_sync_diagnostics(store::SecretStore& secrets) {
    store::Connection conn = store::open_db();
    store::ensure_user_settings_table(conn);
    conn.exec_batch(
        "CREATE TABLE IF NOT EXISTS settings (\n"
        "            key TEXT PRIMARY KEY,\n"
        "            value TEXT,\n"
        "            created_at TEXT DEFAULT CURRENT_TIMESTAMP,\n"
        "            updated_at TEXT DEFAULT CURRENT_TIMESTAMP\n"
        "        );");
    store::ensure_transcripts_table(conn);

    KavriSyncDiagnostics d;
    // Only the length leaves this line. A key of nothing but whitespace trims to 0 and so counts
    // as not connected. Reading the key can also move a plain copy into the secret store.
    if (const auto key = kavri_get_api_key(secrets)) d.api_key_length = trim_unicode_ws(*key).size();
    {
        store::Statement st = conn.prepare("SELECT value FROM settings WHERE key = ?1 LIMIT 1");
        st.bind_text(1, "kavri.initialSyncAt");
        if (st.step()) {
            // A missing row and a NULL value both leave the marker empty, which to_json writes as
            // null.
            if (auto v = st.get_opt_text(0)) d.initial_sync_marker = std::string(*v);
        }
    }
    d.local_transcript_count = count(conn, "SELECT COUNT(1) FROM simple_transcripts");
    // A transcript counts only if its usage_events holds more than spaces: NULL, '' and '  ' are
    // all left out.
    d.transcripts_with_usage_events = count(
        conn, "SELECT COUNT(1) FROM simple_transcripts WHERE usage_events IS NOT NULL AND TRIM(usage_events) <> ''");
    d.usage_event_rows = count(conn, "SELECT COUNT(1) FROM ai_usage_events");
    d.usage_event_rows_with_cost = count(conn, "SELECT COUNT(1) FROM ai_usage_events WHERE costUsd IS NOT NULL");
    d.replicate_usage_rows = count(conn, "SELECT COUNT(1) FROM ai_usage_events WHERE provider = 'replicate'");
    d.replicate_usage_rows_with_cost =
        count(conn, "SELECT COUNT(1) FROM ai_usage_events WHERE provider = 'replicate' AND costUsd IS NOT NULL");
    try {
        // datetime() brings differing offsets to UTC before sorting: 2024-01-02T00:30:00+02:00
        // becomes 2024-01-01 22:30:00 and ranks below 2024-01-01T23:00:00Z, though its raw text is
        // greater. Values it cannot parse become NULL and sort last. The stored text is what gets
        // returned, not the converted form.
        store::Statement st = conn.prepare("SELECT createdAt FROM ai_usage_events ORDER BY datetime(createdAt) DESC LIMIT 1");
        if (st.step()) {
            if (auto t = st.try_text(0)) d.latest_usage_event_at = std::string(*t);
        }
    } catch (const Error&) {
    }
    d.base_url = kavri_base();
    // Says only that a key that is not blank is stored; the service is not asked whether it
    // accepts it.
    d.connected = d.api_key_length > 0;
    return d;
}

std::string to_json(const KavriSyncDiagnostics& d) {
    JsonWriter w;
    w.begin_object();
    w.key("connected").boolean(d.connected);
    w.key("apiKeyLength").u64(d.api_key_length);
    w.key("baseUrl").string(d.base_url);
    w.key("initialSyncMarker");
    if (d.initial_sync_marker) w.string(*d.initial_sync_marker);
    else w.null();
    w.key("localTranscriptCount").i64(d.local_transcript_count);
    w.key("transcriptsWithUsageEvents").i64(d.transcripts_with_usage_events);
    w.key("usageEventRows").i64(d.usage_event_rows);
    w.key("usageEventRowsWithCost").i64(d.usage_event_rows_with_cost);
    w.key("replicateUsageRows").i64(d.replicate_usage_rows);
    w.key("replicateUsageRowsWithCost").i64(d.replicate_usage_rows_with_cost);
    w.key("latestUsageEventAt");
    if (d.latest_usage_event_at) w.string(*d.latest_usage_event_at);
    else w.null();
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::sync
