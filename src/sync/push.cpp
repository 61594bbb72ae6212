/*
 * Collects the local transcripts, their source files, usage events and settings into one JSON
 * batch and posts it. The body is written to a temporary file piece by piece, so the whole store
 * is not held in memory. Usage events turn up while transcripts are being written but stand after
 * them in the body, so they go to a second file that is appended later. The database is closed
 * before the request is sent, and the body's file has to stay open until the sending returns.
 */
#include "sync/push.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cerrno>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"
#include "sync/account.hpp"
#include "sync/endpoint.hpp"
#include "sync/request.hpp"
#include "sync/sync_record.hpp"

namespace qeb::sync {
namespace {

// Guards g_spool_dir, which each Spool reads once when it is built; a later change does not move
// existing files.
std::mutex g_spool_mutex;
std::filesystem::path g_spool_dir;

// The fields of the cloud model's usage event: the only columns of ai_usage_events ever read.
constexpr std::array<const char*, 26> kWantedEventColumns = {
    "id", "clientEventId", "createdAt", "transcriptId", "executionId", "stepResultId", "recipeIdSnapshot",
    "stepIdSnapshot", "stepOrder", "kind", "provider", "model", "inputTokens", "outputTokens", "totalTokens",
    "audioSecondsBilled", "costUsd", "externalRequestId", "providerStatus", "providerCreatedAt",
    "providerStartedAt", "providerCompletedAt", "metadata", "idempotencyKey", "sourceDevice", "usageStage"};

// Rows are taken newest first. Sorting whole rows would make SQLite hold every word list of the
// store in its sorter at once, so only the row ids are sorted and each row is then read alone,
// inside one read transaction (the same snapshot for the order and the rows).
constexpr const char* kTranscriptOrder = "SELECT rowid FROM simple_transcripts ORDER BY created_at DESC";
constexpr const char* kSourceSelect =
    "SELECT id, filename, created_at, source_file_path, file_url FROM simple_transcripts WHERE rowid = ?1";
// The reading loop takes these columns by position, 0 to 30. A column inserted in the middle
// shifts every index after it.
constexpr const char* kTranscriptSelect =
    "SELECT id, filename, status, created_at, completed_at, duration, word_count_initial, word_count_final, "
    "case_title, reviewer_status, progress_percent, source_file_path, file_url, usage_events, total_ai_cost_usd, "
    "total_input_tokens, total_output_tokens, last_ai_usage_at, total_asr_cost_usd, total_llm_cost_usd, "
    "cost_by_stage_json, raw_json, rendered_text, llm_text, llm_scrubbed, full_text, paragraphs_json, "
    "case_metadata, scheduled_start_at, channel_files, channel_config FROM simple_transcripts WHERE rowid = ?1";

[[noreturn]] void spool_failure(int err) {
    throw Error("Failed to prepare the sync batch: " + io_error_message(err));
}

// An unlinked temporary file written through a buffer.
class Spool {
public:
    Spool() {
        std::filesystem::path dir;
        {
            std::lock_guard lock(g_spool_mutex);
            dir = g_spool_dir.empty() ? temp_dir() : g_spool_dir;
        }
        // O_TMPFILE makes a file with no name, so nothing is left behind if the program dies; mode
        // 0600 limits it to the user.
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // File systems without unnamed temporary files: a named one, unlinked at once.
            std::string templ = (dir / "qeb-sync-XXXXXX").string();
            fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
            if (fd_ < 0) spool_failure(errno);
            ::unlink(templ.c_str());
        }
        buf_.reserve(kBuffer);
    }
    ~Spool() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor, so a copy would close it twice.
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // For writers that append in place. They should call maybe_flush() or append() afterwards, or
    // the buffer keeps growing past kBuffer.
    std::string& buffer() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= kBuffer) flush();
    }
    void append(std::string_view s) {
        buf_.append(s);
        maybe_flush();
    }
    void flush() {
        std::size_t done = 0;
        while (done < buf_.size()) {
            // A write may take only part of the data, so it goes on from done until the buffer is
            // through.
            const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                spool_failure(errno);
            }
            done += static_cast<std::size_t>(n);
        }
        // Counted only once the whole buffer is written; a failure throws before this point.
        size_ += done;
        buf_.clear();
    }
    // Appends the whole content of `other` (flushed) without passing it through memory.
    void append_file(Spool& other) {
        // Bytes still buffered here belong before the copied ones, and bytes buffered in other
        // would be missing from its file.
        flush();
        other.flush();
        loff_t in = 0;
        std::uint64_t left = other.size_;
        while (left > 0) {
            // Reading uses its own offset, in, so it starts at the beginning of other whatever
            // position that file has. Writing uses this file's position and advances it, so later
            // flushes continue behind the copy.
            const ssize_t n = ::copy_file_range(other.fd_, &in, fd_, nullptr, left, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // These errors mean the direct copy is not possible here, not that data was lost.
                // The fallback takes up at in with left bytes to go, so a part already copied is
                // not repeated.
                if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                    copy_by_reading(other, in, left);
                    return;
                }
                spool_failure(errno);
            }
            // The file ended before its counted size. Stopping here prevents an endless loop and a
            // body with a hole in its list.
            if (n == 0) spool_failure(EIO);
            left -= static_cast<std::uint64_t>(n);
            // These bytes bypass flush(), which otherwise does the counting.
            size_ += static_cast<std::uint64_t>(n);
        }
    }
    int fd() const { return fd_; }
    // Includes what is still buffered; the descriptor holds that many bytes only after a flush.
    std::uint64_t size() const { return size_ + buf_.size(); }

