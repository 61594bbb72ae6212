// Pure parts of the cloud sync: the server-error formatter, the poll-URL normalisation (against
// answers computed with Node's URL), the stable ids and the transcript sync record.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json.hpp"
#include "sync/link.hpp"
#include "sync/poll_url.hpp"
#include "sync/request.hpp"
#include "sync/sync_record.hpp"

namespace qeb::sync {
namespace {

// Starts with its own colon because it is joined straight onto "Server error 500". A body of
// nothing but white space gets this text too, as the 503 row shows, so an error line does not end
// after the bare status.
const std::string kEmptyBody =
    ": (empty response body \u2014 deploy latest kavri-web or inspect server/proxy logs)";

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A body that parses as a JSON object with a non-empty string in `error` or `message` is reported
// through those words, joined by a dash when both are there. Other bodies are quoted raw: an
// array, broken JSON, an object whose two members are empty or not strings, or HTML. A raw body is
// shown with its line feeds turned into spaces, while a carriage return or tab inside it stays.
TEST(ServerErrorText, FormatsEveryBodyShape) {
    // Longer than the 220-character limit, so the row using it twice shows that `error` and
    // `message` are cut separately, each to 220 characters plus an ellipsis. A raw body is cut at
    // the same length but gets no ellipsis.
    const std::string long_detail = repeat("x", 1000);
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string expected;
    } cases[] = {
        {500, "  {\"error\":\"E\",\"message\":\"M\"}\n", "Server error 500: E \u2014 M"},
        {500, "\u00a0{\"error\":\"E\",\"message\":\"M\"}\u2028", "Server error 500: E \u2014 M"},
        {400, R"({"message":"only the message"})", "Server error 400: only the message"},
        {403, R"({"error":"forbidden_org"})", "Server error 403: forbidden_org"},
        {500, R"({"error":"","message":""})", R"(Server error 500: {"error":"","message":""})"},
        {500, R"({"error":1,"message":null,"x":{}})", R"(Server error 500: {"error":1,"message":null,"x":{}})"},
        {500, "{}", "Server error 500: {}"},
        {502, "{not json", "Server error 502: {not json"},
        {502, R"({"error":"E"} and more)", R"(Server error 502: {"error":"E"} and more)"},
        {500, R"([{"error":"E"}])", R"(Server error 500: [{"error":"E"}])"},
        {500, repeat("a", 300), "Server error 500: " + repeat("a", 220)},
        {500, repeat("\u00e9", 220), "Server error 500: " + repeat("\u00e9", 220)},
        {500, repeat("\u00e9", 221), "Server error 500: " + repeat("\u00e9", 220)},
        {500, "line one\nline two", "Server error 500: line one line two"},
        {500, "a\r\nb\tc", "Server error 500: a\r b\tc"},
        {500, "", "Server error 500" + kEmptyBody},
        {503, "  \n \r\n ", "Server error 503" + kEmptyBody},
        {401, "", "Server error 401" + kEmptyBody},
        // The service's own words are kept short as well.
        {500, "{\"error\":\"" + long_detail + "\",\"message\":\"" + long_detail + "\"}",
         "Server error 500: " + repeat("x", 220) + "\u2026 \u2014 " + repeat("x", 220) + "\u2026"},
        {500, "\xff\xfe bad bytes", "Server error 500: \ufffd\ufffd bad bytes"},
        {500, "<html>\n<body>Bad gateway</body>\n</html>", "Server error 500: <html> <body>Bad gateway</body> </html>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kavri_format_http_error_status_body(c.status, c.body), c.expected) << c.body;
}

TEST(KeyRedaction, BlanksEveryOccurrenceOfRealKeys) {
    EXPECT_EQ(redact_key("a kv_abc123 b kv_abc123", "kv_abc123"), "a [redacted] b [redacted]");
    EXPECT_EQ(redact_key("nothing here", "kv_abc123"), "nothing here");
    // A one-letter key is left alone; blanking it would replace each "a" in ordinary words and
    // make the message unreadable.
    EXPECT_EQ(redact_key("a short key", "a"), "a short key");
    EXPECT_EQ(redact_key(R"({"e":"\u006b\u0076_abc123"})", "kv_abc123"), R"({"e":"[redacted]"})");
}

// Opens in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string rather than an error; the JSON parse in the caller then throws, and the test fails there.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QEB_SYNC_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PollUrl, MatchesTheWhatwgOracle) {
    const auto rows = nlohmann::json::parse(fixture("poll_url_cases.json"));
    // Stops the test if the table has shrunk. With an empty array the loop below would run no
    // comparison at all and the test would still pass.
    ASSERT_GE(rows.size(), 30u);
    for (const auto& r : rows) {
        // A row needs `base`, `pollUrl`, `code` and `expected`, all as strings, since
        // `get<std::string>` throws on another type. The streamed text names the row, because the
        // line number is the same for all of them.
        EXPECT_EQ(normalize_kavri_poll_url(r["base"].get<std::string>(), r["pollUrl"].get<std::string>(),
                                           r["code"].get<std::string>()),
                  r["expected"].get<std::string>())
            << "base " << r["base"] << " poll " << r["pollUrl"];
    }
}

// The numbers are pinned exactly because an id must come out the same for the same input on each
// run. A different hash would give known files new ids. 17224545590736200989 is larger than the
// signed 64-bit maximum, so the hash has to be printed as unsigned.
TEST(StableSyncId, KnownVectors) {
    EXPECT_EQ(stable_sync_id("sf", "abc"), "sf_17224545590736200989");
    // Same number as for "sf" above: the prefix is only put in front and does not enter the hash.
    EXPECT_EQ(stable_sync_id("ck", "abc"), "ck_17224545590736200989");
    EXPECT_EQ(stable_sync_id("sf", ""), "sf_3476900567878811119");
    EXPECT_EQ(stable_sync_id("sf", "/rec/hearing.mp3"), "sf_522791430622560181");
    EXPECT_EQ(stable_sync_id("sf", "/donn\u00e9es/audi\u00eancia.wav"), "sf_11088023443533766088");
    EXPECT_EQ(stable_sync_id("sf", "tx:0b7f3c1e-2d4a-4f6b-9c8d-1a2b3c4d5e6f"), "sf_16109518603131080621");
}

TEST(LinkReplies, StrictReadingAndWriting) {
    // Members may come in another order and unknown ones such as `extra` are skipped, but writing
    // uses the fixed order code, pollUrl, expiresAt.
    EXPECT_EQ(to_json(read_link_response(R"({"expiresAt":"E","pollUrl":"P","code":"C","extra":[1]})")),
              R"({"code":"C","pollUrl":"P","expiresAt":"E"})");
    // An array is read by position, in the same order in which the members are written.
    EXPECT_EQ(to_json(read_link_response(R"(["C","P","E"])")), R"({"code":"C","pollUrl":"P","expiresAt":"E"})");
    // A missing `apiKey` and an explicit null both read as no key, and both are written as null.
    // The link reply has no such optional member.
    EXPECT_EQ(to_json(read_poll_response(R"({"status":"pending"})")), R"({"status":"pending","apiKey":null})");
    EXPECT_EQ(to_json(read_poll_response(R"({"status":"approved","apiKey":null})")),
              R"({"status":"approved","apiKey":null})");
    EXPECT_EQ(to_json(read_poll_response(R"(["approved","k"])")), R"({"status":"approved","apiKey":"k"})");

    // Texts are compared as prefixes, so whatever follows, such as a position, may vary. For
    // bodies that are not JSON at all only "Parse error: " is pinned, which leaves the parser's
    // own wording free.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"code":"C","pollUrl":"P"})", "Parse error: missing field `expiresAt`"},
        {R"({"code":"C","pollUrl":"P","expiresAt":5})", "Parse error: invalid type: integer `5`, expected a string"},
        {R"({"code":"C","code":"D","pollUrl":"P","expiresAt":"E"})", "Parse error: duplicate field `code`"},
        {R"(["C","P"])", "Parse error: invalid length 2, expected struct KavriLinkResponse with 3 elements"},
        {R"("just text")", "Parse error: invalid type: string \"just text\", expected struct KavriLinkResponse"},
        {"", "Parse error: "},
        {"<html>", "Parse error: "},
        {R"({"code":"C","pollUrl":"P","expiresAt":"E"} x)", "Parse error: "},
    };
    for (const auto& [text, prefix] : failures) {
        try {
            read_link_response(text);
            // Reached only if the bad text was accepted. `ADD_FAILURE` records the failure without
            // throwing, so the handler below does not swallow it and the loop goes on to the next
            // text.
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(prefix)) << e.what();
        }
    }
    try {
        // A type error quotes the value it found, here a string of 100000 characters. The size
        // check below holds the message under 400 bytes, so a huge reply cannot flood a log or a
        // dialog.
        read_poll_response("\"" + repeat("x", 100000) + "\"");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_LT(std::string(e.what()).size(), 400u);
    }
    try {
        read_poll_response(R"({"status":1})");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Parse error: invalid type: integer `1`, expected a string"));
    }
    try {
        read_poll_response("42");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Parse error: invalid type: integer `42`, expected struct KavriPollResponse"))
            << e.what();
    }
}

