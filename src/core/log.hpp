#pragma once
// The back end's logging facade. Off unless the QEB_DEBUG environment variable is set (an empty
// value counts; a value that is not valid UTF-8 does not). When on, Info and above go to
// standard output and to "QEB-II.log" in shell_log_dir(). Nothing reaches the page.
//
// Callers pre-format their lines (fmt::format) and tag them ("[qeb:audio] ..."). Never log a
// credential, a command's arguments, or a raw reply of a remote service: they can hold tokens.
// Logging functions are thread-safe and cheap when logging is off.

#include <filesystem>
#include <string_view>

namespace qeb::log {

// Reads QEB_DEBUG once and turns logging on when set. Returns whether it is on. Throws Error
// when the log folder or file cannot be made (start-up reports it and stops).
bool init_from_env();

// Turns logging on with the given file (same 40,000-byte restart rule), with or without standard
// output. Used by init_from_env and by tests.
void init_to_file(const std::filesystem::path& file, bool to_stdout);

// Turns logging off and closes the file.
void shutdown();

// A log file larger than this many bytes is deleted when logging starts; one of exactly this
// size is continued.
inline constexpr unsigned long long kMaxLogBytesAtStart = 40000;

bool enabled();
void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);

}  // namespace qeb::log
