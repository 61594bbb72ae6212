#include "store/transcript.hpp"

#include <type_traits>

#include <algorithm>
#include <array>

#include "core/json.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace qeb::store {

namespace {

// ", id, filename, ...": the record's columns in field order; every SELECT of it is built from them.
#define QEB_TRANSCRIPT_COLUMN_NAME(member, json_key, column, type) ", " #column
constexpr const char kColumnList[] = QEB_TRANSCRIPT_FIELDS(QEB_TRANSCRIPT_COLUMN_NAME);
#undef QEB_TRANSCRIPT_COLUMN_NAME

constexpr std::string_view kColumns = std::string_view(kColumnList).substr(2);

// "SELECT <the record's columns>" followed by `tail`, as a constant.
template <std::size_t M>
constexpr auto record_select(const char (&tail)[M]) {
    constexpr std::string_view head = "SELECT ";
    std::array<char, head.size() + kColumns.size() + M> out{};
    std::size_t k = 0;
    for (char c : head) out[k++] = c;
    for (char c : kColumns) out[k++] = c;
    for (std::size_t i = 0; i < M; ++i) out[k++] = tail[i];
    return out;
}

constexpr auto kSelectByIdText = record_select(" FROM simple_transcripts WHERE id = ?1");
constexpr auto kSelectAllText = record_select(" FROM simple_transcripts ORDER BY created_at DESC");
// The record's columns of one row, for the list read (see for_each_transcript_newest_first).
constexpr auto kSelectByRowidText = record_select(" FROM simple_transcripts WHERE rowid = ?1");

// The by-id read is shared with the package export: its text is fixed.
static_assert(std::string_view(kSelectByIdText.data()) ==
              "SELECT id, filename, status, created_at, completed_at, error_message, replicate_id, duration, "
              "full_text, raw_json, rendered_text, formatted_text, llm_text, llm_scrubbed, file_url, "
              "source_file_path, conv_started_at, llm_started_at, case_metadata, word_count_initial, "
              "word_count_final, match_percent, compare_text, step_results, audio_analysis, channel_files, "
              "channel_config, activity_analysis, paragraphs_json, case_title, scheduled_start_at, "
              "reviewer_status, progress_percent, notes_json, selection_history_json, checkpoints_json, "
              "channel_peaks_json, chunk_progress, channel_volume_data, overtalk_regions, usage_events, "
              "total_ai_cost_usd, total_input_tokens, total_output_tokens, last_ai_usage_at, "
              "timing_events_json, total_asr_cost_usd, total_llm_cost_usd, cost_by_stage_json FROM "
              "simple_transcripts WHERE id = ?1");

}  // namespace

const char* const kSelectTranscriptById = kSelectByIdText.data();
const char* const kSelectAllTranscripts = kSelectAllText.data();

namespace {

// Readers per read type, into owned values ...
std::string read_Text(const Statement& st, int i) { return std::string(st.get_text(i)); }
std::optional<std::string> read_OptText(const Statement& st, int i) {
    auto v = st.get_opt_text(i);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}
std::optional<double> read_OptF64(const Statement& st, int i) { return st.get_opt_f64(i); }
std::optional<std::int32_t> read_OptI32(const Statement& st, int i) { return st.get_opt_i32(i); }

// ... and straight into JSON.
void json_Text(const Statement& st, int i, JsonWriter& w) { w.string(st.get_text(i)); }
void json_OptText(const Statement& st, int i, JsonWriter& w) {
    if (auto v = st.get_opt_text(i)) w.string(*v); else w.null();
}
void json_OptF64(const Statement& st, int i, JsonWriter& w) {
    if (auto v = st.get_opt_f64(i)) w.f64(*v); else w.null();
}
void json_OptI32(const Statement& st, int i, JsonWriter& w) {
    if (auto v = st.get_opt_i32(i)) w.i64(*v); else w.null();
}

// ... and from an owned record.
void value_Text(const std::string& v, JsonWriter& w) { w.string(v); }
void value_OptText(const std::optional<std::string>& v, JsonWriter& w) {
    if (v) w.string(*v); else w.null();
}
void value_OptF64(const std::optional<double>& v, JsonWriter& w) {
    if (v) w.f64(*v); else w.null();
}
void value_OptI32(const std::optional<std::int32_t>& v, JsonWriter& w) {
    if (v) w.i64(*v); else w.null();
}

}  // namespace

Transcript read_transcript_row(const Statement& st) {
    Transcript t;
    int i = 0;
#define QEB_READ_FIELD(member, json_key, column, type) t.member = read_##type(st, i++);
    QEB_TRANSCRIPT_FIELDS(QEB_READ_FIELD)
#undef QEB_READ_FIELD
    return t;
}

