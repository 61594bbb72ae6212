/*
 * Wraps POSIX file calls for the rest of the program: opening, reading and copying regular files,
 * a private temporary folder, comparing secrets and starting the desktop opener. UniqueFd owns the
 * descriptors. Both read_input_file and copy_into_new_file go through open_input_file, so they
 * refuse the same kinds of path. Low-level helpers return 0 or an error number, while
 * read_input_file and private_temp_dir throw Error with the caller's prefix.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

extern char** environ;

namespace qeb {

// The `fd_ != fd` test keeps a reset to the descriptor already held from closing it. A close()
// failure is dropped here; close() below reports it.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    // release() empties the object first, so the destructor cannot close the same number again
    // after another open has reused it.
    const int rc = ::close(release());
    // After EINTR the descriptor is gone on Linux; nothing was lost that a retry could save.
    return rc == 0 || errno == EINTR ? 0 : errno;
}

// After a failure, part of `bytes` may already be written. With 10 bytes and a first write of 4,
// `p` moves on by 4 and 6 are left.
int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::string file_error_text(int err) {
    // kNotRegularFile is -1, not a system error number, so it has to be caught before
    // os_error_text.
    return err == kNotRegularFile ? std::string("not a regular file") : os_error_text(err);
}

InputFile open_input_file(const std::filesystem::path& path) {
    InputFile f;
    f.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f.fd) {
        // f.fd was empty, so reset() closed nothing and errno is still the one set by open().
        f.err = errno;
        return f;
    }
    struct stat st {};
    if (::fstat(f.fd.get(), &st) != 0) f.err = errno;
    else if (S_ISDIR(st.st_mode)) f.err = EISDIR;
    else if (!S_ISREG(st.st_mode)) f.err = kNotRegularFile;
    else if (const int flags = ::fcntl(f.fd.get(), F_GETFL); flags < 0 ||
             ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        f.err = errno;
    // On any failure the descriptor is closed, so the result holds one only when ok(). The error
    // was stored first because close() may change errno.
    if (f.err != 0) {
        f.fd.reset();
        return f;
    }
    f.size = static_cast<std::uint64_t>(st.st_size);
    return f;
}

std::string read_input_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                            std::string_view error_prefix) {
    const std::string prefix(error_prefix);
    const auto too_large = [&] {
        return Error(prefix + "the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MB");
    };
    InputFile in = open_input_file(path);
    if (!in.ok()) throw Error(prefix + file_error_text(in.err));
    // Refuses by size before reading anything; a file of exactly max_bytes passes.
    if (in.size > max_bytes) throw too_large();
    std::string out;
    out.reserve(static_cast<std::size_t>(in.size));
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.fd.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(prefix + os_error_text(errno));
        }
        if (n == 0) return out;
        out.append(buf.data(), static_cast<std::size_t>(n));
        // Checked after each block, so `out` exceeds the limit by at most one buffer, 65536 bytes.
        if (out.size() > max_bytes) throw too_large();  // it grew while being read
    }
}

int copy_contents(int from_fd, int to_fd) {
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from_fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int err = write_all(to_fd, std::string_view(buf.data(), static_cast<std::size_t>(n)))) return err;
    }
}

int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to, int mode) {
    InputFile input = open_input_file(from);
    if (!input.ok()) return input.err;
    const UniqueFd in = std::move(input.fd);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    // The mask drops the set-id and sticky bits: a source with mode 04755 gives 0755.
    const mode_t new_mode = mode < 0 ? (st.st_mode & 0777) : static_cast<mode_t>(mode);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_mode));
    if (!out) return errno;

    int err = copy_contents(in.get(), out.get());
    // Closes even after a failed copy, and the first error wins. A close error counts because some
    // file systems report a failed write only then.
    if (const int closed = out.close(); err == 0) err = closed;
    // Reached only once O_EXCL has created the file, so a file that already stood at `to` is not
    // deleted.
    if (err != 0) ::unlink(to.c_str());
    return err;
}

std::filesystem::path private_temp_dir(std::string_view name, std::string_view error_prefix) {
    const std::string prefix(error_prefix);
    const std::filesystem::path parent = temp_dir();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw Error(prefix + io_error_message(ec.value()));
    const std::filesystem::path dir = parent / std::string(name);
    // A folder made here needs no further checks; only EEXIST leads on to them.
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) throw Error(prefix + io_error_message(errno));

    // Opened without following a link, so the checks and the narrowing see the same folder.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        throw Error(prefix + lossy_utf8(dir.native()) + " exists and is not a folder owned by this user");
    }
    if ((st.st_mode & 0777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        throw Error(prefix + io_error_message(errno));
    }
    return dir;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits pile up in `diff` with no early exit: 'c' ^ 'd' is 0x63 ^ 0x64 = 0x07, and
    // later equal bytes cannot clear it.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int open_with_desktop(const std::string& target) {
    char program[] = "xdg-open";
    std::string arg = target;
    // argv takes mutable char pointers, hence the local array and the copy of `target`.
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    // posix_spawnp returns its error instead of setting errno. A program that starts and fails
    // later still counts as 0 here.
    if (rc != 0) return rc;
    // Not waited for by the caller; reaped here so it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return 0;
}

}  // namespace qeb
