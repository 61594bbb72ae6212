#pragma once
// Small file-system building blocks every subsystem shares: the owner of one descriptor, writing
// a whole buffer, copying into a file that must not exist yet, the private folders under the
// system temporary folder, a comparison of secrets and handing a path to the desktop's opener.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qeb {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership; the caller closes the descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the current descriptor (if any) and takes `fd`.
    void reset(int fd = -1);
    // Closes now and reports the result: 0 or the errno of close().
    int close();

private:
    int fd_ = -1;
};

// Writes all of `bytes`, retrying short writes and EINTR. Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// Copies everything left to read from `from_fd` to `to_fd`. Returns 0 or the errno of the failure.
int copy_contents(int from_fd, int to_fd);

// Copies the regular file `from` (links followed) into `to`, which is created and must not exist
// (O_EXCL; a link at `to` is never followed). `mode` is the new file's mode before the umask;
// -1 takes the source's permission bits. A copy that fails part-way is removed, so no truncated
// copy is ever left behind. Returns 0 or the errno of the failure (EEXIST when `to` is taken,
// EISDIR when `from` is a folder).
int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to, int mode = -1);

// temp_dir()/name, a folder only this user may enter (mode 0700), created with its parents when
// missing. An existing entry is accepted only when it is a real folder (not a link) owned by this
// user, and is then narrowed to 0700: another local user could otherwise plant a link there or
// read what we write. Throws qeb::Error "{error_prefix}{reason}".
std::filesystem::path private_temp_dir(std::string_view name, std::string_view error_prefix);

// Compares two secrets in time that depends only on their lengths, never on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Starts `xdg-open <target>` (found through PATH, `target` its only argument, no shell) without
// waiting for it; the child is reaped in the background. Returns 0 or the errno of the spawn.
int open_with_desktop(const std::string& target);

}  // namespace qeb
