#pragma once
// Path and text helpers. Paths are byte strings; these follow the system's own rules, which are
// not std::filesystem's (see each function).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qeb {

// $HOME/.local/share/QebII; neither created nor examined. Throws Error("No HOME env") when HOME
// is unset or not valid UTF-8. HOME="" gives the relative ".local/share/QebII".
std::filesystem::path qeb_app_data_dir();

// The final name of a path, ignoring trailing "/" and "." components. None for "", "/", ".",
// and a path ending in "..": "a/b/" -> "b", "a/.." -> none.
std::optional<std::string> last_component(std::string_view path);
// The last component without its last extension. A name whose only dot is its first character,
// or that has no dot, is all stem: ".bashrc" -> ".bashrc", "a.tar.gz" -> "a.tar".
std::optional<std::string> file_stem(std::string_view path);
// The text after the last dot of the last component. None without a dot, when the only dot is
// the first character, or when that text is not valid UTF-8: "a.tar.gz" -> "gz", "a." -> "".
std::optional<std::string> file_extension(std::string_view path);

bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view s);

// Trims characters with the Unicode White_Space property from both ends (U+0009-000D, 0020,
// 0085, 00A0, 1680, 2000-200A, 2028, 2029, 202F, 205F, 3000).
std::string_view trim_unicode_ws(std::string_view s);
bool is_unicode_ws(char32_t c);

// ASCII-only lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view s);

// TMPDIR when set and not empty, else "/tmp".
std::filesystem::path temp_dir();

// The shell's per-application folder: ($XDG_DATA_HOME if set to an absolute path, else
// $HOME/.local/share)/com.qebii.app. Throws Error("No HOME env") when neither is usable.
std::filesystem::path shell_local_data_dir();
// shell_local_data_dir()/logs
std::filesystem::path shell_log_dir();

}  // namespace qeb
