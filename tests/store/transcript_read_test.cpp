// The Transcript record as the reads return it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "store/transcript.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;
using ojson = nlohmann::ordered_json;

// Key, column and kind ('t' text, 'f' float, 'i' int32) of the record, in its order.
struct Field {
    const char* key;
    const char* column;
    char kind;
};
// The order carries meaning: an entry's position is its place in the JSON record and also the
// column index quoted in read errors, such as 9 for raw_json, 19 for word_count_initial and 42 for
// total_input_tokens. A new column has to go in at the position the record gives it, and the
// expected counts and indexes below move with it.
const Field kFields[] = {
    {"id", "id", 't'}, {"filename", "filename", 't'}, {"status", "status", 't'},
    {"createdAt", "created_at", 't'}, {"completedAt", "completed_at", 't'},
    {"errorMessage", "error_message", 't'}, {"replicateId", "replicate_id", 't'}, {"duration", "duration", 'f'},
    {"fullText", "full_text", 't'}, {"rawJson", "raw_json", 't'}, {"renderedText", "rendered_text", 't'},
    {"formattedText", "formatted_text", 't'}, {"llmText", "llm_text", 't'}, {"llmScrubbed", "llm_scrubbed", 't'},
    {"fileUrl", "file_url", 't'}, {"sourceFilePath", "source_file_path", 't'},
    {"convStartedAt", "conv_started_at", 't'}, {"llmStartedAt", "llm_started_at", 't'},
    {"caseMetadata", "case_metadata", 't'}, {"wordCountInitial", "word_count_initial", 'i'},
    {"wordCountFinal", "word_count_final", 'i'}, {"matchPercent", "match_percent", 't'},
    {"compareText", "compare_text", 't'}, {"stepResults", "step_results", 't'},
    {"audioAnalysis", "audio_analysis", 't'}, {"channelFiles", "channel_files", 't'},
    {"channelConfig", "channel_config", 't'}, {"activityAnalysis", "activity_analysis", 't'},
    {"paragraphsJson", "paragraphs_json", 't'}, {"caseTitle", "case_title", 't'},
    {"scheduledStartAt", "scheduled_start_at", 't'}, {"reviewerStatus", "reviewer_status", 't'},
    {"progressPercent", "progress_percent", 'f'}, {"notesJson", "notes_json", 't'},
    {"selectionHistoryJson", "selection_history_json", 't'}, {"checkpointsJson", "checkpoints_json", 't'},
    {"channelPeaksJson", "channel_peaks_json", 't'}, {"chunkProgress", "chunk_progress", 't'},
    {"channelVolumeData", "channel_volume_data", 't'}, {"overtalkRegions", "overtalk_regions", 't'},
    {"usageEvents", "usage_events", 't'}, {"totalAiCostUsd", "total_ai_cost_usd", 'f'},
    {"totalInputTokens", "total_input_tokens", 'i'}, {"totalOutputTokens", "total_output_tokens", 'i'},
    {"lastAiUsageAt", "last_ai_usage_at", 't'}, {"timingEventsJson", "timing_events_json", 't'},
    {"totalAsrCostUsd", "total_asr_cost_usd", 'f'}, {"totalLlmCostUsd", "total_llm_cost_usd", 'f'},
    {"costByStageJson", "cost_by_stage_json", 't'},
};

