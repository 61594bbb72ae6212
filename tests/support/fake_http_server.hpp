#pragma once
// The plumbing of the tests' fake HTTP services: a libsoup server on 127.0.0.1 on a free port, on
// a thread of its own. Each request is read (its body streamed, never accumulated by the library,
// and kept up to a limit) and handed to the service's responder, and its reply is written at
// once, after a delay, when released, or replaced by raw bytes on the connection. What a service
// answers is its own; ScriptedRoutes is the common way to override it per method and path.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qeb::test_support {

struct HttpRequest {
    std::string method;
    std::string path;  // percent-escapes decoded by the HTTP library
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;             // the first body_limit() bytes
    std::uint64_t body_size = 0;  // all bytes received

    // First header of that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";  // empty: the status alone, no body
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    bool hold = false;  // left waiting until release_held() or the server's end
    // These bytes are written to the connection instead of a reply, which is then closed.
    std::optional<std::string> raw;
};

class FakeHttpServer {
public:
    // Runs on the server thread for every request; keep it quick.
    using Responder = std::function<HttpReply(HttpRequest)>;

    // `name` is the Server header and names the service in the error when it cannot listen.
    // `answered`, when given, runs on the server thread whenever a reply is written.
    FakeHttpServer(std::string name, Responder respond, std::function<void()> answered = {});
    // Answers the held requests, then stops serving.
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"

    // Request bodies beyond this many bytes are counted but not kept (default: no limit).
    void set_body_limit(std::size_t bytes) { body_limit_ = bytes; }
    std::size_t body_limit() const { return body_limit_; }

    // Answers every held request with its reply; from any thread.
    void release_held();

    struct Loop;

private:
    std::atomic<std::size_t> body_limit_{std::numeric_limits<std::size_t>::max()};
    std::unique_ptr<Loop> loop_;
};

// Replies scripted per method and path over a service's own behaviour: each request takes the
// next scripted reply and the last one repeats, or a handler computes one per request. The newest
// route that matches wins. Not locked: the service guards it with its own lock.
template <class Request, class Reply>
class ScriptedRoutes {
public:
    using Handler = std::function<Reply(const Request&)>;

    // With prefix patterns, a path ending in "*" matches every longer path with that prefix.
    explicit ScriptedRoutes(bool prefix_patterns = false) : prefix_patterns_(prefix_patterns) {}

    void script(std::string method, std::string path, std::vector<Reply> replies) {
        if (replies.empty()) throw std::invalid_argument("script needs at least one reply");
        routes_.insert(routes_.begin(), Route{std::move(method), std::move(path), std::move(replies), 0, {}});
    }
    void handle(std::string method, std::string path, Handler fn) {
        routes_.insert(routes_.begin(), Route{std::move(method), std::move(path), {}, 0, std::move(fn)});
    }
    void clear() { routes_.clear(); }

    // The scripted reply, or the handler to call (outside the lock), when a route takes the
    // request; monostate when none does.
    std::variant<std::monostate, Reply, Handler> take(const Request& req) {
        for (Route& r : routes_) {
            if (r.method != req.method || !matches(r.path, req.path)) continue;
            if (r.fn) return r.fn;
            Reply out = r.replies[std::min(r.next, r.replies.size() - 1)];
            if (r.next < r.replies.size()) ++r.next;
            return out;
        }
        return std::monostate{};
    }

private:
    struct Route {
        std::string method;
        std::string path;
        std::vector<Reply> replies;
        std::size_t next = 0;
        Handler fn;
    };

    bool matches(const std::string& pattern, const std::string& path) const {
        if (prefix_patterns_ && !pattern.empty() && pattern.back() == '*') {
            const std::string_view prefix(pattern.data(), pattern.size() - 1);
            return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
        }
        return pattern == path;
    }

    bool prefix_patterns_;
    std::vector<Route> routes_;
};

// The body of a fake service's program: prints the port on the first line of standard output,
// then serves until standard input is closed.
void serve_until_stdin_closes(std::uint16_t port);

}  // namespace qeb::test_support
