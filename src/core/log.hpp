#pragma once
// The back end's logging facade. Nothing reaches the page.
//
//  - Warnings and errors always go to "QEB-II.log" in shell_log_dir(), so a failure such as the
//    file server's bind failure is never invisible. Without QEB_DEBUG the file is opened on the
//    first such line (a run without trouble leaves no file behind).
//  - The debug detail (Info) is written only when the QEB_DEBUG environment variable is set (an
//    empty value counts; a value that is not valid UTF-8 does not); then Info and above go to
//    standard output and to the same file.
//
// Callers pre-format their lines (fmt::format) and tag them ("[qeb:audio] ..."). Never log a
// credential, a command's arguments, or a raw reply of a remote service: they can hold tokens.
// Logging functions are thread-safe; info() is cheap when the debug detail is off.

#include <filesystem>
#include <string_view>

namespace qeb::log {

// Reads QEB_DEBUG once: when set, turns the debug detail on (Info and above, standard output
// and the file) and returns true; throws Error when the log folder or file cannot be made
// (start-up reports it and stops). When not set, only warnings and errors are kept, in the file
// opened on first use; returns false.
bool init_from_env();

// Turns the debug detail on with the given file (same 40,000-byte restart rule), with or without
// standard output. Used by init_from_env and by tests.
void init_to_file(const std::filesystem::path& file, bool to_stdout);

// Turns logging off and closes the file; warnings and errors are dropped until the next init.
void shutdown();

// A log file larger than this many bytes is deleted when logging starts; one of exactly this
// size is continued.
inline constexpr unsigned long long kMaxLogBytesAtStart = 40000;

// Whether the debug detail (Info) is on.
bool enabled();
void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);

}  // namespace qeb::log
