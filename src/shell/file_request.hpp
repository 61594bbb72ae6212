#pragma once
// The file server's judgement of one request, apart from any HTTP library: which answer a
// request gets from its method, request target, Host headers and the launch token. Pure (no I/O,
// no GLib types), so it can be tested and fuzzed on its own.
//
// Order of the checks, each ending the judgement:
//  1. the request target must be in origin form ("/path?query"); an absolute URI or "*" is
//     400 "Bad Request" (a request for another host must never reach a file);
//  2. exactly one Host header, naming 127.0.0.1 or localhost with the server's port (any letter
//     case), else 403 "Forbidden" (DNS rebinding, doubled headers);
//  3. the path must be "/files", else 404 with no body;
//  4. OPTIONS: 204 with the cross-origin headers (the query is not read);
//  5. methods other than GET and HEAD: 405 with an Allow header;
//  6. the query (form-encoded) must carry `token` exactly once, equal to the launch token
//     (compared in constant time), else 403 "Forbidden" with the cross-origin headers;
//  7. `path` exactly once, else 400 "Failed to deserialize query string: missing|duplicate field
//     `path`" without the cross-origin headers;
//  8. `path` must be absolute and hold no NUL character (the file system would cut the name
//     there and serve another file), else 400 "Invalid path".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::shell {

// "/..." or a second character ":" (counted in characters).
bool is_file_server_absolute_path(std::string_view path);

struct FileRequestDecision {
    enum class Action {
        Serve,    // read `path` and answer it (GET) or its size (HEAD)
        Options,  // 204 with the cross-origin headers and Access-Control-Max-Age
        Refuse,   // answer `status` with `body`
    };
    Action action = Action::Refuse;
    int status = 0;
    std::string body;                // Refuse: the text body, empty for none
    bool cors = false;               // add the cross-origin headers
    bool allow_header = false;       // 405: name the allowed methods
    bool head = false;               // HEAD rather than GET
    std::string path;                // Serve: the absolute path of the file
    bool path_not_absolute = false;  // Refuse because of the path's form (the server logs it)
};

// `target` is the request target as sent ("/files?path=...&token=..."); `host_headers` every
// Host header of the request in order.
FileRequestDecision check_file_request(std::string_view method, std::string_view target,
                                       const std::vector<std::string>& host_headers, std::uint16_t expected_port,
                                       std::string_view token);

}  // namespace qeb::shell
