#include "store/working_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

namespace qeb::store {

namespace {

bool folder_exists(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mkdir(2)'s own errors: an existing folder is fine, an existing file in the way
// reports EEXIST. Returns 0 or the errno of the failing step.
int make_dirs(const std::filesystem::path& p) {
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (err == EEXIST) return folder_exists(p) ? 0 : EEXIST;
    if (err != ENOENT) return err;
    std::filesystem::path parent = p.parent_path();
    if (parent.empty() || parent == p) return err;
    if (int perr = make_dirs(parent)) return perr;
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    err = errno;
    // Another thread may have made it meanwhile.
    if (err == EEXIST && folder_exists(p)) return 0;
    return err;
}

}  // namespace

std::filesystem::path get_transcript_dir(std::string_view transcript_id) {
    std::filesystem::path base = qeb_app_data_dir();
    if (!is_plain_transcript_id(transcript_id)) throw Error(std::string(kInvalidTranscriptIdText));
    std::filesystem::path dir = base / std::string(transcript_id);
    if (int err = make_dirs(dir)) throw Error("Failed to create transcript dir: " + os_error_text(err));
    for (std::string_view sub : kTranscriptSubdirs) {
        if (int err = make_dirs(dir / std::string(sub))) {
            throw Error("Failed to create " + std::string(sub) + ": " + os_error_text(err));
        }
    }
    return dir;
}

}  // namespace qeb::store
