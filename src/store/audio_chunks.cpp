/*
 * Keeps the rows of each transcript's audio chunks in SQLite and turns them to and from JSON. Both
 * operations open their own connection, create the table if needed and work on a transcript's set
 * as a whole. Saving deletes the old rows and inserts the new ones in one transaction. Reading
 * loads the rows, then checks that their files exist, so a read can also delete. The JSON
 * functions touch no database and serve the callers on either side of these two.
 */
#include "store/audio_chunks.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/record_reader.hpp"
#include "store/db.hpp"

namespace qeb::store {

const char* const kCreateAudioChunksTable =
    "CREATE TABLE IF NOT EXISTS audio_chunks ("
    "id TEXT PRIMARY KEY, "
    "transcriptId TEXT NOT NULL, "
    "channelIndex INTEGER NOT NULL, "
    "chunkIndex INTEGER NOT NULL, "
    "filePath TEXT NOT NULL, "
    "globalStartSec REAL NOT NULL, "
    "globalEndSec REAL NOT NULL, "
    "durationSec REAL NOT NULL, "
    "sourceFile TEXT, "
    "createdAt TEXT DEFAULT CURRENT_TIMESTAMP, "
    "UNIQUE(transcriptId, channelIndex, chunkIndex)"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_audio_chunks_transcript_id ON audio_chunks(transcriptId);";

namespace {

// Both statements in the batch say IF NOT EXISTS, so repeating them leaves stored rows alone. For
// the same reason, a column added to the text above does not reach a table that already exists.
Connection open_chunks() {
    Connection conn = open_db();
    conn.exec_batch(kCreateAudioChunksTable);
    return conn;
}

// Present when a status query succeeds: links followed, folders count, any failure (an empty
// path, a dangling link, no permission) is missing.
bool file_present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Opens no transaction itself: save_audio_chunks calls it inside one, so the deletion can be
// rolled back, while get_audio_chunks calls it bare and the deletion stands at once. A transcript
// without rows is no error.
void drop_set(Connection& conn, std::string_view transcript_id) {
    conn.prepare("DELETE FROM audio_chunks WHERE transcriptId = ?1").bind_text(1, transcript_id).run();
}

// The key is written even when the value is absent, so readers find null instead of a missing key.
void write_opt_text(JsonWriter& w, const char* key, const std::optional<std::string>& v) {
    w.key(key);
    if (v) w.string(*v); else w.null();
}

}  // namespace

void read_value(const nlohmann::json& v, AudioChunkInsert& out) {
    // The array form carries no keys, so the order of this list decides which value goes where.
    // Adding or moving a field changes what such arrays mean.
    rr::read_record(v, "AudioChunkInsert",
                    {rr::field("channelIndex", out.channel_index), rr::field("chunkIndex", out.chunk_index),
                     rr::field("filePath", out.file_path), rr::field("globalStartSec", out.global_start_sec),
                     rr::field("globalEndSec", out.global_end_sec), rr::field("durationSec", out.duration_sec),
                     rr::field("sourceFile", out.source_file)});
}

std::vector<AudioChunkInsert> read_audio_chunk_inserts(const nlohmann::json& v) {
    return rr::read_as<std::vector<AudioChunkInsert>>(v);
}

std::string audio_chunk_rows_json(const std::vector<AudioChunkRow>& rows) {
    JsonWriter w(64 + 320 * rows.size());
    w.begin_array();
    for (const AudioChunkRow& r : rows) {
        w.begin_object();
        w.key("id").string(r.id);
        w.key("transcriptId").string(r.transcript_id);
        w.key("channelIndex").i64(r.channel_index);
        w.key("chunkIndex").i64(r.chunk_index);
        w.key("filePath").string(r.file_path);
        w.key("globalStartSec").f64(r.global_start_sec);
        w.key("globalEndSec").f64(r.global_end_sec);
        w.key("durationSec").f64(r.duration_sec);
        write_opt_text(w, "sourceFile", r.source_file);
        write_opt_text(w, "createdAt", r.created_at);
        w.end_object();
    }
    w.end_array();
    return std::move(w).take();
}

std::string audio_chunk_insert_json(const AudioChunkInsert& c) {
    JsonWriter w(256);
    w.begin_object();
    w.key("channelIndex").i64(c.channel_index);
    w.key("chunkIndex").i64(c.chunk_index);
    w.key("filePath").string(c.file_path);
    w.key("globalStartSec").f64(c.global_start_sec);
    w.key("globalEndSec").f64(c.global_end_sec);
    w.key("durationSec").f64(c.duration_sec);
    write_opt_text(w, "sourceFile", c.source_file);
    w.end_object();
    return std::move(w).take();
}

std::vector<AudioChunkRow> get_audio_chunks(std::string_view transcript_id) {
    Connection conn = open_chunks();
    std::vector<AudioChunkRow> rows;
    {
        // The inner block ends the SELECT's life before drop_set may write through the same
        // connection.
        Statement st = conn.prepare(
            "SELECT id, transcriptId, channelIndex, chunkIndex, filePath, globalStartSec, globalEndSec, "
            "durationSec, sourceFile, createdAt FROM audio_chunks WHERE transcriptId = ?1 "
            "ORDER BY channelIndex, chunkIndex");
        st.bind_text(1, transcript_id);
        while (st.step()) {
            AudioChunkRow r;
            r.id = st.get_text(0);
            r.transcript_id = st.get_text(1);
            r.channel_index = st.get_i32(2);
            r.chunk_index = st.get_i32(3);
            r.file_path = st.get_text(4);
            r.global_start_sec = st.get_f64(5);
            r.global_end_sec = st.get_f64(6);
            r.duration_sec = st.get_f64(7);
            // These two columns may be NULL, which leaves the field empty. The text is copied
            // because SQLite's column memory lasts only until the next step().
            if (auto t = st.get_opt_text(8)) r.source_file = std::string(*t);
            if (auto t = st.get_opt_text(9)) r.created_at = std::string(*t);
            rows.push_back(std::move(r));
        }
    }
    // The first missing file condemns the set: with 12 rows and only the third file gone, the loop
    // stops at the third, deletes all 12 and returns an empty list. A caller cannot tell this from
    // a transcript that never had chunks. Only filePath is checked, not sourceFile, and a relative
    // path is resolved against the working directory.
    for (const AudioChunkRow& r : rows) {
        if (file_present(r.file_path)) continue;
        if (log::enabled()) {
            log::info("[qeb:audio] get_audio_chunks: dropping stale rows for transcriptId=" + std::string(transcript_id) +
                      " (missing segment files on disk)");
        }
        drop_set(conn, transcript_id);
        return {};
    }
    return rows;
}

void save_audio_chunks(std::string_view transcript_id, const std::vector<AudioChunkInsert>& chunks) {
    Connection conn = open_chunks();
    // One write transaction: a failed save leaves the old set, and readers on other connections
    // see either the old set or the new one, never a part.
    Transaction tx(conn, "BEGIN IMMEDIATE");
    // Deleting first lets the new set reuse the old channel and chunk pairs, which the UNIQUE rule
    // would otherwise reject. With an empty list nothing is inserted afterwards, so saving one
    // clears the set.
    drop_set(conn, transcript_id);
    {
        Statement insert = conn.prepare(
            "INSERT INTO audio_chunks (id, transcriptId, channelIndex, chunkIndex, filePath, globalStartSec, "
            "globalEndSec, durationSec, sourceFile) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        for (const AudioChunkInsert& c : chunks) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before the binds from the second chunk on.
            insert.reset();
            // Each save gives its rows new ids, so an id does not outlast the next save of the
            // same set. The createdAt column is left out of the INSERT and takes its default.
            // Whether the file exists is not checked here: if it is still missing at the next
            // get_audio_chunks, that call deletes the set.
            insert.bind_text(1, new_uuid_v4())
                .bind_text(2, transcript_id)
                .bind_i64(3, c.channel_index)
                .bind_i64(4, c.chunk_index)
                .bind_text(5, c.file_path)
                .bind_f64(6, c.global_start_sec)
                .bind_f64(7, c.global_end_sec)
                .bind_f64(8, c.duration_sec)
                .bind_opt_text(9, c.source_file);
            insert.run();
        }
    }
    tx.commit();
}

}  // namespace qeb::store
