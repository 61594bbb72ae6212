#pragma once
// The one place for the store's table creation statements and column migrations.
//
// Each table is created lazily by the operations that use it ("CREATE TABLE IF NOT EXISTS" run
// at their start) and older layouts are brought up to date by ordered ADD COLUMN migrations
// whose presence test compares whole names exactly (case-sensitive), against the column list
// read once before the first ALTER.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.hpp"

namespace qeb::store {

// One ordered column migration: the column it adds and its full ALTER statement.
struct ColumnMigration {
    std::string_view column;
    std::string_view statement;
};

// The column names of a table, from its "PRAGMA table_info(...)" statement: rows whose name is
// not readable text are skipped, and a failure while stepping ends the list without an error.
std::vector<std::string> read_column_names(Connection& conn, std::string_view pragma_sql);

// Runs `create_sql` as a batch, reads the column names once, then runs the ALTER of every
// migration whose column is not listed, in order; the first failing ALTER stops the sequence and
// its error is thrown (the columns added before it stay).
//
// An ALTER that fails with "duplicate column name" because another connection added that very
// column meanwhile (two first uses racing) counts as present and the sequence goes on. A column
// present only under another letter case still fails, as the exact comparison demands.
void create_and_migrate(Connection& conn, const char* create_sql, std::string_view pragma_sql,
                        std::span<const ColumnMigration> migrations);

// ---------------------------------------------------------------------------------------------
// simple_transcripts

extern const char* const kCreateTranscriptsTable;
inline constexpr std::string_view kTranscriptsTableInfo = "PRAGMA table_info(simple_transcripts)";
// The 28 migrations in the order they run.
std::span<const ColumnMigration> transcript_migrations();

// Creates simple_transcripts when missing and adds any missing migrated column. Every operation
// on transcripts runs it before its own statements (the word list writes, update_transcript_data
// and update_transcript_words, excepted).
void ensure_transcripts_table(Connection& conn);

// ---------------------------------------------------------------------------------------------
// waveform_peaks: the cached mix peaks, one row per transcript (written by the waveform
// subsystem). The database reset re-creates the table with this very statement.

inline constexpr const char* kCreateWaveformPeaksTable =
    "CREATE TABLE IF NOT EXISTS waveform_peaks (transcript_id TEXT PRIMARY KEY, bins INTEGER NOT NULL, "
    "duration REAL NOT NULL, peaks_min TEXT NOT NULL, peaks_max TEXT NOT NULL, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT DEFAULT CURRENT_TIMESTAMP)";

}  // namespace qeb::store
