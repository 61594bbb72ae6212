#include "fake_service/fake_ai_service.hpp"

#include <libsoup/soup.h>

#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace qeb::fake_ai {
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

bool path_matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string prefix = pattern.substr(0, pattern.size() - 1);
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
    }
    return pattern == path;
}

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

const char* kCreatedAt = "2024-05-01T10:00:00.123456Z";
const char* kStartedAt = "2024-05-01T10:00:01.5Z";
const char* kCompletedAt = "2024-05-01T10:00:09.25Z";

}  // namespace

FakeReply FakeReply::raw_http(int status, std::string header_lines, std::string body,
                              std::optional<std::size_t> declared_length) {
    const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
    std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + (phrase ? phrase : "Unknown") + "\r\n" +
                      header_lines + "Content-Length: " + std::to_string(declared_length.value_or(body.size())) +
                      "\r\nConnection: close\r\n\r\n" + body;
    FakeReply r;
    r.raw = std::move(raw);
    return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequal(k, name)) return v;
    return std::nullopt;
}

std::vector<FakeWord> sample_diarised_words() {
    // Judge opens, counsel answers, the witness is sworn and answers; times in seconds.
    struct Turn {
        const char* speaker;
        double start;
        const char* text;
    };
    const Turn turns[] = {
        {"SPEAKER_00", 0.52, "Good morning. We are on the record in the matter of the State against Morgan."},
        {"SPEAKER_01", 6.10, "Good morning, Your Honor. Daniel Price for the prosecution."},
        {"SPEAKER_00", 10.40, "Thank you. Please call your first witness."},
        {"SPEAKER_01", 13.05, "The State calls Officer Linda Reyes."},
        {"SPEAKER_02", 16.80, "I do."},
        {"SPEAKER_01", 18.20, "Officer, where were you on the night of March third?"},
        {"SPEAKER_02", 21.95, "I was on patrol near the corner of Fifth and Main, um, around eleven."},
    };
    std::vector<FakeWord> words;
    unsigned n = 0;
    for (const auto& t : turns) {
        double at = t.start;
        std::string_view text = t.text;
        while (!text.empty()) {
            const auto space = text.find(' ');
            std::string w(text.substr(0, space));
            text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
            // Longer words take longer; a short pause follows punctuation.
            const double len = 0.12 + 0.055 * static_cast<double>(w.size());
            const double score = 0.62 + 0.37 * static_cast<double>((n * 37) % 100) / 100.0;
            words.push_back(FakeWord{w, round3(at), round3(at + len), t.speaker, round3(score)});
            at += len + ((w.back() == '.' || w.back() == ',' || w.back() == '?') ? 0.35 : 0.06);
            ++n;
        }
    }
    return words;
}

std::string whisperx_output_json(const std::vector<FakeWord>& words) {
    json segments = json::array();
    for (std::size_t i = 0; i < words.size();) {
        std::size_t j = i;
        json seg_words = json::array();
        std::string text;
        while (j < words.size() && words[j].speaker == words[i].speaker) {
            const FakeWord& w = words[j];
            seg_words.push_back(
                {{"word", w.word}, {"start", w.start}, {"end", w.end}, {"score", w.score}, {"speaker", w.speaker}});
            if (!text.empty()) text += ' ';
            text += w.word;
            ++j;
        }
        segments.push_back({{"start", words[i].start},
                            {"end", words[j - 1].end},
                            {"text", " " + text},
                            {"speaker", words[i].speaker},
                            {"words", std::move(seg_words)}});
        i = j;
    }
    return json{{"detected_language", "en"}, {"segments", std::move(segments)}}.dump();
}

struct FakeAiService::Impl {
    struct Route {
        std::string method;
        std::string path;
        std::vector<FakeReply> replies;
        std::size_t next = 0;
        std::function<FakeReply(const RecordedRequest&)> fn;
    };
    struct Prediction {
        bool llm = false;
        int polls = 0;
        json input;
        std::string model;
    };

    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    std::vector<Route> routes;
    std::map<std::string, Prediction> predictions;
    std::optional<std::string> token;
    int polls_until_done = 2;
    std::vector<FakeWord> words = sample_diarised_words();
    std::vector<std::string> llm_output = {"The witness", " was on patrol", " near Fifth and Main."};
    std::chrono::milliseconds delay{0};
    unsigned counter = 0;
    bool holding = false;
    // Held messages with their replies; touched only on the server thread.
    std::vector<std::pair<SoupServerMessage*, FakeReply>> held;

    std::uint16_t port = 0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    void reset_locked() {
        recorded.clear();
        routes.clear();
        holding = false;
        predictions.clear();
        token.reset();
        polls_until_done = 2;
        words = sample_diarised_words();
        llm_output = {"The witness", " was on patrol", " near Fifth and Main."};
        delay = std::chrono::milliseconds(0);
    }

    std::string url_base() const { return "http://127.0.0.1:" + std::to_string(port); }

