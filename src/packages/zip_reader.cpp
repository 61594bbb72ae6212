/*
 * Lists the entries of a ZIP archive once, then streams the data of chosen entries under size
 * limits. The constructors run list(), which fills entries_ and the name index first_; find()
 * answers from these without touching the archive, and read() is stream() with a sink that gathers
 * one entry into a string. A libarchive reader only moves forward, so list() and each stream()
 * open a Session of their own that starts from the beginning. Passes share the descriptor's offset
 * and the buffer buf_, so a sink must not call read() or stream() on the same reader.
 */
#include "packages/zip_reader.hpp"

#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace qeb::packages {

namespace {

// Code page 437, bytes 0x80..0xFF, as Unicode code points.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII passes unchanged. The table holds 16-bit code points, so two or three bytes are enough for
// the rest: 0x00C7 becomes 0xC3 0x87, and 0x20A7 becomes 0xE2 0x82 0xA7.
std::string cp437_to_utf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const char16_t cp = kCp437High[c - 0x80];
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string entry_name(archive_entry* e) {
    // Names flagged UTF-8 come back through the UTF-8 view; an unflagged name with bytes the
    // locale cannot convert has none there and is decoded from its raw bytes.
    if (const char* u = archive_entry_pathname_utf8(e); u != nullptr && *u != '\0' && is_valid_utf8(u)) return u;
    // Raw bytes that already form valid UTF-8 are kept, so a missing flag alone does not garble a
    // name. An entry with no name at all gets an empty one instead of failing the listing.
    if (const char* raw = archive_entry_pathname(e); raw != nullptr) {
        if (is_valid_utf8(raw)) return raw;
        return cp437_to_utf8(raw);
    }
    return {};
}

// Checksum failures are recognised by libarchive's wording and replaced with one fixed text; other
// messages pass through, and `fallback` serves when there is none.
std::string archive_text(archive* a, std::string_view fallback) {
    const char* s = archive_error_string(a);
    std::string text = s != nullptr ? s : std::string(fallback);
    if (text.find("bad CRC") != std::string::npos || text.find("CRC mismatch") != std::string::npos)
        return std::string(kBadChecksumText);
    return text;
}

// libarchive converts entry names to the thread's locale charset, which in a program that never
// called setlocale() is ASCII: a UTF-8 name would come back empty. Each pass therefore runs
// under a UTF-8 character type on its own thread only. The locale is made once per process.
class Utf8Ctype {
public:
    Utf8Ctype() {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        // When the locale cannot be made, prev_ stays zero and the thread keeps the locale it had.
        if (utf8 != static_cast<locale_t>(0)) prev_ = ::uselocale(utf8);
    }
    // uselocale acts on the calling thread, so the object must be destroyed on the thread that
    // made it.
    ~Utf8Ctype() {
        if (prev_ != static_cast<locale_t>(0)) ::uselocale(prev_);
    }
    Utf8Ctype(const Utf8Ctype&) = delete;
    Utf8Ctype& operator=(const Utf8Ctype&) = delete;

private:
    locale_t prev_ = static_cast<locale_t>(0);
};

// One pass of libarchive over the descriptor, or over the archive in memory when there is no
// descriptor; libarchive readers cannot rewind.
class Session {
public:
    Session(int fd, std::string_view memory) {
        // An earlier pass leaves the descriptor's offset somewhere else, so each pass starts by
        // rewinding it.
        if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) < 0) throw ZipOpenError(os_error_text(errno));
        a_ = archive_read_new();
        if (a_ == nullptr) throw ZipFormatError("out of memory");
        archive_read_support_format_zip_seekable(a_);
        const int rc = fd >= 0 ? archive_read_open_fd(a_, fd, 1 << 16)
                               : archive_read_open_memory(a_, memory.data(), memory.size());
        if (rc != ARCHIVE_OK) {
            // The message is copied before the free, which releases the archive's own error
            // string. The free is needed here because the destructor does not run when the
            // constructor throws; ctype_ is complete by then and still restores the locale.
            std::string text = archive_text(a_, "cannot open archive");
            archive_read_free(a_);
            a_ = nullptr;
            throw ZipFormatError(text);
        }
    }
    ~Session() {
        if (a_ != nullptr) archive_read_free(a_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The next header, or nullptr at the end; `fail` builds the exception for a broken archive.
    template <class Fail>
    archive_entry* next(Fail fail) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(a_, &e);
        if (rc == ARCHIVE_EOF) return nullptr;
        // A header that came with a warning is still used. `fail` has to throw, or the entry of a
        // failed call would be returned.
        if (rc < ARCHIVE_WARN) fail(archive_text(a_, "damaged archive"));
        return e;
    }
    archive* get() const { return a_; }

private:
    // Declared before a_, so the locale is in place before the archive is made and goes back only
    // after ~Session has freed it.
    Utf8Ctype ctype_;
    archive* a_ = nullptr;
};

// `size` stays empty when the header declares none, and then the caller's cap alone bounds the
// data.
ZipEntryInfo info_of(archive_entry* e) {
    ZipEntryInfo info;
    info.name = entry_name(e);
    if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0)
        info.size = static_cast<std::uint64_t>(archive_entry_size(e));
    info.encrypted = archive_entry_is_encrypted(e) != 0;
    info.is_regular = archive_entry_filetype(e) == AE_IFREG;
    return info;
}

