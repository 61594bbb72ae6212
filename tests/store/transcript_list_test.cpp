// The list page's summary read: only the listed fields, one damaged row never hiding the
// others, and a version that says whether anything was written since the last read.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"
#include "store/transcript_list.hpp"
#include "support/project_root.hpp"

namespace {

using nlohmann::json;
using qeb::store::get_transcript_list_json;

// Exercises the list reply through real database files: this helper makes sure the table exists
// and runs SQL on a connection of its own, then the reply is fetched as JSON text and parsed. Each
// test holds its own project root, which has to exist before the first database call. The version
// in one reply is handed to the next read, which answers with rows or with null.
void exec(const char* sql) {
    qeb::store::Connection conn = qeb::store::open_db();
    qeb::store::ensure_transcripts_table(conn);
    conn.exec_batch(sql);
}

// Without an argument the read has no version to compare with and returns the rows.
json list(std::optional<std::string_view> known = std::nullopt) { return json::parse(get_transcript_list_json(known)); }

TEST(TranscriptList, ListedFieldsOnlyNewestFirst) {
    qeb::test_support::ProjectRoot root;
    // The older row fills raw_json and full_text, so their absence from the reply below shows the
    // fields are left out and not merely empty.
    exec(
        "INSERT INTO simple_transcripts (id, filename, status, created_at, raw_json, full_text, duration, "
        "word_count_final, step_results, total_ai_cost_usd) VALUES "
        "('old', 'a.mp3', 'COMPLETED', '2024-01-01T00:00:00+00:00', '[{\"word\":\"x\"}]', 'x', 12.5, 3, '[]', 0.5),"
        "('new', 'b.trm', 'whisperx-transcription-chunked', '2024-02-01T00:00:00+00:00', NULL, NULL, NULL, NULL, "
        "'{broken', NULL)");
    const json reply = list();
    ASSERT_TRUE(reply["transcripts"].is_array());
    const json& rows = reply["transcripts"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "new");
    EXPECT_EQ(rows[0]["stepResults"], "{broken");  // passed on as stored; the page judges it
    EXPECT_EQ(rows[1]["duration"], 12.5);
    EXPECT_EQ(rows[1]["wordCountFinal"], 3);
    EXPECT_FALSE(rows[1].contains("rawJson"));
    EXPECT_FALSE(rows[1].contains("fullText"));
    EXPECT_FALSE(rows[1].contains("rowProblem"));
}

TEST(TranscriptList, RowWithValuesOfTheWrongTypeStillListed) {
    qeb::test_support::ProjectRoot root;
    // The text 'long' is no number and 99999999999 is above the 32-bit maximum of 2147483647, so
    // each value misses the type its field is read as.
    exec(
        "INSERT INTO simple_transcripts (id, filename, status, created_at, duration, word_count_initial) VALUES "
        "('bad', 'c.mp3', 'COMPLETED', '2024-01-01T00:00:00+00:00', 'long', 99999999999),"
        "('good', 'd.mp3', 'ERROR', '2024-01-02T00:00:00+00:00', 3.0, 7)");
    const json rows = list()["transcripts"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "good");
    EXPECT_FALSE(rows[0].contains("rowProblem"));
    EXPECT_TRUE(rows[1]["duration"].is_null());
    EXPECT_TRUE(rows[1]["wordCountInitial"].is_null());
    // The problem text names the reply's keys, not the columns, and the unreadable values
    // themselves come back as null.
    EXPECT_EQ(rows[1]["rowProblem"], "Stored values of an unexpected type: duration, wordCountInitial");
}

TEST(TranscriptList, UnchangedStoreAnswersWithoutRows) {
    qeb::test_support::ProjectRoot root;
    exec(
        "INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES "
        "('t1', 'a.mp3', 'PROCESSING', '2024-01-01T00:00:00+00:00')");
    const std::string v1 = list()["version"];
    const json same = list(v1);
    EXPECT_EQ(same["version"], v1);
    // Null means unchanged; an empty array would say that the store holds no transcripts.
    EXPECT_TRUE(same["transcripts"].is_null());

    // A write through any other connection changes the version.
    exec("UPDATE simple_transcripts SET status = 'COMPLETED' WHERE id = 't1'");
    const json changed = list(v1);
    EXPECT_NE(changed["version"], v1);
    ASSERT_TRUE(changed["transcripts"].is_array());
    EXPECT_EQ(changed["transcripts"][0]["status"], "COMPLETED");

    // A database file replaced underneath (as the reset does) is a change too.
    const std::string v2 = changed["version"];
    // The exec that follows creates a new file with a new table, so t1 is gone and the version
    // held from the old file must not match.
    std::filesystem::remove(root.db_path());
    exec(
        "INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES "
        "('t2', 'b.mp3', 'PROCESSING', '2024-01-01T00:00:00+00:00')");
    const json fresh = list(v2);
    EXPECT_NE(fresh["version"], v2);
    ASSERT_EQ(fresh["transcripts"].size(), 1u);
    EXPECT_EQ(fresh["transcripts"][0]["id"], "t2");
}

}  // namespace
