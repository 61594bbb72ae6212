#pragma once
// Folders the audio operations write into: a transcript's working folder and the shared
// "qeb_outputs" folder in the system temporary folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace qeb::audio {

// The working folder of a transcript (the store's get_transcript_dir: created with its standard
// sub-folders). Throws qeb::Error with the user-facing text on failure, including for an id that
// is not one plain folder name.
std::filesystem::path transcript_dir(std::string_view transcript_id);

// temp_dir()/qeb_outputs, this user's private folder (see private_temp_dir: another local user
// could otherwise plant a link there and have our "-y" runs overwrite its target). Throws
// qeb::Error ("{prefix}{reason}").
std::filesystem::path outputs_dir(std::string_view error_prefix);

// Creates `dir` with its missing parents (mode 0777 less the umask); returns 0 or an errno.
int create_dir_all(const std::filesystem::path& dir);

// The path as text for replies: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace qeb::audio
