#pragma once
// Small file-system building blocks every subsystem shares: the owner of one descriptor, writing
// a whole buffer, copying into a file that must not exist yet, the private folders under the
// system temporary folder, a comparison of secrets and handing a path to the desktop's opener.

#include <sys/types.h>

#include <cstdint>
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

// A user-named file opened for reading. Only regular files are accepted, judged on the opened
// descriptor (links followed): a FIFO would hang the reader, a device such as /dev/zero never ends.
// The open itself never blocks (O_NONBLOCK, cleared again once the file is known to be regular).
struct InputFile {
    UniqueFd fd;
    std::uint64_t size = 0;  // at the time of the open
    // 0, an errno (EISDIR for a folder), or kNotRegularFile.
    int err = 0;
    bool ok() const { return err == 0; }
};

// The error value of a path that names a FIFO, device or socket; never a real errno.
inline constexpr int kNotRegularFile = -1;

// "not a regular file" for kNotRegularFile, os_error_text(err) otherwise.
std::string file_error_text(int err);

InputFile open_input_file(const std::filesystem::path& path);

// The whole user-named regular file, at most `max_bytes` (also when it grows while being read).
// Throws qeb::Error "{error_prefix}{file_error_text}" or "{error_prefix}the file is larger than
// {n} MB".
std::string read_input_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                            std::string_view error_prefix);

// Copies everything left to read from `from_fd` to `to_fd`. Returns 0 or the errno of the failure.
int copy_contents(int from_fd, int to_fd);

// Copies the regular file `from` (links followed, opened as open_input_file does) into `to`, which
// is created and must not exist (O_EXCL; a link at `to` is never followed). `mode` is the new
// file's mode before the umask; -1 takes the source's permission bits. A copy that fails part-way
// is removed, so no truncated copy is ever left behind. Returns 0 or the error for
// file_error_text (EEXIST when `to` is taken, EISDIR when `from` is a folder, kNotRegularFile for
// a FIFO or device, which leaves `to` uncreated).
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
