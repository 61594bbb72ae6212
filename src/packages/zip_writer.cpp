/*
 * Produces a ZIP archive entry by entry through minizip, whose file access is replaced by
 * callbacks working on a descriptor or a growing string. The factories fill a heap-allocated
 * State, the constructor hands its address to minizip, and the output comes back through
 * sink_write into that State. Calls run start_entry, write as often as needed, finish_entry, then
 * close, which adds the central directory. A failed minizip call on an entry marks the State
 * broken, after which start_entry, write and close refuse to go on.
 */
#include "packages/zip_writer.hpp"

#include "core/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

namespace qeb::packages {

namespace {

// Made by Unix (3), APPNOTE 4.6.
constexpr uLong kVersionMadeBy = (3u << 8) | 46u;
constexpr uLong kUnixRegular644 = 0100644u << 16;
constexpr uLong kUtf8NameFlag = 0x0800;
constexpr int kLevel = 6;

// The loop variable must be unsigned: where plain char is signed, byte 0xC3 would read as -61 and
// pass the 0x80 test.
bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// Its address is minizip's stream handle, so it must stay put while zf is open. Moving a ZipWriter
// moves only the pointer to it.
struct ZipWriter::State {
    int fd = -1;          // output file, or -1 for memory
    std::string mem;      // memory output
    // Cursor for both kinds of output. Files are read and written at this position, so the
    // descriptor's own offset plays no part.
    std::uint64_t pos = 0;
    int err = 0;          // errno of the first failed write
    zipFile zf = nullptr;
    bool in_entry = false;
    std::uint64_t entry_bytes = 0;
    uLong dos = 0;
    bool broken = false;

    std::string cause(int rc) const {
        // A saved errno wins over minizip's code, because it names the actual cause of the failed
        // I/O.
        if (err != 0) return io_error_message(err);
        return "zip error " + std::to_string(rc);
    }
};

namespace {

using State = ZipWriter::State;

// The returned pointer becomes the stream argument of the other callbacks, which is how they reach
// the State.
voidpf ZCALLBACK sink_open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK sink_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<State*>(stream);
    if (s->fd < 0) {
        // Besides reporting the end, this keeps the unsigned subtraction below from wrapping.
        if (s->pos >= s->mem.size()) return 0;
        const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, s->mem.size() - s->pos));
        std::memcpy(buf, s->mem.data() + s->pos, n);
        s->pos += n;
        return n;
    }
    const ssize_t n = ::pread(s->fd, buf, size, static_cast<off_t>(s->pos));
    if (n < 0) {
        if (s->err == 0) s->err = errno;
        return 0;
    }
    s->pos += static_cast<std::uint64_t>(n);
    return static_cast<uLong>(n);
}

uLong ZCALLBACK sink_write(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* s = static_cast<State*>(stream);
    if (s->fd < 0) {
        // Grows only when the write passes the end, so header patches overwrite in place: 4 bytes
        // at position 14 of a 100-byte archive leave its size at 100.
        if (s->mem.size() < s->pos + size) s->mem.resize(s->pos + size);
        std::memcpy(s->mem.data() + s->pos, buf, size);
        s->pos += size;
        return size;
    }
    const char* p = static_cast<const char*>(buf);
    uLong done = 0;
    // pwrite may accept fewer bytes than asked, so the rest is sent again from where it stopped. A
    // return below size tells minizip that the write failed.
    while (done < size) {
        const ssize_t n = ::pwrite(s->fd, p + done, size - done, static_cast<off_t>(s->pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (s->err == 0) s->err = errno;
            return done;
        }
        done += static_cast<uLong>(n);
        s->pos += static_cast<std::uint64_t>(n);
    }
    return done;
}

ZPOS64_T ZCALLBACK sink_tell(voidpf, voidpf stream) { return static_cast<State*>(stream)->pos; }

long ZCALLBACK sink_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<State*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
        case ZLIB_FILEFUNC_SEEK_END: {
            if (s->fd < 0) {
                base = s->mem.size();
            } else {
                // Used just for the file length; the descriptor offset it moves is not used by the
                // positional reads and writes.
                const off_t end = ::lseek(s->fd, 0, SEEK_END);
                if (end < 0) return -1;
                base = static_cast<std::uint64_t>(end);
            }
            break;
        }
        default: return -1;
    }
    s->pos = base + offset;
    return 0;
}

// Nothing to release: the descriptor belongs to the caller and the string to the State.
int ZCALLBACK sink_close(voidpf, voidpf) { return 0; }
int ZCALLBACK sink_error(voidpf, voidpf stream) { return static_cast<State*>(stream)->err; }

}  // namespace

