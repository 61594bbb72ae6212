/*
 * Replaces a file through a temporary sibling: construct, write, then commit() last, since it
 * closes the descriptor; the destructor unlinks the sibling unless the rename succeeded.
 */
#include "core/atomic_output.hpp"

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/unique_file.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace qeb {

AtomicOutput::AtomicOutput(std::filesystem::path target) : target_(std::move(target)) {
    // c_str() would end at the NUL and name a different file.
    if (target_.native().find('\0') != std::string::npos) throw Error("path contains a NUL character");
    std::filesystem::path dir = target_.parent_path();
    // A bare "a.txt" has an empty parent.
    if (dir.empty()) dir = ".";
    const ReservedFile f = open_unique_file(dir, "." + target_.filename().native(), "part");
    temp_ = f.path;
    fd_ = f.fd;
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(temp_.c_str());
}

void AtomicOutput::write_all(std::string_view bytes) {
    if (const int err = qeb::write_all(fd_, bytes)) throw OsError(err);
}

void AtomicOutput::commit() {
    // EINVAL means the file does not support syncing, so the commit goes on.
    if (::fsync(fd_) != 0 && errno != EINVAL) throw OsError(errno);
    const int rc = ::close(fd_);
    // Cleared before rc is checked, so the destructor cannot close a reused number.
    fd_ = -1;
    if (rc != 0) throw OsError(errno);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) throw OsError(errno);
    done_ = true;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    AtomicOutput out(target);
    out.write_all(bytes);
    out.commit();
}

}  // namespace qeb
