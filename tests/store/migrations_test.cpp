// The transcripts table: creation, ordered migrations and what a failing migration leaves.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>

#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/transcript.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;
using testing::read_file;

// The 35 columns a new table has, in table order. With the 15 below they make the 50 of a fully
// migrated table.
const std::vector<std::string> kCreatedColumns = {
    "id", "filename", "status", "created_at", "completed_at", "error_message", "replicate_id", "duration",
    "full_text", "raw_json", "rendered_text", "formatted_text", "llm_text", "llm_scrubbed", "file_url",
    "conv_started_at", "llm_started_at", "case_metadata", "word_count_initial", "word_count_final",
    "match_percent", "compare_text", "step_results", "audio_analysis", "channel_files", "channel_config",
    "activity_analysis", "paragraphs_json", "case_title", "scheduled_start_at", "reviewer_status",
    "progress_percent", "notes_json", "selection_history_json", "checkpoints_json"};

// Columns that only a migration adds, in the order the migrations run. The other 13 of the 28
// migrations name columns that the creation statement already includes, so they matter for older
// tables only.
const std::vector<std::string> kMigrationOnlyColumns = {
    "adhoc_steps", "source_file_path", "channel_peaks_json", "chunk_progress", "channel_volume_data",
    "overtalk_regions", "usage_events", "total_ai_cost_usd", "total_input_tokens", "total_output_tokens",
    "last_ai_usage_at", "timing_events_json", "total_asr_cost_usd", "total_llm_cost_usd", "cost_by_stage_json"};

// Splits at newlines without an empty entry for the last one: "a\nb\n" gives a and b, and empty
// text gives an empty list. A last line with no newline is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Statements run on a connection, captured through SQLite's trace hook.
struct Traced {
    // Members are initialised before the constructor body runs, so the connection is open when the
    // hook is set, and statements run while opening it are not recorded.
    Connection conn = open_db();
    std::vector<std::string> statements;
    // SQLite keeps the address of this object for its callbacks, so it must stay where it was
    // built and not be copied or moved.
    Traced() {
        sqlite3_trace_v2(
            conn.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void*, void* x) -> int {
                // For this event x points to the statement's SQL text; it is copied because the
                // pointer belongs to SQLite.
                static_cast<Traced*>(ctx)->statements.emplace_back(static_cast<const char*>(x));
                return 0;
            },
            this);
    }
    // The recorded ALTER statements in the order they ran.
    std::vector<std::string> alters() const {
        std::vector<std::string> out;
        for (const auto& s : statements) {
            if (s.starts_with("ALTER")) out.push_back(s);
        }
        return out;
    }
};

class MigrationsTest : public ProjectRootTest {
protected:
    // Name and declared type in one string, such as "duration REAL", so a single comparison covers
    // both.
    std::vector<std::string> columns() {
        return lines(sql("SELECT name || ' ' || type FROM pragma_table_info('simple_transcripts')"));
    }
    std::vector<std::string> column_names() {
        return lines(sql("SELECT name FROM pragma_table_info('simple_transcripts')"));
    }
    // Creates the 22-column table with its two rows, the starting point for a full migration.
    void load_old_layout() {
        sql_script(read_file(std::string(QEB_STORE_FIXTURES) + "/transcripts_old_layout.sql"));
    }
};

TEST_F(MigrationsTest, NewDatabaseGetsAllFiftyColumnsInOrder) {
    // A plain read is enough to create the table and bring it up to date.
    get_all_transcripts_json();
    std::vector<std::string> expected = kCreatedColumns;
    expected.insert(expected.end(), kMigrationOnlyColumns.begin(), kMigrationOnlyColumns.end());
    EXPECT_EQ(column_names(), expected);
    // Declared types decide how numbers read back (match_percent stays text).
    std::vector<std::string> typed = columns();
    auto has = [&](const std::string& c) { return std::find(typed.begin(), typed.end(), c) != typed.end(); };
    for (const char* c : {"duration REAL", "progress_percent REAL", "total_ai_cost_usd REAL", "match_percent TEXT",
                          "word_count_initial INTEGER", "total_input_tokens INTEGER", "total_llm_cost_usd REAL",
                          "status TEXT", "adhoc_steps TEXT"}) {
        EXPECT_TRUE(has(c)) << c;
    }
}

