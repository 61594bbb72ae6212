// The user-settings row: how stored rows read back, the credential rule against a secret store
// (here an in-process one, so every case can choose what the store holds), the cloud key's move
// out of its plain column, and the table's migrations.

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;

class UserSettingsTest : public ProjectRootTest {
protected:
    void create_table() {
        Connection conn = open_db();
        ensure_user_settings_table(conn);
    }
    std::string row(const std::string& columns) const {
        return sql("SELECT " + columns + " FROM user_settings WHERE userId = 'local_user'");
    }
    MemorySecretStore secrets_;
};

std::string read_json(MemorySecretStore& secrets) { return user_settings_json(get_user_settings(secrets)); }

TEST_F(UserSettingsTest, StoredRowsReadByTheColumnRules) {
    struct Case {
        const char* name;
        const char* insert;  // run after the table exists; "" for no row
        const char* expected;  // the JSON reply, or the failure text
    };
    const Case cases[] = {
        {"no row", "",
         R"({"email":null,"replicateToken":null,"hfToken":null,"defaultPromptId":null,"debugConsole":false,)"
         R"("exportTemplate":null,"exportTemplateWord":null,"exportBlankLineBetweenParagraphs":false,)"
         R"("splitTrmChannels":false,"enableChunking":false,"prioritizeFirst20m":false,"segmentSeconds":null,)"
         R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":null})"},
        {"only another user's row", "INSERT INTO user_settings (id, userId, email) VALUES ('x', 'someone', 'a@b');",
         R"({"email":null,"replicateToken":null,"hfToken":null,"defaultPromptId":null,"debugConsole":false,)"
         R"("exportTemplate":null,"exportTemplateWord":null,"exportBlankLineBetweenParagraphs":false,)"
         R"("splitTrmChannels":false,"enableChunking":false,"prioritizeFirst20m":false,"segmentSeconds":null,)"
         R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":null})"},
        {"row made by the cloud sync alone: column defaults fill the flags",
         "INSERT INTO user_settings (id, userId, kavriBaseUrl, createdAt, updatedAt) "
         "VALUES ('x', 'local_user', 'https://c.example', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);",
         R"({"email":null,"replicateToken":null,"hfToken":null,"defaultPromptId":null,"debugConsole":false,)"
         R"("exportTemplate":null,"exportTemplateWord":null,"exportBlankLineBetweenParagraphs":false,)"
         R"("splitTrmChannels":false,"enableChunking":true,"prioritizeFirst20m":true,"segmentSeconds":null,)"
         R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":null})"},
        {"values written by other programs read leniently",
         "INSERT INTO user_settings (id, userId, email, replicateToken, debugConsole, exportTemplate, "
         "exportTemplateWord, splitTrmChannels, enableChunking, prioritizeFirst20m, segmentSeconds, "
         "defaultRecipeId, guessSpeakerNames, regexRecipesJson) VALUES ('x', 'local_user', 'a@b', 'plain', 7, X'35', "
         "'{s} {t}', 'yes', NULL, 2.5, 'ten', X'00', 0, '[1]');",
         R"({"email":"a@b","replicateToken":"plain","hfToken":null,"defaultPromptId":null,"debugConsole":true,)"
         R"("exportTemplate":null,"exportTemplateWord":"{s} {t}","exportBlankLineBetweenParagraphs":false,)"
         R"("splitTrmChannels":false,"enableChunking":true,"prioritizeFirst20m":true,"segmentSeconds":600,)"
         R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":"[1]"})"},
        {"integer segment length kept", "INSERT INTO user_settings (id, userId, segmentSeconds) VALUES ('x', 'local_user', -30);",
         R"({"email":null,"replicateToken":null,"hfToken":null,"defaultPromptId":null,"debugConsole":false,)"
         R"("exportTemplate":null,"exportTemplateWord":null,"exportBlankLineBetweenParagraphs":false,)"
         R"("splitTrmChannels":false,"enableChunking":true,"prioritizeFirst20m":true,"segmentSeconds":-30,)"
         R"("defaultRecipeId":null,"enableSummariesGlossary":false,"guessSpeakerNames":false,"regexRecipesJson":null})"},
        {"NULL debugConsole fails", "INSERT INTO user_settings (id, userId, debugConsole) VALUES ('x', 'local_user', NULL);",
         "Invalid column type Null at index: 4, name: debugConsole"},
        {"text debugConsole fails", "INSERT INTO user_settings (id, userId, debugConsole) VALUES ('x', 'local_user', 'on');",
         "Invalid column type Text at index: 4, name: debugConsole"},
        {"a blob as e-mail fails", "INSERT INTO user_settings (id, userId, email) VALUES ('x', 'local_user', X'41');",
         "Invalid column type Blob at index: 0, name: email"},
        {"a blob as token fails", "INSERT INTO user_settings (id, userId, hfToken) VALUES ('x', 'local_user', X'41');",
         "Invalid column type Blob at index: 2, name: hfToken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql_script("DROP TABLE IF EXISTS user_settings;");
        create_table();
        if (*c.insert) sql_script(c.insert);
        std::string got;
        try {
            got = read_json(secrets_);
        } catch (const qeb::Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(UserSettingsTest, TokensLiveInTheSecretStoreNotInTheRow) {
    UserSettings s;
    s.email = "clerk@court.example";
    s.replicate_token = "r8-token";
    s.hf_token = "hf-token";
    s.enable_chunking = true;
    s.segment_seconds = 900;
    update_user_settings(secrets_, s);

    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "r8-token");
    EXPECT_EQ(secrets_.get(SecretEntry::DiarisationToken), "hf-token");
    EXPECT_EQ(row("quote(replicateToken), quote(hfToken), email, enableChunking, segmentSeconds, count(1)"),
              "NULL|NULL|clerk@court.example|1|900|1\n");
    EXPECT_EQ(get_user_settings(secrets_), s);

    // The entry wins over a plain value that another program put back into the column.
    sql_script("UPDATE user_settings SET replicateToken = 'stale', hfToken = 'stale';");
    EXPECT_EQ(get_user_settings(secrets_).replicate_token, "r8-token");

    // An absent token removes its entry, and the column no longer holds one either.
    s.replicate_token.reset();
    update_user_settings(secrets_, s);
    EXPECT_FALSE(secrets_.has(SecretEntry::AiServiceToken));
    EXPECT_EQ(get_user_settings(secrets_).replicate_token, std::nullopt);
    EXPECT_EQ(get_user_settings(secrets_).hf_token, "hf-token");
    EXPECT_EQ(row("count(1)"), "1\n");
}

TEST_F(UserSettingsTest, PlainColumnsOfAnOldDatabaseStillReadAndMoveOnTheNextSave) {
    create_table();
    sql_script("INSERT INTO user_settings (id, userId, replicateToken, hfToken) VALUES ('x', 'local_user', 'old-r', 'old-h');");
    UserSettings read = get_user_settings(secrets_);
    EXPECT_EQ(read.replicate_token, "old-r");
    EXPECT_EQ(read.hf_token, "old-h");

    // The front end writes back what it read.
    update_user_settings(secrets_, read);
    EXPECT_EQ(row("quote(replicateToken) || quote(hfToken)"), "NULLNULL\n");
    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "old-r");
    EXPECT_EQ(get_user_settings(secrets_), read);
}

TEST_F(UserSettingsTest, UnreachableSecretStoreRefusesTheWriteAndTheRead) {
    create_table();
    sql_script("INSERT INTO user_settings (id, userId, email, replicateToken, createdAt, updatedAt) "
               "VALUES ('x', 'local_user', 'before@x', 'plain', 'c', 'u');");
    const std::string before = sql("SELECT * FROM user_settings");
    secrets_.reachable(false);
    const std::string unreachable = "The desktop secret store cannot be used: no D-Bus session bus is running";

    UserSettings s;
    s.email = "after@x";
    s.replicate_token = "new";
    try {
        update_user_settings(secrets_, s);
        FAIL() << "the write went through without the secret store";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(std::string(e.what()), unreachable);
    }
    EXPECT_EQ(sql("SELECT * FROM user_settings"), before);

    // The store may hold a newer token than the column: the read fails rather than guess.
    try {
        get_user_settings(secrets_);
        FAIL() << "the read answered without the secret store";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(std::string(e.what()), unreachable);
    }
}

// A read that failed on the store, then a save carrying what such a read used to answer (the
// column's value) once the store is back: the tokens the sender never saw stay. A new token, or
// a clear after a read that saw the store, is written as given.
TEST_F(UserSettingsTest, TokensUnseenSinceAFailedReadAreNeverCleared) {
    create_table();
    UserSettings stored;
    stored.replicate_token = "r8_kept";
    stored.hf_token = "hf_kept";
    update_user_settings(secrets_, stored);

    secrets_.reachable(false);
    EXPECT_THROW(get_user_settings(secrets_, true), SecretStoreError);
    secrets_.reachable(true);

    UserSettings blind;  // what the page would send after showing empty token fields
    blind.email = "clerk@court.example";
    update_user_settings(secrets_, blind);
    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "r8_kept");
    EXPECT_EQ(secrets_.get(SecretEntry::DiarisationToken), "hf_kept");
    EXPECT_EQ(row("email, quote(replicateToken), quote(hfToken)"), "clerk@court.example|NULL|NULL\n");

    // A token the sender did set is written even so.
    secrets_.reachable(false);
    EXPECT_THROW(get_user_settings(secrets_, true), SecretStoreError);
    secrets_.reachable(true);
    blind.hf_token = "hf_new";
    update_user_settings(secrets_, blind);
    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "r8_kept");
    EXPECT_EQ(secrets_.get(SecretEntry::DiarisationToken), "hf_new");

    // A read for the program's own use (the AI client's) does not count as the user's.
    secrets_.reachable(false);
    EXPECT_THROW(get_user_settings(secrets_, true), SecretStoreError);
    secrets_.reachable(true);
    EXPECT_EQ(get_user_settings(secrets_).replicate_token, "r8_kept");
    update_user_settings(secrets_, UserSettings{});
    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "r8_kept");

    // After a read that saw the store, null clears as always.
    const UserSettings seen = get_user_settings(secrets_, true);
    EXPECT_EQ(seen.replicate_token, "r8_kept");
    update_user_settings(secrets_, UserSettings{});
    EXPECT_FALSE(secrets_.has(SecretEntry::AiServiceToken));
    EXPECT_FALSE(secrets_.has(SecretEntry::DiarisationToken));

    // A database without the row (a new file; the store outlives it): the read does not look at
    // the store, so a save of the empty record keeps what the store holds.
    sql_script("DELETE FROM user_settings;");
    secrets_.set(SecretEntry::AiServiceToken, "r8_other_file");
    EXPECT_EQ(get_user_settings(secrets_, true).replicate_token, std::nullopt);
    update_user_settings(secrets_, blind);
    EXPECT_EQ(secrets_.get(SecretEntry::AiServiceToken), "r8_other_file");
}