private:
    void copy_by_reading(Spool& other, loff_t at, std::uint64_t left) {
        std::string chunk(1 << 20, '\0');
        while (left > 0) {
            const ssize_t n = ::pread(other.fd_, chunk.data(), std::min<std::uint64_t>(chunk.size(), left), at);
            if (n < 0) {
                if (errno == EINTR) continue;
                spool_failure(errno);
            }
            if (n == 0) spool_failure(EIO);
            // Overwriting the buffer is possible because append_file has flushed it. Going through
            // flush() also keeps size_ right.
            buf_.assign(chunk.data(), static_cast<std::size_t>(n));
            flush();
            at += n;
            left -= static_cast<std::uint64_t>(n);
        }
    }

    static constexpr std::size_t kBuffer = 1 << 20;
    int fd_ = -1;
    std::string buf_;
    std::uint64_t size_ = 0;
};

// Appends `value` to a JSON list held as text, with a comma before all but the first element.
void append_element(Spool& list, bool& first, const nlohmann::json& value) {
    // The flag belongs to the list, not to one caller: embedded events and table events share it,
    // so the comma between the two groups is written.
    if (!first) list.buffer() += ',';
    first = false;
    append_json(list.buffer(), value);
    list.maybe_flush();
}

// One instance covers both sources of events, and the first event with a given id wins.
struct EventIds {
    std::set<std::string> seen;
    // False when the event has a text id that was already sent.
    bool take(const nlohmann::json& event) {
        // An event without a text id cannot be compared, so it is sent even if it is a duplicate.
        if (!event.is_object()) return true;
        auto it = event.find("id");
        if (it == event.end() || !it->is_string()) return true;
        return seen.insert(it->get<std::string>()).second;
    }
};