// Sets only the columns that `always()` spells out as JSON and leaves the optional ones unset. The
// two must be changed together, or the expected texts no longer match the row.
TranscriptSyncRow base_row() {
    TranscriptSyncRow r;
    r.id = "t1";
    r.filename = "hearing.mp3";
    r.status = "COMPLETED";
    r.created_at = "2024-05-01T10:00:00+00:00";
    return r;
}

// The project id and source file id given here are the same ones `always()` writes, so a test
// built on this function varies nothing but the row.
std::string record(const TranscriptSyncRow& r) {
    return write_json(build_transcript_sync_json(r, "desktop_default_project", "sf_1"));
}

// The eleven members every record has, with the base row's values; `status` and `name` vary.
std::string always(std::string_view name = "hearing.mp3", std::string_view status = "COMPLETED",
                   std::string_view updated = "2024-05-01T10:00:00+00:00") {
    // Returns members without the outer braces, so a caller can put one in front: `caseTitle`
    // sorts before `createdAt`. The arguments are pasted in as they are, so pass only text that
    // needs no JSON escaping.
    return std::string(R"("createdAt":"2024-05-01T10:00:00+00:00","id":"t1","llmScrubbed":null,"llmText":null,)") +
           "\"name\":\"" + std::string(name) + "\",\"projectId\":\"desktop_default_project\",\"renderedText\":null," +
           "\"sourceFileId\":\"sf_1\",\"status\":\"" + std::string(status) + "\",\"updatedAt\":\"" +
           std::string(updated) + "\",\"version\":1";
}

