#pragma once
// Where the database lies and how every connection to it is opened.
//
// There is no long-lived database object: each store operation calls open_db(), brings the
// tables it touches up to date, runs its statements and lets the Connection close when it
// returns. The location is searched afresh every time, so a change of working directory or of
// the folders takes effect at the next operation.

#include <filesystem>
#include <optional>
#include <string>

#include "store/sqlite.hpp"

namespace qeb::store {

inline constexpr const char* kProjectMarkerA = "package.json";
inline constexpr const char* kProjectMarkerB = "pnpm-workspace.yaml";
inline constexpr const char* kDatabaseFolder = "prisma";
inline constexpr const char* kDatabaseFile = "qeb.db";
inline constexpr int kBusyTimeoutMs = 5000;

// The nearest folder, from `start` upwards (start itself first), holding both markers. A marker
// counts when its metadata can be read (links followed); file or folder does not matter.
std::optional<std::filesystem::path> find_project_root(const std::filesystem::path& start);

// Opens the database found from the process's working directory: read-write, created when
// missing (its folder never is), URI names accepted, no per-connection mutex, extended result
// codes on, busy time-out 5000 ms, foreign keys off. Fails with "Invalid path: current
// directory", "Invalid path: project root", or SQLite's message ": " the database path.
Connection open_db();

// The same search starting from `start` instead of the working directory.
Connection open_db_from(const std::filesystem::path& start);

// The database path for a project root.
std::filesystem::path database_path(const std::filesystem::path& project_root);

// The quoted form used in log lines: double quotes around, with quotes, backslashes and control
// characters escaped.
std::string quoted_debug(std::string_view text);

}  // namespace qeb::store
