#pragma once
// ZIP reading through libarchive (stored, deflate, bzip2 and zstd entries), by exact entry name
// as the central directory gives it. Names flagged UTF-8 are taken as they are; other names are
// taken as UTF-8 when they are valid UTF-8 and as code page 437 otherwise.
//
// The reader never trusts a declared size: data is streamed, counted and checked against the
// size the central directory declares, and every read has a cap chosen by the caller. Archives of
// more than kMaxZipEntries entries are refused when opened.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <string_view>
#include <unordered_map>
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

// A package holds a few audio files and two documents; ten thousand entries leave room for any
// real one while keeping the work an archive can ask for bounded.
inline constexpr std::size_t kMaxZipEntries = 10000;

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
    // An archive already in memory; the bytes must outlive the reader.
    struct InMemory {
        std::string_view bytes;
    };

    // Opens the file once; every later read goes through this descriptor.
    explicit ZipReader(const std::filesystem::path& path);
    // Reads the archive straight from memory (no file at all).
    explicit ZipReader(InMemory archive);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The size of the archive itself, in bytes.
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
    std::string_view memory_;  // the archive when it was given in memory
    std::uint64_t file_size_ = 0;
    std::vector<ZipEntryInfo> entries_;
    std::unordered_map<std::string_view, std::size_t> first_;  // name -> index of its first entry
    std::unique_ptr<char[]> buf_;                              // data buffer, made on first read
};

}  // namespace qeb::packages