    json prediction_json(const std::string& id, const Prediction& p, const std::string& status) const {
        json j = {{"id", id},
                  {"model", p.model},
                  {"version", p.llm ? json(nullptr) : p.input.value("version", json(nullptr))},
                  {"input", p.input.contains("input") ? p.input["input"] : json::object()},
                  {"logs", ""},
                  {"output", nullptr},
                  {"error", nullptr},
                  {"status", status},
                  {"source", "api"},
                  {"created_at", kCreatedAt},
                  {"urls",
                   {{"get", url_base() + "/v1/predictions/" + id},
                    {"cancel", url_base() + "/v1/predictions/" + id + "/cancel"},
                    {"web", "https://example.invalid/p/" + id}}}};
        if (status != "starting") j["started_at"] = kStartedAt;
        if (status == "succeeded") {
            j["completed_at"] = kCompletedAt;
            if (p.llm) {
                j["output"] = llm_output;
                j["metrics"] = {{"input_token_count", 120}, {"output_token_count", 14}, {"predict_time", 1.25}};
            } else {
                j["output"] = json::parse(whisperx_output_json(words));
                j["metrics"] = {{"predict_time", 7.75}, {"total_time", 9.125}};
            }
        }
        return j;
    }

    // The simulation, for requests no script or handler took. Called with the lock held.
    FakeReply simulate(const RecordedRequest& req) {
        FakeReply reply;
        reply.delay = delay;
        reply.headers.emplace_back("x-request-id", "req-" + std::to_string(++counter));
        if (token) {
            const auto auth = req.header("Authorization");
            if (!auth || *auth != "Token " + *token) {
                reply.status = 401;
                reply.body = R"({"title":"Unauthenticated","detail":"You did not pass a valid authentication token","status":401})";
                return reply;
            }
        }
        const std::string& path = req.path;
        const std::string id = "fake" + std::to_string(++counter) + "abcdefghij";
        if (req.method == "POST" && path == "/v1/files") {
            if (req.parts.size() != 1 || req.parts[0].name != "content") {
                reply.status = 400;
                reply.body = R"({"detail":"expected one part named content"})";
                return reply;
            }
            const RecordedPart& part = req.parts[0];
            json j = {{"id", id},
                      {"name", part.filename.value_or("")},
                      {"content_type", part.content_type},
                      {"size", part.data.size()},
                      {"etag", "\"" + std::to_string(part.data.size()) + "\""},
                      {"checksums", {{"sha256", "0"}}},
                      {"metadata", json::object()},
                      {"created_at", kCreatedAt},
                      {"expires_at", "2024-05-02T10:00:00Z"},
                      {"urls", {{"get", url_base() + "/v1/files/" + id}}}};
            reply.status = 201;
            reply.body = j.dump();
            return reply;
        }
        const bool speech = req.method == "POST" && path == "/v1/predictions";
        const bool llm = req.method == "POST" && path.starts_with("/v1/models/") && path.ends_with("/predictions");
        if (speech || llm) {
            Prediction p;
            p.llm = llm;
            try {
                p.input = json::parse(req.body);
            } catch (const json::exception&) {
                reply.status = 400;
                reply.body = R"({"detail":"invalid JSON body"})";
                return reply;
            }
            p.model = llm ? path.substr(11, path.size() - 11 - 12) : "fake/whisperx";
            const json j = prediction_json(id, p, "starting");
            predictions[id] = std::move(p);
            reply.status = 201;
            reply.body = j.dump();
            return reply;
        }
        if (req.method == "GET" && path.starts_with("/v1/predictions/")) {
            const std::string pid = path.substr(16);
            auto it = predictions.find(pid);
            if (it == predictions.end()) {
                reply.status = 404;
                reply.body = R"({"detail":"Not found."})";
                return reply;
            }
            Prediction& p = it->second;
            ++p.polls;
            const std::string status = p.polls >= polls_until_done ? "succeeded" : "processing";
            reply.body = prediction_json(pid, p, status).dump();
            return reply;
        }
        reply.status = 404;
        reply.body = R"({"detail":"Not found."})";
        return reply;
    }

