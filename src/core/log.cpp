#include "core/log.hpp"

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <system_error>

namespace qeb::log {
namespace {

std::atomic<std::shared_ptr<spdlog::logger>> g_logger;
std::mutex g_init_mutex;

void write(spdlog::level::level_enum level, std::string_view line) {
    if (auto logger = g_logger.load(std::memory_order_acquire)) logger->log(level, line);
}

}  // namespace

void init_to_file(const std::filesystem::path& file, bool to_stdout) {
    std::lock_guard lock(g_init_mutex);
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) throw Error("Failed to create log folder: " + os_error_text(ec.value()));
    }
    // Only the newest file is kept: one that grew past the limit is begun afresh.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxLogBytesAtStart) {
        std::filesystem::remove(file, ec);
        if (ec) throw Error("Failed to remove old log file: " + os_error_text(ec.value()));
    }
    std::vector<spdlog::sink_ptr> sinks;
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false));
    } catch (const spdlog::spdlog_ex& e) {
        throw Error(std::string("Failed to open log file: ") + e.what());
    }
    if (to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    auto logger = std::make_shared<spdlog::logger>("qeb", sinks.begin(), sinks.end());
    logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l] %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    g_logger.store(std::move(logger), std::memory_order_release);
}

bool init_from_env() {
    const char* flag = std::getenv("QEB_DEBUG");
    if (flag == nullptr || !is_valid_utf8(flag)) return false;
    init_to_file(shell_log_dir() / "QEB-II.log", true);
    return true;
}

void shutdown() {
    std::lock_guard lock(g_init_mutex);
    if (auto logger = g_logger.exchange(nullptr)) logger->flush();
}

bool enabled() { return g_logger.load(std::memory_order_acquire) != nullptr; }

void info(std::string_view line) { write(spdlog::level::info, line); }
void warn(std::string_view line) { write(spdlog::level::warn, line); }
void error(std::string_view line) { write(spdlog::level::err, line); }

}  // namespace qeb::log
