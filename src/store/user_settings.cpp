#include "store/user_settings.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/secret_store.hpp"

namespace qeb::store {

namespace {

const char* const kCreateUserSettingsTable =
    "CREATE TABLE IF NOT EXISTS user_settings ("
    "id TEXT PRIMARY KEY, "
    "userId TEXT UNIQUE, "
    "email TEXT, "
    "replicateToken TEXT, "
    "hfToken TEXT, "
    "defaultPromptId TEXT, "
    "debugConsole INTEGER DEFAULT 0, "
    "exportTemplate TEXT, "
    "exportTemplateWord TEXT, "
    "exportBlankLineBetweenParagraphs INTEGER DEFAULT 0, "
    "splitTrmChannels INTEGER DEFAULT 0, "
    "enableChunking INTEGER DEFAULT 1, "
    "prioritizeFirst20m INTEGER DEFAULT 1, "
    "segmentSeconds INTEGER, "
    "createdAt TEXT, "
    "updatedAt TEXT"
    ");";

constexpr std::string_view kUserSettingsTableInfo = "PRAGMA table_info(user_settings)";

#define QEB_ADD_USER_SETTINGS_COLUMN(name, decl) \
    ColumnMigration { #name, "ALTER TABLE user_settings ADD COLUMN " #name " " decl }

constexpr std::array kUserSettingsMigrations = {
    QEB_ADD_USER_SETTINGS_COLUMN(debugConsole, "INTEGER DEFAULT 0"),
    QEB_ADD_USER_SETTINGS_COLUMN(exportTemplate, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(exportTemplateWord, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(exportBlankLineBetweenParagraphs, "INTEGER DEFAULT 0"),
    QEB_ADD_USER_SETTINGS_COLUMN(splitTrmChannels, "INTEGER DEFAULT 0"),
    QEB_ADD_USER_SETTINGS_COLUMN(enableChunking, "INTEGER DEFAULT 1"),
    QEB_ADD_USER_SETTINGS_COLUMN(prioritizeFirst20m, "INTEGER DEFAULT 1"),
    QEB_ADD_USER_SETTINGS_COLUMN(segmentSeconds, "INTEGER"),
    QEB_ADD_USER_SETTINGS_COLUMN(createdAt, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(updatedAt, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(kavriApiKey, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(kavriBaseUrl, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(defaultRecipeId, "TEXT"),
    QEB_ADD_USER_SETTINGS_COLUMN(enableSummariesGlossary, "INTEGER DEFAULT 0"),
    QEB_ADD_USER_SETTINGS_COLUMN(guessSpeakerNames, "INTEGER DEFAULT 0"),
    QEB_ADD_USER_SETTINGS_COLUMN(regexRecipesJson, "TEXT"),
};

#undef QEB_ADD_USER_SETTINGS_COLUMN

constexpr std::size_t kFieldCount = 16;

// The record's fields in order, bound to `s` (flags and texts may be missing).
std::array<rr::Field, kFieldCount> fields_of(UserSettings& s) {
    return {
        rr::field("email", s.email),
        rr::field("replicateToken", s.replicate_token),
        rr::field("hfToken", s.hf_token),
        rr::field("defaultPromptId", s.default_prompt_id),
        rr::field("debugConsole", s.debug_console, false),
        rr::field("exportTemplate", s.export_template),
        rr::field("exportTemplateWord", s.export_template_word),
        rr::field("exportBlankLineBetweenParagraphs", s.export_blank_line_between_paragraphs, false),
        rr::field("splitTrmChannels", s.split_trm_channels, false),
        rr::field("enableChunking", s.enable_chunking, false),
        rr::field("prioritizeFirst20m", s.prioritize_first_20m, false),
        rr::field("segmentSeconds", s.segment_seconds),
        rr::field("defaultRecipeId", s.default_recipe_id),
        rr::field("enableSummariesGlossary", s.enable_summaries_glossary, false),
        rr::field("guessSpeakerNames", s.guess_speaker_names, false),
        rr::field("regexRecipesJson", s.regex_recipes_json),
    };
}

// Text columns read leniently: anything but valid text reads as absent.
std::optional<std::string> lenient_text(const Statement& st, int index) {
    if (auto t = st.try_text(index)) return std::string(*t);
    return std::nullopt;
}

// Flag columns read leniently: an integer is its value, anything else the fallback.
bool lenient_flag(const Statement& st, int index, bool fallback) {
    if (st.column_class(index) == StorageClass::Integer) return st.get_i64(index) != 0;
    return fallback;
}

std::optional<std::string> owned(std::optional<std::string_view> v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

constexpr SecretEntry kTokenEntries[] = {SecretEntry::AiServiceToken, SecretEntry::DiarisationToken};

// A token's value: the secret store's entry when there is one, else what the column held. A
// store that cannot be reached fails the whole read: answering with the columns (usually null)
// would let the page save those nulls back over tokens it never saw.
void take_token(SecretStore& secrets, SecretEntry entry, std::optional<std::string>& field, bool shown) {
    try {
        if (auto secret = secrets.get(entry)) field = std::move(*secret);
        if (shown) secrets.mark_unseen(entry, false);
    } catch (const SecretStoreError&) {
        if (shown)
            for (SecretEntry e : kTokenEntries) secrets.mark_unseen(e, true);
        throw;
    }
}

void put_token(SecretStore& secrets, SecretEntry entry, const std::optional<std::string>& value) {
    if (value) secrets.set(entry, *value);
    else secrets.clear(entry);
    secrets.mark_unseen(entry, false);
}

}  // namespace

UserSettings read_user_settings(const nlohmann::json& v) {
    UserSettings s;
    auto fields = fields_of(s);
    if (v.is_array()) {
        // Shorter arrays are fine here: the missing trailing fields take their defaults.
        if (v.size() > kFieldCount) rr::fail_length(v.size(), "fewer elements in array");
        for (std::size_t i = 0; i < v.size(); ++i) fields[i].read(v[i]);
        return s;
    }
    rr::read_record(v, "UserSettings", std::span<const rr::Field>(fields));
    return s;
}

std::string user_settings_json(const UserSettings& s) {
    JsonWriter w(512);
    auto text = [&w](const char* key, const std::optional<std::string>& v) {
        w.key(key);
        if (v) w.string(*v); else w.null();
    };
    auto flag = [&w](const char* key, bool v) { w.key(key).boolean(v); };
    w.begin_object();
    text("email", s.email);
    text("replicateToken", s.replicate_token);
    text("hfToken", s.hf_token);
    text("defaultPromptId", s.default_prompt_id);
    flag("debugConsole", s.debug_console);
    text("exportTemplate", s.export_template);
    text("exportTemplateWord", s.export_template_word);
    flag("exportBlankLineBetweenParagraphs", s.export_blank_line_between_paragraphs);
    flag("splitTrmChannels", s.split_trm_channels);
    flag("enableChunking", s.enable_chunking);
    flag("prioritizeFirst20m", s.prioritize_first_20m);
    w.key("segmentSeconds");
    if (s.segment_seconds) w.i64(*s.segment_seconds); else w.null();
    text("defaultRecipeId", s.default_recipe_id);
    flag("enableSummariesGlossary", s.enable_summaries_glossary);
    flag("guessSpeakerNames", s.guess_speaker_names);
    text("regexRecipesJson", s.regex_recipes_json);
    w.end_object();
    return std::move(w).take();
}

void ensure_user_settings_table(Connection& conn) {
    create_and_migrate(conn, kCreateUserSettingsTable, kUserSettingsTableInfo, kUserSettingsMigrations);
}

UserSettings get_user_settings(SecretStore& secrets, bool shown_to_user) {
    Connection conn = open_db();
    ensure_user_settings_table(conn);
    try {
        move_plain_cloud_key(conn, secrets);
    } catch (const qeb::Error&) {
        // Reading the settings must not fail over the move; it is tried again next time.
    }

    Statement st = conn.prepare(
        "SELECT email, replicateToken, hfToken, defaultPromptId, debugConsole, exportTemplate, "
        "exportTemplateWord, exportBlankLineBetweenParagraphs, splitTrmChannels, enableChunking, "
        "prioritizeFirst20m, segmentSeconds, defaultRecipeId, enableSummariesGlossary, "
        "guessSpeakerNames, regexRecipesJson FROM user_settings WHERE userId = ?1 LIMIT 1");
    st.bind_text(1, kLocalUserId);
    UserSettings s;
    if (!st.step()) {
        // No row: the empty record, without asking the store. Entries it may still hold (the
        // store outlives a database file) were not seen, so a save of this record keeps them.
        if (shown_to_user)
            for (SecretEntry e : kTokenEntries) secrets.mark_unseen(e, true);
        return s;
    }

    s.email = owned(st.get_opt_text(0));
    s.replicate_token = owned(st.get_opt_text(1));
    s.hf_token = owned(st.get_opt_text(2));
    s.default_prompt_id = owned(st.get_opt_text(3));
    s.debug_console = st.get_bool(4);
    s.export_template = lenient_text(st, 5);
    s.export_template_word = lenient_text(st, 6);
    s.export_blank_line_between_paragraphs = lenient_flag(st, 7, false);
    s.split_trm_channels = lenient_flag(st, 8, false);
    s.enable_chunking = lenient_flag(st, 9, true);
    s.prioritize_first_20m = lenient_flag(st, 10, true);
    switch (st.column_class(11)) {
    case StorageClass::Null: s.segment_seconds.reset(); break;
    case StorageClass::Integer: s.segment_seconds = st.get_i64(11); break;
    default: s.segment_seconds = 600; break;
    }
    s.default_recipe_id = lenient_text(st, 12);
    s.enable_summaries_glossary = lenient_flag(st, 13, false);
    s.guess_speaker_names = lenient_flag(st, 14, false);
    s.regex_recipes_json = lenient_text(st, 15);
    st = Statement();
    conn.close();

    take_token(secrets, SecretEntry::AiServiceToken, s.replicate_token, shown_to_user);
    take_token(secrets, SecretEntry::DiarisationToken, s.hf_token, shown_to_user);
    return s;
}

void update_user_settings(SecretStore& secrets, const UserSettings& s) {
    Connection conn = open_db();
    ensure_user_settings_table(conn);

    Statement count = conn.prepare("SELECT COUNT(1) FROM user_settings WHERE userId = ?1");
    count.bind_text(1, kLocalUserId);
    count.expect_row();
    const std::int64_t rows = count.get_i64(0);
    count = Statement();

    // What a read that could not reach the secret store used to answer for each token: the
    // column's value (null without a row).
    std::optional<std::string> column_tokens[2];
    if (rows >= 1) {
        Statement st = conn.prepare("SELECT replicateToken, hfToken FROM user_settings WHERE userId = ?1 LIMIT 1");
        st.bind_text(1, kLocalUserId);
        if (st.step()) {
            column_tokens[0] = lenient_text(st, 0);
            column_tokens[1] = lenient_text(st, 1);
        }
    }

    // A token whose last read failed, sent back as that failed read gave it, was never seen by
    // the sender: its entry (and its column) stay as they are.
    const std::optional<std::string>* given[2] = {&s.replicate_token, &s.hf_token};
    bool keep[2] = {false, false};
    for (int i = 0; i < 2; ++i)
        keep[i] = secrets.unseen(kTokenEntries[i]) && *given[i] == column_tokens[i];

    // The secret store first: when it cannot take the tokens the row stays as it was.
    for (int i = 0; i < 2; ++i)
        if (!keep[i]) put_token(secrets, kTokenEntries[i], *given[i]);

    // Binds the 16 fields from parameter `first` on; the tokens as NULL (they live in the secret
    // store), or unchanged when kept.
    auto bind_fields = [&s, &keep](Statement& st, int first) {
        int i = first;
        st.bind_opt_text(i++, s.email);
        if (keep[0]) st.bind_opt_text(i++, s.replicate_token); else st.bind_null(i++);
        if (keep[1]) st.bind_opt_text(i++, s.hf_token); else st.bind_null(i++);
        st.bind_opt_text(i++, s.default_prompt_id);
        st.bind_bool(i++, s.debug_console);
        st.bind_opt_text(i++, s.export_template);
        st.bind_opt_text(i++, s.export_template_word);
        st.bind_bool(i++, s.export_blank_line_between_paragraphs);
        st.bind_bool(i++, s.split_trm_channels);
        st.bind_bool(i++, s.enable_chunking);
        st.bind_bool(i++, s.prioritize_first_20m);
        st.bind_opt_i64(i++, s.segment_seconds);
        st.bind_opt_text(i++, s.default_recipe_id);
        st.bind_bool(i++, s.enable_summaries_glossary);
        st.bind_bool(i++, s.guess_speaker_names);
        st.bind_opt_text(i++, s.regex_recipes_json);
        return i;
    };

    if (rows < 1) {
        Statement st = conn.prepare(
            "INSERT INTO user_settings (id, userId, email, replicateToken, hfToken, defaultPromptId, "
            "debugConsole, exportTemplate, exportTemplateWord, exportBlankLineBetweenParagraphs, "
            "splitTrmChannels, enableChunking, prioritizeFirst20m, segmentSeconds, defaultRecipeId, "
            "enableSummariesGlossary, guessSpeakerNames, regexRecipesJson, createdAt, updatedAt) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
            "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
        st.bind_text(1, new_uuid_v4());
        st.bind_text(2, kLocalUserId);
        bind_fields(st, 3);
        st.run();
    } else {
        Statement st = conn.prepare(
            "UPDATE user_settings SET email = ?1, replicateToken = ?2, hfToken = ?3, defaultPromptId = ?4, "
            "debugConsole = ?5, exportTemplate = ?6, exportTemplateWord = ?7, "
            "exportBlankLineBetweenParagraphs = ?8, splitTrmChannels = ?9, enableChunking = ?10, "
            "prioritizeFirst20m = ?11, segmentSeconds = ?12, defaultRecipeId = ?13, "
            "enableSummariesGlossary = ?14, guessSpeakerNames = ?15, regexRecipesJson = ?16, "
            "updatedAt = CURRENT_TIMESTAMP WHERE userId = ?17");
        const int next = bind_fields(st, 1);
        st.bind_text(next, kLocalUserId);
        st.run();
    }

    try {
        move_plain_cloud_key(conn, secrets);
    } catch (const qeb::Error&) {
        // The settings are saved; a plain cloud key left behind moves on the next read.
    }
}

void move_plain_cloud_key(Connection& conn, SecretStore& secrets) {
    std::string key;
    {
        Statement st = conn.prepare("SELECT kavriApiKey FROM user_settings WHERE userId = ?1 LIMIT 1");
        st.bind_text(1, kLocalUserId);
        if (!st.step()) return;
        auto text = st.try_text(0);
        if (!text) return;
        key = std::string(*text);
    }
    // An entry already in the store was written later than any plain copy; it wins.
    if (!secrets.get(SecretEntry::CloudKey)) secrets.set(SecretEntry::CloudKey, key);
    conn.prepare("UPDATE user_settings SET kavriApiKey = NULL, updatedAt = CURRENT_TIMESTAMP WHERE userId = ?1")
        .bind_text(1, kLocalUserId)
        .run();
}

}  // namespace qeb::store