TEST_F(UserSettingsTest, CloudColumnsAreLeftAloneExceptThatAPlainKeyMovesToTheSecretStore) {
    struct Case {
        const char* name;
        std::optional<std::string> entry_before;  // the store's cloud key before
        bool reachable;
        const char* column_after;  // quote(kavriApiKey)
        std::optional<std::string> entry_after;
    };
    const Case cases[] = {
        {"plain key moves", std::nullopt, true, "NULL", "plain-key"},
        {"the store's newer key is kept", "stored-key", true, "NULL", "stored-key"},
        {"unreachable store leaves the column", std::nullopt, false, "'plain-key'", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecretStore secrets;
        if (c.entry_before) secrets.set(SecretEntry::CloudKey, *c.entry_before);
        secrets.reachable(c.reachable);
        sql_script("DROP TABLE IF EXISTS user_settings;");
        create_table();
        sql_script("INSERT INTO user_settings (id, userId, kavriApiKey, kavriBaseUrl) "
                   "VALUES ('x', 'local_user', 'plain-key', 'https://cloud.example');");

        if (c.reachable) EXPECT_NO_THROW(get_user_settings(secrets));
        else EXPECT_THROW(get_user_settings(secrets), SecretStoreError);
        EXPECT_EQ(row("quote(kavriApiKey)"), std::string(c.column_after) + "\n");
        secrets.reachable(true);
        EXPECT_EQ(secrets.get(SecretEntry::CloudKey), c.entry_after);

        // A settings save never touches the base URL.
        update_user_settings(secrets, UserSettings{});
        EXPECT_EQ(row("kavriBaseUrl"), "https://cloud.example\n");
    }
}

TEST_F(UserSettingsTest, AnOldTableGainsTheMigratedColumnsAndKeepsItsRow) {
    sql_script("CREATE TABLE user_settings (id TEXT PRIMARY KEY, userId TEXT UNIQUE, email TEXT, "
               "replicateToken TEXT, hfToken TEXT, defaultPromptId TEXT);"
               "INSERT INTO user_settings (id, userId, email) VALUES ('x', 'local_user', 'kept@x');");
    UserSettings read = get_user_settings(secrets_);
    EXPECT_EQ(read.email, "kept@x");
    EXPECT_TRUE(read.enable_chunking);  // added with DEFAULT 1, which fills the existing row
    EXPECT_FALSE(read.guess_speaker_names);
    EXPECT_EQ(sql("SELECT group_concat(name, ',') FROM pragma_table_info('user_settings')"),
              "id,userId,email,replicateToken,hfToken,defaultPromptId,debugConsole,exportTemplate,"
              "exportTemplateWord,exportBlankLineBetweenParagraphs,splitTrmChannels,enableChunking,"
              "prioritizeFirst20m,segmentSeconds,createdAt,updatedAt,kavriApiKey,kavriBaseUrl,defaultRecipeId,"
              "enableSummariesGlossary,guessSpeakerNames,regexRecipesJson\n");
}

}  // namespace
}  // namespace qeb::store
