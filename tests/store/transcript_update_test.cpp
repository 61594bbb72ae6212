// Field updates of a transcript row.

#include <gtest/gtest.h>

#include <regex>

#include "core/log.hpp"
#include "core/text_fingerprint.hpp"
#include "store/transcript.hpp"
#include "store/transcript_updates.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::ProjectRootTest;
using testing::read_file;

// Runs the store's update functions and then looks at the row through the sqlite3 tool, so a write
// is judged by what the file holds. Most tests start from two rows: t1 is changed, and t2 often
// serves to show that other rows stay as they were. Refusals are caught as text and followed by a
// check that the stored values did not change. Word changes also depend on a fingerprint of the
// stored list, which whole writes and earlier changes return.
class TranscriptUpdateTest : public ProjectRootTest {
protected:
    // The read comes first because it creates the table the inserts need. The ids are fixed, so
    // tests that loop over cases drop the table before calling this again.
    void with_two_rows() {
        get_all_transcripts_json();
        insert_transcript("t1");
        insert_transcript("t2");
    }
    // quote() keeps the kinds of value apart: text is printed in quotes, a number bare and a
    // missing value as NULL. The argument is pasted into the SQL, so an expression joining several
    // columns works too. The result ends with the newline sqlite3 prints.
    std::string column(const std::string& col, const std::string& id = "t1") {
        return sql("SELECT quote(" + col + ") FROM simple_transcripts WHERE id = '" + id + "'");
    }
    // Catches Error alone; another kind of exception escapes and fails the test.
    std::string failure(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }
};

// The column each single-text member writes.
std::string column_of(const TextColumnUpdate& m) {
    // Cuts the name out of the member's own SQL: the fixed beginning is dropped by its length,
    // without being compared, and the name runs to the next space. Statements therefore have to
    // start with exactly this text.
    std::string_view s = m.statement;
    s.remove_prefix(std::string_view("UPDATE simple_transcripts SET ").size());
    return std::string(s.substr(0, s.find(' ')));
}

TEST_F(TranscriptUpdateTest, EachTextMemberWritesItsColumnOfThatRowOnly) {
    with_two_rows();
    // The whole row as text, compared again after the loop to catch a write that lost its WHERE
    // clause.
    std::string before_t2 = sql("SELECT * FROM simple_transcripts WHERE id = 't2'");
    ASSERT_EQ(text_column_updates().size(), 14u);
    for (const TextColumnUpdate& m : text_column_updates()) {
        // Valid JSON, because some members check their text, and different for each member,
        // because it holds the command's name.
        const std::string value = "[{\"v\": \"" + std::string(m.command) + "\"}]";
        update_transcript_text_column(m, "t1", value);
        EXPECT_EQ(column(column_of(m)), "'" + value + "'\n") << m.command;
        // An unknown id is no error; the row count below shows that it adds no row either.
        update_transcript_text_column(m, "no-such-id", "[]");
    }
    EXPECT_EQ(sql("SELECT * FROM simple_transcripts WHERE id = 't2'"), before_t2);
    EXPECT_EQ(sql("SELECT count(*) FROM simple_transcripts"), "2\n");
    // Unchecked members store any text at all, the empty text included.
    update_transcript_status("t1", "");
    EXPECT_EQ(column("status"), "''\n");
    update_transcript_audio_analysis("t1", "not json");
    EXPECT_EQ(column("audio_analysis"), "'not json'\n");
}

