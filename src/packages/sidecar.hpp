#pragma once
// Sidecar data files: the JSON text kept beside an audio file as "{stem}.qeb.json" (older copies
// as "{stem}.qeb", read and probed only). The content passes through untouched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::packages {

// "{folder}/{stem}.qeb.json" for an audio path; throws Error("Invalid audio path") when the path
// has no final name component (or holds a NUL character), Error("No parent directory") when it
// has no folder part.
std::string get_qeb_data_path_for_audio(std::string_view audio_path);
// "{folder}/{stem}.qeb", with the same failures.
std::string get_legacy_qeb_package_path_for_audio(std::string_view audio_path);

// The sidecar's text, else the legacy file's text, else none. A sidecar that exists but cannot
// be read as UTF-8 text fails ("Failed to read qeb data file: {}") without trying the legacy
// file; reading stops at the first byte that is not UTF-8, so a multi-gigabyte package of the
// legacy name fails at once ("Failed to read fallback qeb data file: {}").
std::optional<std::string> read_qeb_data_file(std::string_view audio_path);

// Replaces the sidecar with `json_content` (through a temporary file, so a failed write keeps the
// old sidecar); the folder is not created. Returns the sidecar path.
std::string write_qeb_data_file(std::string_view audio_path, std::string_view json_content);

// The first path, exactly as given, with a regular file (links followed) at its sidecar or
// legacy path; none when no path has one.
std::optional<std::string> probe_adjacent_qeb_data(const std::vector<std::string>& paths);

}  // namespace qeb::packages
