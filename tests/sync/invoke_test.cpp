// The cloud commands end to end through qeb-invoke: the real command table, the real secret
// store of the test session (make test runs one), the fake cloud service on 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_service/fake_cloud_service.hpp"
#include "settings_test_support.hpp"

namespace qeb::sync {
namespace {

namespace fs = std::filesystem;
using fake_cloud::FakeReply;
using store::testing::InvokeTest;
using store::testing::ojson;
using store::testing::ProcessResult;

// Each test gets a fake service of its own and a "bin" folder in front of PATH. Both reach the
// program through environment variables of the test process, which the runs started by invoke()
// inherit, so SetUp has to finish before the first run.
class CloudInvokeTest : public InvokeTest {
protected:
    void SetUp() override {
        InvokeTest::SetUp();
        fake_ = std::make_unique<fake_cloud::FakeCloudService>();
        setenv("KAVRI_BASE_URL", fake_->base_url().c_str(), 1);
        // The device page "opens" by writing its address down.
        fs::create_directories(root_ / "bin");
        // The stream is a temporary, so the script is complete and closed when this statement
        // ends. It appends with ">>", so a test that opens two pages finds two lines in "opened".
        std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << (root_ / "opened").string()
                                                  << "\"\n";
        // Without the execute bit the PATH search would pass over this file and go on to a real
        // xdg-open.
        fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returns.
        old_path_ = std::getenv("PATH");
        // The old PATH stays behind the new folder, so the script's "sh" and other tools are still
        // found.
        setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        // The variables belong to the whole test process and would otherwise carry over into the
        // next test.
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("KAVRI_BASE_URL");
        fake_.reset();
        InvokeTest::TearDown();
    }

    // Every byte the runs printed and every file under the project root (database, data and
    // log folders), searched for `needle`; returns where it was found.
    std::vector<std::string> leaks(const std::string& needle, const std::vector<std::string>& outputs) const {
        // The number is an index into `outputs`, not a count of commands. A caller that pushes
        // stdout and stderr for each command gets "output of run 3" for the second command's
        // stderr.
        std::vector<std::string> found;
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].find(needle) != std::string::npos) found.push_back("output of run " + std::to_string(i));
        // The walk starts at the root, so it also takes in the "opened" file and the script that
        // SetUp wrote.
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            if (!e.is_regular_file()) continue;
            if (store::testing::read_file(e.path()).find(needle) != std::string::npos)
                found.push_back(e.path().string());
        }
        // Returning the places instead of a bool lets a failed comparison with an empty vector
        // print where the key turned up.
        return found;
    }

    std::unique_ptr<fake_cloud::FakeCloudService> fake_;
    std::string old_path_;
};

