/*
 * Keeps key/value texts in one table. Both functions open their own connection and run the
 * creation statement first, so they also work on a database that lacks the table; a write then
 * counts the key's rows to choose between insert and update.
 */
#include "store/settings.hpp"

#include "store/db.hpp"

namespace qeb::store {

const char* const kCreateSettingsTable =
    "CREATE TABLE IF NOT EXISTS settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TEXT DEFAULT CURRENT_TIMESTAMP"
    ");";

std::optional<std::string> get_setting(std::string_view key) {
    Connection conn = open_db();
    conn.exec_batch(kCreateSettingsTable);
    Statement st = conn.prepare("SELECT value FROM settings WHERE key = ?1");
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    // Copied out because the view dies with `st` on return.
    return std::string(st.get_text(0));
}

void save_setting(std::string_view key, std::string_view value) {
    Connection conn = open_db();
    conn.exec_batch(kCreateSettingsTable);
    Statement count = conn.prepare("SELECT COUNT(1) FROM settings WHERE key = ?1");
    count.bind_text(1, key);
    count.expect_row();
    const std::int64_t n = count.get_i64(0);
    // Finalizes the count, still standing on its row, so that its read is not open during the
    // write.
    count = Statement();
    if (n <= 0) {
        conn.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)").bind_text(1, key).bind_text(2, value).run();
    } else {
        conn.prepare("UPDATE settings SET value = ?1, updated_at = CURRENT_TIMESTAMP WHERE key = ?2")
            .bind_text(1, value)
            .bind_text(2, key)
            .run();
    }
}

}  // namespace qeb::store