std::optional<std::string> opt_text(const store::Statement& st, int i) {
    // Makes an owned copy, so the value does not depend on the statement once that moves to
    // another row.
    auto v = st.get_opt_text(i);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The source file's path: source_file_path, else file_url; a blank one means none (and a blank
// source_file_path decides even when file_url holds a path).
std::optional<std::string> source_path(std::optional<std::string> source_file_path,
                                       std::optional<std::string> file_url) {
    std::optional<std::string> path = source_file_path ? std::move(source_file_path) : std::move(file_url);
    if (path && trim_unicode_ws(*path).empty()) path.reset();
    return path;
}

// Transcripts with the same path get the same id and so share one source file. Without a path, the
// transcript's own id stands in, which gives it an entry of its own. source_file_row has to build
// its id in the same way.
std::string source_file_id(const std::string& transcript_id, const std::optional<std::string>& path) {
    return path ? stable_sync_id("sf", *path) : stable_sync_id("sf", "tx:" + transcript_id);
}

nlohmann::json source_file_row(const TranscriptSyncRow& t, const std::optional<std::string>& path) {
    nlohmann::json row = nlohmann::json::object();
    row["projectId"] = kSyncProjectId;
    row["duration"] = nullptr;
    row["channels"] = nullptr;
    row["sampleRate"] = nullptr;
    row["createdAt"] = t.created_at;
    if (path) {
        row["id"] = stable_sync_id("sf", *path);
        const auto name = last_component(*path);
        // A name that is missing or not valid UTF-8 is replaced by "unknown".
        row["filename"] = name && is_valid_utf8(*name) ? *name : std::string("unknown");
        row["filePath"] = *path;
        struct stat st {};
        // c_str() would end at an embedded zero byte and stat a different path, so such a path is
        // not looked up. It gets size 0, as does a file that cannot be found.
        row["fileSize"] = path->find('\0') == std::string::npos && ::stat(path->c_str(), &st) == 0
                              ? static_cast<std::int64_t>(st.st_size)
                              : std::int64_t{0};
        const auto ext = file_extension(*path);
        row["format"] = ext ? ascii_lower(*ext) : std::string("unknown");
        row["checksum"] = stable_sync_id("ck", *path);
    } else {
        const std::string tx = "tx:" + t.id;
        row["id"] = stable_sync_id("sf", tx);
        row["filename"] = t.filename;
        row["filePath"] = "(no local file) " + t.id;
        row["fileSize"] = 0;
        row["format"] = "unknown";
        row["checksum"] = stable_sync_id("ck", tx);
    }
    return row;
}

nlohmann::json event_value(const store::Statement& st, int i) {
    switch (st.column_class(i)) {
        case store::StorageClass::Null: return nullptr;
        case store::StorageClass::Integer: return st.get_i64(i);
        case store::StorageClass::Real: {
            const double d = st.get_f64(i);
            // JSON has no form for infinity or NaN, so they are sent as null.
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        case store::StorageClass::Text: {
            auto t = st.try_text(i);
            // Text that try_text does not deliver becomes an empty string, which keeps it apart
            // from an SQL NULL.
            return t ? std::string(*t) : std::string();
        }
        case store::StorageClass::Blob: return nullptr;
    }
    return nullptr;
}

// Rows of ai_usage_events (a table of another program that may be missing or differently made).
void read_table_events(store::Connection& conn, EventIds& ids, Spool& events, bool& first) {
    {
        store::Statement probe =
            conn.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name='ai_usage_events' LIMIT 1");
        // The table is optional; without it the batch carries only the events embedded in
        // transcripts.
        if (!probe.step()) return;
    }
    std::vector<const char*> selected;
    try {
        store::Statement info = conn.prepare("PRAGMA table_info(ai_usage_events)");
        while (info.step()) {
            const auto name = info.try_text(1);
            if (!name) continue;
            // The SQL text is built from the fixed names only, never from what the database says.
            for (const char* wanted : kWantedEventColumns)
                if (*name == wanted) selected.push_back(wanted);
        }
    } catch (const Error&) {
        return;
    }
    if (selected.empty()) return;
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += selected[i];
    }
    // The sort needs createdAt. A table lacking that column fails at prepare below and adds no
    // events.
    sql += " FROM ai_usage_events ORDER BY datetime(createdAt) DESC";
    store::Statement st;
    try {
        st = conn.prepare(sql);
    } catch (const Error&) {
        return;
    }
    try {
        while (st.step()) {
            nlohmann::json event = nlohmann::json::object();
            for (std::size_t i = 0; i < selected.size(); ++i) event[selected[i]] = event_value(st, static_cast<int>(i));
            // Events already taken from a transcript are skipped here, so the embedded version is
            // the one sent.
            if (ids.take(event)) append_element(events, first, event);
        }
    } catch (const store::StoreError&) {
        // A table that cannot be read to its end contributes what was read.
    }
}

nlohmann::json push_answer(const CloudAnswer& answer, const std::optional<std::string>& key) {
    // A missing endpoint is reported as a skipped push and not thrown as an error, so the caller
    // gets a value to look at.
    if (answer.status == 404) {
        return nlohmann::json{{"ok", false}, {"reason", "push_endpoint_not_found"}, {"skipped", true}, {"status", 404}};
    }
    return parse_reply_value(judge_answer(answer, Keyed::Yes, key), key);
}

}  // namespace

