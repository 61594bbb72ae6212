/*
 * Resolves the cloud address and manages the stored key, with the database's user_settings row as
 * second source for both. Each function opens its own connection and ensures the table before
 * touching it, so there is no required call order and a change is seen by the next read. Reading
 * the address swallows failures and moves on to the next source, whereas reading the key lets a
 * database error through. Key writes go to the secret store first and then clear the row's plain
 * copy.
 */
#include "sync/endpoint.hpp"

#include <cstdlib>

#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "store/db.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"

namespace qeb::sync {

std::string_view kavri_production_base_url() { return KAVRI_PRODUCTION_BASE_URL; }

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return ascii_lower(s.substr(0, prefix.size())) == prefix;
}

std::optional<std::string> stored_base_url() {
    try {
        store::Connection conn = store::open_db();
        store::ensure_user_settings_table(conn);
        store::Statement st = conn.prepare("SELECT kavriBaseUrl FROM user_settings WHERE userId = ?1 LIMIT 1");
        st.bind_text(1, store::kLocalUserId);
        if (!st.step()) return std::nullopt;
        const auto text = st.get_opt_text(0);
        if (!text) return std::nullopt;
        return std::string(*text);
    } catch (const std::exception&) {
        // Any database failure means "not set".
        return std::nullopt;
    }
}

}  // namespace

std::string kavri_base() {
    if (const char* env = std::getenv("KAVRI_BASE_URL"); env != nullptr && is_valid_utf8(env)) {
        const std::string_view v = strip_trailing_slashes(env);
        // A value of only slashes, such as "/", is empty by now and counts as unset, so the next
        // source is tried.
        if (!v.empty()) return std::string(v);
    }
    if (auto stored = stored_base_url()) {
        const std::string_view v = strip_trailing_slashes(*stored);
        // The view points into stored, so it is copied into a new string before stored goes out of
        // scope.
        if (!v.empty()) return std::string(v);
    }
    return std::string(kavri_production_base_url());
}

std::optional<std::string> kavri_get_api_key(store::SecretStore& secrets) {
    bool store_reachable = true;
    try {
        if (auto key = store::get_cloud_key(secrets)) return key;
    } catch (const store::SecretStoreError&) {
        // Remembered so that the plain copy is still read and returned below, but not moved into a
        // store that just failed.
        store_reachable = false;
    }
    store::Connection conn = store::open_db();
    store::ensure_user_settings_table(conn);
    std::optional<std::string> key;
    {
        store::Statement st = conn.prepare("SELECT kavriApiKey FROM user_settings WHERE userId = ?1 LIMIT 1");
        st.bind_text(1, store::kLocalUserId);
        if (!st.step()) return std::nullopt;
        // Copied out because the text must outlive the statement, which ends with this block,
        // before the move works on the same connection.
        if (auto text = st.get_opt_text(0)) key = std::string(*text);
    }
    if (key && store_reachable) {
        // A plain copy from an earlier installation moves into the secret store; the answer is
        // the same either way.
        try {
            // A failed move costs the caller nothing, since key was already copied; if the plain
            // copy is still in the row, a later call tries again.
            store::move_plain_cloud_key(conn, secrets);
        } catch (const std::exception&) {
        }
    }
    return key;
}

void kavri_set_base_url(std::string_view url) {
    const std::string_view value = strip_trailing_slashes(url);
    if (!value.empty() && !starts_with_ci(value, "http://") && !starts_with_ci(value, "https://")) {
        throw Error("Invalid cloud address: only http:// and https:// addresses can be used");
    }
    store::Connection conn = store::open_db();
    store::ensure_user_settings_table(conn);
    std::int64_t rows = 0;
    {
        store::Statement st = conn.prepare("SELECT COUNT(1) FROM user_settings WHERE userId = ?1");
        st.bind_text(1, store::kLocalUserId);
        st.expect_row();
        rows = st.get_i64(0);
    }
    // NULL stands for "not set", so kavri_base() passes over the row and goes on to the production
    // address.
    const std::optional<std::string_view> stored =
        value.empty() ? std::nullopt : std::optional<std::string_view>(value);
    // An existing row is updated in place, which leaves its other settings alone; the insert is
    // only for a user without a row.
    if (rows >= 1) {
        conn.prepare("UPDATE user_settings SET kavriBaseUrl = ?1, updatedAt = CURRENT_TIMESTAMP WHERE userId = ?2")
            .bind_opt_text(1, stored)
            .bind_text(2, store::kLocalUserId)
            .run();
    } else {
        conn.prepare(
                "INSERT INTO user_settings (id, userId, kavriBaseUrl, createdAt, updatedAt) "
                "VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)")
            .bind_text(1, new_uuid_v4())
            .bind_text(2, store::kLocalUserId)
            .bind_opt_text(3, stored)
            .run();
    }
}

void kavri_store_api_key(store::SecretStore& secrets, std::string_view key) {
    // Comes first on purpose: if it throws, the plain copy is still in the row and the older key
    // is not lost.
    store::set_cloud_key(secrets, key);
    // A plain copy of an older key must not outlive the new one in clear text. The key is
    // stored; a database that cannot be opened changes nothing about that.
    try {
        store::Connection conn = store::open_db();
        store::ensure_user_settings_table(conn);
        // The IS NOT NULL condition keeps updatedAt unchanged when there is no plain copy to
        // clear.
        conn.prepare(
                "UPDATE user_settings SET kavriApiKey = NULL, updatedAt = CURRENT_TIMESTAMP "
                "WHERE userId = ?1 AND kavriApiKey IS NOT NULL")
            .bind_text(1, store::kLocalUserId)
            .run();
    } catch (const std::exception&) {
    }
}

void kavri_clear_api_key(store::SecretStore& secrets) {
    std::optional<std::string> first_failure;
    try {
        // Both places have to be emptied: kavri_get_api_key() falls back to the row, so a plain
        // copy left there would bring the key back.
        store::clear_cloud_key(secrets);
    } catch (const Error& e) {
        first_failure = e.what();
    }
    try {
        store::Connection conn = store::open_db();
        store::ensure_user_settings_table(conn);
        conn.prepare("UPDATE user_settings SET kavriApiKey = NULL, updatedAt = CURRENT_TIMESTAMP WHERE userId = ?1")
            .bind_text(1, store::kLocalUserId)
            .run();
    } catch (const Error& e) {
        if (!first_failure) first_failure = e.what();
    }
    // Thrown only after both steps were tried; a second failure's text is dropped in favour of the
    // first.
    if (first_failure) throw Error(*first_failure);
}

}  // namespace qeb::sync
