/*
 * Hands folder choice and creation to the store and core helpers, whose errors pass through as
 * thrown; only create_dir_all reports failure as a number.
 */
#include "audio/workdir.hpp"

#include <cerrno>
#include <system_error>

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/files.hpp"
#include "store/working_dirs.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

fs::path transcript_dir(std::string_view transcript_id) { return qeb::store::get_transcript_dir(transcript_id); }

int create_dir_all(const fs::path& dir) {
    std::error_code ec;
    // A folder that already exists sets no error, so repeated calls give 0.
    fs::create_directories(dir, ec);
    if (!ec) return 0;
    // Only these two categories hold errno values; any other failure becomes EIO.
    return ec.category() == std::system_category() || ec.category() == std::generic_category()
               ? ec.value()
               : EIO;
}

fs::path outputs_dir(std::string_view error_prefix) { return qeb::private_temp_dir("qeb_outputs", error_prefix); }

std::string path_text(const fs::path& p) { return qeb::lossy_utf8(p.native()); }

}  // namespace qeb::audio