// Packs year-1980 into 7 bits, then month, day, hour, minute and halved seconds. Seconds lose
// their lowest bit, so 45 is stored as 22 and reads back as 44.
std::uint32_t dos_datetime_utc(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    if (::gmtime_r(&secs, &tm) == nullptr || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107)
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    const auto year = static_cast<std::uint32_t>(tm.tm_year + 1900 - 1980);
    return (year << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
           (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
           (static_cast<std::uint32_t>(tm.tm_min) << 5) | (static_cast<std::uint32_t>(tm.tm_sec) / 2);
}

ZipWriter::ZipWriter(std::unique_ptr<State> s) : s_(std::move(s)) {
    zlib_filefunc64_def ff{};
    ff.zopen64_file = sink_open;
    ff.zread_file = sink_read;
    ff.zwrite_file = sink_write;
    ff.ztell64_file = sink_tell;
    ff.zseek64_file = sink_seek;
    ff.zclose_file = sink_close;
    ff.zerror_file = sink_error;
    // Handed to sink_open as its opaque argument. The empty file name below is ignored by that
    // callback.
    ff.opaque = s_.get();
    s_->zf = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &ff);
    if (s_->zf == nullptr) throw ZipWriteError(s_->cause(ZIP_ERRNO));
}

ZipWriter ZipWriter::to_fd(int fd, std::chrono::system_clock::time_point stamp) {
    auto s = std::make_unique<State>();
    s->fd = fd;
    s->dos = dos_datetime_utc(stamp);
    return ZipWriter(std::move(s));
}

ZipWriter ZipWriter::to_memory(std::chrono::system_clock::time_point stamp) {
    auto s = std::make_unique<State>();
    s->dos = dos_datetime_utc(stamp);
    return ZipWriter(std::move(s));
}

ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

// A moved-from writer has no State and a closed one no zf, so both skip this. Otherwise zipClose
// still writes through the callbacks, so a descriptor must remain open until the writer is
// destroyed.
ZipWriter::~ZipWriter() {
    // An unfinished archive is abandoned: the caller deletes its output.
    if (s_ && s_->zf != nullptr) zipClose(s_->zf, nullptr);
}

// An entry left open is finished first, so finish_entry may be omitted between entries.
void ZipWriter::start_entry(std::string_view name) {
    if (s_->broken || s_->zf == nullptr) throw ZipWriteError("archive is already closed");
    if (s_->in_entry) finish_entry();
    // minizip takes a C string, so "a\0b" would silently be stored as "a".
    if (name.find('\0') != std::string_view::npos) throw ZipWriteError("entry name contains a NUL character");
    const std::string n(name);
    zip_fileinfo info{};
    info.dosDate = s_->dos;
    info.internal_fa = 0;
    info.external_fa = kUnixRegular644;
    // Negative window bits select raw deflate without a zlib wrapper, as ZIP requires. The final 0
    // declines ZIP64 for the entry, which is why write() has to enforce the 32-bit limit.
    const int rc = zipOpenNewFileInZip4_64(s_->zf, n.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           kLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                           kVersionMadeBy, is_ascii(name) ? 0 : kUtf8NameFlag, 0);
    if (rc != ZIP_OK) {
        s_->broken = true;
        throw ZipWriteError(s_->cause(rc));
    }
    s_->in_entry = true;
    s_->entry_bytes = 0;
}

void ZipWriter::write(const void* data, std::size_t size) {
    if (!s_->in_entry || s_->broken) throw ZipWriteError("no entry is open");
    // Compares with the room left instead of adding, which could overflow. With 0xFFFFFFF0 bytes
    // written, 15 more fit and 16 are refused before any of them reaches minizip.
    if (size > kMaxEntryBytes - s_->entry_bytes) {
        s_->broken = true;
        throw ZipWriteError(std::string(kLargeFileText));
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // minizip takes an unsigned length, so a size_t is fed in pieces of at most 1 MiB: 2.5 MiB
        // goes out as 1, 1 and 0.5.
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
        const int rc = zipWriteInFileInZip(s_->zf, p, n);
        if (rc != ZIP_OK) {
            s_->broken = true;
            throw ZipWriteError(s_->cause(rc));
        }
        p += n;
        size -= n;
        s_->entry_bytes += n;
    }
}

void ZipWriter::finish_entry() {
    if (!s_->in_entry) return;
    // Cleared before the call, so a failed close of the entry is not attempted twice.
    s_->in_entry = false;
    const int rc = zipCloseFileInZip(s_->zf);
    if (rc != ZIP_OK) {
        s_->broken = true;
        throw ZipWriteError(s_->cause(rc));
    }
}

void ZipWriter::close() {
    if (s_->zf == nullptr) return;
    if (s_->broken) throw ZipWriteError("archive is damaged by an earlier failure");
    if (s_->in_entry) finish_entry();
    const int rc = zipClose(s_->zf, nullptr);
    // zipClose frees the handle even when it fails; keeping the pointer would make the destructor
    // close it again. It also turns a second close() into a no-op.
    s_->zf = nullptr;
    if (rc != ZIP_OK) throw ZipWriteError(s_->cause(rc));
    // Catches an I/O error that a callback recorded but minizip's return code did not show.
    if (s_->err != 0) throw ZipWriteError(io_error_message(s_->err));
}

// Moves the buffer out, so it can be taken once. Before close() the bytes lack the central
// directory; a descriptor writer leaves this string empty.
std::string ZipWriter::take_bytes() { return std::move(s_->mem); }

}  // namespace qeb::packages