// Refuses an entry from its header, before any of its data is unpacked. A declared size equal to
// `cap` passes.
void check_readable(const ZipEntryInfo& info, std::uint64_t cap) {
    if (info.encrypted) throw ZipEntryError("entry is encrypted");
    if (!info.is_regular) throw ZipEntryError("entry is not a regular file");
    if (info.size && *info.size > cap)
        throw ZipEntryError("entry declares " + std::to_string(*info.size) + " bytes, more than the " +
                            std::to_string(cap) + " allowed");
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) {
    const std::string& p = path.native();
    if (p.find('\0') != std::string::npos) throw ZipOpenError("path contains a NUL character");
    // A FIFO or device named as a package would hang the reader or never end: regular files only,
    // judged on the opened descriptor.
    InputFile in = open_input_file(path);
    if (!in.ok()) throw ZipOpenError(file_error_text(in.err));
    fd_ = in.fd.release();
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw ZipOpenError(os_error_text(err));
    }
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    // The destructor does not run for a constructor that throws, so the descriptor is closed here
    // before the error goes on.
    try {
        list();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

ZipReader::ZipReader(InMemory archive) : memory_(archive.bytes), file_size_(archive.bytes.size()) { list(); }

ZipReader::~ZipReader() {
    if (fd_ >= 0) ::close(fd_);
}

void ZipReader::list() {
    Session s(fd_, memory_);
    while (archive_entry* e = s.next([](const std::string& t) -> void { throw ZipFormatError(t); })) {
        // Tested before the entry is added, so exactly kMaxZipEntries entries are accepted and one
        // more is refused.
        if (entries_.size() == kMaxZipEntries)
            throw ZipFormatError("it holds more than " + std::to_string(kMaxZipEntries) +
                                 " entries, more than any package has");
        entries_.push_back(info_of(e));
    }
    // Indexed once the list no longer moves (the keys view its names).
    first_.reserve(entries_.size());
    // emplace leaves an existing key alone, so among entries of one name find() gives the first,
    // which is also the one stream() delivers.
    for (std::size_t i = 0; i < entries_.size(); ++i) first_.emplace(entries_[i].name, i);
}

// The result points into entries_ and must not be used after the reader is gone.
const ZipEntryInfo* ZipReader::find(std::string_view name) const {
    const auto it = first_.find(name);
    return it == first_.end() ? nullptr : &entries_[it->second];
}

std::string ZipReader::read(std::string_view name, std::uint64_t cap) {
    std::string out;
    bool found = false;
    stream({std::string(name)}, cap, [&](const std::string&, const char* bytes, std::size_t size) {
        // The closing call of size 0 sets this too, so an entry without data counts as found and
        // gives an empty string.
        found = true;
        out.append(bytes, size);
    });
    if (!found) throw ZipEntryError(std::string(kEntryNotFoundText));
    return out;
}

// Entries arrive in archive order, not in the order of `names`, and a name given twice is
// delivered once. Data reaches the sink before the whole entry has been checked, so a caller must
// treat it as provisional until the closing call of size 0; an exception can come after some of it
// was handed over.
void ZipReader::stream(const std::vector<std::string>& names, std::uint64_t cap, const Sink& sink) {
    std::unordered_set<std::string> wanted(names.begin(), names.end());
    // Looking up all the names first makes a missing one fail before the sink has seen any data.
    for (const auto& n : wanted)
        if (find(n) == nullptr) throw ZipEntryError(std::string(kEntryNotFoundText));
    Session s(fd_, memory_);
    constexpr std::size_t kBufBytes = 1 << 20;
    if (!buf_) buf_.reset(new char[kBufBytes]);  // left uninitialised: every byte used is read first
    char* const buf = buf_.get();
    while (!wanted.empty()) {
        archive_entry* e = s.next([](const std::string& t) -> void { throw ZipEntryError(t); });
        if (e == nullptr) break;
        const ZipEntryInfo info = info_of(e);
        auto it = wanted.find(info.name);
        if (it == wanted.end()) continue;
        // Erased at the first match, so a later entry of the same name is passed over and the loop
        // can stop once each name has been served.
        wanted.erase(it);
        check_readable(info, cap);
        // check_readable has already held a declared size to the cap, so the limit is that size
        // when there is one and the cap otherwise.
        const std::uint64_t limit = info.size ? std::min(*info.size, cap) : cap;
        std::uint64_t total = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(s.get(), buf, kBufBytes);
            if (n < 0) throw ZipEntryError(archive_text(s.get(), "damaged entry data"));
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            // Tested before the sink is called, so nothing past the limit is handed on: with 10
            // bytes declared, a block that brings the total to 12 is refused whole.
            if (total > limit)
                throw ZipEntryError(info.size && total > *info.size
                                        ? "entry data is longer than its declared size"
                                        : "entry holds more than the " + std::to_string(cap) + " bytes allowed");
            sink(info.name, buf, static_cast<std::size_t>(n));
        }
        if (info.size && total != *info.size) throw ZipEntryError("entry data is shorter than its declared size");
        // Tells the sink that the entry is complete and its length agreed with any declared size.
        // For an empty entry this is the only call.
        sink(info.name, buf, 0);
    }
    // The names were all in the listing, so this is reached only when the new pass meets fewer
    // entries, for instance because the file changed in between.
    if (!wanted.empty()) throw ZipEntryError(std::string(kEntryNotFoundText));
}

}  // namespace qeb::packages