void write_transcript_row_json(const Statement& st, JsonWriter& w) {
    w.begin_object();
    int i = 0;
#define QEB_WRITE_COLUMN(member, json_key, column, type) \
    w.key(json_key);                                     \
    json_##type(st, i++, w);
    QEB_TRANSCRIPT_FIELDS(QEB_WRITE_COLUMN)
#undef QEB_WRITE_COLUMN
    w.end_object();
}

void write_transcript_json(const Transcript& t, JsonWriter& w) {
    w.begin_object();
#define QEB_WRITE_MEMBER(member, json_key, column, type) \
    w.key(json_key);                                     \
    value_##type(t.member, w);
    QEB_TRANSCRIPT_FIELDS(QEB_WRITE_MEMBER)
#undef QEB_WRITE_MEMBER
    w.end_object();
}

std::string transcript_to_json(const Transcript& t) {
    JsonWriter w;
    write_transcript_json(t, w);
    return std::move(w).take();
}

namespace {

Connection open_transcripts() {
    Connection conn = open_db();
    ensure_transcripts_table(conn);
    return conn;
}

}  // namespace

std::optional<Transcript> get_transcript(std::string_view id) {
    Connection conn = open_transcripts();
    Statement st = conn.prepare(kSelectTranscriptById);
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    return read_transcript_row(st);
}

namespace {

// Walks every transcript row newest first, calling `each` on the statement positioned on it.
//
// Sorting whole rows makes SQLite's sorter copy every large text (word lists, peaks) several
// times through its spill files; a list of 200 one-megabyte transcripts took seconds that way.
// So only the rowids are sorted, by the same ORDER BY, and each row is then read by rowid with
// the record's column list. The read transaction keeps the one consistent view that a single
// statement would give.
// `each(statement)`, or `each(statement, row_count)` for callers that size their output.
template <class Fn>
void for_each_transcript_newest_first(Connection& conn, Fn&& each) {
    Transaction read(conn);
    std::vector<std::int64_t> rowids;
    {
        Statement order = conn.prepare("SELECT rowid FROM simple_transcripts ORDER BY created_at DESC");
        while (order.step()) rowids.push_back(order.get_i64(0));
    }
    {
        Statement row = conn.prepare(kSelectByRowidText.data());
        for (std::int64_t rowid : rowids) {
            row.reset();
            row.bind_i64(1, rowid);
            if (!row.step()) continue;
            if constexpr (std::is_invocable_v<Fn&, const Statement&, std::size_t>) each(row, rowids.size());
            else each(row);
        }
    }
    read.commit();
}

// Room for the whole list, judged from the transcripts themselves (never from the file, which
// also holds peaks and chunks): the newest row's JSON times the number of rows, plus a quarter
// for rows that are larger. A list of rows much larger than the newest still grows as it must.
std::size_t reply_size_guess(std::size_t first_row_bytes, std::size_t rows) {
    const std::size_t per_row = first_row_bytes + first_row_bytes / 4;
    const std::size_t cap = std::size_t(1) << 30;
    if (rows != 0 && per_row > cap / rows) return cap;
    return per_row * rows + 64;
}

}  // namespace

std::vector<Transcript> get_all_transcripts() {
    Connection conn = open_transcripts();
    std::vector<Transcript> out;
    for_each_transcript_newest_first(conn, [&out](const Statement& st) { out.push_back(read_transcript_row(st)); });
    return out;
}

std::string get_transcript_json(std::string_view id) {
    Connection conn = open_transcripts();
    Statement st = conn.prepare(kSelectTranscriptById);
    st.bind_text(1, id);
    if (!st.step()) return "null";
    JsonWriter w;
    write_transcript_row_json(st, w);
    return std::move(w).take();
}

std::string get_all_transcripts_json() {
    Connection conn = open_transcripts();
    JsonWriter w;
    w.begin_array();
    bool first = true;
    for_each_transcript_newest_first(conn, [&w, &first](const Statement& st, std::size_t rows) {
        write_transcript_row_json(st, w);
        if (first) {
            first = false;
            w.reserve(reply_size_guess(w.str().size(), rows));
        }
    });
    w.end_array();
    return std::move(w).take();
}

void delete_transcript(std::string_view id) {
    Connection conn = open_transcripts();
    conn.prepare("DELETE FROM simple_transcripts WHERE id = ?1").bind_text(1, id).run();
}

}  // namespace qeb::store
