// Settings and user-settings commands end to end through qeb-invoke, with the real secret store
// of the test session.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "settings_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::InvokeTest;
using testing::ojson;
using testing::ProcessResult;
using testing::run_process;

class SettingsCommandsTest : public InvokeTest {};

TEST_F(SettingsCommandsTest, KeyValueSettings) {
    EXPECT_EQ(invoke("get_setting", R"({"key":"kavri.initialSyncAt"})"), nullptr);
    EXPECT_EQ(invoke("save_setting", R"({"key":"kavri.initialSyncAt","value":""})"), nullptr);
    EXPECT_EQ(invoke("get_setting", R"({"key":"kavri.initialSyncAt"})"), "");

    sql_script("UPDATE settings SET updated_at = '2000-01-01 00:00:00';");
    EXPECT_EQ(invoke("save_setting", R"({"key":"kavri.initialSyncAt","value":"2024-05-01T12:00:00+00:00"})"), nullptr);
    EXPECT_EQ(sql("SELECT count(1), value, updated_at > '2000-01-01 00:00:00' FROM settings"),
              "1|2024-05-01T12:00:00+00:00|1\n");

    sql_script("INSERT INTO settings (key, value) VALUES ('nulled', NULL);");
    EXPECT_EQ(invoke("get_setting", R"({"key":"nulled"})"), "ERROR: Invalid column type Null at index: 0, name: value");
}

TEST_F(SettingsCommandsTest, SettingsArgumentIsCheckedBeforeAnythingIsStored) {
    const std::string prefix = "ERROR: invalid args `settings` for command `update_user_settings`: ";
    struct Case {
        const char* settings;
        const char* failure;  // after the prefix
    };
    const Case cases[] = {
        {R"({"guessSpeakerNames":null})", "invalid type: null, expected a boolean"},
        {R"({"segmentSeconds":600.5})", "invalid type: floating point `600.5`, expected a 64-bit integer"},
        {R"({"segmentSeconds":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
        {R"({"email":5})", "invalid type: integer `5`, expected a string"},
        {"[null,null,null,null,false,null,null,false,false,true,true,600,null,false,false,null,17]",
         "invalid length 17, expected fewer elements in array"},
        {R"("all")", R"(invalid type: string "all", expected struct UserSettings)"},
        {"7", "invalid type: integer `7`, expected struct UserSettings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(invoke("update_user_settings", std::string(R"({"settings":)") + c.settings + "}"),
                  prefix + c.failure);
    }
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(SettingsCommandsTest, ShortArraysAndMissingKeysTakeTheDefaults) {
    QEB_REQUIRE_KEYRING();
    EXPECT_EQ(invoke("update_user_settings", R"({"settings":["a@b.example",null,null,"p1",true]})"), nullptr);
    ojson got = invoke("get_user_settings");
    EXPECT_EQ(got.dump(),
              R"({"email":"a@b.example","replicateToken":null,"hfToken":null,"defaultPromptId":"p1","debugConsole":true,)"
              R"("exportTemplate":null,"exportTemplateWord":null,"exportBlankLineBetweenParagraphs":false,)"
              R"("splitTrmChannels":false,"enableChunking":false,"prioritizeFirst20m":false,"segmentSeconds":null,)"
              R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":null})");

    EXPECT_EQ(invoke("update_user_settings",
                     R"({"settings":{"enableChunking":true,"segmentSeconds":-9223372036854775808,"unknown":[1],"regexRecipesJson":"[{\"re\":\"a\"}]"}})"),
              nullptr);
    got = invoke("get_user_settings");
    EXPECT_EQ(got["email"], nullptr);
    EXPECT_EQ(got["enableChunking"], true);
    EXPECT_EQ(got["segmentSeconds"], INT64_MIN);
    EXPECT_EQ(got["regexRecipesJson"], R"([{"re":"a"}])");
    EXPECT_EQ(sql("SELECT count(1) FROM user_settings"), "1\n");
}

TEST_F(SettingsCommandsTest, TokensGoToTheKeyringAndNowhereElse) {
    QEB_REQUIRE_KEYRING();
    const std::string token = "r8_" + scope_ + "_secret";
    const std::string hf = "hf_" + scope_ + "_secret";
    const std::string args = R"({"settings":{"email":"clerk@court.example","replicateToken":")" + token +
                             R"(","hfToken":")" + hf + R"("}})";
    InvokeTest::Options debug;
    debug.debug = true;
    EXPECT_EQ(invoke("update_user_settings", args, debug), nullptr);

    EXPECT_NE(keyring_search("replicateToken").find(token), std::string::npos);
    EXPECT_NE(keyring_search("hfToken").find(hf), std::string::npos);
    EXPECT_EQ(sql("select replicateToken is null from user_settings"), "1\n");
    EXPECT_EQ(sql("select hfToken is null from user_settings"), "1\n");

    ojson got = invoke("get_user_settings", "{}", debug);
    EXPECT_EQ(got["replicateToken"], token);
    EXPECT_EQ(got["hfToken"], hf);

    // Neither the database (with its write-ahead files), nor HOME, nor the log holds the token.
    ASSERT_TRUE(fs::exists(root_ / "home" / ".local" / "share" / "com.qebii.app" / "logs" / "QEB-II.log"));
    for (const std::string& needle : {token, hf}) {
        ProcessResult r = run_process({"grep", "-r", "-a", "-l", needle, root_.string()});
        EXPECT_EQ(r.exit_code, 1) << r.out;
    }

    // A null token removes its entry.
    EXPECT_EQ(invoke("update_user_settings", R"({"settings":{"hfToken":")" + hf + R"("}})"), nullptr);
    EXPECT_EQ(keyring_search("replicateToken").find(token), std::string::npos);
    got = invoke("get_user_settings");
    EXPECT_EQ(got["replicateToken"], nullptr);
    EXPECT_EQ(got["hfToken"], hf);
}