TEST_F(TranscriptUpdateTest, CheckedMembersRefuseBadJsonBeforeOpeningAnything) {
    const std::pair<const char*, const char*> checked[] = {
        {"update_transcript_paragraphs", "Invalid paragraphs_json: "},
        {"update_transcript_case_metadata", "Invalid case_metadata JSON: "},
        {"update_transcript_channel_config", "Invalid channel_config: "},
        {"update_transcript_overtalk_regions", "Invalid overtalk_regions: "},
        {"update_transcript_activity_analysis", "Invalid activity_analysis: "},
        {"update_transcript_channel_volume_data", "Invalid channel_volume_data: "},
    };
    for (const auto& [command, prefix] : checked) {
        const TextColumnUpdate* m = find_text_column_update(command);
        ASSERT_NE(m, nullptr);
        // Empty text, text after a complete value, a missing member value and blanks alone.
        for (const char* bad : {"", "{} x", "{\"a\":}", "   "}) {
            std::string text = failure([&] { update_transcript_text_column(*m, "t1", bad); });
            EXPECT_TRUE(text.starts_with(prefix)) << command << ": " << text;
            EXPECT_GT(text.size(), std::string_view(prefix).size()) << "the parser's description follows";
        }
    }
    // Text nested deeper than the program's readers accept would not read back: refused too.
    const TextColumnUpdate* m = find_text_column_update("update_transcript_paragraphs");
    // 127 levels are accepted, so the 128th opening bracket, at column 128, is where the check
    // stops.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(failure([&] { update_transcript_text_column(*m, "t1", deep); }),
              "Invalid paragraphs_json: nested too deeply (more than 127 levels) at line 1 column 128");
    EXPECT_FALSE(fs::exists(db_path())) << "a refused call creates no database";
    // The unchecked members have no such check.
    EXPECT_EQ(find_text_column_update("update_transcript_step_results")->check_prefix, "");
}

TEST_F(TranscriptUpdateTest, AcceptedJsonIsStoredByteForByte) {
    with_two_rows();
    const TextColumnUpdate* m = find_text_column_update("update_transcript_channel_config");
    // Blanks, key order and number spellings such as 2.50 and 1e3 would change if the text were
    // parsed and written out again.
    for (const char* good : {" null ", "42", "\"s\"", "{ \"b\" : 1,\n  \"a\":[2.50, 1e3] }", "\t[]\r\n"}) {
        update_transcript_text_column(*m, "t1", good);
        auto t = get_transcript("t1");
        ASSERT_TRUE(t && t->channel_config);
        EXPECT_EQ(*t->channel_config, good);
    }
}

TEST_F(TranscriptUpdateTest, ErrorKeepsTheFirstCompletionTime) {
    with_two_rows();
    update_transcript_error("t1", "first");
    std::string first = column("completed_at");
    // The quotes and the newline in the pattern come from column(). An error stores its time with
    // a space between date and time and without a zone.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"('\d{4}-\d\d-\d\d \d\d:\d\d:\d\d'\n)"))) << first;
    update_transcript_error("t1", "second");
    EXPECT_EQ(column("completed_at"), first);
    // Status and message do follow the later error; the completion time alone is kept.
    EXPECT_EQ(column("status || '/' || error_message"), "'ERROR/second'\n");

    // After the data write the RFC 3339 time stays through later errors.
    update_transcript_data("t2", "text", "[]", std::nullopt);
    std::string data_time = column("completed_at", "t2");
    // The data write uses another form, with T, an optional fraction of 3, 6 or 9 digits and
    // +00:00. An error that overwrote it would show by the form, even within the same second.
    EXPECT_TRUE(std::regex_match(data_time, std::regex(R"('\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00'\n)")))
        << data_time;
    update_transcript_error("t2", "boom");
    EXPECT_EQ(column("completed_at", "t2"), data_time);
}

