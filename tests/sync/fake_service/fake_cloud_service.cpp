#include "fake_service/fake_cloud_service.hpp"

#include <libsoup/soup.h>

#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace qeb::fake_cloud {
namespace {

using json = nlohmann::json;

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string query_value(const std::string& query, const std::string& name) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const auto end = query.find('&', at);
        const std::string part = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

// Body bytes of one request, collected chunk by chunk.
struct BodyCapture {
    std::string data;
    std::uint64_t size = 0;
    std::size_t limit = 0;
};

}  // namespace

FakeReply FakeReply::truncated(int status, std::string body, std::size_t declared_length) {
    FakeReply r;
    r.raw = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(declared_length) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequal(k, name)) return v;
    return std::nullopt;
}

struct FakeCloudService::Impl {
    struct Route {
        std::string method;
        std::string path;
        std::vector<FakeReply> replies;
        std::size_t next = 0;
        std::function<FakeReply(const RecordedRequest&)> fn;
    };

    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    std::vector<Route> routes;
    std::map<std::string, int> polls;  // by code
    std::string key = "kv_live_9f8e7d6c5b4a3f2e1d0c";
    int polls_until_approved = 3;
    std::optional<std::string> poll_url_template;
    std::string code = "QK7-M2PD";
    std::size_t record_limit = 64u << 20;
    std::chrono::milliseconds delay{0};
    int in_flight = 0;
    int max_in_flight = 0;
    // Messages left unanswered on purpose; touched only on the server thread.
    std::vector<SoupServerMessage*> never;

    std::uint16_t port = 0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    std::string url_base() const { return "http://127.0.0.1:" + std::to_string(port); }

    bool authorised(const RecordedRequest& req) const {
        const auto auth = req.header("Authorization");
        return auth && *auth == "Bearer " + key;
    }

    // Called with the lock held.
    FakeReply simulate(const RecordedRequest& req) {
        FakeReply r;
        r.delay = delay;
        const std::string& p = req.path;
        if (req.method == "POST" && p == "/api/auth/desktop/link") {
            std::string poll = poll_url_template.value_or(url_base() + "/api/auth/desktop/poll?code={code}");
            if (auto at = poll.find("{code}"); at != std::string::npos) poll.replace(at, 6, code);
            r.body = json{{"code", code}, {"pollUrl", poll}, {"expiresAt", "2026-12-17T10:15:00.000Z"}}.dump();
            return r;
        }
        if (req.method == "GET" && p == "/api/auth/desktop/poll") {
            const int n = ++polls[query_value(req.query, "code")];
            r.body = n >= polls_until_approved ? json{{"status", "approved"}, {"apiKey", key}}.dump()
                                               : json{{"status", "pending"}}.dump();
            return r;
        }
        const bool keyed = p == "/api/v1/status" || p == "/api/v1/sync/manifest" || p == "/api/v1/sync/batch";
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
            if (req.body.size() == req.body_size) {
                try {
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
        r.status = 404;
        r.body = R"({"error":"not_found"})";
        return r;
    }

    FakeReply respond(const RecordedRequest& req) {
        std::function<FakeReply(const RecordedRequest&)> fn;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(req);
            max_in_flight = std::max(max_in_flight, ++in_flight);
            for (auto& r : routes) {
                if (r.method != req.method || r.path != req.path) continue;
                if (r.fn) {
                    fn = r.fn;
                    break;
                }
                FakeReply out = r.replies[std::min(r.next, r.replies.size() - 1)];
                if (r.next < r.replies.size()) ++r.next;
                return out;
            }
            if (!fn) return simulate(req);
        }
        return fn(req);
    }

    void done() {
        std::lock_guard lock(mutex);
        --in_flight;
    }
};

namespace {

struct Pending {
    FakeCloudService::Impl* impl;
    SoupServerMessage* msg;
    FakeReply reply;
};

void apply_reply(FakeCloudService::Impl* impl, SoupServerMessage* msg, const FakeReply& reply) {
    impl->done();
    if (reply.raw) {
        GIOStream* stream = soup_server_message_steal_connection(msg);
        if (stream != nullptr) {
            GOutputStream* out = g_io_stream_get_output_stream(stream);
            g_output_stream_write_all(out, reply.raw->data(), reply.raw->size(), nullptr, nullptr, nullptr);
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        return;
    }
    soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
    soup_server_message_set_response(msg, reply.content_type.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
}

gboolean on_delay_done(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    apply_reply(p->impl, p->msg, p->reply);
    if (!p->reply.raw) soup_server_message_unpause(p->msg);
    g_object_unref(p->msg);
    delete p;
    return G_SOURCE_REMOVE;
}

void on_got_chunk(SoupServerMessage*, GBytes* chunk, gpointer user) {
    auto* cap = static_cast<BodyCapture*>(user);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    cap->size += size;
    if (cap->data.size() < cap->limit) cap->data.append(data, std::min<std::size_t>(size, cap->limit - cap->data.size()));
}

void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer user) {
    auto* impl = static_cast<FakeCloudService::Impl*>(user);
    auto* cap = new BodyCapture;
    {
        std::lock_guard lock(impl->mutex);
        cap->limit = impl->record_limit;
    }
    g_object_set_data_full(G_OBJECT(msg), "qeb-body", cap, [](gpointer p) { delete static_cast<BodyCapture*>(p); });
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), cap);
}

RecordedRequest record(SoupServerMessage* msg) {
    RecordedRequest req;
    req.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    if (const char* p = g_uri_get_path(uri)) req.path = p;
    if (const char* q = g_uri_get_query(uri)) req.query = q;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer user) {
            static_cast<RecordedRequest*>(user)->headers.emplace_back(name, value);
        },
        &req);
    if (auto* cap = static_cast<BodyCapture*>(g_object_get_data(G_OBJECT(msg), "qeb-body"))) {
        req.body = std::move(cap->data);
        req.body_size = cap->size;
    }
    return req;
}

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer user) {
    auto* impl = static_cast<FakeCloudService::Impl*>(user);
    const RecordedRequest req = record(msg);
    FakeReply reply = impl->respond(req);
    if (reply.never) {
        soup_server_message_pause(msg);
        impl->never.push_back(static_cast<SoupServerMessage*>(g_object_ref(msg)));
        return;
    }
    if (reply.delay.count() > 0) {
        soup_server_message_pause(msg);
        auto* p = new Pending{impl, static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(reply)};
        GSource* src = g_timeout_source_new(static_cast<guint>(p->reply.delay.count()));
        g_source_set_callback(src, on_delay_done, p, nullptr);
        g_source_attach(src, impl->context);
        g_source_unref(src);
        return;
    }
    apply_reply(impl, msg, reply);
}

}  // namespace

