/*
 * Turns the raw parts of one HTTP request into a decision to serve a file, answer a preflight or
 * refuse. Control runs through a chain of early returns, so each later step relies on what the
 * earlier ones established. The query is split and decoded once, and the token and path are then
 * judged in decoded form. No state is kept between calls.
 */
#include "shell/file_request.hpp"

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "shell/open_paths.hpp"

namespace qeb::shell {
namespace {

struct QueryPair {
    std::string key, value;
};

// application/x-www-form-urlencoded: "&"-separated pairs, "+" is a space, percent escapes
// decoded, empty pairs skipped.
std::vector<QueryPair> parse_form(std::string_view q) {
    std::vector<QueryPair> out;
    auto decode = [](std::string_view s) {
        std::string t(s);
        // Plus signs must go before percent decoding, or an escaped plus would become a space too:
        // "a+b%2Bc" gives "a b+c".
        for (auto& c : t)
            if (c == '+') c = ' ';
        return lossy_utf8(percent_decode(t));
    };
    while (!q.empty()) {
        const auto amp = q.find('&');
        const std::string_view pair = q.substr(0, amp);
        // Without a further "&" the rest becomes empty, which ends the loop after this pair.
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first "=" splits, so "path=/a=b" keeps "/a=b" as its value; a bare "token"
        // counts as a key with an empty value.
        const auto eq = pair.find('=');
        out.push_back(
            {decode(pair.substr(0, eq)), eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1))});
    }
    return out;
}

bool host_allowed(const std::vector<std::string>& hosts, std::uint16_t port) {
    // Also guards front() below against an empty list.
    if (hosts.size() != 1) return false;
    const std::string h = ascii_lower(hosts.front());
    const std::string p = std::to_string(port);
    // The port is required: for 8080, "LOCALHOST:8080" passes but plain "localhost" does not.
    return h == "127.0.0.1:" + p || h == "localhost:" + p;
}

FileRequestDecision refuse(int status, std::string body, bool cors = false) {
    FileRequestDecision d;
    d.status = status;
    d.body = std::move(body);
    d.cors = cors;
    return d;
}

}  // namespace

bool is_file_server_absolute_path(std::string_view path) {
    if (path.empty()) return false;
    if (path.front() == '/') return true;
    // The second character (not byte) is ":".
    const auto first = utf8_step(path, 0);
    // The size test keeps the index in range when the path is a single character. In "é:" the
    // colon is at byte 2, not 1.
    return path.size() > first.len && path[first.len] == ':';
}

FileRequestDecision check_file_request(std::string_view method, std::string_view target,
                                       const std::vector<std::string>& host_headers, std::uint16_t expected_port,
                                       std::string_view token) {
    if (target.empty() || target.front() != '/') return refuse(400, "Bad Request");
    if (!host_allowed(host_headers, expected_port)) return refuse(403, "Forbidden");

    const auto qmark = target.find('?');
    const std::string_view path = target.substr(0, qmark);
    const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
    if (path != "/files") return refuse(404, "");

    FileRequestDecision d;
    if (method == "OPTIONS") {
        d.action = FileRequestDecision::Action::Options;
        d.status = 204;
        d.cors = true;
        return d;
    }
    if (method != "GET" && method != "HEAD") {
        // The assignment replaces the whole decision, so extra flags have to be set after it.
        d = refuse(405, "");
        d.allow_header = true;
        return d;
    }
    const bool head = method == "HEAD";

    const auto pairs = parse_form(query);
    // These point into `pairs`, which must stay alive and unchanged while they are used.
    const std::string* given_token = nullptr;
    const std::string* file = nullptr;
    int tokens = 0, paths = 0;
    for (const auto& [k, v] : pairs) {
        if (k == "token")
            ++tokens, given_token = &v;
        else if (k == "path")
            ++paths, file = &v;
    }
    // The count is tested first because the pointer is null when no token was given. A repeated
    // token is refused even if both copies match.
    if (tokens != 1 || !qeb::constant_time_equal(*given_token, token)) {
        d = refuse(403, "Forbidden", true);  // the app page may see why it was refused
        d.head = head;
        return d;
    }
    if (paths != 1) {
        d = refuse(400, std::string("Failed to deserialize query string: ") +
                            (paths == 0 ? "missing field `path`" : "duplicate field `path`"));
        d.head = head;
        return d;
    }
    const bool absolute = is_file_server_absolute_path(*file);
    if (!absolute || file->find('\0') != std::string::npos) {
        d = refuse(400, "Invalid path", true);
        d.head = head;
        // Stays false for an absolute path refused for its NUL.
        d.path_not_absolute = !absolute;
        return d;
    }
    d.action = FileRequestDecision::Action::Serve;
    d.status = 200;
    d.cors = true;
    d.head = head;
    d.path = *file;
    return d;
}

}  // namespace qeb::shell
