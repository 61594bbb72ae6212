// The store's commands end to end through qeb-invoke, run with the temporary project root as
// its working directory.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "store_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using testing::ProcessResult;
using testing::ProjectRootTest;
using testing::run_process;

// Each command runs in a process of its own, so two calls share nothing except what the first left
// under root_, above all the database file. Tests send a command with invoke, then look at the
// stored row with sql, which does not go through the command being tested.
class StoreCommandsTest : public ProjectRootTest {
protected:
    // Gives the raw output and exit code, for tests that need the printed text itself or the debug
    // switch; invoke builds on it with debug off.
    ProcessResult invoke_raw(const std::string& command, const std::string& args, bool debug = false) {
        // HOME points below root_, so what the program writes to the home folder stays in the
        // temporary tree.
        std::vector<std::string> argv = {"env", "HOME=" + (root_ / "home").string()};
        // With debug the variable is present but empty. Without it, env -u removes a value
        // inherited from the shell that runs the tests. The option goes in right after "env"
        // because env stops reading options at the first NAME=VALUE word: env -u QEB_DEBUG
        // HOME=... program command args.
        if (debug) argv.push_back("QEB_DEBUG=");
        else argv.insert(argv.begin() + 1, {"-u", "QEB_DEBUG"});
        // The program must follow the assignments: env runs the first word that is not one.
        argv.insert(argv.end(), {QEB_INVOKE, command, args});
        return run_process(argv, {}, root_);
    }
    // The reply parsed, or the failure text prefixed with "ERROR: ".
    ojson invoke(const std::string& command, const std::string& args = "{}") {
        ProcessResult r = invoke_raw(command, args);
        // Cuts the seven characters of "ERROR: " and the final newline: "ERROR: boom\n" has 12
        // characters, so substr(7, 4) leaves "boom".
        if (r.exit_code != 0) return "ERROR: " + r.out.substr(7, r.out.size() - 8);
        // A reply of null parses to JSON null, which the tests compare with nullptr. The ordered
        // type keeps the keys as printed, so a test can ask which comes first.
        return ojson::parse(r.out);
    }
    // The list command goes first because that read creates the database and its table; the row is
    // inserted into them afterwards.
    void with_row(const std::string& id = "t1") {
        EXPECT_EQ(invoke("get_all_transcripts"), ojson::array());
        insert_transcript(id);
    }
};