// The base record with `members` (JSON object text) added; the writer puts every member in order.
std::string with(std::string_view members) {
    // Parsing into `nlohmann::json` sorts members by key, so an expected text need not know where
    // its extra members belong. A member in `members` replaces one of the same name.
    nlohmann::json o = nlohmann::json::parse("{" + always() + "}");
    const nlohmann::json extra = nlohmann::json::parse(members);
    for (const auto& [k, v] : extra.items()) o[k] = v;
    return write_json(o);
}

// Matching ignores case but does not trim: " COMPLETED" with its leading space counts as unknown.
// Unknown, empty and non-ASCII names all fall back to PROCESSING, so the service is sent a status
// from a fixed set even when the local one is new.
TEST(TranscriptSyncRecord, StatusMapping) {
    const std::pair<const char*, const char*> cases[] = {
        {"Transcribed", "HUMAN_EDITING"}, {"human_editing", "HUMAN_EDITING"}, {"error", "FAILED"},
        {"FAILED", "FAILED"},             {"pending", "PENDING"},             {"Cancelled", "CANCELLED"},
        {"edit_completed", "EDIT_COMPLETED"}, {"COMPLETED", "COMPLETED"},     {" COMPLETED", "PROCESSING"},
        {"AUDIO_ONLY", "PROCESSING"},     {"LLM_PROCESSING", "PROCESSING"},   {"", "PROCESSING"},
        {"compl\u00e9ted", "PROCESSING"},
    };
    for (const auto& [local, sent] : cases) EXPECT_EQ(map_sync_status(local), sent) << local;
}

