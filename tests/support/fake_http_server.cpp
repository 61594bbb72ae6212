/*
 * Runs a libsoup server on a private GLib main context, which one dedicated thread owns from start
 * to finish. A request passes through request-started, got-chunk and the handler, where the
 * responder decides the reply. That reply is written at once, or the message is paused with an
 * extra reference and finished later by a timer or a release. Other threads reach this state by
 * queuing a function on the context, so the list of held messages needs no lock. The constructor
 * waits until the port is known, and the destructor releases held replies, quits the loop and
 * joins.
 */
#include "support/fake_http_server.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <future>
#include <thread>

namespace qeb::test_support {
namespace {

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on the
// locale. Other bytes must match exactly.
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

// Body bytes of one request, collected chunk by chunk.
struct BodyCapture {
    std::string data;
    // Counts the bytes past the limit too, so size > data.size() tells that the body was cut.
    std::uint64_t size = 0;
    std::size_t limit = 0;
};

}  // namespace

// Returns a copy of the value; nullopt means the header is absent, which differs from a header
// with an empty value.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequal(k, name)) return v;
    return std::nullopt;
}

// Shared by the owning object and the server thread. The thread must be joined before this is
// destroyed, because destroying a joinable std::thread ends the program.
struct FakeHttpServer::Loop {
    FakeHttpServer* owner = nullptr;
    Responder respond;
    std::function<void()> answered;
    std::uint16_t port = 0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    // Paused messages with their replies; touched only on the server thread.
    std::vector<std::pair<SoupServerMessage*, HttpReply>> held;
};

namespace {

using Loop = FakeHttpServer::Loop;

// One delayed reply. It holds a reference on msg and belongs to its timeout source until
// on_delay_done deletes it.
struct Pending {
    Loop* loop;
    SoupServerMessage* msg;
    HttpReply reply;
};

// The answered callback runs before any byte is written, so a count it keeps is already updated
// when the client sees the reply and sends its next request.
void apply_reply(Loop* loop, SoupServerMessage* msg, const HttpReply& reply) {
    if (loop->answered) loop->answered();
    if (reply.raw) {
        // Taking the connection away from libsoup keeps it from sending a response of its own. The
        // stream is then owned here and has to be closed and unreferenced.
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
    // Appending rather than replacing lets a reply carry the same header name several times.
    for (const auto& [k, v] : reply.headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    // The body is copied because the reply can be destroyed before libsoup has finished sending
    // it.
    if (!reply.content_type.empty())
        soup_server_message_set_response(msg, reply.content_type.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                         reply.body.size());
}

// Writes a reply to a paused message and lets it go.
void apply_paused(Loop* loop, SoupServerMessage* msg, const HttpReply& reply) {
    apply_reply(loop, msg, reply);
    // After a raw reply the connection no longer belongs to libsoup, so there is nothing to
    // resume.
    if (!reply.raw) soup_server_message_unpause(msg);
    // Drops the reference taken when the message was paused.
    g_object_unref(msg);
}

void answer_held(Loop* loop) {
    // The list is taken out first, so the loop walks a vector that nothing else can change.
    // Replies go out in the order in which the requests were held.
    auto held = std::move(loop->held);
    loop->held.clear();
    for (auto& [msg, reply] : held) apply_paused(loop, msg, reply);
}

gboolean on_delay_done(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    apply_paused(p->loop, p->msg, p->reply);
    delete p;
    // Makes the timer fire once; a second run would use the Pending just deleted.
    return G_SOURCE_REMOVE;
}

void on_got_chunk(SoupServerMessage*, GBytes* chunk, gpointer user) {
    auto* cap = static_cast<BodyCapture*>(user);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    cap->size += size;
    // Keeps only what still fits. With a limit of 10 and two chunks of 8 bytes, data takes 8 and
    // then 2, while size reaches 16.
    if (cap->data.size() < cap->limit)
        cap->data.append(data, std::min<std::size_t>(size, cap->limit - cap->data.size()));
}

void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer user) {
    auto* loop = static_cast<Loop*>(user);
    auto* cap = new BodyCapture;
    // The limit is read once per request, so a later set_body_limit affects only requests that
    // start after it.
    cap->limit = loop->owner->body_limit();
    // Ties the capture to the message, which deletes it when the message itself is finalized.
    g_object_set_data_full(G_OBJECT(msg), "qeb-body", cap, [](gpointer p) { delete static_cast<BodyCapture*>(p); });
    // Without this libsoup would also keep the whole body in memory, whatever the limit is.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), cap);
}

HttpRequest record(SoupServerMessage* msg) {
    HttpRequest req;
    req.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    if (const char* p = g_uri_get_path(uri)) req.path = p;
    if (const char* q = g_uri_get_query(uri)) req.query = q;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer user) {
            static_cast<HttpRequest*>(user)->headers.emplace_back(name, value);
        },
        &req);
    if (auto* cap = static_cast<BodyCapture*>(g_object_get_data(G_OBJECT(msg), "qeb-body"))) {
        // Moves the bytes out of the capture, so a message can be recorded only once with its
        // body.
        req.body = std::move(cap->data);
        req.body_size = cap->size;
    }
    return req;
}

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer user) {
    auto* loop = static_cast<Loop*>(user);
    HttpReply reply = loop->respond(record(msg));
    // Tested before the delay: a reply with both set is held and its delay is ignored.
    if (reply.hold) {
        soup_server_message_pause(msg);
        // The extra reference keeps the paused message alive after this handler returns;
        // apply_paused gives it back.
        loop->held.emplace_back(static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(reply));
        return;
    }
    if (reply.delay.count() > 0) {
        soup_server_message_pause(msg);
        auto* p = new Pending{loop, static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(reply)};
        GSource* src = g_timeout_source_new(static_cast<guint>(p->reply.delay.count()));
        g_source_set_callback(src, on_delay_done, p, nullptr);
        // The timer must be on the server's own context, since that is the one this thread runs.
        // The context keeps its own reference, so the local one is dropped next.
        g_source_attach(src, loop->context);
        g_source_unref(src);
        return;
    }
    apply_reply(loop, msg, reply);
}

}  // namespace