// An unknown id is no error for either command: the read replies null, and so does a delete with
// nothing left to delete.
TEST_F(StoreCommandsTest, ReadsAndDeleteThroughTheCommandTable) {
    EXPECT_EQ(invoke("get_all_transcripts"), ojson::array());
    EXPECT_EQ(invoke("get_transcript", R"({"id":"missing"})"), nullptr);
    // The older row goes in first, so a list in insertion order would fail the check that "new"
    // leads.
    insert_transcript("old", "2024-01-01T00:00:00+00:00");
    insert_transcript("new", "2024-02-01T00:00:00+00:00");
    ojson list = invoke("get_all_transcripts");
    // Stops here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "new");
    EXPECT_EQ(list[0].size(), 49u);
    EXPECT_EQ(list[0].begin().key(), "id");
    EXPECT_EQ(invoke("get_transcript", R"({"id":"old"})")["createdAt"], "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(invoke("delete_transcript", R"({"id":"old"})"), nullptr);
    EXPECT_EQ(invoke("delete_transcript", R"({"id":"old"})"), nullptr);
    EXPECT_EQ(sql("SELECT id FROM simple_transcripts"), "new\n");
    EXPECT_EQ(invoke("get_transcript", "{}"),
              "ERROR: invalid args `id` for command `get_transcript`: command get_transcript missing required key id");
}

// The cases share row t1 and run in order, so each starts from what the earlier ones stored.
// Moving one can break another: the words case needs the text and hash left by the data case.
TEST_F(StoreCommandsTest, UpdatesStoreTheirArguments) {
    struct Case {
        const char* command;
        const char* args;
        const char* query;  // on row t1
        // The query's printed result, without its final newline.
        const char* stored;
        const char* reply = nullptr;  // null when not given
    };
    // The data case passes a null renderedText and rendered_text reads "hi", the full text. Its
    // reply is the baseHash of the words case, which removes 0 items at index 1 and inserts [2],
    // turning [1] into [1,2]. The match percent is sent as a string and stays text, hence
    // "97.5text". Step results are stored even when they are not JSON.
    const Case cases[] = {
        {"update_transcript_status", R"({"id":"t1","status":"TRANSCRIBED"})", "status", "TRANSCRIBED"},
        {"update_transcript_file_url", R"({"id":"t1","fileUrl":"/a b/c.mp3"})", "file_url", "/a b/c.mp3"},
        {"update_transcript_match_percent", R"({"id":"t1","matchPercent":"97.5"})", "match_percent || typeof(match_percent)", "97.5text"},
        {"update_transcript_paragraphs", R"({"id":"t1","paragraphsJson":"[ {\"s\":1} ]"})", "paragraphs_json", "[ {\"s\":1} ]"},
        {"update_transcript_step_results", R"({"id":"t1","stepResults":"not json"})", "step_results", "not json"},
        {"update_transcript_word_counts", R"({"id":"t1","initial":12,"finalCount":-1})",
         "word_count_initial || '/' || word_count_final", "12/-1"},
        {"update_transcript_error", R"({"id":"t1","errorMessage":"boom"})", "status || ' ' || error_message", "ERROR boom"},
        {"update_transcript_data", R"({"id":"t1","fullText":"hi","rawJson":"[1]","renderedText":null})",
         "full_text || raw_json || rendered_text", "hi[1]hi", "3:7616c164:67b3869e"},
        {"update_transcript_words",
         R"({"id":"t1","baseHash":"3:7616c164:67b3869e","start":1,"deleteCount":0,"wordsJson":"[2]","fullText":"hi 2"})",
         "full_text || raw_json || rendered_text", "hi 2[1,2]hi 2", "5:7d8e8676:96d349d8"},
        {"update_transcript_usage_ledger", R"({"id":"t1","usageEvents":"[]","totalInputTokens":2147483647,"totalAsrCostUsd":null})",
         "usage_events || total_input_tokens || quote(total_asr_cost_usd)", "[]2147483647NULL"},
        {"update_transcript_review_metadata", R"({"id":"t1","caseTitle":"People v. Doe","progressPercent":12.5})",
         "case_title || ' ' || progress_percent", "People v. Doe 12.5"},
    };
    with_row();
    for (const Case& c : cases) {
        // Both arms are wrapped in ojson because a conditional needs one common type;
        // ojson(nullptr) is the null reply.
        EXPECT_EQ(invoke(c.command, c.args), c.reply ? ojson(c.reply) : ojson(nullptr)) << c.command;
        // The query is pasted in as an SQL expression. Joining with || gives NULL as soon as one
        // part is NULL, so the ledger case wraps its null cost in quote(), which yields the word
        // NULL.
        EXPECT_EQ(sql(std::string("SELECT ") + c.query + " FROM simple_transcripts WHERE id = 't1'"),
                  std::string(c.stored) + "\n")
            << c.command;
    }
}

// A key given as null clears its column, a key with a value replaces it, and an absent key leaves
// it alone.
TEST_F(StoreCommandsTest, ReviewMetadataTellsMissingKeysFromNull) {
    with_row();
    // All three columns start filled, so cleared, replaced and untouched each show a different
    // result.
    sql_script("UPDATE simple_transcripts SET case_title = 'T', checkpoints_json = '[1]', notes_json = '[2]';");
    EXPECT_EQ(invoke("update_transcript_review_metadata", R"({"id":"t1","caseTitle":null,"checkpointsJson":"[3]"})"),
              nullptr);
    // quote() makes a cleared title print as NULL, which an empty string would not.
    EXPECT_EQ(sql("SELECT quote(case_title), checkpoints_json, notes_json FROM simple_transcripts"), "NULL|[3]|[2]\n");
    // With the id alone no column is named, so the call succeeds and the row stays as it was.
    EXPECT_EQ(invoke("update_transcript_review_metadata", R"({"id":"t1"})"), nullptr);
    EXPECT_EQ(sql("SELECT quote(case_title), checkpoints_json, notes_json FROM simple_transcripts"), "NULL|[3]|[2]\n");
}

// with_row is left out on purpose: no database exists at the start, so its absence at the end
// shows that every case was refused before one was opened.
TEST_F(StoreCommandsTest, RefusedArgumentsWriteNothing) {
    struct Case {
        const char* command;
        const char* args;
        const char* error_start;
    };
    // Numbers are not rounded or converted: 12.5 and "12" both fail as integers, and 2147483648 is
    // one above the largest signed 32-bit value, which the update test stores. "{} x" fails
    // because text follows a complete value. In the last case both JSON texts are malformed and
    // the reply names notes_json.
    const Case cases[] = {
        {"update_transcript_word_counts", R"({"id":"t1","initial":12.5,"finalCount":1})",
         "ERROR: invalid args `initial` for command `update_transcript_word_counts`: "},
        {"update_transcript_word_counts", R"({"id":"t1","initial":"12","finalCount":1})",
         "ERROR: invalid args `initial` for command `update_transcript_word_counts`: "},
        {"update_transcript_usage_ledger", R"({"id":"t1","usageEvents":"[]","totalInputTokens":2147483648})",
         "ERROR: invalid args `totalInputTokens` for command `update_transcript_usage_ledger`: "},
        {"update_transcript_status", R"({"id":"t1","status":null})",
         "ERROR: invalid args `status` for command `update_transcript_status`: "},
        {"update_transcript_channel_volume_data", R"({"id":"t1","channelVolumeData":"{} x"})",
         "ERROR: Invalid channel_volume_data: "},
        {"update_transcript_data", R"({"id":"t1","fullText":"a","rawJson":""})", "ERROR: Invalid raw_json: "},
        {"update_transcript_review_metadata", R"({"id":"t1","caseTitle":"x","notesJson":"{","checkpointsJson":"]"})",
         "ERROR: Invalid notes_json: "},
    };
    for (const Case& c : cases) {
        ojson reply = invoke(c.command, c.args);
        ASSERT_TRUE(reply.is_string()) << c.command;
        // Compares the beginning only, so the detail after the colon may change its wording.
        EXPECT_TRUE(reply.get<std::string>().starts_with(c.error_start)) << reply;
    }
    EXPECT_FALSE(fs::exists(db_path())) << "nothing was opened or created";
}

TEST_F(StoreCommandsTest, LedgerRecordIsLoggedOnlyWithLoggingOn) {
    with_row();
    // "[{}]" is 4 bytes long, which the record gives as events_json_bytes=4. The cost that is
    // passed prints as Some(0.5), the two left out as None.
    const std::string args = R"({"id":"t1","usageEvents":"[{}]","totalAiCostUsd":0.5})";
    const std::string record =
        "[qeb:usage] update_transcript_usage_ledger transcript_id=t1 events_json_bytes=4 total_ai_cost_usd=Some(0.5) "
        "total_asr_cost_usd=None total_llm_cost_usd=None";
    ProcessResult on = invoke_raw("update_transcript_usage_ledger", args, true);
    EXPECT_NE(on.out.find(record), std::string::npos) << on.out;
    ProcessResult off = invoke_raw("update_transcript_usage_ledger", args, false);
    // An exact match, so with logging off the output holds the reply and nothing else.
    EXPECT_EQ(off.out, "null\n");
}

TEST_F(StoreCommandsTest, ShortLockHeldByAnotherProcessIsWaitedOut) {
    with_row();
    fs::path marker = root_ / "locked";
    // sqlite3 touches the marker itself, after BEGIN EXCLUSIVE, so once the file exists the lock
    // has been requested first. The pipe then stays silent for a second before COMMIT arrives.
    std::string script = "(echo 'BEGIN EXCLUSIVE;'; echo '.system touch " + marker.string() +
                         "'; sleep 1; echo 'COMMIT;') | sqlite3 " + db_path().string();
    std::thread holder([script] { run_process({"sh", "-c", script}); });
    while (!fs::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sent while the other process is inside its transaction; a null reply means the command
    // waited instead of failing on the lock.
    EXPECT_EQ(invoke("update_transcript_status", R"({"id":"t1","status":"WAITED"})"), nullptr);
    // A std::thread destroyed while still joinable ends the whole program, so it is joined here.
    holder.join();
    EXPECT_EQ(sql("SELECT status FROM simple_transcripts"), "WAITED\n");
}

TEST_F(StoreCommandsTest, NoProjectRootFailsEveryCommand) {
    // This folder lies below root_, so the search for a root passes through root_; removing one of
    // its two markers is enough to disqualify it.
    fs::path outside = root_ / "home";
    fs::remove(root_ / "pnpm-workspace.yaml");
    // Walks from the working folder up to and including /, and exits with 1 at the first folder
    // holding both markers. Such a folder above the temporary one would be found by the program
    // too, and the expected failure could not occur.
    if (run_process({"sh", "-c", "d=$PWD; while :; do [ -e \"$d/package.json\" ] && [ -e \"$d/pnpm-workspace.yaml\" ] && exit 1; "
                                 "[ \"$d\" = / ] && exit 0; d=$(dirname \"$d\"); done"},
                    {}, outside)
            .exit_code != 0) {
        GTEST_SKIP() << "an ancestor of the temp folder is a project root";
    }
    // Started directly, because invoke_raw fixes the working directory at root_.
    ProcessResult r = run_process({QEB_INVOKE, "get_all_transcripts", "{}"}, {}, outside);
    EXPECT_EQ(r.out, "ERROR: Invalid path: project root\n");
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace qeb::store