FakeCloudService::FakeCloudService() : impl_(std::make_unique<Impl>()) {
    std::promise<std::uint16_t> ready;
    auto started = ready.get_future();
    Impl* impl = impl_.get();
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    impl->thread = std::thread([impl, &ready] {
        g_main_context_push_thread_default(impl->context);
        SoupServer* server = soup_server_new("server-header", "fake-cloud-service", nullptr);
        g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), impl);
        soup_server_add_handler(server, nullptr, on_request, impl, nullptr);
        GError* error = nullptr;
        std::uint16_t port = 0;
        if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            GSList* uris = soup_server_get_uris(server);
            if (uris != nullptr) port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            g_error_free(error);
        }
        ready.set_value(port);
        if (port != 0) g_main_loop_run(impl->loop);
        for (SoupServerMessage* m : impl->never) {
            soup_server_message_set_status(m, 503, nullptr);
            soup_server_message_unpause(m);
            g_object_unref(m);
        }
        impl->never.clear();
        soup_server_disconnect(server);
        g_object_unref(server);
        while (g_main_context_iteration(impl->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl->context);
    });
    impl->port = started.get();
    if (impl->port == 0) {
        impl->thread.join();
        throw std::runtime_error("fake cloud service: cannot listen on 127.0.0.1");
    }
}

FakeCloudService::~FakeCloudService() {
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

std::uint16_t FakeCloudService::port() const { return impl_->port; }
std::string FakeCloudService::base_url() const { return impl_->url_base(); }

void FakeCloudService::script(std::string method, std::string path, std::vector<FakeReply> replies) {
    if (replies.empty()) throw std::invalid_argument("script needs at least one reply");
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert(impl_->routes.begin(),
                         Impl::Route{std::move(method), std::move(path), std::move(replies), 0, {}});
}

void FakeCloudService::handle(std::string method, std::string path,
                              std::function<FakeReply(const RecordedRequest&)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert(impl_->routes.begin(), Impl::Route{std::move(method), std::move(path), {}, 0, std::move(fn)});
}

std::vector<RecordedRequest> FakeCloudService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}
std::size_t FakeCloudService::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}
int FakeCloudService::max_concurrent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->max_in_flight;
}
void FakeCloudService::set_key(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->key = std::move(key);
}
const std::string& FakeCloudService::key() const { return impl_->key; }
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
void FakeCloudService::set_record_limit(std::size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->record_limit = bytes;
}
void FakeCloudService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

}  // namespace qeb::fake_cloud