TEST_F(CloudInvokeTest, LinkPollStatusSyncAndPush) {
    QEB_REQUIRE_KEYRING();
    const std::string key = fake_->key();
    // No key is stored yet, so the command must fail by itself. The zero count below shows that it
    // sent nothing.
    EXPECT_EQ(invoke("kavri_get_status"), "ERROR: not_connected");
    EXPECT_EQ(fake_->request_count(), 0u);

    const ojson link = invoke("kavri_link_device", R"({"deviceName":"Qeb on Linux"})");
    ASSERT_TRUE(link.is_object()) << link;
    EXPECT_EQ(link.dump(), R"({"code":"QK7-M2PD","pollUrl":")" + fake_->base_url() +
                               R"(/api/auth/desktop/poll?code=QK7-M2PD","expiresAt":"2026-12-17T10:15:00.000Z"})");
    // The whole file is compared, so linking must open exactly one page, and that page must carry
    // the code just issued.
    EXPECT_EQ(store::testing::read_file(root_ / "opened"), fake_->base_url() + "/settings/devices?code=QK7-M2PD\n");

    // The service approves on the third poll of a code by default: polls one and two answer
    // pending, the third brings the key.
    const std::string poll_args = ojson{{"pollUrl", link["pollUrl"]}}.dump();
    EXPECT_EQ(invoke("kavri_poll_link", poll_args).dump(), R"({"status":"pending","apiKey":null})");
    EXPECT_EQ(invoke("kavri_poll_link", poll_args).dump(), R"({"status":"pending","apiKey":null})");
    const ojson approved = invoke("kavri_poll_link", poll_args);
    EXPECT_EQ(approved.dump(), R"({"status":"approved","apiKey":")" + key + "\"}");

    // Every run is a separate process, so the key has to be stored before the keyed commands below
    // can use it.
    EXPECT_EQ(invoke("kavri_store_api_key", ojson{{"key", approved["apiKey"]}}.dump()), nullptr);
    EXPECT_EQ(invoke("kavri_get_status")["memberCount"], 3);
    EXPECT_EQ(invoke("kavri_run_initial_sync")["recipes"].size(), 2u);
    EXPECT_EQ(invoke("get_all_transcripts"), ojson::array());  // makes the table
    insert_transcript("t1");
    const ojson pushed = invoke("kavri_push_local_transcripts");
    EXPECT_EQ(pushed["accepted"].dump(),
              R"({"projects":1,"sourceFiles":1,"transcripts":1,"usageEvents":0,"userSettings":0})");
    const ojson diag = invoke("kavri_get_sync_diagnostics");
    EXPECT_EQ(diag["connected"], true);
    // The diagnostics give the length of the key in place of the key.
    EXPECT_EQ(diag["apiKeyLength"], key.size());
    EXPECT_EQ(diag["localTranscriptCount"], 1);

    const auto reqs = fake_->requests();
    std::vector<std::string> seen;
    for (const auto& r : reqs) seen.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    // Seven requests: one link, three polls, status, manifest and batch. The exact list also shows
    // that storing the key, reading transcripts and the diagnostics send nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "POST /api/auth/desktop/link", "GET /api/auth/desktop/poll?code=QK7-M2PD",
                        "GET /api/auth/desktop/poll?code=QK7-M2PD", "GET /api/auth/desktop/poll?code=QK7-M2PD",
                        "GET /api/v1/status", "GET /api/v1/sync/manifest", "POST /api/v1/sync/batch"}));
    EXPECT_EQ(reqs[0].body, R"({"deviceName":"Qeb on Linux"})");
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        // Indexes 0 to 3 are the link and the polls, made before a key was stored; 4 to 6 need it.
        // A request added to the flow above moves this boundary.
        const bool keyed = i >= 4;
        EXPECT_EQ(reqs[i].header("Authorization"), keyed ? std::optional<std::string>("Bearer " + key) : std::nullopt);
        // Nothing but that one header carries the key.
        EXPECT_EQ(reqs[i].body.find(key), std::string::npos) << seen[i];
        EXPECT_EQ(reqs[i].query.find(key), std::string::npos) << seen[i];
        for (const auto& [name, value] : reqs[i].headers) {
            if (name != "Authorization") EXPECT_EQ(value.find(key), std::string::npos) << seen[i] << " " << name;
        }
    }
}