TEST_F(MigrationsTest, OldLayoutGainsEveryColumnInMigrationOrderAndKeepsItsRows) {
    load_old_layout();
    // Taken while the table has only its 22 old columns; the query after the migration names those
    // same columns in the same order, so the two texts can be compared directly.
    std::string rows_before = sql("SELECT * FROM simple_transcripts ORDER BY id");
    {
        Traced t;
        ensure_transcripts_table(t.conn);
        std::vector<std::string> expected;
        for (const ColumnMigration& m : transcript_migrations()) expected.emplace_back(m.statement);
        // The old table lacks all 28 columns, so every migration has to run, one ALTER each and in
        // list order.
        EXPECT_EQ(t.alters(), expected);
        EXPECT_EQ(t.alters().size(), 28u);
        EXPECT_EQ(t.alters().front(), "ALTER TABLE simple_transcripts ADD COLUMN step_results TEXT");
    }
    std::vector<std::string> names = column_names();
    // Stops on a wrong count, as the fixed indexes below would otherwise read past the end.
    ASSERT_EQ(names.size(), 50u);
    // The old columns first, then the 28 in migration order.
    EXPECT_EQ(names[22], "step_results");
    // Old columns take indexes 0 to 21, so migration n lands at 21 + n: the 7th at 28, the 11th at
    // 32 and the 28th at 49.
    EXPECT_EQ(names[28], "adhoc_steps");
    EXPECT_EQ(names[32], "progress_percent");
    EXPECT_EQ(names[49], "cost_by_stage_json");
    // Old rows keep their values; new columns are NULL.
    std::string rows_after = sql("SELECT id, filename, status, created_at, completed_at, error_message, replicate_id, "
                                 "duration, full_text, raw_json, rendered_text, formatted_text, llm_text, llm_scrubbed, "
                                 "file_url, conv_started_at, llm_started_at, case_metadata, word_count_initial, "
                                 "word_count_final, match_percent, compare_text FROM simple_transcripts ORDER BY id");
    EXPECT_EQ(rows_after, rows_before);
    // Both old rows must be counted, so neither got a value in these two new columns.
    EXPECT_EQ(sql("SELECT count(*) FROM simple_transcripts WHERE usage_events IS NULL AND step_results IS NULL"), "2\n");

    // Once migrated, later operations run no ALTER at all.
    Traced again;
    // A new connection with its own trace, so the counts below cover this second pass alone.
    ensure_transcripts_table(again.conn);
    EXPECT_TRUE(again.alters().empty());
    EXPECT_EQ(again.statements.size(), 2u) << "the creation statement and the column list only";
}

// The column list is compared with case, so source_file_path looks absent and its ALTER runs.
// SQLite ignores case in column names and refuses it, and the error reaches the caller.
TEST_F(MigrationsTest, ColumnPresentUnderAnotherCaseStopsTheMigrationsThere) {
    // A current-layout table that holds source_file_path as Source_File_Path.
    {
        Connection conn = open_db();
        // Starts from the 35 created columns with no migration run, so the added column is the
        // 36th.
        conn.exec_batch(kCreateTranscriptsTable);
        conn.exec_batch("ALTER TABLE simple_transcripts ADD COLUMN Source_File_Path TEXT");
    }
    // The failure leaves the odd column in place, so every later read fails in the same way.
    for (int call = 0; call < 2; ++call) {  // the next call meets the same column again
        try {
            get_all_transcripts_json();
            FAIL() << "expected a failure";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "duplicate column name: source_file_path");
        }
    }
    std::vector<std::string> names = column_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "adhoc_steps"), names.end()) << "migration 7 applied";
    EXPECT_EQ(std::find(names.begin(), names.end(), "channel_peaks_json"), names.end()) << "migration 16 not run";
    // 35 created columns, Source_File_Path and adhoc_steps make 37. The ALTER that succeeded
    // before the failure is not undone.
    EXPECT_EQ(names.size(), 37u);
}

TEST_F(MigrationsTest, ColumnAddedByARacingFirstUseCountsAsPresent) {
    // The list is read once before the first ALTER; here the second entry meets a column that was
    // added after that read, exactly as when another connection migrates at the same moment.
    const std::array<ColumnMigration, 3> migrations = {{
        {"a", "ALTER TABLE t ADD COLUMN a TEXT"},
        {"a", "ALTER TABLE t ADD COLUMN a TEXT"},
        {"b", "ALTER TABLE t ADD COLUMN b TEXT"},
    }};
    Connection conn = open_db();
    // The second entry's ALTER is refused as a duplicate, yet here the column exists under exactly
    // that name and the run goes on; b being added shows it did not stop there.
    create_and_migrate(conn, "CREATE TABLE IF NOT EXISTS t (id TEXT)", "PRAGMA table_info(t)", migrations);
    EXPECT_EQ(read_column_names(conn, "PRAGMA table_info(t)"), (std::vector<std::string>{"id", "a", "b"}));
}

}  // namespace
}  // namespace qeb::store