TEST_F(TranscriptUpdateTest, DataWritesTextsAndReplacesTheCompletionTime) {
    with_two_rows();
    // A recognisable old value, so the replacement can be seen without knowing the new time.
    sql_script("UPDATE simple_transcripts SET completed_at = 'earlier';");
    update_transcript_data("t1", "full", "[{\"word\":\"a\"}]", std::nullopt);
    // With no rendered text given, the full text is stored in its place.
    EXPECT_EQ(column("full_text || '|' || raw_json || '|' || rendered_text"), "'full|[{\"word\":\"a\"}]|full'\n");
    EXPECT_NE(column("completed_at"), "'earlier'\n");
    update_transcript_data("t1", "full 2", "[]", std::string_view("rendered"));
    EXPECT_EQ(column("rendered_text"), "'rendered'\n");
    EXPECT_EQ(failure([] { update_transcript_data("t1", "x", "[", std::nullopt); }).substr(0, 18), "Invalid raw_json: ");
    // The refused call also carried a new full text; the old one is still there, so nothing was
    // written in part.
    EXPECT_EQ(column("full_text"), "'full 2'\n");
}

// Lists from kCheckBesideWriteBytes on are checked beside the write: the same lists must land or
// be refused as small ones are, with the same texts, and a refused one leaves the stored list.
TEST_F(TranscriptUpdateTest, WholeListsAreStoredOrRefusedAsSmallOnesAre) {
    // A list of `n` words, about 40 bytes each, with `tail` after its closing bracket.
    const auto list = [](std::size_t n, const std::string& tail = "") {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(R"({"word":"w\"é","start":)") + std::to_string(i) + "}";
        return s + "]" + tail;
    };
    // Each word takes more than 20 bytes, so a twentieth of the bound, counted in words, yields a
    // list longer than the bound.
    const std::size_t big = kCheckBesideWriteBytes / 20;  // comfortably over the bound
    ASSERT_GE(list(big).size(), kCheckBesideWriteBytes);
    struct Case {
        std::string name;
        std::string small, large;  // the same defect (or none) in a short and in a whole list
    };
    const Case cases[] = {
        {"valid", list(2), list(big)},
        {"trailing text", list(2, "x"), list(big, "x")},
        {"unfinished", list(2).substr(0, list(2).size() - 1), list(big).substr(0, list(big).size() - 1)},
        {"bad byte first", "\xff" + list(2), "\xff" + list(big)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_two_rows();
        // Known contents for the refused cases to leave in place.
        update_transcript_data("t1", "before", "[]", std::nullopt);
        const std::string small = failure([&] { update_transcript_data("t1", "small", c.small, std::nullopt); });
        const std::string large = failure([&] { update_transcript_data("t1", "large", c.large, std::nullopt); });
        // The small write runs before the large one, so the row ends up with the large one's texts
        // and list.
        if (c.name == "valid") {
            EXPECT_EQ(small, "<no failure>");
            EXPECT_EQ(large, "<no failure>");
            EXPECT_EQ(column("full_text || '|' || rendered_text"), "'large|large'\n");
            EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts WHERE id = 't1'"), c.large + "\n");
        } else {
            EXPECT_TRUE(small.starts_with("Invalid raw_json: ")) << small;
            EXPECT_TRUE(large.starts_with("Invalid raw_json: ")) << large;
            // The same reason (its position aside, the lists differ in length).
            EXPECT_EQ(large.substr(0, large.find(" at line ")), small.substr(0, small.find(" at line ")));
            EXPECT_EQ(column("full_text || '|' || raw_json"), "'before|[]'\n");
        }
        // Lets with_two_rows start afresh for the next case.
        sql_script("DROP TABLE simple_transcripts;");
    }
    // Without the table a sound whole list fails with the write's text and a faulty one with its
    // fault, as a short one does (its check runs first).
    EXPECT_EQ(failure([&] { update_transcript_data("t1", "x", list(big), std::nullopt); }),
              "no such table: simple_transcripts");
    // The table is still missing here, yet the fault in the list is what gets reported, not the
    // failed write.
    EXPECT_TRUE(failure([&] { update_transcript_data("t1", "x", list(big, "x"), std::nullopt); })
                    .starts_with("Invalid raw_json: trailing characters"));
}

