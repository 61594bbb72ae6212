/*
 * Routes each log line to one of two loggers, or to standard error when no file can be used. A
 * debug logger, once installed, takes every line; without it, lines below warning are dropped and
 * the rest go to a quiet logger that is created on demand. Loggers are published through atomic
 * shared pointers, so writing to an open one takes no lock of this module, while setup, first
 * opening and shutdown share one mutex. Initialisation must come first: before it, and after
 * shutdown, lines are dropped.
 */
#include "core/log.hpp"

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <string>
#include <system_error>

namespace qeb::log {
namespace {

// The debug logger (Info and above), when QEB_DEBUG is set.
std::atomic<std::shared_ptr<spdlog::logger>> g_logger;
// Otherwise: the file for warnings and errors, opened on the first one.
std::atomic<std::shared_ptr<spdlog::logger>> g_quiet_logger;
std::mutex g_init_mutex;
std::optional<std::filesystem::path> g_quiet_file;  // under g_init_mutex
// Set when no path could be found or opening failed; it stops further attempts until the next
// initialisation or shutdown.
bool g_quiet_failed = false;                         // under g_init_mutex

// Throws Error when the folder, the removal of an oversized file or the opening fails; nothing is
// published here, so the caller's current logger stays in place.
std::shared_ptr<spdlog::logger> make_logger(const std::filesystem::path& file, bool to_stdout,
                                            spdlog::level::level_enum level) {
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) throw Error("Failed to create log folder: " + os_error_text(ec.value()));
    }
    // Only the newest file is kept: one that grew past the limit is begun afresh.
    const auto size = std::filesystem::file_size(file, ec);
    // A file that does not exist yet sets ec and skips this. A size of 40000 is continued, 40001
    // is deleted.
    if (!ec && size > kMaxLogBytesAtStart) {
        std::filesystem::remove(file, ec);
        if (ec) throw Error("Failed to remove old log file: " + os_error_text(ec.value()));
    }
    std::vector<spdlog::sink_ptr> sinks;
    try {
        // The false means do not truncate, so a file within the limit is appended to.
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false));
    } catch (const spdlog::spdlog_ex& e) {
        throw Error(std::string("Failed to open log file: ") + e.what());
    }
    if (to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    auto logger = std::make_shared<spdlog::logger>("qeb", sinks.begin(), sinks.end());
    logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l] %v");
    logger->set_level(level);
    // The flush level equals the logging level, so each accepted line is flushed at once and
    // survives a later crash of the process.
    logger->flush_on(level);
    return logger;
}

// The warnings-and-errors file, opened on first use. When it cannot be opened the line goes to
// standard error instead (once reported, later lines too), never nowhere.
std::shared_ptr<spdlog::logger> quiet_logger() {
    if (auto logger = g_quiet_logger.load(std::memory_order_acquire)) return logger;
    std::lock_guard lock(g_init_mutex);
    // Checked again under the lock: another thread may have opened the file while this one waited,
    // and a second open would replace its logger.
    if (auto logger = g_quiet_logger.load(std::memory_order_acquire)) return logger;
    if (!g_quiet_file || g_quiet_failed) return nullptr;
    try {
        auto logger = make_logger(*g_quiet_file, false, spdlog::level::warn);
        g_quiet_logger.store(logger, std::memory_order_release);
        return logger;
    } catch (const std::exception& e) {
        // The reason is printed once here; write() then prints the line itself, and later calls
        // return null without retrying.
        g_quiet_failed = true;
        std::fprintf(stderr, "QEB-II: cannot write the log file: %s\n", e.what());
        return nullptr;
    }
}

void write(spdlog::level::level_enum level, std::string_view line) {
    if (auto logger = g_logger.load(std::memory_order_acquire)) {
        logger->log(level, line);
        return;
    }
    if (level < spdlog::level::warn) return;
    if (auto logger = quiet_logger()) {
        logger->log(level, line);
        return;
    }
    // Null from quiet_logger() means either no initialisation or no usable file; only the second
    // case prints. The mutex is taken again because quiet_logger() has released it.
    bool started;
    {
        std::lock_guard lock(g_init_mutex);
        started = g_quiet_file.has_value() || g_quiet_failed;
    }
    // A string_view need not end in a null byte, so the length is passed explicitly.
    if (started) std::fprintf(stderr, "QEB-II: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

void init_to_file(const std::filesystem::path& file, bool to_stdout) {
    std::lock_guard lock(g_init_mutex);
    g_logger.store(make_logger(file, to_stdout, spdlog::level::info), std::memory_order_release);
}

bool init_from_env() {
    const char* flag = std::getenv("QEB_DEBUG");
    if (flag == nullptr || !is_valid_utf8(flag)) {
        std::optional<std::filesystem::path> file;
        try {
            file = shell_log_dir() / "QEB-II.log";
        } catch (const std::exception& e) {
            // No home folder: warnings and errors can only go to standard error.
            std::fprintf(stderr, "QEB-II: no log file: %s\n", e.what());
        }
        std::lock_guard lock(g_init_mutex);
        g_quiet_file = file;
        // Without a path, this flag is what makes write() use standard error instead of treating
        // logging as not started.
        g_quiet_failed = !file;
        return false;
    }
    init_to_file(shell_log_dir() / "QEB-II.log", true);
    return true;
}

void shutdown() {
    // Clearing the path under the mutex keeps a thread waiting in quiet_logger() from reopening
    // the file. A writer that already loaded a logger shares its ownership and can finish its
    // line.
    std::lock_guard lock(g_init_mutex);
    if (auto logger = g_logger.exchange(nullptr)) logger->flush();
    if (auto logger = g_quiet_logger.exchange(nullptr)) logger->flush();
    g_quiet_file.reset();
    g_quiet_failed = false;
}

bool enabled() { return g_logger.load(std::memory_order_acquire) != nullptr; }

void info(std::string_view line) { write(spdlog::level::info, line); }
void warn(std::string_view line) { write(spdlog::level::warn, line); }
void error(std::string_view line) { write(spdlog::level::err, line); }

}  // namespace qeb::log