FakeHttpServer::FakeHttpServer(std::string name, Responder respond, std::function<void()> answered)
    : loop_(std::make_unique<Loop>()) {
    Loop* loop = loop_.get();
    loop->owner = this;
    loop->respond = std::move(respond);
    loop->answered = std::move(answered);
    loop->context = g_main_context_new();
    loop->loop = g_main_loop_new(loop->context, FALSE);
    std::promise<std::uint16_t> ready;
    auto started = ready.get_future();
    // The thread borrows ready and name from the constructor's frame, so neither may be used after
    // set_value, when the constructor can return.
    loop->thread = std::thread([loop, &ready, &name] {
        // Makes libsoup attach its sources to this context and also acquires it for this thread.
        // From here on, g_main_context_invoke from another thread queues its function instead of
        // running it in the caller.
        g_main_context_push_thread_default(loop->context);
        SoupServer* server = soup_server_new("server-header", name.c_str(), nullptr);
        g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), loop);
        soup_server_add_handler(server, nullptr, on_request, loop, nullptr);
        GError* error = nullptr;
        std::uint16_t port = 0;
        // Port 0 asks the system for a free port, which is then read back from the server's URI. A
        // port still 0 afterwards reports failure to the constructor.
        if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            GSList* uris = soup_server_get_uris(server);
            if (uris != nullptr) port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            g_error_free(error);
        }
        ready.set_value(port);
        if (port != 0) g_main_loop_run(loop->loop);
        // Requests held until the end, and any that came after the last release.
        answer_held(loop);
        soup_server_disconnect(server);
        g_object_unref(server);
        // Finish sources (delayed replies) that were still waiting.
        while (g_main_context_iteration(loop->context, FALSE)) {}
        g_main_context_pop_thread_default(loop->context);
    });
    loop->port = started.get();
    // A constructor that throws gets no destructor call, so the thread and both GLib objects are
    // released here.
    if (loop->port == 0) {
        loop->thread.join();
        g_main_loop_unref(loop->loop);
        g_main_context_unref(loop->context);
        throw std::runtime_error(name + ": cannot listen on 127.0.0.1");
    }
}

// The release and the quit are queued on the same context with the same priority, so the held
// replies are handled before the loop stops. The context is unreferenced only after the join, when
// the thread has finished with it.
FakeHttpServer::~FakeHttpServer() {
    release_held();
    g_main_context_invoke(
        loop_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_->loop);
    loop_->thread.join();
    g_main_loop_unref(loop_->loop);
    g_main_context_unref(loop_->context);
}

std::uint16_t FakeHttpServer::port() const { return loop_->port; }

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(loop_->port); }

// Called from another thread, this returns before the replies are written; it only queues the
// work.
void FakeHttpServer::release_held() {
    g_main_context_invoke(
        loop_->context,
        [](gpointer data) -> gboolean {
            answer_held(static_cast<Loop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop_.get());
}

void serve_until_stdin_closes(std::uint16_t port) {
    std::printf("%u\n", static_cast<unsigned>(port));
    // Output to a pipe is buffered, so without the flush a parent process waiting for the port
    // would not see it.
    std::fflush(stdout);
    char buf[256];
    // Input bytes are discarded; only end of file or a read error ends the wait.
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {}
}

}  // namespace qeb::test_support
