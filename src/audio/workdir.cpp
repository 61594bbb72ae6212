#include "audio/workdir.hpp"

#include <cerrno>
#include <system_error>

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/unique_file.hpp"
#include "store/working_dirs.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

fs::path transcript_dir(std::string_view transcript_id) { return qeb::store::get_transcript_dir(transcript_id); }

int create_dir_all(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) return 0;
    return ec.category() == std::system_category() || ec.category() == std::generic_category()
               ? ec.value()
               : EIO;
}

fs::path outputs_dir(std::string_view error_prefix) {
    fs::path dir = qeb::temp_dir() / "qeb_outputs";
    if (int err = create_dir_all(dir)) {
        throw qeb::Error(std::string(error_prefix) + qeb::io_error_message(err));
    }
    if (!qeb::is_owned_real_dir(dir)) {
        throw qeb::Error(std::string(error_prefix) + path_text(dir) +
                         " is not a folder owned by this user");
    }
    return dir;
}

std::string path_text(const fs::path& p) { return qeb::lossy_utf8(p.native()); }

}  // namespace qeb::audio
