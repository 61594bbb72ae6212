// The AI commands end to end: the built qeb-invoke, run in a temporary project root, with
// QEB_AI_BASE_URL pointing at the fake service and tokens kept in the desktop secret store.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "core/redact.hpp"
#include "support/escapes.hpp"

#include "ai_test_support.hpp"

namespace qeb::ai {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using fake_ai::FakeReply;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;
using testing::write_file;

// Each call below starts a separate qeb-invoke process, so nothing survives between two calls in
// memory. What one command leaves for the next has to sit in the project root, the home folder,
// the secret store or the fake service, and the multi-step tests depend on that.
class Invoke : public testing::RootTest {
protected:
    void SetUp() override {
        // The base set-up goes first because scope_ is built from root_. The scope reaches the
        // program as QEB_SECRET_SCOPE.
        RootTest::SetUp();
        // Each test keeps its own secret-store entries.
        scope_ = "qeb-ai-test-" + root_.filename().string();
    }

    // Runs one command and returns both output streams. An empty cwd stands for root_; a test
    // passes another folder to leave the project. The environment map holds optionals: a value
    // sets the variable and nullopt takes it away, so QEB_DEBUG is absent, rather than empty, when
    // debug is false.
    ProcessResult run(const std::string& command, const std::string& args, bool debug = false,
                      const fs::path& cwd = {}) {
        std::map<std::string, std::optional<std::string>> env = {
            {"HOME", home().string()},           {"TMPDIR", tmp().string()},
            {"QEB_AI_BASE_URL", fake_.base_url()}, {"QEB_SECRET_SCOPE", scope_},
            {"QEB_DEBUG", debug ? std::optional<std::string>("1") : std::nullopt}};
        ProcessResult r = run_process({QEB_INVOKE, command, args}, env, cwd.empty() ? root_ : cwd);
        // Both streams are kept, because the leak tests later search everything printed, log lines
        // included. A test that calls run_process directly bypasses this record.
        outputs_ += r.out + r.err;
        return r;
    }
    // The reply, or "ERROR: <text>". With logging on, the reply is the last line.
    std::string invoke(const std::string& command, const std::string& args = "{}", bool debug = false,
                       const fs::path& cwd = {}) {
        ProcessResult r = run(command, args, debug, cwd);
        // Only standard output counts as the reply. One closing newline is dropped and the text
        // after the last remaining newline is kept, so "log line\nnull\n" gives "null". A reply
        // that itself spanned several lines would be reduced to its last one.
        std::string out = r.out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        const auto nl = out.rfind('\n');
        return nl == std::string::npos ? out : out.substr(nl + 1);
    }
    // Stores the tokens through the settings command. False when this machine has no usable
    // secret store (the tokens would otherwise have to sit in the database in the clear).
    bool store_tokens(const std::string& token, const std::string& hf) {
        // Success is the exact reply "null"; any other text, an error included, gives false, and
        // the callers then skip their test. The call goes through invoke without debug, so its
        // output joins outputs_ too.
        const std::string reply = invoke("update_user_settings",
                                         json{{"settings", {{"replicateToken", token}, {"hfToken", hf}}}}.dump());
        return reply == "null";
    }