TEST_F(CloudInvokeTest, TheKeyNeverLeaksWithLoggingOn) {
    QEB_REQUIRE_KEYRING();
    const std::string key = fake_->key();
    store::testing::InvokeOptions debug;
    debug.debug = true;
    // Must succeed, or the runs below would have no key to leak. Its output is not collected, but
    // files it leaves under the root are searched.
    ASSERT_EQ(invoke_raw("kavri_store_api_key", ojson{{"key", key}}.dump(), debug).exit_code, 0);
    // Replies that echo the key back, on every keyed path and every kind of failure.
    fake_->script("GET", "/api/v1/status", {FakeReply::json(500, R"({"error":"bad key )" + key + R"("})")});
    // Status 200 with a body that is not JSON takes the parse failure path, where an error text
    // might quote the body.
    fake_->script("GET", "/api/v1/sync/manifest", {FakeReply::text(200, "<p>" + key + "</p>")});
    fake_->script("POST", "/api/v1/sync/batch", {FakeReply::text(502, "upstream said " + key)});
    ASSERT_EQ(invoke("get_all_transcripts"), ojson::array());  // makes the table
    insert_transcript("t1");
    std::vector<std::string> outputs;
    for (const char* command : {"kavri_get_status", "kavri_run_initial_sync", "kavri_push_local_transcripts",
                                "kavri_get_sync_diagnostics", "kavri_get_base_url", "kavri_link_device"}) {
        const ProcessResult r = invoke_raw(command, "{}", debug);
        outputs.push_back(r.out);
        outputs.push_back(r.err);
    }
    // Index 0 is the stdout of kavri_get_status. Finding "[redacted]" there proves that the echoed
    // key reached the error text, so the empty leak list below means something.
    EXPECT_NE(outputs[0].find("Server error 500: bad key [redacted]"), std::string::npos) << outputs[0];
    EXPECT_EQ(leaks(key, outputs), std::vector<std::string>{});
    // The one command that hands the key to the page.
    EXPECT_EQ(invoke("kavri_get_api_key"), key);
}

TEST_F(CloudInvokeTest, KeySurvivesARestartAndGoesWithTheLocalDatabase) {
    QEB_REQUIRE_KEYRING();
    EXPECT_EQ(invoke("kavri_get_api_key"), nullptr);
    EXPECT_EQ(invoke("kavri_store_api_key", R"({"key":"kv_restart_5150"})"), nullptr);
    // Every run is a new process: the key comes from the desktop's keyring.
    EXPECT_EQ(invoke("kavri_get_api_key"), "kv_restart_5150");
    // Looks in the keyring itself, since a correct answer from kavri_get_api_key would not tell
    // where the key is kept.
    EXPECT_NE(keyring_search("cloudKey").find("kv_restart_5150"), std::string::npos);
    EXPECT_EQ(invoke("clear_local_database"), nullptr);
    EXPECT_EQ(invoke("kavri_get_api_key"), nullptr);

    // A plain copy from an earlier installation moves into the keyring on first read.
    sql_script("INSERT INTO user_settings (id, userId, kavriApiKey) VALUES ('u', 'local_user', 'kv_plain_77');");
    // The keyring entry went with clear_local_database above, so this value can only come from the
    // table.
    EXPECT_EQ(invoke("kavri_get_api_key"), "kv_plain_77");
    // The single "1" says that the row is still there and only its key column was emptied. The
    // next read therefore has to be answered from the keyring.
    EXPECT_EQ(sql("SELECT kavriApiKey IS NULL FROM user_settings"), "1\n");
    EXPECT_EQ(invoke("kavri_get_api_key"), "kv_plain_77");
    EXPECT_EQ(invoke("kavri_clear_api_key"), nullptr);
    EXPECT_EQ(invoke("kavri_get_api_key"), nullptr);
}

TEST_F(CloudInvokeTest, BaseUrlAndBrowserCommands) {
    // Removes the address that SetUp put in the environment, so the one stored by the next command
    // is what gets read back. TearDown removes it again, which does nothing for a missing name.
    unsetenv("KAVRI_BASE_URL");
    EXPECT_EQ(invoke("kavri_set_base_url", R"({"url":"http://localhost:3000/"})"), nullptr);
    // The trailing slash is dropped when the address is stored or read.
    EXPECT_EQ(invoke("kavri_get_base_url"), "http://localhost:3000");
    EXPECT_EQ(invoke("kavri_open_browser", R"({"url":"https://kavri.example/help"})"), nullptr);
    EXPECT_EQ(store::testing::read_file(root_ / "opened"), "https://kavri.example/help\n");
    EXPECT_EQ(invoke("kavri_open_browser", R"({"url":"file:///etc/passwd"})"),
              "ERROR: Could not open browser: only http:// and https:// addresses are opened");
}

}  // namespace
}  // namespace qeb::sync