TEST_F(SettingsCommandsTest, WithoutASessionBusTheSaveAndTheReadFailAtOnceAndTheRowStays) {
    sql_script("CREATE TABLE user_settings (id TEXT PRIMARY KEY, userId TEXT UNIQUE, email TEXT, replicateToken TEXT, "
               "hfToken TEXT, defaultPromptId TEXT, debugConsole INTEGER DEFAULT 0, exportTemplate TEXT, "
               "exportTemplateWord TEXT, exportBlankLineBetweenParagraphs INTEGER DEFAULT 0, splitTrmChannels INTEGER "
               "DEFAULT 0, enableChunking INTEGER DEFAULT 1, prioritizeFirst20m INTEGER DEFAULT 1, segmentSeconds "
               "INTEGER, createdAt TEXT, updatedAt TEXT);"
               "INSERT INTO user_settings (id, userId, email, replicateToken, createdAt, updatedAt) "
               "VALUES ('x', 'local_user', 'before@x', 'plain-old', 'c', 'u');");
    InvokeTest::Options no_bus;
    no_bus.no_bus = true;
    // The read fails too (the store may hold a newer token than the column); it has run the
    // migrations, and what follows must leave the row exactly so.
    EXPECT_EQ(invoke("get_user_settings", "{}", no_bus),
              "ERROR: The desktop secret store cannot be used: no D-Bus session bus is running");
    const std::string before = sql("SELECT * FROM user_settings");

    ojson reply = invoke("update_user_settings", R"({"settings":{"email":"after@x","replicateToken":"new"}})", no_bus);
    // This text comes from the check made before any D-Bus attempt; a call that went out and hung
    // would end in the time-out text instead.
    EXPECT_EQ(reply, "ERROR: The desktop secret store cannot be used: no D-Bus session bus is running");
    EXPECT_EQ(sql("SELECT * FROM user_settings"), before);
}

// A locked keyring is reported at once, never prompted for. It runs in a private session of its
// own, since locking the shared test keyring would disturb every other test.
TEST_F(SettingsCommandsTest, LockedKeyringIsAClearErrorNotAPrompt) {
    const fs::path keyring_home = root_ / "keyring-home";
    fs::create_directory(keyring_home);
    const std::string script =
        "set -u\n"
        "HOME='" + keyring_home.string() + "' bash -c 'echo \"\" | gnome-keyring-daemon --unlock --components=secrets' >/dev/null\n"
        "for i in $(seq 100); do gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true && break; sleep 0.1; done\n"
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"[objectpath '/org/freedesktop/secrets/collection/login']\" >/dev/null\n"
        "export HOME='" + (root_ / "home").string() + "' QEB_SECRET_SCOPE='" + scope_ + "'\n"
        "echo \"save: $(timeout 30 '" QEB_INVOKE "' update_user_settings '{\"settings\":{\"replicateToken\":\"t\"}}')\"\n"
        "echo \"read: $(timeout 30 '" QEB_INVOKE "' get_user_settings)\"\n";
    ProcessResult r = run_process({"timeout", "60", "dbus-run-session", "--", "bash", "-c", script}, {}, root_);
    EXPECT_NE(r.out.find("save: ERROR: The desktop secret store cannot be used: the keyring is locked; unlock it and "
                         "try again\n"),
              std::string::npos)
        << r.out << r.err;
    // Without a row the read answers the empty record without asking the store.
    EXPECT_NE(r.out.find(R"(read: {"email":null,"replicateToken":null,)"), std::string::npos) << r.out;
    EXPECT_EQ(sql("SELECT count(1) FROM user_settings"), "0\n");
}