// Adds an existing, empty table to the project root, which the sqlite3 inserts in these tests
// need, and turns failed reads into text that can be compared.
class TranscriptReadTest : public ProjectRootTest {
protected:
    void SetUp() override {
        ProjectRootTest::SetUp();
        get_all_transcripts_json();  // creates the table
    }
    // Returns the error's text, or a marker no error is expected to carry when the read succeeds.
    // Exceptions other than Error pass through and fail the test.
    std::string failure_of_get(const std::string& id) {
        try {
            get_transcript_json(id);
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }
    std::string failure_of_list() {
        try {
            get_all_transcripts_json();
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }
};

TEST_F(TranscriptReadTest, EveryKeyCarriesItsOwnColumnInRecordOrder) {
    // Each text column holds its own name, each number a value derived from its position.
    std::string cols, vals;
    // Counts positions while the row is built and again while the record is walked, so both sides
    // derive the same value.
    int n = 0;
    for (const Field& f : kFields) {
        cols += std::string(n ? ", " : "") + f.column;
        vals += n ? ", " : "";
        // Gives, for instance, 'filename' for position 1, 7.5 for duration at position 7 and 19
        // for word_count_initial. Because the values differ, two swapped columns would show up.
        vals += f.kind == 't' ? "'" + std::string(f.column) + "'" : f.kind == 'f' ? std::to_string(n) + ".5" : std::to_string(n);
        ++n;
    }
    sql_script("INSERT INTO simple_transcripts (" + cols + ") VALUES (" + vals + ");");
    // The id column holds its own name like the other text columns, so the row is found under
    // "id".
    std::string text = get_transcript_json("id");
    // ordered_json keeps the keys in the order of the text; the plain json type would sort them
    // and hide a wrong order.
    ojson record = ojson::parse(text);
    // Stops the test before the loop could index past the end of kFields.
    ASSERT_EQ(record.size(), 49u);
    n = 0;
    for (auto it = record.begin(); it != record.end(); ++it, ++n) {
        const Field& f = kFields[n];
        EXPECT_EQ(it.key(), f.key);
        if (f.kind == 't') {
            EXPECT_EQ(it.value(), f.column) << f.key;
        } else if (f.kind == 'f') {
            EXPECT_EQ(it.value(), n + 0.5) << f.key;
        } else {
            EXPECT_EQ(it.value(), n) << f.key;
        }
    }
    // The list carries the same object, and the in-process record the same values.
    EXPECT_EQ(get_all_transcripts_json(), "[" + text + "]");
    auto t = get_transcript("id");
    ASSERT_TRUE(t);
    EXPECT_EQ(transcript_to_json(*t), text);
    EXPECT_EQ(t->source_file_path, "source_file_path");
    // Position 43 in the table above, read from the in-process record.
    EXPECT_EQ(t->total_output_tokens, 43);
}

TEST_F(TranscriptReadTest, MissingRowsAndEmptyTable) {
    EXPECT_EQ(get_all_transcripts_json(), "[]");
    // A missing id is answered with the JSON text null and not with an error; deleting one is
    // accepted silently as well.
    EXPECT_EQ(get_transcript_json("nope"), "null");
    EXPECT_FALSE(get_transcript("nope").has_value());
    EXPECT_NO_THROW(delete_transcript("nope"));
}

TEST_F(TranscriptReadTest, AllOptionalColumnsNullGiveNullValues) {
    insert_transcript("t1", "2024-05-01T10:00:00+00:00", "a.mp3");
    ojson record = ojson::parse(get_transcript_json("t1"));
    ASSERT_EQ(record.size(), 49u);
    int nulls = 0;
    for (auto& [k, v] : record.items()) nulls += v.is_null();
    // 49 fields less the four the insert fills: id, filename, status and created_at.
    EXPECT_EQ(nulls, 45);
    EXPECT_EQ(record["status"], "AUDIO_ONLY");
}

TEST_F(TranscriptReadTest, StoredValuesComeBackInTheirReadForms) {
    insert_transcript("t1");
    const std::string weird = "not json {\"a\": [1,\n\t2] \\ \x01 caf\xC3\xA9";
    // char(10), char(9) and char(1) rebuild the newline, tab and control byte of the string above.
    // 9e999 is too large for a double and becomes infinity in SQLite, which JSON cannot express,
    // so it is read back as null.
    sql_script("UPDATE simple_transcripts SET duration = 5, progress_percent = 12.5, total_ai_cost_usd = 9e999, "
               "total_llm_cost_usd = 0.1, match_percent = 42, word_count_final = -3, "
               "raw_json = 'not json {\"a\": [1,' || char(10) || char(9) || '2] \\ ' || char(1) || ' café';");
    std::string text = get_transcript_json("t1");
    // The raw text is searched because parsing would make 5.0 and 5 compare equal.
    EXPECT_NE(text.find("\"duration\":5.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"progressPercent\":12.5,"), std::string::npos);
    EXPECT_NE(text.find("\"totalAiCostUsd\":null,"), std::string::npos);
    EXPECT_NE(text.find("\"totalLlmCostUsd\":0.1,"), std::string::npos);
    // The number 42 was assigned, yet the record gives this field as text.
    EXPECT_NE(text.find("\"matchPercent\":\"42\","), std::string::npos);
    EXPECT_NE(text.find("\"wordCountFinal\":-3,"), std::string::npos);
    EXPECT_EQ(ojson::parse(text)["rawJson"], weird) << "JSON-bearing columns come back as the stored text";
}

TEST_F(TranscriptReadTest, ValuesTheRecordCannotHoldFailTheReadAndTheWholeList) {
    struct Case {
        const char* update;
        const char* expected;
    };
    // The indexes in the texts are positions in the record. 2147483648 is one more than a 32-bit
    // integer can hold, and 1.5 is refused instead of being rounded.
    const Case cases[] = {
        {"total_input_tokens = 2147483648", "Integer 2147483648 out of range at index 42"},
        {"word_count_initial = 1.5", "Invalid column type Real at index: 19, name: word_count_initial"},
        {"raw_json = x'5b5d'", "Invalid column type Blob at index: 9, name: raw_json"},
        {"status = x'00'", "Invalid column type Blob at index: 2, name: status"},
        {"duration = 'long'", "Invalid column type Text at index: 7, name: duration"},
        {"full_text = CAST(x'61C328' AS TEXT)",
         "Conversion error from type Text at index: 8, invalid utf-8 sequence of 1 bytes from index 1"},
    };
    // A sound row next to the damaged one shows that reading by id is unaffected while the list
    // fails as a whole.
    insert_transcript("good", "2024-01-01T00:00:00+00:00");
    for (const Case& c : cases) {
        insert_transcript("bad");
        sql_script(std::string("UPDATE simple_transcripts SET ") + c.update + " WHERE id = 'bad';");
        EXPECT_EQ(failure_of_get("bad"), c.expected);
        EXPECT_EQ(failure_of_list(), c.expected);
        EXPECT_NE(get_transcript_json("good"), "null");
        // Clears the way for the next case, which inserts the same id with a different fault.
        sql_script("DELETE FROM simple_transcripts WHERE id = 'bad';");
    }
}

TEST_F(TranscriptReadTest, RequiredTextNullFailsTheRead) {
    // Only a table made by some other program can hold a NULL filename.
    std::string columns;
    // Builds a table from the column names and types alone, without constraints, so that the
    // insert below can leave filename out.
    for (const Field& f : kFields) {
        columns += std::string(columns.empty() ? "" : ", ") + f.column + (f.kind == 't' ? " TEXT" : f.kind == 'f' ? " REAL" : " INTEGER");
    }
    sql_script("DROP TABLE simple_transcripts; CREATE TABLE simple_transcripts (" + columns +
               "); INSERT INTO simple_transcripts (id, status, created_at) VALUES ('x', 'PENDING', '2024');");
    EXPECT_EQ(failure_of_get("x"), "Invalid column type Null at index: 1, name: filename");
}

TEST_F(TranscriptReadTest, ListIsNewestFirst) {
    // Inserted neither in ascending nor in descending order, so the expected result cannot come
    // from insertion order. The fraction of a second places "middle" before 10:00:01.
    insert_transcript("middle", "2024-05-01T10:00:00.500+00:00");
    insert_transcript("oldest", "2023-12-31T23:59:59+00:00");
    insert_transcript("newest", "2024-05-01T10:00:01+00:00");
    auto list = get_all_transcripts();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "newest");
    EXPECT_EQ(list[1].id, "middle");
    EXPECT_EQ(list[2].id, "oldest");
    ojson parsed = ojson::parse(get_all_transcripts_json());
    EXPECT_EQ(parsed[0]["id"], "newest");
    EXPECT_EQ(parsed[2]["id"], "oldest");
}

TEST_F(TranscriptReadTest, DeleteRemovesOnlyTheRow) {
    insert_transcript("t1");
    insert_transcript("t2");
    // A table that refers to t1 by value only; its row must survive the deletion of the
    // transcript.
    sql_script("CREATE TABLE audio_chunks (transcript_id TEXT); INSERT INTO audio_chunks VALUES ('t1');");
    delete_transcript("t1");
    EXPECT_EQ(sql("SELECT id FROM simple_transcripts"), "t2\n");
    EXPECT_EQ(sql("SELECT transcript_id FROM audio_chunks"), "t1\n");
}

}  // namespace
}  // namespace qeb::store