TEST(TranscriptSyncRecord, GoldenTable) {
    // `set` changes a fresh base row, so a case lists only the columns it is about and the cases
    // do not depend on their order.
    struct Case {
        const char* what;
        std::function<void(TranscriptSyncRow&)> set;
        std::string expected;
    };
    const std::string text800 = repeat("w", 800);
    const Case cases[] = {
        {"all optional columns NULL", [](TranscriptSyncRow&) {}, "{" + always() + "}"},
        {"title with spaces", [](TranscriptSyncRow& r) { r.case_title = "  State v. Morgan  "; },
         R"({"caseTitle":"  State v. Morgan  ",)" + always("State v. Morgan") + "}"},
        {"blank title and blank completion",
         [](TranscriptSyncRow& r) {
             // The no-break space counts as blank here, so `caseTitle` is left out and `name`
             // falls back to the file name. In the case before, a real title is sent untrimmed as
             // `caseTitle` but trimmed as `name`.
             r.case_title = " \u00a0 ";
             r.completed_at = "  ";
         },
         "{" + always() + "}"},
        {"completion time and texts",
         [](TranscriptSyncRow& r) {
             // A completion time that is not blank becomes `updatedAt`; without one, `updatedAt`
             // repeats the creation time.
             r.completed_at = "2024-05-02T09:00:00+00:00";
             r.rendered_text = "R";
             // Blank text is sent as null, but the member itself stays, unlike the optional
             // columns that are left out.
             r.llm_text = " ";
             r.llm_scrubbed = "S";
         },
         R"({"createdAt":"2024-05-01T10:00:00+00:00","id":"t1","llmScrubbed":"S","llmText":null,"name":"hearing.mp3",)"
         R"("projectId":"desktop_default_project","renderedText":"R","sourceFileId":"sf_1","status":"COMPLETED",)"
         R"("updatedAt":"2024-05-02T09:00:00+00:00","version":1})"},
        {"numbers",
         [](TranscriptSyncRow& r) {
             // Floating-point columns keep their decimal point, so 42.0 is not shortened to 42,
             // while counts and tokens are written as integers.
             r.progress_percent = 42.0;
             r.word_count_initial = 10;
             r.word_count_final = 12;
             r.total_ai_cost_usd = 0.0;
             r.total_input_tokens = 100;
             r.total_output_tokens = 7;
             r.total_asr_cost_usd = 0.125;
             // JSON has no infinity, so the member is kept with the value null.
             r.total_llm_cost_usd = std::numeric_limits<double>::infinity();
         },
         with(R"({"progressPercent":42.0,"totalAiCostUsd":0.0,"totalAsrCostUsd":0.125,"totalInputTokens":100,)"
              R"("totalLlmCostUsd":null,"totalOutputTokens":7,"wordCountFinal":12,"wordCountInitial":10})")},
        {"JSON columns",
         [](TranscriptSyncRow& r) {
             r.raw_json = " [{\"word\":\"Good\",\"start\":0.5,\"end\":1}] ";
             // The text "null" is valid JSON, so `notesJson` is sent as null. The text that does
             // not parse, on the next line, drops its member without failing the record.
             r.paragraphs_json = "null";
             r.channel_files = "not json";
             r.channel_config = "{\"b\":1,\"a\":[true]}";
         },
         with(R"({"channelConfig":{"a":[true],"b":1},"currentWordsJson":[{"end":1,"start":0.5,"word":"Good"}],"notesJson":null})")},
        {"cost by stage parses the untrimmed text",
         [](TranscriptSyncRow& r) { r.cost_by_stage_json = "\u00a0{\"asr\":1}"; }, "{" + always() + "}"},
        {"cost by stage with JSON white space", [](TranscriptSyncRow& r) { r.cost_by_stage_json = " {\"asr\":1}\n"; },
         with(R"({"costByStageJson":{"asr":1}})")},
        {"metadata from duration alone",
         [](TranscriptSyncRow& r) {
             // With no stored metadata, the duration and the text preview are enough to create the
             // object. The preview keeps its leading spaces.
             r.duration = 125.5;
             r.full_text = "  Opening words";
         },
         with(R"({"metadata":{"durationSec":125.5,"fullTextPreview":"  Opening words"}})")},
        {"empty metadata object left out",
         [](TranscriptSyncRow& r) {
             r.case_metadata = "{}";
             r.full_text = " ";
         },
         "{" + always() + "}"},
        {"array metadata kept without duration",
         [](TranscriptSyncRow& r) {
             // An array has no place for a `durationSec` member, so it is sent as stored and the
             // duration is dropped.
             r.case_metadata = "[1]";
             r.duration = 3;
         },
         with(R"({"metadata":[1]})")},
        {"null metadata left out",
         [](TranscriptSyncRow& r) {
             // Stored "null" differs from an unset column: the duration and text do not create an
             // object here, and `metadata` is left out altogether.
             r.case_metadata = "null";
             r.duration = 3;
             r.full_text = "x";
         },
         "{" + always() + "}"},
        {"stored durationSec replaced",
         [](TranscriptSyncRow& r) {
             // The row's own duration wins over the stored one, and `judge` beside it survives.
             // The next case has no duration in the row, so its stored value stays.
             r.case_metadata = R"({"durationSec":1,"judge":"J"})";
             r.duration = 9;
         },
         with(R"({"metadata":{"durationSec":9.0,"judge":"J"}})")},
        {"stored durationSec kept", [](TranscriptSyncRow& r) { r.case_metadata = R"({"durationSec":1})"; },
         with(R"({"metadata":{"durationSec":1}})")},
        {"other fields", [](TranscriptSyncRow& r) {
             r.reviewer_status = "approved";
             r.last_ai_usage_at = "L";
             r.scheduled_start_at = "S";
             r.status = "error";
         },
         R"({"createdAt":"2024-05-01T10:00:00+00:00","id":"t1","lastAiUsageAt":"L","llmScrubbed":null,"llmText":null,)"
         R"("name":"hearing.mp3","projectId":"desktop_default_project","renderedText":null,"reviewerStatus":"approved",)"
         R"("scheduledStartAt":"S","sourceFileId":"sf_1","status":"FAILED","updatedAt":"2024-05-01T10:00:00+00:00","version":1})"},
    };
    for (const auto& c : cases) {
        TranscriptSyncRow r = base_row();
        c.set(r);
        std::string got;
        // An exception is turned into text, so a case that throws shows up as a mismatch under its
        // own name and the remaining cases still run.
        try {
            got = record(r);
        } catch (const std::exception& e) {
            got = std::string("threw ") + e.what();
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(TranscriptSyncRecord, PreviewCutsAtCharactersAndRecordsStayBounded) {
    TranscriptSyncRow r = base_row();
    r.full_text = repeat("\u00e9", 800);
    r.duration = 125.5;
    const auto o = build_transcript_sync_json(r, "p", "s");
    // 800 characters of two bytes each are cut to 500 characters, which is 1000 bytes. A cut
    // counted in bytes would stop at 250 characters, and at an odd offset it would split one.
    EXPECT_EQ(o["metadata"]["fullTextPreview"].get<std::string>(), repeat("\u00e9", 500));
    EXPECT_EQ(o["metadata"].size(), 2u);

    // A word list nested past the reader's depth limit does not parse and is left out.
    r.raw_json = repeat("[", 100000) + repeat("]", 100000);
    EXPECT_FALSE(build_transcript_sync_json(r, "p", "s").contains("currentWordsJson"));
    // The first and last member in byte order.
    r = base_row();
    r.case_title = "T";
    r.word_count_initial = 1;
    const std::string text = record(r);
    EXPECT_TRUE(text.starts_with(R"({"caseTitle")"));
    EXPECT_TRUE(text.ends_with(R"("wordCountInitial":1})"));
}

}  // namespace
}  // namespace qeb::sync
