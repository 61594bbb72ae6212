#pragma once
// ZIP reading through libarchive (stored, deflate, bzip2 and zstd entries), by exact entry name
// as the central directory gives it. Names flagged UTF-8 are taken as they are; other names are
// taken as UTF-8 when they are valid UTF-8 and as code page 437 otherwise.
//
// The reader never trusts a declared size: data is streamed, counted and checked against the
// size the central directory declares, and every read has a cap chosen by the caller.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qeb::packages {

// The file cannot be opened or read (what(): the operating system's text).
class ZipOpenError : public Error {
public:
    using Error::Error;
};
// The file is not a ZIP archive libarchive can read (what(): libarchive's text).
class ZipFormatError : public Error {
public:
    using Error::Error;
};
// An entry is missing or its data cannot be read (what(): the cause alone).
class ZipEntryError : public Error {
public:
    using Error::Error;
};

inline constexpr std::string_view kEntryNotFoundText = "specified file not found in archive";
inline constexpr std::string_view kBadChecksumText = "Invalid checksum";

struct ZipEntryInfo {
    std::string name;
    std::optional<std::uint64_t> size;  // uncompressed size as declared, when known
    bool encrypted = false;
    bool is_regular = true;             // false for folders, links and other special entries
};

class ZipReader {
public:
    // Opens the file once; every later read goes through this descriptor.
    explicit ZipReader(const std::filesystem::path& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The size of the archive file itself, in bytes.
    std::uint64_t file_size() const { return file_size_; }

    // Every entry in central-directory order.
    const std::vector<ZipEntryInfo>& entries() const { return entries_; }
    // The first entry of that exact name.
    const ZipEntryInfo* find(std::string_view name) const;

    // The whole content of the first entry named `name`; ZipEntryError when it is missing, when
    // it holds (or declares) more than `cap` bytes, or when its data is damaged.
    std::string read(std::string_view name, std::uint64_t cap);

    // Streams the data of the entries whose names are in `names` (first occurrence of each, in
    // archive order): `sink(name, bytes, size)` is called with consecutive pieces and once more
    // with size 0 at each entry's end. A sink may throw to stop; that exception passes through.
    // Data faults throw ZipEntryError. Entries are capped at their declared size and at `cap`.
    using Sink = std::function<void(const std::string& name, const char* bytes, std::size_t size)>;
    void stream(const std::vector<std::string>& names, std::uint64_t cap, const Sink& sink);

private:
    void list();

    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::vector<ZipEntryInfo> entries_;
};

}  // namespace qeb::packages