// A text as an SQL literal.
std::string sql_text(std::string_view text) {
    // Doubles single quotes, as SQL requires: it's becomes 'it''s'.
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

// A change lands only on the list the page had (its fingerprint), and leaves the untouched words'
// bytes as they were; every refusal leaves the row as it was, so the page's whole write follows.
TEST_F(TranscriptUpdateTest, WordChangesSpliceTheStoredListOrAreRefused) {
    const std::string abc = R"([{"w":"a"},{"w":"b"},{"w":"c"}])";
    struct Case {
        std::string name;
        std::string stored;
        // Position of the first word affected and the number of words removed there; the new words
        // go in at the same position.
        std::int64_t start, delete_count;
        std::string words;
        std::string expected;  // the stored list after, or the start of the refusal's text
        bool refused = false;
        std::string base = "";  // the page's fingerprint; the stored list's when empty
    };
    // With three stored words, start 3 and count 0 is a valid append, while 4+0 and 2+2 reach past
    // the end. In the spaced case the blanks between words are dropped but a kept word's own bytes
    // are not touched. The stale case with start 5 shows that the fingerprint is compared before
    // the range, so the caller learns that its list is outdated and not that its range is wrong.
    const Case cases[] = {
        {"at the start", abc, 0, 1, R"([{"w":"x"}])", R"([{"w":"x"},{"w":"b"},{"w":"c"}])"},
        {"in the middle", abc, 1, 1, R"([{"w":"x"},{"w":"y"}])", R"([{"w":"a"},{"w":"x"},{"w":"y"},{"w":"c"}])"},
        {"at the end", abc, 3, 0, R"([{"w":"x"}])", R"([{"w":"a"},{"w":"b"},{"w":"c"},{"w":"x"}])"},
        {"delete only", abc, 1, 2, "[]", R"([{"w":"a"}])"},
        {"insert only", abc, 1, 0, R"([ {"w":"x"} ])", R"([{"w":"a"},{"w":"x"},{"w":"b"},{"w":"c"}])"},
        {"whole replace", abc, 0, 3, R"([{"w":"x"}])", R"([{"w":"x"}])"},
        {"everything deleted", abc, 0, 3, "[]", "[]"},
        {"into an empty list", "[]", 0, 0, R"([{"w":"x"}])", R"([{"w":"x"}])"},
        {"spaced stored list", R"([ {"w":"a"} ,{"w":"b"}] )", 1, 1, "[2]", R"([{"w":"a"},2])"},
        {"stale fingerprint", abc, 0, 1, "[]", "Stale word list: ", true, "3:0:0"},
        {"stale, with a range only the other list had", abc, 5, 0, "[]", "Stale word list: ", true, "3:0:0"},
        {"start past the end", abc, 4, 0, "[]", "Invalid word change: range 4+0", true},
        {"range past the end", abc, 2, 2, "[]", "Invalid word change: range 2+2", true},
        {"negative start", abc, -1, 0, "[]", "Invalid word change: negative range", true},
        {"malformed stored list", R"([{"w":"a"},)", 0, 0, "[]", "Invalid word change: stored list: ", true},
        {"stored object", R"({"w":"a"})", 0, 0, "[]", "Invalid word change: stored list: not a list", true},
        {"unfinished words", abc, 0, 0, "[", "Invalid word change: inserted words: ", true},
        {"words not a list", abc, 0, 0, R"({"w":"x"})", "Invalid word change: inserted words: not a list", true},
        {"words with trailing comma", abc, 0, 0, "[1,]", "Invalid word change: inserted words: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_two_rows();
        sql("UPDATE simple_transcripts SET raw_json = " + sql_text(c.stored) + ", full_text = 'before' WHERE id = 't1'");
        // By default the change is based on exactly what is stored; the stale cases bring a
        // fingerprint of their own.
        const std::string base = c.base.empty() ? text_fingerprint(c.stored) : c.base;
        std::string hash;
        const std::string fault = failure([&] {
            hash = update_transcript_words("t1", base, c.start, c.delete_count, c.words, "after", std::nullopt);
        });
        if (c.refused) {
            EXPECT_TRUE(fault.starts_with(c.expected)) << fault;
            // Both columns are compared, since a refusal must leave the list and the full text as
            // a matching pair.
            EXPECT_EQ(sql("SELECT raw_json || '|' || full_text FROM simple_transcripts WHERE id = 't1'"),
                      c.stored + "|before\n");
        } else {
            EXPECT_EQ(fault, "<no failure>");
            EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts WHERE id = 't1'"), c.expected + "\n");
            EXPECT_EQ(column("full_text || '|' || rendered_text"), "'after|after'\n");
            // The returned fingerprint belongs to the list after the change, so the next change
            // can be based on it without a read.
            EXPECT_EQ(hash, text_fingerprint(c.expected));
        }
        sql_script("DROP TABLE simple_transcripts;");
    }
    // A transcript without a stored list (or without a row) has nothing to change.
    with_two_rows();
    // A missing row gives the same refusal as an outdated list, so a caller has one case to
    // handle.
    EXPECT_TRUE(failure([] { update_transcript_words("t9", "2:0:0", 0, 0, "[]", "x", std::nullopt); })
                    .starts_with("Stale word list: "));
}

// A change without its full text: the store joins the changed list's words as the page joins
// them (JSON.parse, then the "word" texts by single spaces), or refuses and keeps what it holds.
TEST_F(TranscriptUpdateTest, ChangeWithoutTextsJoinsTheChangedListsWords) {
    // The second word lists its keys the other way round, so the text has to be found by key and
    // not by position.
    const std::string two = R"([{"word":"may","start":0},{"start":1,"word":"it"}])";
    struct Case {
        std::string name;
        std::string words;  // put in place of the second word
        // The rendered text handed to the update; without one the joined text is stored there too.
        std::optional<std::string> rendered;
        std::string expected;  // full_text|rendered_text after, or the start of the refusal
        bool refused = false;
    };
    const Case cases[] = {
        {"plain", R"([{"word":"please"}])", std::nullopt, "may please|may please"},
        {"escapes decoded", R"([{"word":"\"q\" \u00e9\ud83d\ude00\\"}])", std::nullopt,
         "may \"q\" \u00e9\U0001F600\\|may \"q\" \u00e9\U0001F600\\"},
        {"an empty word keeps its space", R"([{"word":""},{"word":"x"}])", std::nullopt, "may  x|may  x"},
        {"the last of repeated keys", R"([{"word":"a","word":"b"}])", std::nullopt, "may b|may b"},
        {"every word deleted", "[]", std::nullopt, "may|may"},
        {"a rendered text given", R"([{"word":"it"}])", "MAY IT", "may it|MAY IT"},
        {"a word without its text", R"([{"start":2}])", std::nullopt, "Invalid word change: inserted words: a word without its text", true},
        {"a number for a word", R"([{"word":5}])", std::nullopt, "Invalid word change: inserted words: a word whose text is not a text", true},
        {"not an object", "[7]", std::nullopt, "Invalid word change: inserted words: a word that is not an object", true},
    };
    // A stored word without its text, even one the change leaves as it is, cannot be joined.
    with_two_rows();
    // The change below deletes the second word and leaves the first, which has no text. The
    // refusal therefore names the stored list and not the inserted words.
    const std::string textless = R"([{"start":0},{"word":"it"}])";
    sql("UPDATE simple_transcripts SET raw_json = " + sql_text(textless) + " WHERE id = 't1'");
    EXPECT_TRUE(failure([&] {
                    update_transcript_words("t1", text_fingerprint(textless), 1, 1, "[]", std::nullopt, std::nullopt);
                }).starts_with("Invalid word change: stored list: a word without its text"));
    sql_script("DROP TABLE simple_transcripts;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_two_rows();
        sql("UPDATE simple_transcripts SET raw_json = " + sql_text(two) + ", full_text = 'before', rendered_text = "
            "'before' WHERE id = 't1'");
        // A view into the case's own string, which outlives the call.
        const std::optional<std::string_view> rendered =
            c.rendered ? std::optional<std::string_view>(*c.rendered) : std::nullopt;
        const std::string fault =
            failure([&] { update_transcript_words("t1", text_fingerprint(two), 1, 1, c.words, std::nullopt, rendered); });
        if (c.refused) {
            EXPECT_TRUE(fault.starts_with(c.expected)) << fault;
            // The list is unchanged along with the text: a join that fails also stops the splice.
            EXPECT_EQ(sql("SELECT raw_json || '|' || full_text FROM simple_transcripts WHERE id = 't1'"), two + "|before\n");
        } else {
            EXPECT_EQ(fault, "<no failure>");
            EXPECT_EQ(sql("SELECT full_text || '|' || rendered_text FROM simple_transcripts WHERE id = 't1'"),
                      c.expected + "\n");
        }
        sql_script("DROP TABLE simple_transcripts;");
    }
}

