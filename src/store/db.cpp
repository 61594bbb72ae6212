/*
 * Finds the database by walking up from the working directory to the project root, then opens it
 * and applies the connection settings. Failures to find a place are logged in detail and thrown as
 * a StoreError with a short message.
 */
#include "store/db.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/log.hpp"
#include "core/os_error.hpp"

namespace qeb::store {

namespace {

bool entry_present(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<std::filesystem::path> current_directory() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::filesystem::path(buf.data());
        // ERANGE means the path did not fit, so the buffer doubles, from 4096 to 8192 and so on.
        // Any other error ends the search, with errno left for open_db to report.
        if (errno != ERANGE) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

// These settings belong to the connection and not to the database file, so each new connection
// needs them again.
Connection configure(Connection conn) {
    sqlite3_extended_result_codes(conn.handle(), 1);
    sqlite3_busy_timeout(conn.handle(), kBusyTimeoutMs);
    conn.exec_batch("PRAGMA foreign_keys = OFF");
    return conn;
}

}  // namespace

std::optional<std::filesystem::path> find_project_root(const std::filesystem::path& start) {
    std::filesystem::path dir = start;
    for (;;) {
        if (entry_present(dir / kProjectMarkerA) && entry_present(dir / kProjectMarkerB)) return dir;
        std::filesystem::path parent = dir.parent_path();
        // Ends the climb at the top: the parent of "/" is "/" itself, and a relative path such as
        // "a" has an empty parent.
        if (parent.empty() || parent == dir) return std::nullopt;
        dir = std::move(parent);
    }
}

std::filesystem::path database_path(const std::filesystem::path& project_root) {
    return project_root / kDatabaseFolder / kDatabaseFile;
}

std::string quoted_debug(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[10];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

Connection open_db_from(const std::filesystem::path& start) {
    auto root = find_project_root(start);
    if (!root) {
        log::error("Could not find project root (package.json + pnpm-workspace.yaml) in ancestors");
        throw StoreError("Invalid path: project root");
    }
    std::string path = database_path(*root).string();
    if (log::enabled()) log::info("Opening database at: " + quoted_debug(path));
    // With NOMUTEX, SQLite does no locking for the connection, so two threads must not use it at
    // the same time.
    return configure(Connection::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
}

Connection open_db() {
    auto cwd = current_directory();
    if (!cwd) {
        log::error("Failed to get current directory: " + os_error_text(errno));
        throw StoreError("Invalid path: current directory");
    }
    return open_db_from(*cwd);
}

}  // namespace qeb::store