    std::string scope_;
    std::string outputs_;  // everything the runs printed
};

TEST_F(Invoke, NoTokenMeansNoRequest) {
    write_file(root_ / "a.mp3", "x");
    // The upload call names a file that does not exist, yet the text expected for it is the token
    // error. That fixes the order of the checks: the token is looked at before the file.
    const std::pair<std::string, std::string> calls[] = {
        {"create_replicate_prediction",
         R"({"audioUrl":"u","modelVersion":"v","apiToken":"","hfToken":"","prompt":""})"},
        {"get_replicate_prediction", R"({"predictionId":"p"})"},
        {"upload_file_to_replicate", R"({"filePath":"/missing/file.mp3"})"},
        {"run_replicate_llm", R"({"systemPrompt":"s","userText":"u"})"},
    };
    // Entry i belongs to calls[i], so both arrays must keep the same order and length. The
    // language-model command has a longer text than the other three, ending in the advice to add a
    // token in Settings.
    const std::string texts[] = {"ERROR: Replicate token not configured", "ERROR: Replicate token not configured",
                                 "ERROR: Replicate token not configured",
                                 "ERROR: Replicate token not configured. Add one in Settings \xE2\x86\x92 API Tokens."};
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(invoke(calls[i].first, calls[i].second), texts[i]);
    // The count covers the whole loop: if one of the four commands had contacted the service
    // before its token check, it would be above zero.
    EXPECT_EQ(fake_.request_count(), 0u);

    // Argument kinds are the bridge's business, before the command runs.
    EXPECT_EQ(invoke("create_replicate_prediction",
                     R"({"audioUrl":"u","modelVersion":"v","apiToken":5,"hfToken":"","prompt":""})"),
              "ERROR: invalid args `apiToken` for command `create_replicate_prediction`: invalid type: integer `5`, "
              "expected a string");
    // A base URL that would send the token in the clear to another machine is refused.
    ProcessResult r = run_process({QEB_INVOKE, "create_replicate_prediction",
                                   R"({"audioUrl":"u","modelVersion":"v","apiToken":"t","hfToken":"","prompt":""})"},
                                  {{"HOME", home().string()}, {"QEB_AI_BASE_URL", "http://example.com"},
                                   {"QEB_SECRET_SCOPE", scope_}, {"QEB_DEBUG", std::nullopt}},
                                  root_);
    // The call carries its own token "t", so the missing-token error cannot hide the address
    // check. It uses run_process directly to replace the base URL, which is why the expected text
    // still has its closing newline.
    EXPECT_EQ(r.out,
              "ERROR: HTTP error: QEB_AI_BASE_URL must be an https:// address, or http:// on a loopback address "
              "(localhost, 127.0.0.1)\n");
}

TEST_F(Invoke, RecipeCatalogue) {
    // The reply is compared as text, which also pins the order of the recipes, the order of the
    // keys and the way numbers are written. Reordering fields breaks this test even though the
    // JSON would mean the same.
    EXPECT_EQ(invoke("list_recipes"),
              R"([{"id":"default-transcription","name":"Default Transcription Pipeline",)"
              R"("description":"Convert audio files to MP3 and transcribe using WhisperX",)"
              R"("inputType":"AudioLocationArray","outputType":"WordJsonArray","costEstimate":0.01,)"
              R"("executionTimeout":300000},{"id":"standard-transcription","name":"Standard Transcription Pipeline",)"
              R"("description":"Full pipeline with 4-channel split, activity scanning, and multi-channel controls",)"
              R"("inputType":"AudioLocationArray","outputType":"WordJsonArray","costEstimate":0.015,)"
              R"("executionTimeout":360000}])");
    EXPECT_EQ(json::parse(invoke("get_recipe", R"({"recipeId":"standard-transcription"})"))["costEstimate"], 0.015);
    // Recipe ids are matched with regard to case, and an id without a match gives null rather than
    // an error.
    EXPECT_EQ(invoke("get_recipe", R"({"recipeId":"Standard-Transcription"})"), "null");
}

TEST_F(Invoke, ExecuteRecipeRecordsACompletedTranscript) {
    // A template with three "%s" places, in the order path, file name, extra fields. The last one
    // sits just before the closing brace, so extra must be empty or start with a comma.
    const std::string file = R"({"filePath":"/r/%s","fileName":"%s","fileSize":10,"format":"mp3","createdAt":"t"%s})";
    auto loc = [&](const std::string& name, const std::string& extra) {
        std::string s = file;
        // Each replace fills the first "%s" still left, so the three lines must stay in the
        // template's order. A name containing "%s" itself would upset the later ones.
        s.replace(s.find("%s"), 2, name);
        s.replace(s.find("%s"), 2, name);
        s.replace(s.find("%s"), 2, extra);
        return s;
    };
    // Only the first of the three files has a duration. The row checked further down holds
    // "day1.mp3" and 12.5, so file name and duration agree with the first input.
    const std::string input =
        "[" + loc("day1.mp3", R"(,"duration":12.5)") + "," + loc("day2.mp3", "") + "," + loc("day3.mp3", "") + "]";
    // ojson keeps keys in the order received. The step results are dumped again at the end and
    // compared with the stored text, which would fail with the key-sorting json type.
    const ojson reply = ojson::parse(invoke(
        "execute_recipe", R"({"request":{"recipeId":"standard-transcription","input":)" + input + R"(,"metadata":{"x":1}}})"));
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["error"], nullptr);
    // The request gave no executionId, so one is generated: "exec_", a run of digits, an
    // underscore and 36 characters of lower-case hex digits and dashes.
    EXPECT_TRUE(std::regex_match(reply["executionId"].get<std::string>(), std::regex(R"(exec_\d+_[0-9a-f-]{36})")));
    // Six entries are one for the start, two for each of the two steps and one for the end: 1 + 2
    // * 2 + 1. It is an ASSERT because the checks below index up to entry 5.
    ASSERT_EQ(reply["logs"].size(), 6u);
    const char* messages[] = {"Starting recipe execution: standard-transcription",
                              "Executing step 1/2: Audio to MP3 Converter",
                              "Step completed successfully: Audio to MP3 Converter",
                              "Executing step 2/2: WhisperX Transcription",
                              "Step completed successfully: WhisperX Transcription",
                              "Standard recipe execution completed successfully"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(reply["logs"][i]["message"], messages[i]);
    EXPECT_EQ(reply["logs"][5]["data"]["totalSteps"], 2);
    EXPECT_EQ(reply["logs"][2]["data"]["inputFileCount"], 3);
    EXPECT_EQ(reply["stepResults"][0]["metadata"]["inputFileCount"], 3);
    EXPECT_EQ(reply["stepResults"][1]["stepId"], "whisperx-transcription");

    // The sql helper returns columns joined by "|" and a newline after the row, so this also shows
    // that three input files make a single row. The text is "Hello world" although the second word
    // has "." in its punctuation field: punctuation stays out of full_text and rendered_text.
    EXPECT_EQ(sql("SELECT filename, status, duration, full_text, rendered_text FROM simple_transcripts"),
              "day1.mp3|COMPLETED|12.5|Hello world|Hello world\n");
    // Both sides are parsed into the key-sorting type here, so this compares content alone. The
    // next check pins the stored text itself, with its key order and with 0.0 and 1.0 written as
    // decimals.
    EXPECT_EQ(json::parse(sql("SELECT raw_json FROM simple_transcripts")), json::parse(reply["data"].dump()));
    EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts"),
              R"([{"start":0.0,"end":0.5,"word":"Hello","speaker":"SPK_0","confidence":0.95,"punctuation":"",)"
              R"("isFiller":false,"isCorrected":false,"tokenOrigin":"whisperx"},{"start":0.5,"end":1.0,"word":"world",)"
              R"("speaker":"SPK_0","confidence":0.92,"punctuation":".","isFiller":false,"isCorrected":false,)"
              R"("tokenOrigin":"whisperx"}])" "\n");
    EXPECT_EQ(sql("SELECT step_results FROM simple_transcripts"), reply["stepResults"].dump() + "\n");
}

