#pragma once
// A stand-in for the cloud service, for tests and the benchmark: an HTTP server (libsoup) on
// 127.0.0.1 on a free port, on its own thread. Point the program at it with
// KAVRI_BASE_URL=<base_url()>.
//
// Without a script it answers the routes the desktop uses:
//   POST /api/auth/desktop/link     200 {"code","pollUrl","expiresAt"}; the poll URL is
//                                   poll_url_template() with "{code}" replaced (default: this
//                                   service's /api/auth/desktop/poll?code={code})
//   GET  /api/auth/desktop/poll     {"status":"pending"} for polls_until_approved() - 1 polls of
//                                   a code, then {"status":"approved","apiKey":<key()>}
//   GET  /api/v1/status             {"isPlatformSuperAdmin":false,"memberCount":3,"org":{...}}
//   GET  /api/v1/sync/manifest      {"recipes":[...],"transcripts":[]}
//   POST /api/v1/sync/batch         {"accepted":{...},"billing":{...},"errors":[],"receivedBytes":n}
// The three keyed routes answer 401 unless "Authorization" is exactly "Bearer <key()>".
// Anything else: 404 {"error":"not_found"}.
//
// Scripts override a method and path: each request takes the next scripted reply and the last
// one repeats. Every request is recorded (its body up to record_limit() bytes; the size always),
// and request bodies are never accumulated by the HTTP library, so large pushes cost little.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace qeb::fake_cloud {

// Method, path, query, headers, the body's first record_limit() bytes and its full size.
using RecordedRequest = test_support::HttpRequest;

struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    bool never = false;  // the request is left without an answer until the service ends
    // These bytes are written to the connection instead of a reply, which is then closed.
    std::optional<std::string> raw;

    static FakeReply json(int status, std::string body) {
        FakeReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static FakeReply text(int status, std::string body, std::string type = "text/html") {
        FakeReply r;
        r.status = status;
        r.body = std::move(body);
        r.content_type = std::move(type);
        return r;
    }
    static FakeReply no_answer() {
        FakeReply r;
        r.never = true;
        return r;
    }
    // A reply whose Content-Length promises more than the body holds (cut short).
    static FakeReply truncated(int status, std::string body, std::size_t declared_length);
};

class FakeCloudService {
public:
    FakeCloudService();
    ~FakeCloudService();
    FakeCloudService(const FakeCloudService&) = delete;
    FakeCloudService& operator=(const FakeCloudService&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"

    void script(std::string method, std::string path, std::vector<FakeReply> replies);
    void handle(std::string method, std::string path, std::function<FakeReply(const RecordedRequest&)> fn);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Requests being answered right now (a poll that overlaps another shows as 2).
    int max_concurrent() const;

    void set_key(std::string key);                    // default "kv_live_9f8e7d6c5b4a3f2e1d0c"
    const std::string& key() const;
    void set_polls_until_approved(int n);             // default 3
    void set_poll_url_template(std::string t);        // "{code}" is replaced
    void set_link_code(std::string code);             // default "QK7-M2PD"
    void set_record_limit(std::size_t bytes);         // default 64 MiB
    void set_delay(std::chrono::milliseconds delay);  // every simulated reply waits this long

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qeb::fake_cloud
