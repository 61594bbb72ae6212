/*
 * Imitates a cloud service with device linking, API key checks and batch sync. Each request is
 * recorded, then answered by a matching scripted route or, failing that, by the built-in
 * simulation. The result is translated into the plain HTTP reply that FakeHttpServer sends.
 * Requests are handled on the server thread while tests configure and inspect the service from
 * their own, so both sides meet at the mutex in Impl. In-flight requests are counted on arrival
 * and released when their reply is written.
 */
#include "fake_service/fake_cloud_service.hpp"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

namespace qeb::fake_cloud {
namespace {

using json = nlohmann::json;

// Returns the raw value of the first match, without percent-decoding, or an empty string when
// there is none. For "a=1&code=X" and "code", the first part "a=1" fails, the search goes on at
// index 4 and "X" is returned.
std::string query_value(const std::string& query, const std::string& name) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const auto end = query.find('&', at);
        const std::string part = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The "=" is part of the comparison, so "code" does not match "codec=1".
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

}  // namespace

// Builds the whole response by hand so that Content-Length can disagree with the body. With a
// 2-byte body and a declared length of 100, the client sees the connection close 98 bytes early.
FakeReply FakeReply::truncated(int status, std::string body, std::size_t declared_length) {
    FakeReply r;
    r.raw = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(declared_length) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

struct FakeCloudService::Impl {
    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    test_support::ScriptedRoutes<RecordedRequest, FakeReply> routes;
    std::map<std::string, int> polls;  // by code
    std::string key = "kv_live_9f8e7d6c5b4a3f2e1d0c";
    int polls_until_approved = 3;
    std::optional<std::string> poll_url_template;
    std::string code = "QK7-M2PD";
    std::chrono::milliseconds delay{0};
    int in_flight = 0;
    int max_in_flight = 0;
    // Last, so that it stops before the state its requests use goes.
    std::unique_ptr<test_support::FakeHttpServer> server;

    std::string url_base() const { return server->base_url(); }

    // The header value must match exactly, including the case of "Bearer" and the single space; a
    // missing header fails too.
    bool authorised(const RecordedRequest& req) const {
        const auto auth = req.header("Authorization");
        return auth && *auth == "Bearer " + key;
    }

    // Called with the lock held.
    FakeReply simulate(const RecordedRequest& req) {
        FakeReply r;
        // The shared delay applies to simulated replies only; scripted ones and those from
        // handlers bring their own.
        r.delay = delay;
        const std::string& p = req.path;
        if (req.method == "POST" && p == "/api/auth/desktop/link") {
            std::string poll = poll_url_template.value_or(url_base() + "/api/auth/desktop/poll?code={code}");
            // 6 is the length of "{code}". Only the first placeholder is replaced, and a template
            // without one is used unchanged.
            if (auto at = poll.find("{code}"); at != std::string::npos) poll.replace(at, 6, code);
            r.body = json{{"code", code}, {"pollUrl", poll}, {"expiresAt", "2026-12-17T10:15:00.000Z"}}.dump();
            return r;
        }
        if (req.method == "GET" && p == "/api/auth/desktop/poll") {
            // A code not seen before starts at 0, so its first poll counts as 1. With the default
            // of 3, polls 1 and 2 are pending and the third and later ones are approved.
            const int n = ++polls[query_value(req.query, "code")];
            r.body = n >= polls_until_approved ? json{{"status", "approved"}, {"apiKey", key}}.dump()
                                               : json{{"status", "pending"}}.dump();
            return r;
        }
        const bool keyed = p == "/api/v1/status" || p == "/api/v1/sync/manifest" || p == "/api/v1/sync/batch";
        // The key is checked before the method, so a wrong method on one of these paths gives 401
        // without the key and 404 with it.
        if (keyed && !authorised(req)) {
            r.status = 401;
            r.body = R"({"error":"unauthorized","message":"Invalid or revoked API key"})";
            return r;
        }
        if (req.method == "GET" && p == "/api/v1/status") {
            r.body = R"({"isPlatformSuperAdmin":false,"memberCount":3,"org":{"id":"org_1","name":"County Court Registry"}})";
            return r;
        }
        if (req.method == "GET" && p == "/api/v1/sync/manifest") {
            r.body = R"({"recipes":[{"id":"r1","templateId":"court-default"},{"id":"r2"}],"transcripts":[]})";
            return r;
        }
        if (req.method == "POST" && p == "/api/v1/sync/batch") {
            json accepted = json::object();
            // A body cut by the record limit would not parse, so it is not read at all. The reply
            // is then still a success, with an empty accepted object and the full receivedBytes.
            if (req.body.size() == req.body_size) {
                try {
                    // Text that is not JSON throws and gives 400. Valid JSON that is not an object
                    // contains none of the keys and is accepted with no counts.
                    const json b = json::parse(req.body);
                    for (const char* k : {"projects", "sourceFiles", "transcripts", "usageEvents", "userSettings"})
                        if (b.contains(k) && b[k].is_array()) accepted[k] = b[k].size();
                } catch (const json::exception&) {
                    r.status = 400;
                    r.body = R"({"error":"invalid_body","message":"The batch is not JSON"})";
                    return r;
                }
            }
            r.body = json{{"accepted", accepted},
                          {"billing", {{"plan", "free"}, {"debitedAudCents", 0}, {"walletExhausted", false}}},
                          {"errors", json::array()},
                          {"receivedBytes", req.body_size}}
                         .dump();
            return r;
        }
        // Known paths requested with an unsupported method end up here as well.
        r.status = 404;
        r.body = R"({"error":"not_found"})";
        return r;
    }

    FakeReply respond(const RecordedRequest& req) {
        std::function<FakeReply(const RecordedRequest&)> fn;
        {
            // The lock covers recording, counting and the choice of reply, but ends before a
            // handler runs.
            std::lock_guard lock(mutex);
            recorded.push_back(req);
            // The responder runs on one thread, so requests overlap only while replies wait on a
            // delay or hold. If a second arrives while the first waits, in_flight goes from 1 to 2
            // and the maximum becomes 2.
            max_in_flight = std::max(max_in_flight, ++in_flight);
            auto taken = routes.take(req);
            if (auto* reply = std::get_if<FakeReply>(&taken)) return std::move(*reply);
            // The handler is copied out so that it can be called without the lock. It may then use
            // the service's own methods, such as script(), which take the same mutex and would
            // otherwise deadlock.
            if (auto* handler = std::get_if<std::function<FakeReply(const RecordedRequest&)>>(&taken)) fn = *handler;
            else return simulate(req);
        }
        return fn(req);
    }

    test_support::HttpReply answer(const RecordedRequest& req) {
        const FakeReply r = respond(req);
        test_support::HttpReply out;
        if (r.never) {
            // Answered only when the service ends.
            out.hold = true;
            out.status = 503;
            // An empty content type sends the 503 as a bare status without a body.
            out.content_type.clear();
            return out;
        }
        out.status = r.status;
        out.body = r.body;
        out.content_type = r.content_type;
        out.delay = r.delay;
        out.raw = r.raw;
        return out;
    }

    // Balances the increment in respond(). It is called as the reply is written, after respond()
    // has let go of the mutex, so locking here cannot block on it.
    void done() {
        std::lock_guard lock(mutex);
        --in_flight;
    }
};

FakeCloudService::FakeCloudService() : impl_(std::make_unique<Impl>()) {
    // The callbacks keep this pointer to the heap object, so Impl has to outlive the server.
    Impl* impl = impl_.get();
    impl->server = std::make_unique<test_support::FakeHttpServer>(
        "fake-cloud-service", [impl](test_support::HttpRequest req) { return impl->answer(req); },
        [impl] { impl->done(); });
    // Keeps at most 64 MiB (67108864 bytes) of each body; larger batches are still counted in
    // full.
    impl->server->set_body_limit(64u << 20);
}

// Stopping the server answers the held requests, which still call done() and so need the mutex and
// the counter.
FakeCloudService::~FakeCloudService() { impl_->server.reset(); }

std::uint16_t FakeCloudService::port() const { return impl_->server->port(); }
std::string FakeCloudService::base_url() const { return impl_->url_base(); }

// Can be called while the service is running: the lock keeps the route list from changing while
// respond() searches it. An empty reply list throws and adds no route.
void FakeCloudService::script(std::string method, std::string path, std::vector<FakeReply> replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.script(std::move(method), std::move(path), std::move(replies));
}

void FakeCloudService::handle(std::string method, std::string path,
                              std::function<FakeReply(const RecordedRequest&)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.handle(std::move(method), std::move(path), std::move(fn));
}

// Returns a copy, so the caller can read it while the server thread records more requests.
std::vector<RecordedRequest> FakeCloudService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}
std::size_t FakeCloudService::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}
// The highest overlap since the service was created; it does not fall when requests finish.
int FakeCloudService::max_concurrent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->max_in_flight;
}
void FakeCloudService::set_key(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->key = std::move(key);
}
const std::string& FakeCloudService::key() const { return impl_->key; }
// Polls already counted stay counted, so lowering the number can approve a code at its next poll.
void FakeCloudService::set_polls_until_approved(int n) {
    std::lock_guard lock(impl_->mutex);
    impl_->polls_until_approved = n;
}
void FakeCloudService::set_poll_url_template(std::string t) {
    std::lock_guard lock(impl_->mutex);
    impl_->poll_url_template = std::move(t);
}
void FakeCloudService::set_link_code(std::string code) {
    std::lock_guard lock(impl_->mutex);
    impl_->code = std::move(code);
}
// Needs no lock because the server keeps the limit in an atomic.
void FakeCloudService::set_record_limit(std::size_t bytes) { impl_->server->set_body_limit(bytes); }
void FakeCloudService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

}  // namespace qeb::fake_cloud