TEST_F(Invoke, ExecuteRecipeFailuresAndIds) {
    // Two kinds of failure share this table. A run that started and failed still replies with a
    // JSON record whose success is false, while a command that could not start replies with plain
    // "ERROR: " text.
    struct Case {
        std::string request;
        std::string error;         // the reply's error, or "ERROR: ..." for a failed command
        // Read only for runs that reply with a record; the plain-error rows leave the loop before
        // the check, so their 0 is a filler.
        std::size_t logs;
        std::string execution_id;  // expected, when not empty
    };
    // A complete, valid input list. It is needed for the run outside the project at the end, where
    // the input must not be what fails.
    const std::string one = R"([{"filePath":"/a","fileName":"a","fileSize":1,"format":"mp3","createdAt":"t"}])";
    const Case cases[] = {
        {R"({"recipeId":"default-transcription","input":{"a":1}})",
         "Failed to parse input as AudioLocationArray: invalid type: map, expected a sequence", 3, ""},
        {R"({"recipeId":"default-transcription","input":[],"executionId":"abc"})", "No audio files provided", 3, "abc"},
        {R"({"recipeId":"default-transcription","input":[{"filePath":"/a"}],"executionId":""})",
         "Failed to parse input as AudioLocationArray: missing field `fileName`", 3, ""},
        {R"({"recipeId":"full-context-transcription","input":[]})", "ERROR: Unknown recipe: full-context-transcription",
         0, ""},
        {R"({"input":[]})", "ERROR: invalid args `request` for command `execute_recipe`: missing field `recipeId`", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string out = invoke("execute_recipe", R"({"request":)" + c.request + "}");
        // A plain error is not JSON, so it has to be compared and left here, before the parse
        // below would throw.
        if (c.error.starts_with("ERROR: ")) {
            EXPECT_EQ(out, c.error);
            continue;
        }
        const ojson reply = ojson::parse(out);
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["data"], nullptr);
        EXPECT_EQ(reply["error"], c.error);
        // A failed run still carries stepResults as an empty array, not null, so a reader can walk
        // it without a check.
        EXPECT_EQ(reply["stepResults"], ojson::array());
        ASSERT_EQ(reply["logs"].size(), c.logs);
        EXPECT_EQ(reply["logs"].back()["level"], "error");
        EXPECT_EQ(reply["logs"].back()["message"], "Recipe execution failed: " + c.error);
        if (!c.execution_id.empty()) {
            EXPECT_EQ(reply["executionId"], c.execution_id);
        }
    }
    // None of the requests above got far enough to create the database: bad input and unknown
    // recipes leave no trace on disk. The check must stay ahead of anything that stores a row.
    EXPECT_FALSE(fs::exists(db_path()));

    // Without a project root the store's own text is the run's failure.
    const test_support::TempFolder noroot("qeb-ai-noroot");
    const fs::path& outside = noroot.path();
    const ojson reply = ojson::parse(invoke(
        "execute_recipe", R"({"request":{"recipeId":"default-transcription","input":)" + one + R"(,"executionId":""}})",
        false, outside));
    EXPECT_EQ(reply["success"], false);
    // An executionId given as "" comes back as "". That differs from leaving the field out, where
    // an id is generated.
    EXPECT_EQ(reply["executionId"], "");
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
    // The same text must appear in both places, the reply's error and the data of the last log
    // entry. Its wording is left open; it only has to be non-empty.
    EXPECT_EQ(reply["error"], reply["logs"].back()["data"]["error"]);
}

