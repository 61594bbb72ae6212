/*
 * Claims a free name by creating it, never by checking first and creating later. first_free walks
 * through the candidate names and calls the given create step, an exclusive open for files or
 * mkdir for folders, until one succeeds. Both system calls test and create in one step, so two
 * processes cannot win the same name.
 */
#include "core/unique_file.hpp"

#include "core/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qeb {
namespace {

// Bound on suffixes tried; reaching it means something is creating names as fast as we do.
constexpr int kMaxSuffix = 100000;

// With base "a" and ext "txt", n = 0 gives "a.txt" and n = 2 gives "a_2.txt".
std::string candidate(std::string_view base, std::string_view ext, int n) {
    std::string name(base);
    if (n > 0) {
        name += '_';
        name += std::to_string(n);
    }
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    return name;
}

// Tries base.ext, base_1.ext, ... with `create` until one is made; `create` returns 0 or errno.
template <class Create>
std::filesystem::path first_free(const std::filesystem::path& dir, std::string_view base, std::string_view ext,
                                 Create create) {
    for (int n = 0; n <= kMaxSuffix; ++n) {
        std::filesystem::path p = dir / candidate(base, ext, n);
        const int err = create(p);
        if (err == 0) return p;
        // Only a clash is worth another suffix; an error such as a missing folder or a full disk
        // ends the search at once.
        if (err != EEXIST) throw OsError(err);
    }
    throw OsError(EEXIST);
}

}  // namespace

ReservedFile open_unique_file(const std::filesystem::path& dir, std::string_view base, std::string_view ext) {
    int fd = -1;
    auto p = first_free(dir, base, ext, [&fd](const std::filesystem::path& p) {
        // O_EXCL makes an existing name fail with EEXIST, even when it is a dangling symbolic
        // link. The umask narrows mode 0666.
        fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
    });
    return {std::move(p), fd};
}

std::filesystem::path reserve_unique_file(const std::filesystem::path& dir, std::string_view base,
                                          std::string_view ext) {
    ReservedFile f = open_unique_file(dir, base, ext);
    ::close(f.fd);
    // The empty file stays on disk after the close and keeps the name taken.
    return std::move(f.path);
}

std::filesystem::path reserve_unique_dir(const std::filesystem::path& parent, std::string_view name) {
    return first_free(parent, name, {}, [](const std::filesystem::path& p) {
        return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno;
    });
}

bool is_owned_real_dir(const std::filesystem::path& path) {
    struct stat st{};
    // lstat looks at the link itself, so a link to a folder is not a directory here; a path that
    // cannot be examined also gives false.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace qeb
