// The batch push (golden bodies for small fixture stores, the answers) and the diagnostics.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/json.hpp"
#include "sync/diagnostics.hpp"
#include "sync/push.hpp"
#include "sync_test_support.hpp"

namespace qeb::sync {
namespace {

using fake_cloud::FakeReply;
using testing::CloudTest;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;

// Replaces the three values that change from run to run, so that a body can be compared byte for
// byte. A pattern that finds nothing leaves the text as it is, and the golden comparison then
// fails on the real time.
std::string mask_times(std::string body) {
    // Matches only when createdAt is the first member of the first project, so it depends on the
    // order in which the body's keys are written.
    body = std::regex_replace(body, std::regex(R"("projects":\[\{"createdAt":"[^"]*")"),
                              R"("projects":[{"createdAt":"<time>")");
    // The project's name anchors the match. An updatedAt anywhere else stays visible and is
    // compared.
    body = std::regex_replace(body, std::regex(R"("name":"Desktop Local Imports","updatedAt":"[^"]*")"),
                              R"("name":"Desktop Local Imports","updatedAt":"<time>")");
    return std::regex_replace(body, std::regex(R"("pushedAt":"[^"]*")"), R"("pushedAt":"<time>")");
}

// Every test starts with the tables made and with the key that the service accepts, so a push gets
// past the 401 check unless the test changes something.
class PushTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        make_tables();
        secrets_.set(store::SecretEntry::CloudKey, fake().key());
    }

    // Pushes, checks the request, and compares its body (times masked) with the golden file.
    void expect_golden_push(const std::string& name) {
        // Call this once per test: the service keeps all its requests, and the check below wants
        // exactly one.
        const nlohmann::json reply = kavri_push_local_transcripts(secrets_);
        const auto reqs = fake().requests();
        ASSERT_EQ(reqs.size(), 1u);
        const auto& r = reqs[0];
        EXPECT_EQ(r.method + " " + r.path, "POST /api/v1/sync/batch");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + fake().key());
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        // The recorded body may be cut at the record limit while body_size is always the full
        // size. Equal values mean that the whole body is compared below.
        EXPECT_EQ(r.body.size(), r.body_size);
        EXPECT_EQ(r.body.find(fake().key()), std::string::npos);
        EXPECT_EQ(reply["receivedBytes"], r.body_size);

        const std::string body = mask_times(r.body);
        const std::string file = std::string(QEB_SYNC_FIXTURES) + "/push_" + name + ".json";
        // With QEB_UPDATE_GOLDEN set the file is rewritten and then compared with itself, so the
        // comparison passes and the change has to be judged by reading the diff. The temporary
        // stream is closed before read_file runs.
        if (std::getenv("QEB_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << body << "\n";
        EXPECT_EQ(body + "\n", read_file(file)) << name;
        // Every golden body is JSON to other readers too.
        const ProcessResult check = run_process({"python3", "-m", "json.tool", file});
        // json.tool exits with a nonzero code when it cannot parse the file, and its message goes
        // to stderr.
        EXPECT_EQ(check.exit_code, 0) << check.err;
    }
};

// The tables exist but the test adds no rows. A request is still sent, so an empty store is not a
// reason to skip the push.
TEST_F(PushTest, EmptyStore) { expect_golden_push("empty"); }

TEST_F(PushTest, SourceFilesAndUserSettings) {
    std::filesystem::create_directories(root_ / "audio");
    // Five bytes give the file a known size, and the upper-case extension tests how the type is
    // found.
    std::ofstream(root_ / "audio" / "Hearing.MP3") << "12345";
    // t1 and t2 name the same source file, and t2 has a file_url besides. t3 has a path of spaces,
    // t4 only a file_url without an extension, and t5 neither. The settings row adds a NULL and a
    // prompt id of spaces. The expected result of each is in push_sources.json.
    sql_script(R"(
INSERT INTO user_settings (id, userId, debugConsole, defaultPromptId) VALUES ('u', 'local_user', NULL, '   ');
INSERT INTO simple_transcripts (id, filename, status, created_at, source_file_path, file_url) VALUES
  ('t1', 'Hearing.MP3', 'COMPLETED', '2024-05-03T09:00:00+00:00', 'audio/Hearing.MP3', NULL),
  ('t2', 'Hearing.MP3', 'transcribed', '2024-05-02T09:00:00+00:00', 'audio/Hearing.MP3', 'other.wav'),
  ('t3', 'blank.wav', 'ERROR', '2024-05-01T09:00:00+00:00', '  ', '/srv/blank.wav'),
  ('t4', 'recording', 'AUDIO_ONLY', '2024-04-30T09:00:00+00:00', NULL, 'missing/recording'),
  ('t5', 'none.m4a', 'PENDING', '2024-04-29T09:00:00+00:00', NULL, NULL);
)");
    expect_golden_push("sources");
}

TEST_F(PushTest, UsageEventsFromLedgersAndTable) {
    // The ledger of e1 repeats ev1, lacks an id once, has a numeric id and holds a bare string. e2
    // repeats ev1 from another transcript, e3 is an object instead of an array, and e4 is not
    // JSON. In the table ev2 meets the ledger's ev2, and 42 comes twice. 9e999 becomes infinity,
    // which JSON cannot write as a number, and the byte FF is not valid UTF-8. The id and metadata
    // columns have no declared type, so SQLite keeps the values as given.
    sql_script(R"(
INSERT INTO user_settings (id, userId, debugConsole, defaultPromptId) VALUES ('u', 'local_user', 5, ' p1 ');
INSERT INTO simple_transcripts (id, filename, status, created_at, usage_events) VALUES
  ('e1', 'a.wav', 'COMPLETED', '2024-05-04T00:00:00+00:00',
   '[{"id":"ev1","kind":"asr","costUsd":0.5},{"id":"ev1","kind":"dup"},{"kind":"no-id"},{"z":1,"id":7,"a":2},"bare"]'),
  ('e2', 'b.wav', 'COMPLETED', '2024-05-03T00:00:00+00:00', '[{"id":"ev1"},{"kind":"no-id"},{"id":"ev2"}]'),
  ('e3', 'c.wav', 'COMPLETED', '2024-05-02T00:00:00+00:00', '{"id":"ev3"}'),
  ('e4', 'd.wav', 'COMPLETED', '2024-05-01T00:00:00+00:00', 'not json');
CREATE TABLE ai_usage_events (kind TEXT, extra TEXT, id, createdAt TEXT, costUsd REAL, metadata);
INSERT INTO ai_usage_events VALUES
  ('asr', 'never read', 'ev2', '2024-05-02T00:00:00Z', 1.25, NULL),
  ('llm', 'never read', 'ev9', '2024-05-03T00:00:00Z', 9e999, X'00'),
  ('llm', 'never read', 42, '2024-05-01T00:00:00Z', NULL, CAST(X'FF' AS TEXT)),
  ('llm', 'never read', 42, 'junk date', 0, 'm');
)");
    expect_golden_push("events");
}

// The table exists but has none of the columns the push looks for. The push must go through with
// an empty list instead of failing on a missing column.
TEST_F(PushTest, AnEventTableWithoutWantedColumnsIsSkipped) {
    sql_script("CREATE TABLE ai_usage_events (other TEXT); INSERT INTO ai_usage_events VALUES ('x');");
    kavri_push_local_transcripts(secrets_);
    EXPECT_NE(fake().requests().at(0).body.find(R"("usageEvents":[])"), std::string::npos);
}

TEST_F(PushTest, Answers) {
    // Each push takes the next reply, so the calls below must keep this order: 404, then 401, HTML
    // and 500 in the loop, then 200.
    fake().script("POST", "/api/v1/sync/batch",
                  {FakeReply::json(404, "{}"), FakeReply::json(401, "{}"), FakeReply::text(200, "<html></html>"),
                   FakeReply::json(500, R"({"error":"quota","message":"Wallet exhausted"})"),
                   FakeReply::json(200, R"({"accepted":{"transcripts":0}})")});
    // A 404 is the one error status here that returns a value instead of throwing.
    EXPECT_EQ(write_json(kavri_push_local_transcripts(secrets_)),
              R"({"ok":false,"reason":"push_endpoint_not_found","skipped":true,"status":404})");
    // The flag marks a text compared only by its start, because the rest of a parse error is the
    // parser's own wording. In the 500 case the reply's error and message are joined by a dash.
    const std::pair<std::string, bool> failures[] = {
        {"unauthorized", false}, {"Parse error: ", true}, {"Server error 500: quota \u2014 Wallet exhausted", false}};
    for (const auto& [text, prefix] : failures) {
        try {
            kavri_push_local_transcripts(secrets_);
            // Records the failure without leaving the loop, so the later texts still line up with
            // their replies.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            if (prefix) {
                EXPECT_TRUE(std::string(e.what()).starts_with(text)) << e.what();
            } else {
                EXPECT_EQ(e.what(), text);
            }
        }
    }
    // The reply comes back unchanged, and the failures before it do not stop a later push.
    EXPECT_EQ(write_json(kavri_push_local_transcripts(secrets_)), R"({"accepted":{"transcripts":0}})");
}

TEST_F(PushTest, BadRowsFailTheWholePushBeforeSending) {
    // SetUp stored a key, so it has to be removed to reach the not_connected case.
    secrets_.clear(store::SecretEntry::CloudKey);
    try {
        kavri_push_local_transcripts(secrets_);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "not_connected");
    }
    secrets_.set(store::SecretEntry::CloudKey, fake().key());
    // SQLite accepts text in a numeric column when it cannot convert it, so the bad value is found
    // only when the push reads the row.
    sql_script("INSERT INTO simple_transcripts (id, filename, status, created_at, duration) VALUES "
               "('t', 'f', 's', 'c', 'twelve');");
    try {
        kavri_push_local_transcripts(secrets_);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid column type Text at index: 5, name: duration");
    }
    // Covers both failed pushes above: neither the missing key nor the bad row led to a request.
    EXPECT_EQ(fake().request_count(), 0u);
}

// Unlike PushTest this makes no tables, because the diagnostics call creates them.
class DiagnosticsTest : public CloudTest {};

TEST_F(DiagnosticsTest, CountsAndKeyLength) {
    // A key of nullopt means that none is stored, and an empty setup runs no SQL. The whole JSON
    // text is compared, key order included.
    struct Case {
        const char* what;
        std::optional<std::string> key;
        std::string setup;
        std::string expected;
    };
    const std::string base = fake().base_url();
    // `marker` and `latest` are inserted as finished JSON, so a caller passes null bare and a
    // string with its quotes. `counts` brings the six count members without a comma at either end.
    const auto row = [&](bool connected, int len, const std::string& marker, const std::string& counts,
                         const std::string& latest) {
        return std::string("{\"connected\":") + (connected ? "true" : "false") +
               ",\"apiKeyLength\":" + std::to_string(len) + ",\"baseUrl\":\"" + base +
               "\",\"initialSyncMarker\":" + marker + "," + counts + ",\"latestUsageEventAt\":" + latest + "}";
    };
    const std::string zero =
        R"("localTranscriptCount":0,"transcriptsWithUsageEvents":0,"usageEventRows":0,"usageEventRowsWithCost":0,)"
        R"("replicateUsageRows":0,"replicateUsageRowsWithCost":0)";
    // Spaces around a key are not counted: " kv_1 " gives 4, and spaces alone mean not connected.
    // The four Cyrillic letters take two bytes each, so 8. Of the ledgers '   ', '[]' and NULL
    // only '[]' counts. 'junk' never becomes the latest event, although as text it sorts after the
    // dates. Without a provider column the replicate counts stay 0; with one, two rows match and
    // one of them has a cost. In the last case the number is newer than 1970-01-01 but is not
    // text, so the result is null.
    const Case cases[] = {
        {"nothing stored", std::nullopt, "", row(false, 0, "null", zero, "null")},
        {"key of spaces", std::string("   "), "", row(false, 0, "null", zero, "null")},
        {"key with spaces around", std::string(" kv_1 "), "", row(true, 4, "null", zero, "null")},
        {"non-ASCII key counts bytes", std::string("\u043a\u043b\u044e\u0447"), "", row(true, 8, "null", zero, "null")},
        {"marker and transcripts", std::nullopt,
         "INSERT INTO settings (key, value) VALUES ('kavri.initialSyncAt', '');"
         "INSERT INTO simple_transcripts (id, filename, status, created_at, usage_events) VALUES "
         "('a','f','s','c','   '), ('b','f','s','c','[]'), ('c','f','s','c',NULL);",
         row(false, 0, "\"\"",
             R"("localTranscriptCount":3,"transcriptsWithUsageEvents":1,"usageEventRows":0,"usageEventRowsWithCost":0,)"
             R"("replicateUsageRows":0,"replicateUsageRowsWithCost":0)",
             "null")},
        {"usage table without provider", std::nullopt,
         "CREATE TABLE ai_usage_events (createdAt, costUsd);"
         "INSERT INTO ai_usage_events VALUES ('junk', 1), ('2024-05-01T10:00:00Z', NULL), ('2024-04-01', 2);",
         row(false, 0, "null",
             R"("localTranscriptCount":0,"transcriptsWithUsageEvents":0,"usageEventRows":3,"usageEventRowsWithCost":2,)"
             R"("replicateUsageRows":0,"replicateUsageRowsWithCost":0)",
             "\"2024-05-01T10:00:00Z\"")},
        {"usage table with provider", std::nullopt,
         "CREATE TABLE ai_usage_events (createdAt, costUsd, provider);"
         "INSERT INTO ai_usage_events VALUES ('2024-05-01', 1, 'replicate'), ('2024-05-02', NULL, 'replicate'),"
         "('2024-05-03', 3, 'other');"
         "UPDATE settings SET value = NULL WHERE 0;",
         row(false, 0, "null",
             R"("localTranscriptCount":0,"transcriptsWithUsageEvents":0,"usageEventRows":3,"usageEventRowsWithCost":2,)"
             R"("replicateUsageRows":2,"replicateUsageRowsWithCost":1)",
             "\"2024-05-03\"")},
        {"newest createdAt not text", std::nullopt,
         "CREATE TABLE ai_usage_events (createdAt, costUsd, provider);"
         "INSERT INTO ai_usage_events VALUES (2460000.5, NULL, NULL), ('1970-01-01', NULL, NULL);",
         row(false, 0, "null",
             R"("localTranscriptCount":0,"transcriptsWithUsageEvents":0,"usageEventRows":2,"usageEventRowsWithCost":0,)"
             R"("replicateUsageRows":0,"replicateUsageRowsWithCost":0)",
             "null")},
    };
    for (const auto& c : cases) {
        // Each case needs a new database, or rows and tables from the case before would be
        // counted. The key is kept apart from it and is cleared separately.
        std::filesystem::remove(db_path());
        secrets_.clear(store::SecretEntry::CloudKey);
        if (c.key) secrets_.set(store::SecretEntry::CloudKey, *c.key);
        // The first call creates the tables (settings included); fixtures go in afterwards.
        to_json(kavri_get_sync_diagnostics(secrets_));
        if (!c.setup.empty()) sql_script(c.setup);
        EXPECT_EQ(to_json(kavri_get_sync_diagnostics(secrets_)), c.expected) << c.what;
    }
    // A NULL marker reads as null.
    sql_script("INSERT OR REPLACE INTO settings (key, value) VALUES ('kavri.initialSyncAt', NULL);");
    // Runs on the database of the last case. A NULL value reads like a missing row, while the
    // empty string in the marker case above stays an empty string.
    EXPECT_EQ(kavri_get_sync_diagnostics(secrets_).initial_sync_marker, std::nullopt);
    // No project root: the store's text.
    std::filesystem::remove(root_ / "package.json");
    // Comes last because the root is no longer recognised without package.json, and every call
    // above needs it.
    try {
        kavri_get_sync_diagnostics(secrets_);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid path: project root");
    }
}

}  // namespace
}  // namespace qeb::sync
