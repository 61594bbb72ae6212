/*
 * Brings a table to its current layout whatever state it is in: create it if missing, read its
 * column names, then add the ones that are not there. create_and_migrate does this for any table,
 * and ensure_transcripts_table applies it to the transcripts with the migration list below.
 * Because present columns are skipped, the sequence can run before each operation, and a run that
 * stopped halfway picks up at the first column still missing.
 */
#include "store/schema.hpp"

#include <algorithm>
#include <array>

namespace qeb::store {

std::vector<std::string> read_column_names(Connection& conn, std::string_view pragma_sql) {
    Statement st = conn.prepare(pragma_sql);
    std::vector<std::string> names;
    try {
        while (st.step()) {
            // Column 1 of a table_info row is the column's name; column 0 is its position in the
            // table.
            if (auto name = st.try_text(1)) names.emplace_back(*name);
        }
    } catch (const StoreError&) {
        // A stepping failure ends the list; the ALTERs that follow report any real problem.
    }
    return names;
}

// The names are read after the CREATE, so a table made a moment ago is checked like an old one and
// gets the columns that its CREATE statement lacks.
void create_and_migrate(Connection& conn, const char* create_sql, std::string_view pragma_sql,
                        std::span<const ColumnMigration> migrations) {
    conn.exec_batch(create_sql);
    const std::vector<std::string> names = read_column_names(conn, pragma_sql);
    // Exact comparison, while SQLite itself ignores letter case in column names. A table with
    // Case_Title is therefore not seen as having case_title, and its ALTER is attempted.
    auto listed = [](const std::vector<std::string>& list, std::string_view column) {
        return std::find(list.begin(), list.end(), column) != list.end();
    };
    for (const ColumnMigration& m : migrations) {
        if (listed(names, m.column)) continue;
        try {
            // A string_view promises no terminating zero, so the statement is copied; the
            // temporary string lives until the call returns.
            conn.exec_batch(std::string(m.statement).c_str());
        } catch (const StoreError& e) {
            // The message alone does not settle it, so the columns are read again. With Case_Title
            // in the table, SQLite reports a duplicate for case_title, the second read still lacks
            // that exact name, and the error goes to the caller.
            if (std::string_view(e.what()).starts_with("duplicate column name") &&
                listed(read_column_names(conn, pragma_sql), m.column)) {
                continue;  // added by a racing first use: the column is there, go on
            }
            throw;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// simple_transcripts

const char* const kCreateTranscriptsTable =
    "CREATE TABLE IF NOT EXISTS simple_transcripts ("
    "id TEXT PRIMARY KEY, "
    "filename TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'PENDING', "
    "created_at TEXT NOT NULL, "
    "completed_at TEXT, "
    "error_message TEXT, "
    "replicate_id TEXT, "
    "duration REAL, "
    "full_text TEXT, "
    "raw_json TEXT, "
    "rendered_text TEXT, "
    "formatted_text TEXT, "
    "llm_text TEXT, "
    "llm_scrubbed TEXT, "
    "file_url TEXT, "
    "conv_started_at TEXT, "
    "llm_started_at TEXT, "
    "case_metadata TEXT, "
    "word_count_initial INTEGER, "
    "word_count_final INTEGER, "
    "match_percent TEXT, "
    "compare_text TEXT, "
    "step_results TEXT, "
    "audio_analysis TEXT, "
    "channel_files TEXT, "
    "channel_config TEXT, "
    "activity_analysis TEXT, "
    "paragraphs_json TEXT, "
    "case_title TEXT, "
    "scheduled_start_at TEXT, "
    "reviewer_status TEXT, "
    "progress_percent REAL, "
    "notes_json TEXT, "
    "selection_history_json TEXT, "
    "checkpoints_json TEXT"
    ")";

namespace {

// Builds the name and the statement from one token so they cannot drift apart: (progress_percent,
// REAL) gives "progress_percent" and "ALTER TABLE simple_transcripts ADD COLUMN progress_percent
// REAL".
#define QEB_ADD_TRANSCRIPT_COLUMN(name, type) \
    ColumnMigration { #name, "ALTER TABLE simple_transcripts ADD COLUMN " #name " " #type }

// Thirteen of these columns are also in the CREATE statement and matter for older tables only. The
// other fifteen, such as adhoc_steps and usage_events, exist nowhere else, so a new table gets
// them from here too. Removing an entry would leave new databases without that column.
constexpr std::array kTranscriptMigrations = {
    QEB_ADD_TRANSCRIPT_COLUMN(step_results, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(audio_analysis, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(channel_files, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(paragraphs_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(channel_config, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(activity_analysis, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(adhoc_steps, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(case_title, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(scheduled_start_at, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(reviewer_status, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(progress_percent, REAL),
    QEB_ADD_TRANSCRIPT_COLUMN(notes_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(selection_history_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(checkpoints_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(source_file_path, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(channel_peaks_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(chunk_progress, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(channel_volume_data, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(overtalk_regions, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(usage_events, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(total_ai_cost_usd, REAL),
    QEB_ADD_TRANSCRIPT_COLUMN(total_input_tokens, INTEGER),
    QEB_ADD_TRANSCRIPT_COLUMN(total_output_tokens, INTEGER),
    QEB_ADD_TRANSCRIPT_COLUMN(last_ai_usage_at, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(timing_events_json, TEXT),
    QEB_ADD_TRANSCRIPT_COLUMN(total_asr_cost_usd, REAL),
    QEB_ADD_TRANSCRIPT_COLUMN(total_llm_cost_usd, REAL),
    QEB_ADD_TRANSCRIPT_COLUMN(cost_by_stage_json, TEXT),
};

#undef QEB_ADD_TRANSCRIPT_COLUMN

}  // namespace

// The span points into a constant with static lifetime, so callers may keep it.
std::span<const ColumnMigration> transcript_migrations() { return kTranscriptMigrations; }

void ensure_transcripts_table(Connection& conn) {
    create_and_migrate(conn, kCreateTranscriptsTable, kTranscriptsTableInfo, transcript_migrations());
}

}  // namespace qeb::store