// The whole write answers with the fingerprint of what it stored: the base of the next change.
TEST_F(TranscriptUpdateTest, WholeWriteAnswersTheStoredListsFingerprint) {
    with_two_rows();
    const std::string list = R"([{"w":"é"}])";
    const std::string hash = update_transcript_data("t1", "é", list, std::nullopt);
    EXPECT_EQ(hash, text_fingerprint(list));
    // The fingerprint just returned is used as the base, with no read in between. Position 1 with
    // nothing removed appends to the list of one word, and the bytes of é come through unchanged.
    update_transcript_words("t1", hash, 1, 0, R"([{"w":"b"}])", "é b", std::nullopt);
    EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts WHERE id = 't1'"), R"([{"w":"é"},{"w":"b"}])" "\n");
}

TEST_F(TranscriptUpdateTest, OnlyTheDataWriteNeedsTheTableToExist) {
    // No rows are set up in this test, so the table does not exist yet. This call has to come
    // first, because the word count update below creates the table.
    EXPECT_EQ(failure([] { update_transcript_data("t1", "x", "[]", std::nullopt); }),
              "no such table: simple_transcripts");
    update_transcript_word_counts("t1", 1, 2);
    // The table is now there but empty: an update for an unknown id inserts nothing.
    EXPECT_EQ(sql("SELECT count(*) FROM simple_transcripts"), "0\n");
}