// Stored tokens survive a keyring that stops answering: the read fails with the store's text
// (so the page refuses to save over it), a save of other fields is refused rather than clear
// anything, and once the keyring is back (restarted and unlocked) the tokens are still there.
// In a private session, since stopping the shared test keyring would disturb every other test.
TEST_F(SettingsCommandsTest, TokensSurviveAKeyringThatStopsAnswering) {
    const fs::path keyring_home = root_ / "keyring-home";
    fs::create_directory(keyring_home);
    const std::string invoke = "timeout 30 '" QEB_INVOKE "' ";
    const std::string script =
        "set -u\n"
        "start_keyring() {\n"
        "  HOME='" + keyring_home.string() + "' bash -c 'echo \"\" | gnome-keyring-daemon --replace --unlock "
        "--components=secrets' >/dev/null 2>&1\n"
        "  for i in $(seq 100); do gdbus call --session --dest org.freedesktop.DBus --object-path "
        "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true "
        "&& break; sleep 0.1; done\n"
        "}\n"
        "keyring_pid() {\n"
        "  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
        "org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets | tr -dc '0-9 ' | awk '{print $NF}'\n"
        "}\n"
        "start_keyring\n"
        "export HOME='" + (root_ / "home").string() + "' QEB_SECRET_SCOPE='" + scope_ + "'\n"
        "echo \"save: $(" + invoke + "update_user_settings "
        "'{\"settings\":{\"email\":\"before@x\",\"replicateToken\":\"r8_kept\",\"hfToken\":\"hf_kept\"}}')\"\n"
        "pid=$(keyring_pid)\n"
        "kill -STOP \"$pid\"\n"
        "echo \"read: $(" + invoke + "get_user_settings)\"\n"
        "echo \"blind save: $(" + invoke + "update_user_settings '{\"settings\":{\"email\":\"after@x\"}}')\"\n"
        "kill -CONT \"$pid\"; kill \"$pid\"\n"
        "for i in $(seq 50); do kill -0 \"$pid\" 2>/dev/null || break; sleep 0.1; done\n"
        "start_keyring\n"
        "echo \"after: $(" + invoke + "get_user_settings)\"\n"
        "kill \"$(keyring_pid)\"\n";
    ProcessResult r = run_process({"timeout", "80", "dbus-run-session", "--", "bash", "-c", script}, {}, root_);
    const std::string timed_out =
        "ERROR: The desktop secret store cannot be used: it did not answer within 5 seconds\n";
    EXPECT_NE(r.out.find("save: null\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("read: " + timed_out), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("blind save: " + timed_out), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(R"(after: {"email":"before@x","replicateToken":"r8_kept","hfToken":"hf_kept",)"),
              std::string::npos)
        << r.out << r.err;
}

// A secret store that takes the call but never answers ends the save after the bounded wait
// instead of freezing the caller. Also in a private session: the stand-in takes the store's name.
TEST_F(SettingsCommandsTest, ASecretStoreThatNeverAnswersEndsInATimeOut) {
    const fs::path ready = root_ / "stall-ready";
    const std::string script =
        "set -u\n"
        "'" QEB_STALLING_SERVICE "' '" + ready.string() + "' &\n"
        "for i in $(seq 100); do [ -e '" + ready.string() + "' ] && break; sleep 0.1; done\n"
        "export HOME='" + (root_ / "home").string() + "' QEB_SECRET_SCOPE='" + scope_ + "'\n"
        "timeout 30 '" QEB_INVOKE "' update_user_settings '{\"settings\":{\"replicateToken\":\"t\"}}'\n"
        "kill %1\n";
    ProcessResult r = run_process({"timeout", "60", "dbus-run-session", "--", "bash", "-c", script}, {}, root_);
    EXPECT_NE(r.out.find("ERROR: The desktop secret store cannot be used: it did not answer within 5 seconds\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(sql("SELECT count(1) FROM user_settings"), "0\n");
}

}  // namespace
}  // namespace qeb::store
