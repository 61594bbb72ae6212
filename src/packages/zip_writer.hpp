#pragma once
// ZIP writing for packages and documents, on zlib's minizip. Every entry is deflated (level 6)
// with its CRC-32 and sizes in the local header (the writer patches the header after the data,
// so the output must be seekable: a file or memory), made by Unix 4.6, mode 100644, one DOS
// time for all entries (UTC, clamped to 1980-01-01 00:00:00 outside 1980..2107), general-purpose
// bit 11 only on names that are not pure ASCII, no extra fields, no comments. ZIP64 end records
// (and the offset extra) appear only when the archive outgrows the classic fields; an entry is
// never ZIP64 and stops at 2^32 - 1 bytes with "Large file option has not been set".
//
//   ZipWriter z = ZipWriter::to_fd(fd, std::chrono::system_clock::now());
//   z.start_entry("manifest.json");  z.write(text.data(), text.size());  z.finish_entry();
//   z.close();

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qeb::packages {

// A failure of the writer or of the file under it; what() is the cause text alone.
class ZipWriteError : public Error {
public:
    using Error::Error;
};

inline constexpr std::uint64_t kMaxEntryBytes = 0xFFFFFFFFull;
inline constexpr std::string_view kLargeFileText = "Large file option has not been set";

// The DOS date (high 16 bits) and time (low 16 bits) of a UTC instant, clamped as above.
std::uint32_t dos_datetime_utc(std::chrono::system_clock::time_point t);

class ZipWriter {
public:
    // Writes at the descriptor's start; the descriptor stays open and owned by the caller.
    static ZipWriter to_fd(int fd, std::chrono::system_clock::time_point stamp);
    // Builds the archive in memory (take_bytes() after close()).
    static ZipWriter to_memory(std::chrono::system_clock::time_point stamp);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // Each throws ZipWriteError; after a failure the writer is unusable.
    void start_entry(std::string_view name);
    void write(const void* data, std::size_t size);
    void finish_entry();
    void close();

    std::string take_bytes();

    struct State;

private:
    explicit ZipWriter(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace qeb::packages
