#pragma once
// A file written whole or not at all: the bytes go to a new hidden file beside the target
// (created exclusively, links never followed) that replaces the target by rename() only when
// commit() is called. Dropping the object without commit() deletes the temporary file, so a
// failure never leaves a half-written file and never damages the file that was there.

#include <filesystem>
#include <string_view>

namespace qeb {

class AtomicOutput {
public:
    // Throws OsError (e.g. the folder is missing or not writable) or qeb::Error for a path
    // holding a NUL character.
    explicit AtomicOutput(std::filesystem::path target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    // Throws OsError.
    void write_all(std::string_view bytes);
    // Flushes, closes and renames onto the target. Throws OsError; the temporary file is gone
    // either way.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool done_ = false;
};

// The whole of `bytes` written to `target` that way.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qeb
