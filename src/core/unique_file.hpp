#pragma once
// Exclusive creation of output and temporary files and folders. The wanted name is used when it
// is free; only on a clash does a numeric suffix appear (base_1.ext, base_2.ext, ...), so two
// runs never write one file and no existing file or symbolic link is ever followed.

#include <filesystem>
#include <string_view>

namespace qeb {

// Creates dir/base.ext (or dir/base when ext is empty) with O_CREAT|O_EXCL|O_NOFOLLOW, empty
// and closed, and returns its path. `ext` is given without the dot. Throws OsError on a failure
// other than a clash.
std::filesystem::path reserve_unique_file(const std::filesystem::path& dir, std::string_view base,
                                          std::string_view ext);

// Same, but also returns the open descriptor (O_RDWR|O_CLOEXEC); the caller closes it.
struct ReservedFile {
    std::filesystem::path path;
    int fd = -1;
};
ReservedFile open_unique_file(const std::filesystem::path& dir, std::string_view base,
                              std::string_view ext);

// Creates parent/name (then name_1, name_2, ...) with mkdir, mode 0700, and returns its path.
std::filesystem::path reserve_unique_dir(const std::filesystem::path& parent, std::string_view name);

// True when `path` itself (not a link's target) is a directory owned by the current user.
bool is_owned_real_dir(const std::filesystem::path& path);

}  // namespace qeb
