#pragma once
// Each transcript's working folder for intermediate files, inside the per-user data folder.

#include <array>
#include <filesystem>
#include <string_view>

namespace qeb::store {

// The standard sub-folders, created in this order.
inline constexpr std::array<std::string_view, 6> kTranscriptSubdirs = {"converted", "channels", "chunks",
                                                                       "snippets",  "data",     "steps"};

// qeb_app_data_dir()/<transcript id>, created with its missing parents and the six standard
// sub-folders (mode 0777 before the umask; folders that exist are fine). The id must be a single
// plain folder name (not empty, not "." or "..", no "/" and no NUL); any other id is refused and
// nothing is created. Failures throw qeb::Error:
//   the data folder's own error (from qeb_app_data_dir),
//   "Invalid transcript id: ...",
//   "Failed to create transcript dir: {os error}",
//   "Failed to create {sub-folder name}: {os error}".
// Safe to call for one id from several threads at once.
std::filesystem::path get_transcript_dir(std::string_view transcript_id);

}  // namespace qeb::store