TEST_F(TranscriptUpdateTest, ProbedDurationFillsOnlyAnUnknownDuration) {
    with_two_rows();
    // t1 keeps the missing value from the insert and t2 gets 0; both count as unknown and are
    // filled.
    sql("UPDATE simple_transcripts SET duration = 0 WHERE id = 't2'");
    update_transcript_duration_when_unknown("t1", 12.5);
    update_transcript_duration_when_unknown("t2", 3.25);
    EXPECT_EQ(column("duration"), "12.5\n");
    EXPECT_EQ(column("duration", "t2"), "3.25\n");
    // A duration already known (the transcription's) stays.
    update_transcript_duration_when_unknown("t1", 99);
    EXPECT_EQ(column("duration"), "12.5\n");
}

TEST_F(TranscriptUpdateTest, WordCountsAreStoredAsGiven) {
    with_two_rows();
    // Zero and negative counts are accepted without a range check.
    update_transcript_word_counts("t1", 0, -4);
    EXPECT_EQ(column("word_count_initial || ',' || word_count_final"), "'0,-4'\n");
    // The columns take 64-bit values, but the record reads them as 32-bit: such a row can no
    // longer be read.
    update_transcript_word_counts("t1", 3000000000LL, 1);
    // The write succeeded and the failure appears at the next read, so one oversized count blocks
    // the whole record.
    EXPECT_EQ(failure([] { get_transcript("t1"); }), "Integer 3000000000 out of range at index 19");
}

