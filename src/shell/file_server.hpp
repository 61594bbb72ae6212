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
// Requests are judged by check_file_request (file_request.hpp). Connections are bounded: a cap
// on how many are open at once, a few seconds for each request head, a stall limit on transfers,
// and an accept loop that survives running out of descriptors.
//
// The server runs on a thread and GLib main context of its own. If its port cannot be bound it
// logs the failure and ends; the program runs on without it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/file_request.hpp"

namespace qeb::shell {

inline constexpr std::uint16_t kFileServerPort = 17620;

struct FileServerOptions {
    std::uint16_t port = kFileServerPort;  // 0: any free port (tests)
    std::string token;                     // required on GET and HEAD
    std::string allowed_origin;            // the app page's origin, e.g. "qeb://localhost"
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

    // Starts the server thread and returns at once.
    void start();
    // Waits until the server is listening (its port) or has given up (nullopt; the reason is
    // logged and kept in bind_error()).
    std::optional<std::uint16_t> wait_ready();
    std::string bind_error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qeb::shell