void set_push_spool_dir_for_testing(std::filesystem::path dir) {
    std::lock_guard lock(g_spool_mutex);
    // An empty path switches back to temp_dir().
    g_spool_dir = std::move(dir);
}

nlohmann::json kavri_push_local_transcripts(store::SecretStore& secrets) {
    Spool body;
    std::optional<std::string> key;
    {
        store::Connection conn = store::open_db();
        store::ensure_user_settings_table(conn);
        store::ensure_transcripts_table(conn);
        // Asked for before any row is read, so an unlinked desktop fails early instead of building
        // a batch it cannot send.
        key = kavri_get_api_key(secrets);
        if (!key) throw Error(std::string(kNotConnected));

        // Holds one object, or stays empty when the user has no settings row.
        nlohmann::json user_settings = nlohmann::json::array();
        {
            store::Statement st =
                conn.prepare("SELECT debugConsole, defaultPromptId FROM user_settings WHERE userId = ?1 LIMIT 1");
            st.bind_text(1, store::kLocalUserId);
            if (st.step()) {
                const auto debug = st.get_opt_i64(0);
                const auto prompt = st.get_opt_text(1);
                nlohmann::json s = nlohmann::json::object();
                // A NULL column counts as false, and so does 0.
                s["debugConsole"] = debug.value_or(0) != 0;
                // A missing or blank prompt id leaves the member out altogether; otherwise it is
                // sent trimmed.
                if (prompt && !trim_unicode_ws(*prompt).empty())
                    s["defaultPromptId"] = std::string(trim_unicode_ws(*prompt));
                user_settings.push_back(std::move(s));
            }
        }

        Spool events;
        bool first_event = true;
        EventIds ids;
        {
            // Covers the row order and both walks, so a transcript changed meanwhile cannot refer
            // to a source file the first walk did not see.
            store::Transaction snapshot(conn);
            std::vector<std::int64_t> order;
            {
                store::Statement ids_in_order = conn.prepare(kTranscriptOrder);
                while (ids_in_order.step()) order.push_back(ids_in_order.get_i64(0));
            }

            // The source files come first in the body: a first walk over the few columns they
            // need, so the transcripts can then be written straight into the body.
            std::map<std::string, std::string> source_files;  // id -> written row
            {
                store::Statement st = conn.prepare(kSourceSelect);
                for (const std::int64_t rowid : order) {
                    // One prepared statement serves all rows, and SQLite takes new bindings only
                    // after a reset.
                    st.reset();
                    st.bind_i64(1, rowid);
                    if (!st.step()) continue;
                    TranscriptSyncRow r;
                    r.id = std::string(st.get_text(0));
                    r.filename = std::string(st.get_text(1));
                    r.created_at = std::string(st.get_text(2));
                    const auto path = source_path(opt_text(st, 3), opt_text(st, 4));
                    const std::string id = source_file_id(r.id, path);
                    // The first row for an id stays. As the walk runs newest first, createdAt
                    // comes from the newest transcript using that file. The map also puts the rows
                    // in order of id.
                    if (!source_files.count(id)) source_files.emplace(id, write_json(source_file_row(r, path)));
                }
            }

            nlohmann::json project = nlohmann::json::object();
            project["id"] = kSyncProjectId;
            project["name"] = "Desktop Local Imports";
            project["description"] = "Synthetic desktop project for sync batch payloads";
            project["createdAt"] = rfc3339_now();
            project["updatedAt"] = rfc3339_now();

            // Members in byte order of their keys, as every object of the body.
            body.append("{\"device\":\"desktop\",\"projects\":[");
            // This goes past the size check, which the append() on the next line makes up for.
            append_json(body.buffer(), project);
            body.append("],\"pushedAt\":");
            append_json_string(body.buffer(), rfc3339_now());
            body.append(",\"sourceFiles\":[");
            bool first_source = true;
            for (const auto& [id, row] : source_files) {
                if (!first_source) body.buffer() += ',';
                first_source = false;
                body.append(row);
            }
            body.append("],\"transcripts\":[");

            store::Statement st = conn.prepare(kTranscriptSelect);
            bool first_transcript = true;
            for (const std::int64_t rowid : order) {
                st.reset();
                st.bind_i64(1, rowid);
                if (!st.step()) continue;
                TranscriptSyncRow r;
                r.id = std::string(st.get_text(0));
                r.filename = std::string(st.get_text(1));
                r.status = std::string(st.get_text(2));
                r.created_at = std::string(st.get_text(3));
                r.completed_at = opt_text(st, 4);
                r.duration = st.get_opt_f64(5);
                r.word_count_initial = st.get_opt_i32(6);
                r.word_count_final = st.get_opt_i32(7);
                r.case_title = opt_text(st, 8);
                r.reviewer_status = opt_text(st, 9);
                r.progress_percent = st.get_opt_f64(10);
                const auto path = source_path(opt_text(st, 11), opt_text(st, 12));
                // Not copied like the other texts: it is used up below, before the statement is
                // reset for the next row.
                const auto usage_events = st.get_opt_text(13);
                r.total_ai_cost_usd = st.get_opt_f64(14);
                r.total_input_tokens = st.get_opt_i32(15);
                r.total_output_tokens = st.get_opt_i32(16);
                r.last_ai_usage_at = opt_text(st, 17);
                r.total_asr_cost_usd = st.get_opt_f64(18);
                r.total_llm_cost_usd = st.get_opt_f64(19);
                r.cost_by_stage_json = opt_text(st, 20);
                r.raw_json = opt_text(st, 21);
                r.rendered_text = opt_text(st, 22);
                r.llm_text = opt_text(st, 23);
                r.llm_scrubbed = opt_text(st, 24);
                r.full_text = opt_text(st, 25);
                r.paragraphs_json = opt_text(st, 26);
                r.case_metadata = opt_text(st, 27);
                r.scheduled_start_at = opt_text(st, 28);
                r.channel_files = opt_text(st, 29);
                r.channel_config = opt_text(st, 30);

                if (usage_events && !usage_events->empty()) {
                    // Text that does not parse, or is not a list, adds no events; the transcript
                    // itself is still sent.
                    if (auto list = parse_stored_json(*usage_events); list && list->is_array()) {
                        for (const auto& e : *list)
                            if (ids.take(e)) append_element(events, first_event, e);
                    }
                }

                if (!first_transcript) body.buffer() += ',';
                first_transcript = false;
                // The id is worked out from the same columns as in the first walk, so it matches
                // an entry already written under sourceFiles.
                body.append(transcript_sync_text(r, kSyncProjectId, source_file_id(r.id, path)));
            }
        }
        // Has to run after the transcript loop, because ids decides by order of arrival which copy
        // of an event is kept.
        read_table_events(conn, ids, events, first_event);
        conn.close();

        body.append("],\"usageEvents\":[");
        // The elements were written with their commas, so the file fits between the brackets as it
        // is, even when it is empty.
        body.append_file(events);
        body.append("],\"userSettings\":");
        append_json(body.buffer(), user_settings);
        body.append("}");
        // The request reads through the descriptor, so nothing may remain in the buffer.
        body.flush();
    }

    CloudRequest req;
    req.method = "POST";
    req.url = kavri_base() + "/api/v1/sync/batch";
    req.key = key;
    // The descriptor is lent, not handed over: body still owns it and closes it when this function
    // ends.
    req.body_fd = body.fd();
    req.body_size = body.size();
    req.push = true;
    return push_answer(send_cloud_request(req), key);
}

}  // namespace qeb::sync