    FakeReply respond(const RecordedRequest& req) {
        std::function<FakeReply(const RecordedRequest&)> fn;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(req);
            for (auto& r : routes) {
                if (r.method != req.method || !path_matches(r.path, req.path)) continue;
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
};

namespace {

struct Pending {
    SoupServerMessage* msg;
    FakeReply reply;
};

void apply_reply(SoupServerMessage* msg, const FakeReply& reply) {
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
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    for (const auto& [k, v] : reply.headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
}

gboolean on_delay_done(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    apply_reply(p->msg, p->reply);
    if (!p->reply.raw) soup_server_message_unpause(p->msg);
    g_object_unref(p->msg);
    delete p;
    return G_SOURCE_REMOVE;
}

RecordedRequest record(SoupServerMessage* msg) {
    RecordedRequest req;
    req.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    if (const char* p = g_uri_get_path(uri)) req.path = p;
    if (const char* q = g_uri_get_query(uri)) req.query = q;
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer user) {
            static_cast<RecordedRequest*>(user)->headers.emplace_back(name, value);
        },
        &req);
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    req.body.assign(data != nullptr ? data : "", size);
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    if (type != nullptr && g_ascii_strcasecmp(type, "multipart/form-data") == 0) {
        if (SoupMultipart* mp = soup_multipart_new_from_message(headers, bytes)) {
            for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
                SoupMessageHeaders* ph = nullptr;
                GBytes* pb = nullptr;
                if (!soup_multipart_get_part(mp, i, &ph, &pb)) continue;
                RecordedPart part;
                char* disposition = nullptr;
                GHashTable* params = nullptr;
                if (soup_message_headers_get_content_disposition(ph, &disposition, &params)) {
                    if (auto* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) part.name = n;
                    if (auto* f = static_cast<const char*>(g_hash_table_lookup(params, "filename"))) part.filename = f;
                    g_free(disposition);
                    g_hash_table_destroy(params);
                }
                if (const char* ct = soup_message_headers_get_content_type(ph, nullptr)) part.content_type = ct;
                gsize psize = 0;
                const auto* pdata = static_cast<const char*>(g_bytes_get_data(pb, &psize));
                part.data.assign(pdata != nullptr ? pdata : "", psize);
                req.parts.push_back(std::move(part));
            }
            soup_multipart_free(mp);
        }
    }
    g_bytes_unref(bytes);
    return req;
}

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer user) {
    auto* impl = static_cast<FakeAiService::Impl*>(user);
    const RecordedRequest req = record(msg);
    FakeReply reply = impl->respond(req);
    bool hold = false;
    {
        std::lock_guard lock(impl->mutex);
        hold = impl->holding;
    }
    if (hold) {
        soup_server_message_pause(msg);
        impl->held.emplace_back(static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(reply));
        return;
    }
    if (reply.delay.count() > 0) {
        soup_server_message_pause(msg);
        auto* p = new Pending{static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(reply)};
        GSource* src = g_timeout_source_new(static_cast<guint>(p->reply.delay.count()));
        g_source_set_callback(src, on_delay_done, p, nullptr);
        g_source_attach(src, impl->context);
        g_source_unref(src);
        return;
    }
    apply_reply(msg, reply);
}

}  // namespace

FakeAiService::FakeAiService() : impl_(std::make_unique<Impl>()) {
    std::promise<std::uint16_t> ready;
    auto started = ready.get_future();
    Impl* impl = impl_.get();
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    impl->thread = std::thread([impl, &ready] {
        g_main_context_push_thread_default(impl->context);
        SoupServer* server = soup_server_new("server-header", "fake-ai-service", nullptr);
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
        soup_server_disconnect(server);
        g_object_unref(server);
        // Finish sources (delayed replies) that were still waiting.
        while (g_main_context_iteration(impl->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl->context);
    });
    impl->port = started.get();
    if (impl->port == 0) {
        impl->thread.join();
        throw std::runtime_error("fake AI service: cannot listen on 127.0.0.1");
    }
}

FakeAiService::~FakeAiService() {
    release();
    g_main_context_invoke(
        impl_->context, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

std::uint16_t FakeAiService::port() const { return impl_->port; }
std::string FakeAiService::base_url() const { return impl_->url_base(); }

void FakeAiService::script(std::string method, std::string path, std::vector<FakeReply> replies) {
    if (replies.empty()) throw std::invalid_argument("script needs at least one reply");
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert(impl_->routes.begin(), Impl::Route{std::move(method), std::move(path), std::move(replies), 0, {}});
}

void FakeAiService::handle(std::string method, std::string path, std::function<FakeReply(const RecordedRequest&)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert(impl_->routes.begin(), Impl::Route{std::move(method), std::move(path), {}, 0, std::move(fn)});
}

void FakeAiService::hold() {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = true;
}

void FakeAiService::release() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->holding = false;
    }
    g_main_context_invoke(
        impl_->context,
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            for (auto& [msg, reply] : impl->held) {
                apply_reply(msg, reply);
                if (!reply.raw) soup_server_message_unpause(msg);
                g_object_unref(msg);
            }
            impl->held.clear();
            return G_SOURCE_REMOVE;
        },
        impl_.get());
}

void FakeAiService::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->reset_locked();
}

std::vector<RecordedRequest> FakeAiService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t FakeAiService::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

void FakeAiService::expect_token(std::optional<std::string> token) {
    std::lock_guard lock(impl_->mutex);
    impl_->token = std::move(token);
}

void FakeAiService::set_polls_until_done(int n) {
    std::lock_guard lock(impl_->mutex);
    impl_->polls_until_done = n;
}

void FakeAiService::set_words(std::vector<FakeWord> words) {
    std::lock_guard lock(impl_->mutex);
    impl_->words = std::move(words);
}

void FakeAiService::set_llm_output(std::vector<std::string> pieces) {
    std::lock_guard lock(impl_->mutex);
    impl_->llm_output = std::move(pieces);
}

void FakeAiService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

}  // namespace qeb::fake_ai