TEST_F(Invoke, TracesThroughTheCommands) {
    EXPECT_EQ(invoke("append_usage_trace_log", R"({"line":"[qeb:usage] parse_cost transcript=t1 — x","transcriptId":"t1"})"),
              "null");
    EXPECT_EQ(invoke("append_usage_trace_log", R"({"line":"[qeb:usage] escape","transcriptId":"../x"})"),
              "ERROR: invalid args `transcriptId` for command `append_usage_trace_log`: Invalid transcript id: it must be "
              "a single folder name (not empty, not \".\" or \"..\", without \"/\")");
    // One accepted line should reach two files: the global log and a copy in the transcript's own
    // folder. The global log begins with the copy's bytes, and the line refused for its id appears
    // in neither the global log nor, therefore, the copy.
    const std::string global = read_file(home() / ".local/share/QebII/logs/usage-trace.log");
    const std::string copy = read_file(home() / ".local/share/QebII/t1/usage-trace.log");
    EXPECT_TRUE(global.starts_with(copy));
    EXPECT_EQ(global.find("escape"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(home() / ".local/share/QebII/t1/chunks"));
    // From the QebII folder, "../x" would lead to .local/share/x. Its absence shows that the id
    // was refused before a folder was made.
    EXPECT_FALSE(fs::exists(home() / ".local/share/x"));

    // No row has the id t1 yet, and the reply is still null. The event is dropped, as the final
    // column check shows, but the call leaves the table in place for the INSERT that follows.
    EXPECT_EQ(invoke("append_transcript_timing_event", R"({"id":"t1","eventJson":"{}"})"), "null");
    sql("INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES ('t1','a','X','c')");
    EXPECT_EQ(invoke("append_transcript_timing_event", R"({"id":"t1","eventJson":"{\"kind\":\"timing.job\"}"})"), "null");
    // An event may be any JSON value, not just an object: the bare number is appended as it is.
    EXPECT_EQ(invoke("append_transcript_timing_event", R"({"id":"t1","eventJson":"42"})"), "null");
    EXPECT_TRUE(invoke("append_transcript_timing_event", R"({"id":"t1","eventJson":"{"})").starts_with("ERROR: invalid JSON: "));
    // Deep nesting ends in a clear error, never in a crash: inside a text argument and in the
    // argument object itself.
    const std::string deep(60'000, '[');
    // The text starts with its brackets, so bracket 127 stands at column 127 and is the first
    // beyond the limit of 126. The stored array wraps an event in one level more.
    EXPECT_EQ(invoke("append_transcript_timing_event",
                     json{{"id", "t1"}, {"eventJson", deep + std::string(60'000, ']')}}.dump()),
              "ERROR: invalid JSON: nested too deeply (more than 126 levels) at line 1 column 127");
    // Here the limit is 127 levels for the whole argument. The text before the first bracket is 49
    // characters long and opens two objects, so bracket 126 is level 128, at column 49 + 126 =
    // 175.
    EXPECT_EQ(invoke("execute_recipe", R"({"request":{"recipeId":"r","input":[],"metadata":)" + deep + "}}"),
              "ERROR: invalid args for command `execute_recipe`: invalid JSON: nested too deeply (more than 127 levels) "
              "at line 1 column 175");
    // The list holds the two accepted events in the order sent. The event sent before the row
    // existed is missing, and the malformed and over-deep ones changed nothing.
    EXPECT_EQ(sql("SELECT timing_events_json FROM simple_transcripts"), "[{\"kind\":\"timing.job\"},42]\n");

    // HOME is removed rather than emptied, which needs run_process directly because run() always
    // sets it. The call also leaves transcriptId out, so that argument is optional.
    const ProcessResult r = run_process({QEB_INVOKE, "append_usage_trace_log", R"({"line":"x"})"},
                                        {{"HOME", std::nullopt}, {"QEB_DEBUG", std::nullopt}}, root_);
    EXPECT_EQ(r.out, "ERROR: No HOME env\n");
}

// The whole round with tokens in the secret store and logging on; afterwards no test token may
// appear in anything the program printed, logged, traced or stored.
TEST_F(Invoke, TokensNeverLeak) {
    // The skip comes before any other work: without a secret store there would be no stored token
    // for the commands below to use.
    if (!store_tokens(testing::kToken, testing::kHfToken)) GTEST_SKIP() << "no desktop secret store here";
    fake_.expect_token(testing::kToken);
    std::vector<std::string> replies;
    // Logging is on for every call made through this lambda, so log lines are part of what is
    // searched later. The lambda returns a copy, so an earlier reply stays valid when the vector
    // grows.
    auto call = [&](const std::string& command, const json& args) {
        replies.push_back(invoke(command, args.dump(), true));
        return replies.back();
    };

    write_file(root_ / "hearing.mp3", "ID3 fake audio");
    // The reply is a JSON string, quotes included, so it must be parsed before it can serve as a
    // path. The upload just below relies on the copied file.
    const std::string copy = json::parse(call("copy_file_to_uploads", {{"sourcePath", (root_ / "hearing.mp3").string()}}));
    const std::string url = json::parse(call("upload_file_to_replicate", {{"filePath", copy}}));
    const json created = json::parse(call("create_replicate_prediction", {{"audioUrl", url},
                                                                           {"webhookUrl", nullptr},
                                                                           {"modelVersion", "owner/whisperx:1"},
                                                                           {"apiToken", ""},
                                                                           {"hfToken", ""},
                                                                           {"prompt", ""}}));
    // An empty object, not null, because value() throws on anything but an object. The loop polls
    // until the status is "succeeded", at most four times, and the check after it fails if that
    // was not enough.
    json got = json::object();
    for (int i = 0; i < 4 && got.value("status", "") != "succeeded"; ++i) {
        got = json::parse(call("get_replicate_prediction", {{"predictionId", created["id"]}}));
    }
    EXPECT_EQ(got["status"], "succeeded");
    EXPECT_EQ(json::parse(call("run_replicate_llm", {{"systemPrompt", "s"}, {"userText", "u"}}))["text"],
              "The witness was on patrol near Fifth and Main.");
    call("append_usage_trace_log", {{"line", "[qeb:usage] whisperx_step — prediction succeeded"}, {"transcriptId", "t1"}});
    call("execute_recipe", {{"request", {{"recipeId", "default-transcription"},
                                         {"input", json::array({{{"filePath", copy}, {"fileName", "hearing.mp3"},
                                                                 {"fileSize", 14}, {"format", "mp3"}, {"createdAt", "t"}}})}}}});
    call("append_transcript_timing_event", {{"id", "t1"}, {"eventJson", R"({"kind":"usage.trace"})"}});

    // Failures: the service refuses the token; the service is gone; a token holding CR/LF.
    fake_.expect_token(std::string("another"));
    // rfind with position 0 looks only at the start of the text, so this is a prefix test. What
    // the service said after the dash is left open here and is covered by the search for tokens
    // below.
    EXPECT_EQ(call("get_replicate_prediction", {{"predictionId", created["id"]}}).rfind("ERROR: Prediction fetch failed: 401 Unauthorized - ", 0), 0u);
    EXPECT_EQ(call("create_replicate_prediction", {{"audioUrl", url}, {"modelVersion", "v"}, {"apiToken", testing::kToken + "\r\nX: y"},
                                                   {"hfToken", ""}, {"prompt", ""}}),
              "ERROR: HTTP error: invalid value for header Authorization (control or non-ASCII bytes)");
    // An ASSERT rather than a skip, since the store already worked in this test. The newline
    // survives storing: the next command still trips over it when it builds its header.
    ASSERT_TRUE(store_tokens(testing::kToken + "\n", testing::kHfToken));
    EXPECT_EQ(call("run_replicate_llm", {{"systemPrompt", "s"}, {"userText", "u"}}),
              "ERROR: HTTP error creating prediction: invalid value for header Authorization (control or non-ASCII bytes)");

    // The service echoed the tokens back in its replies, so the runs did handle them.
    bool echoed = false;
    // Looks through the request bodies the fake received for the second token. Finding it proves
    // that real tokens travelled during the test; without that, their absence from the output
    // would prove nothing.
    for (const auto& req : fake_.requests()) echoed = echoed || req.body.find(testing::kHfToken) != std::string::npos;
    EXPECT_TRUE(echoed);

    // The search text is both streams of the runs, the replies and every regular file under the
    // root, read as raw bytes. Database files are included, so a token stored as plain text would
    // show.
    std::string everything = outputs_;
    for (const auto& r : replies) everything += r;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (e.is_regular_file()) everything += read_file(e.path());
    }
    EXPECT_NE(everything.find("Creating Replicate prediction for: "), std::string::npos);  // logging was on
    EXPECT_NE(everything.find("[run_replicate_llm] Prediction succeeded"), std::string::npos);
    EXPECT_EQ(everything.find(testing::kToken), std::string::npos);
    EXPECT_EQ(everything.find(testing::kHfToken), std::string::npos);

    // Leave the keyring as it was.
    invoke("update_user_settings", json{{"settings", json::object()}}.dump());
}

TEST_F(Invoke, EscapedEchoesOfTheTokenNeverReachThePageTheLogOrTheDatabase) {
    using test_support::u_escaped;
    if (!store_tokens(testing::kToken, testing::kHfToken)) GTEST_SKIP() << "no desktop secret store here";
    fake_.expect_token(testing::kToken);
    // The token spelled with JSON escapes. A parser turns it back into the token, but a plain
    // search for the token in the raw reply finds nothing.
    const std::string esc = u_escaped(testing::kToken);
    // Half escaped, half plain; and the token cut in two pieces of one list.
    const std::string mixed = u_escaped(testing::kToken.substr(0, 6)) + testing::kToken.substr(6);
    // Neither piece is the token, but the output list holds both and its strings are joined into
    // one text. Redacting the pieces one by one would miss it.
    const std::string head = testing::kToken.substr(0, 9), tail = testing::kToken.substr(9);
    fake_.script("POST", "/v1/files", {FakeReply::json(201, R"({"id":"f1","urls":{"get":"https://files.example/)" + esc + R"("}})")});
    // Scripted replies are handed out in order: the first create call gets the 201, the second the
    // 500.
    fake_.script("POST", "/v1/predictions",
                 {FakeReply::json(201, R"({"id":")" + esc + R"(","status":"starting","error":"token )" + mixed +
                                           R"(","output":{"segments":[{"text":")" + esc + R"("}]},"created_at":"c"})"),
                  FakeReply::json(500, R"({"detail":"bad token )" + esc + R"("})")});
    fake_.script("POST", "/v1/models/*", {FakeReply::json(201, R"({"id":")" + esc + R"(","status":"starting"})")});
    // Three polls use these replies in turn: first get_replicate_prediction, then the failing
    // language-model run, then the succeeding one. Moving a call below shifts which reply it
    // meets. The single create reply for models serves both runs, as the last scripted reply
    // repeats.
    fake_.script("GET", "/v1/predictions/*",
                 {FakeReply::json(200, R"({"id":"p","status":"failed","error":"token )" + esc + R"("})"),
                  FakeReply::json(200, R"({"id":"p","status":"failed","error":"token )" + mixed + R"("})"),
                  FakeReply::json(200, R"({"id":"p","status":"succeeded","output":[")" + head + R"(",")" + u_escaped(tail) +
                                           R"("],"error":")" + esc + R"("})")});
    std::vector<std::string> replies;
    auto call = [&](const std::string& command, const json& args) {
        replies.push_back(invoke(command, args.dump(), true));
        return replies.back();
    };
    const json create_args = {{"audioUrl", "https://files.example/a"}, {"modelVersion", "v"}, {"apiToken", ""},
                              {"hfToken", ""}, {"prompt", ""}};

    write_file(root_ / "hearing.mp3", "ID3 fake audio");
    EXPECT_EQ(json::parse(call("upload_file_to_replicate", {{"filePath", (root_ / "hearing.mp3").string()}})),
              "https://files.example/[redacted]");
    const std::string created = call("create_replicate_prediction", create_args);
    EXPECT_EQ(json::parse(created)["id"], "[redacted]");
    EXPECT_EQ(json::parse(created)["error"], "token [redacted]");
    // The error quotes the reply body as raw text, where the token is still in its escaped
    // spelling. Redaction therefore has to recognise escapes in text that has not been parsed.
    EXPECT_EQ(call("create_replicate_prediction", create_args),
              R"(ERROR: Replicate API error: 500 Internal Server Error - {"detail":"bad token [redacted]"})");
    EXPECT_EQ(json::parse(call("get_replicate_prediction", {{"predictionId", "p"}}))["error"], "token [redacted]");
    EXPECT_EQ(call("run_replicate_llm", {{"systemPrompt", "s"}, {"userText", "u"}}), "ERROR: LLM prediction failed: token [redacted]");
    const json ran = json::parse(call("run_replicate_llm", {{"systemPrompt", "s"}, {"userText", "u"}}));
    // The two list entries were joined before redaction, so the whole token is replaced by one
    // mark.
    EXPECT_EQ(ran["text"], "[redacted]");
    EXPECT_EQ(ran["predictionId"], "[redacted]");
    // The page keeps what it was given: a stored reply stays clean.
    call("append_transcript_timing_event", {{"id", "t1"}, {"eventJson", "{}"}});  // makes the table
    sql("INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES ('t1','a','X','c')");
    // Stores the create reply exactly as the page received it. The mark, not a token, must then be
    // in the database, which is checked after the search text is built.
    EXPECT_EQ(call("append_transcript_timing_event", {{"id", "t1"}, {"eventJson", created}}), "null");

    std::string everything = outputs_;
    for (const auto& r : replies) everything += r;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (e.is_regular_file()) everything += read_file(e.path());
    }
    EXPECT_NE(everything.find("[run_replicate_llm] Prediction created: [redacted]"), std::string::npos);  // logged
    EXPECT_NE(sql("SELECT timing_events_json FROM simple_transcripts WHERE id = 't1'").find("[redacted]"), std::string::npos);
    EXPECT_EQ(everything.find(testing::kToken), std::string::npos);
    EXPECT_EQ(everything.find(esc), std::string::npos);
    // Running the redactor over all the collected text must change nothing. This covers spellings
    // that the two exact searches miss, such as the half-escaped one.
    EXPECT_EQ(Redactor({testing::kToken}).text(everything), everything);

    invoke("update_user_settings", json{{"settings", json::object()}}.dump());
}

}  // namespace
}  // namespace qeb::ai