TEST_F(TranscriptUpdateTest, UsageLedgerIsReplacedWholeAndLogged) {
    with_two_rows();
    fs::path log_file = root_ / "home" / "log.txt";
    // The log lies under home, outside the prisma directory that is removed later, so it outlasts
    // the database.
    log::init_to_file(log_file, false);
    // The llm cost is left without a value, which should give NULL in the column and None in the
    // log.
    UsageLedger full{"[{\"e\":1}]", 0.25, 1200, 300, "2024-05-01T10:00:00+00:00", 5.0, std::nullopt, "{\"asr\":0.2}"};
    update_transcript_usage_ledger("t1", full);
    EXPECT_EQ(column("usage_events"), "'[{\"e\":1}]'\n");
    EXPECT_EQ(sql("SELECT total_ai_cost_usd, total_input_tokens, total_output_tokens, last_ai_usage_at, "
                  "total_asr_cost_usd, quote(total_llm_cost_usd), cost_by_stage_json, typeof(total_asr_cost_usd) "
                  "FROM simple_transcripts WHERE id = 't1'"),
              "0.25|1200|300|2024-05-01T10:00:00+00:00|5.0|NULL|{\"asr\":0.2}|real\n");

    // Members that are not given are written as NULL and do not keep their earlier values: the
    // ledger is replaced, not merged.
    update_transcript_usage_ledger("t1", UsageLedger{.usage_events = "[]"});
    EXPECT_EQ(sql("SELECT usage_events, quote(total_ai_cost_usd), quote(total_input_tokens), quote(total_output_tokens), "
                  "quote(last_ai_usage_at), quote(total_asr_cost_usd), quote(total_llm_cost_usd), "
                  "quote(cost_by_stage_json) FROM simple_transcripts WHERE id = 't1'"),
              "[]|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n");

    // A failing write logs nothing.
    fs::remove_all(root_ / "prisma");
    EXPECT_NE(failure([&] { update_transcript_usage_ledger("t1", full); }), "<no failure>");
    // Logging ends before the file is read back.
    log::shutdown();

    std::string logged = read_file(log_file);
    // The log carries the size of the events and not their content: [{"e":1}] is 9 bytes, and the
    // empty list in the second record is 2.
    EXPECT_NE(logged.find("[qeb:usage] update_transcript_usage_ledger transcript_id=t1 events_json_bytes=9 "
                          "total_ai_cost_usd=Some(0.25) total_asr_cost_usd=Some(5.0) total_llm_cost_usd=None"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("transcript_id=t1 events_json_bytes=2 total_ai_cost_usd=None total_asr_cost_usd=None "
                          "total_llm_cost_usd=None"),
              std::string::npos);
    size_t records = 0;
    for (size_t at = logged.find("[qeb:usage]"); at != std::string::npos; at = logged.find("[qeb:usage]", at + 1)) ++records;
    // Two writes succeeded and the third failed, so a third record would mean that logging happens
    // before the write is known to have worked.
    EXPECT_EQ(records, 2u);
}

TEST_F(TranscriptUpdateTest, LedgerIsNotLoggedWhileLoggingIsOff) {
    with_two_rows();
    fs::path log_file = root_ / "home" / "log.txt";
    log::init_to_file(log_file, false);
    // Logging is started and stopped again first, so a log file has been set up and the ledger
    // write still must not add to it.
    log::shutdown();
    update_transcript_usage_ledger("t1", UsageLedger{.usage_events = "[]"});
    EXPECT_EQ(read_file(log_file).find("[qeb:usage]"), std::string::npos);
}

TEST_F(TranscriptUpdateTest, ReviewMetadataChangesOnlyTheKeysGiven) {
    using G = rr::Given<std::string>;
    // A member has three states: given with a value, which is stored; given without one, which
    // sets the column to NULL; and not given, which leaves the column alone.
    auto set = [](const char* v) { return G{true, std::string(v)}; };
    const G clear{true, std::nullopt};
    const char* all_columns =
        "SELECT quote(case_title), quote(scheduled_start_at), quote(reviewer_status), quote(progress_percent), "
        "quote(notes_json), quote(selection_history_json), quote(checkpoints_json) FROM simple_transcripts "
        "WHERE id = 't1'";
    const std::string start = "'T'|'S'|'R'|50.0|'[1]'|'[2]'|'[3]'\n";
    struct Case {
        const char* name;
        ReviewMetadataUpdate update;
        std::string expected;
    };
    // The order within the braces is the member order, on which the "all seven" case relies. There
    // "null" is valid JSON and is stored as the text null, unlike a cleared member, which becomes
    // SQL NULL.
    const std::vector<Case> cases = {
        {"checkpoints alone", {.checkpoints_json = set("[9]")}, "'T'|'S'|'R'|50.0|'[1]'|'[2]'|'[9]'\n"},
        {"case title cleared alone", {.case_title = clear}, "NULL|'S'|'R'|50.0|'[1]'|'[2]'|'[3]'\n"},
        {"schedule and history",
         {.scheduled_start_at = set("2024-06-01T09:00"), .selection_history_json = set("{}")},
         "'T'|'2024-06-01T09:00'|'R'|50.0|'[1]'|'{}'|'[3]'\n"},
        {"progress with a fraction", {.progress_percent = {true, 12.5}}, "'T'|'S'|'R'|12.5|'[1]'|'[2]'|'[3]'\n"},
        {"progress cleared", {.progress_percent = {true, std::nullopt}}, "'T'|'S'|'R'|NULL|'[1]'|'[2]'|'[3]'\n"},
        {"all seven",
         {set("a"), set("b"), set("c"), {true, 1.0}, set("null"), set("\"x\""), set("[]")},
         "'a'|'b'|'c'|1.0|'null'|'\"x\"'|'[]'\n"},
        {"nothing given", {}, start},
    };
    with_two_rows();
    for (const Case& c : cases) {
        // Without a WHERE clause this resets both rows, so each case starts from the same values
        // and t2 can be checked against 'T'.
        sql_script("UPDATE simple_transcripts SET case_title = 'T', scheduled_start_at = 'S', reviewer_status = 'R', "
                   "progress_percent = 50, notes_json = '[1]', selection_history_json = '[2]', checkpoints_json = '[3]';");
        update_transcript_review_metadata("t1", c.update);
        EXPECT_EQ(sql(all_columns), c.expected) << c.name;
        EXPECT_EQ(sql("SELECT case_title FROM simple_transcripts WHERE id = 't2'"), "T\n") << c.name;
    }
    // The first bad JSON in key order is reported, and nothing is written.
    sql_script("UPDATE simple_transcripts SET case_title = 'T';");
    std::string text = failure([&] {
        // Notes and checkpoints are both bad, and notes come first in key order, so theirs is the
        // error reported. The valid new title is not stored either, since the JSON texts are
        // checked before the write.
        update_transcript_review_metadata("t1", {.case_title = set("new"), .notes_json = set("{"),
                                                 .selection_history_json = set("[1]"), .checkpoints_json = set("")});
    });
    EXPECT_TRUE(text.starts_with("Invalid notes_json: ")) << text;
    EXPECT_EQ(column("case_title"), "'T'\n");
    // On its own, the fault the earlier notes error had masked is now reported under its own name.
    text = failure([&] { update_transcript_review_metadata("t1", {.checkpoints_json = set("x")}); });
    EXPECT_TRUE(text.starts_with("Invalid checkpoints_json: ")) << text;
    text = failure([&] { update_transcript_review_metadata("t1", {.selection_history_json = set("[")}); });
    EXPECT_TRUE(text.starts_with("Invalid selection_history_json: ")) << text;
}

}  // namespace
}  // namespace qeb::store
