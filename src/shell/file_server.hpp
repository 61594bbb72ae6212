#pragma once
// The loopback file server through which the page plays and decodes local audio:
// GET/HEAD/OPTIONS on http://127.0.0.1:17620/files?path=<absolute path>&token=<token>.
//
// Only the program's own page may read through it: every GET and HEAD must carry the per-launch
// token (compared in constant time), the Host header must name the loopback address and port
// (no DNS-rebinding page gets through), cross-origin reads are allowed for the app origin only,
// and only regular files are served. Byte ranges are answered (206 / 416), so seeking in a long
// recording does not fetch it again from the start; files are streamed in small pieces, so
// memory stays flat whatever the file's size.
//
// Requests are judged by check_file_request (file_request.hpp), and the file they name by the
// access gate (file_access.hpp): only audio the pages have a reason to play is served, anything
// else gets 404 without being opened. Connections are bounded: a cap
// on how many are open at once, a few seconds for each request head, a stall limit on transfers,
// and an accept loop that survives running out of descriptors.
//
// The server runs on a thread and GLib main context of its own. It listens on its usual port when
// that is free, else (another window of the program, or any other process, holds it) on a free
// loopback port; the page is given the port actually bound. If no port can be bound at all it
// logs the failure and ends; the program runs on without it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/file_access.hpp"
#include "shell/file_request.hpp"

namespace qeb::shell {

inline constexpr std::uint16_t kFileServerPort = 17620;

struct FileServerOptions {
    std::uint16_t port = kFileServerPort;  // wanted; taken: any free port. 0: any free port (tests)
    std::string token;                     // required on GET and HEAD
    std::string allowed_origin;            // the app page's origin, e.g. "qeb://localhost"
    std::shared_ptr<FileAccessGate> access;  // which files may be read; null: none
};

// A fresh random token (64 hex digits).
std::string new_file_server_token();

// Content type by the path's extension: mp3, wav, m4a, trm, else "application/octet-stream".
std::string_view file_server_content_type(std::string_view path);

// One byte range of a Range header against a file of `size` bytes.
struct ByteRangeRequest {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;  // Partial: inclusive bounds
    std::uint64_t last = 0;
};
// A missing, malformed or multi-range header gets the whole file; a single range that starts at
// or past the end (or a zero-length suffix) is unsatisfiable.
ByteRangeRequest parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

class FileServer {
public:
    explicit FileServer(FileServerOptions options);
    ~FileServer();  // stops the server thread
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Binds the port and starts the server thread; returns once the thread has set itself up
    // (nothing waits on the network). Returns the port bound, or nullopt when none could be (the
    // reason is logged and kept in bind_error()).
    std::optional<std::uint16_t> start();
    // The result of start().
    std::optional<std::uint16_t> wait_ready();
    std::string bind_error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qeb::shell
