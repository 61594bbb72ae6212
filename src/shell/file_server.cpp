#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "shell/file_request.hpp"
#include "shell/open_paths.hpp"

namespace qeb::shell {
namespace {

constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr const char* kAllowedMethods = "GET, HEAD, OPTIONS";

// Connections are a bounded resource: at most kMaxConnections at once (fewer when the process may
// open only a few files: each connection may need two descriptors, and the rest of the program
// needs most of them); a connection must deliver its request head within kRequestHeadMicros of
// being accepted (or of its previous answer), and a transfer that moves nothing for
// kStallSeconds ends. When every slot is taken, the one that has waited longest for its request
// head makes room, so idle connections cannot lock the page out.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMinConnections = 4;
constexpr gint64 kRequestHeadMicros = 5 * G_USEC_PER_SEC;
constexpr guint kStallSeconds = 60;
constexpr guint kSweepMillis = 250;
// After a failed accept (out of descriptors, ...) the listener tries again this much later.
constexpr guint kAcceptRetryMillis = 20;

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Stream {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
    ~Stream() {
        if (fd >= 0) ::close(fd);
    }
};

// Appends the next piece of the file; completes the body after the last one. A file that
// shrank meanwhile ends the body early.
void append_next(SoupMessageBody* body, Stream* st) {
    if (st->remaining == 0) {
        soup_message_body_complete(body);
        return;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(st->remaining, kChunkBytes));
    auto* buf = static_cast<char*>(g_malloc(want));
    ssize_t got;
    do {
        got = ::pread(st->fd, buf, want, static_cast<off_t>(st->offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        g_free(buf);
        st->remaining = 0;
        soup_message_body_complete(body);
        return;
    }
    st->offset += static_cast<std::uint64_t>(got);
    st->remaining -= static_cast<std::uint64_t>(got);
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(buf), static_cast<gsize>(got));
}

void on_wrote_chunk(SoupServerMessage* msg, gpointer data) {
    append_next(soup_server_message_get_response_body(msg), static_cast<Stream*>(data));
}

}  // namespace

std::string new_file_server_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OsError(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string_view file_server_content_type(std::string_view path) {
    const auto ext = file_extension(path);
    if (!ext) return "application/octet-stream";
    const auto lower = ascii_lower(*ext);
    if (lower == "mp3") return "audio/mpeg";
    if (lower == "wav") return "audio/wav";
    if (lower == "m4a") return "audio/mp4";
    if (lower == "trm") return "audio/aac";
    return "application/octet-stream";
}

ByteRangeRequest parse_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
    ByteRangeRequest whole;
    if (!header) return whole;
    std::string_view h = trim_ows(*header);
    if (h.size() < 6 || ascii_lower(h.substr(0, 6)) != "bytes=") return whole;
    h = trim_ows(h.substr(6));
    if (h.find(',') != std::string_view::npos) return whole;  // several ranges: send it all
    const auto dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto a = trim_ows(h.substr(0, dash));
    const auto b = trim_ows(h.substr(dash + 1));
    ByteRangeRequest r;
    r.kind = ByteRangeRequest::Kind::Partial;
    if (a.empty()) {  // suffix: the last N bytes
        const auto n = parse_u64(b);
        if (!n) return whole;
        if (*n == 0 || size == 0) return {ByteRangeRequest::Kind::Unsatisfiable};
        r.first = *n >= size ? 0 : size - *n;
        r.last = size - 1;
        return r;
    }
    const auto first = parse_u64(a);
    if (!first) return whole;
    std::optional<std::uint64_t> last;
    if (!b.empty()) {
        last = parse_u64(b);
        if (!last || *last < *first) return whole;
    }
    if (*first >= size) return {ByteRangeRequest::Kind::Unsatisfiable};
    r.first = *first;
    r.last = last ? std::min(*last, size - 1) : size - 1;
    return r;
}

struct FileServer::Impl {
    FileServerOptions opt;
    std::thread thread;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;

    mutable std::mutex m;
    std::condition_variable cv;
    bool done_starting = false;
    std::optional<std::uint16_t> port;
    std::string error;

    // Server thread only, from here on.
    struct Gone;
    struct Conn {
        GSocket* sock = nullptr;              // our own reference, for shutdown
        Gone* gone = nullptr;                 // the weak reference's data
        GSocketConnection* stream = nullptr;  // not owned; watched until it is finalised
        std::uint16_t remote_port = 0;        // loopback only: the client's port names it
        bool waiting_head = true;             // no request head since accept / the last answer
        gint64 deadline = 0;                  // for the request head
        bool closing = false;
    };
    struct Gone {
        Impl* self;
        std::uint64_t serial;
    };
    SoupServer* server = nullptr;
    GSocket* listener = nullptr;
    GSource* accept_source = nullptr;
    GSource* retry_source = nullptr;
    GSource* sweep_source = nullptr;
    std::map<std::uint64_t, Conn> conns;  // by accept order
    std::uint64_t next_serial = 0;
    std::size_t max_connections = kMaxConnections;
    bool accept_failing = false;

    void finish_start(std::optional<std::uint16_t> p, std::string err) {
        std::lock_guard lk(m);
        port = p;
        error = std::move(err);
        done_starting = true;
        cv.notify_all();
    }

    bool any_closing() const {
        for (const auto& [serial, c] : conns)
            if (c.closing) return true;
        return false;
    }

    Conn* conn_of(SoupServerMessage* msg) {
        GSocketAddress* remote = soup_server_message_get_remote_address(msg);
        if (remote == nullptr || !G_IS_INET_SOCKET_ADDRESS(remote)) return nullptr;
        const auto p = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
        for (auto& [serial, c] : conns)
            if (!c.closing && c.remote_port == p) return &c;
        return nullptr;
    }

    // Ends a connection: soup sees the end of its stream and lets it go.
    static void close_conn(Conn& c) {
        c.closing = true;
        g_socket_shutdown(c.sock, TRUE, TRUE, nullptr);
    }

    // Closes the connection that has waited longest for its request head; false when none waits.
    bool evict_oldest_waiting() {
        for (auto& [serial, c] : conns) {
            if (!c.closing && c.waiting_head) {
                close_conn(c);
                return true;
            }
        }
        return false;
    }

    void watch_accept() {
        if (accept_source != nullptr || retry_source != nullptr || listener == nullptr) return;
        accept_source = g_socket_create_source(listener, G_IO_IN, nullptr);
        g_source_set_callback(accept_source, G_SOURCE_FUNC(&Impl::on_incoming), this, nullptr);
        g_source_attach(accept_source, ctx);
    }

    void stop_accepting() {
        if (accept_source == nullptr) return;
        g_source_destroy(accept_source);
        g_source_unref(accept_source);
        accept_source = nullptr;
    }

    void retry_accept_later() {
        stop_accepting();
        if (retry_source != nullptr) return;
        retry_source = g_timeout_source_new(kAcceptRetryMillis);
        g_source_set_callback(
            retry_source,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<Impl*>(p);
                g_source_unref(self->retry_source);
                self->retry_source = nullptr;
                self->watch_accept();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(retry_source, ctx);
    }

    static gboolean on_incoming(GSocket*, GIOCondition, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        for (int i = 0; i < 32; ++i) {
            if (self->conns.size() >= self->max_connections) {
                // Make room (unless room is already being made) and accept again once a connection has
                // gone; when every slot is busy with a transfer, that is when one ends.
                if (!self->any_closing()) self->evict_oldest_waiting();
                self->stop_accepting();
                return G_SOURCE_REMOVE;
            }
            GError* err = nullptr;
            GSocket* sock = g_socket_accept(self->listener, nullptr, &err);
            if (sock == nullptr) {
                const bool would_block = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
                if (!would_block && !self->accept_failing) {
                    log::error(
                        fmt::format("[qeb:audio] file server cannot accept a connection: {}; retrying", err->message));
                    self->accept_failing = true;
                }
                g_error_free(err);
                if (would_block) return G_SOURCE_CONTINUE;
                // Out of descriptors, or another passing failure: free the longest idle slot and try
                // again shortly. The listener itself never gives up.
                self->evict_oldest_waiting();
                self->retry_accept_later();
                return G_SOURCE_REMOVE;
            }
            self->accept_failing = false;
            self->adopt(sock);
        }
        return G_SOURCE_CONTINUE;
    }

    void adopt(GSocket* sock) {
        g_socket_set_timeout(sock, kStallSeconds);
        GSocketAddress* remote = g_socket_get_remote_address(sock, nullptr);
        GSocketAddress* local = g_socket_get_local_address(sock, nullptr);
        if (remote == nullptr || local == nullptr || !G_IS_INET_SOCKET_ADDRESS(remote)) {
            if (remote) g_object_unref(remote);
            if (local) g_object_unref(local);
            g_socket_close(sock, nullptr);
            g_object_unref(sock);
            return;
        }
        GSocketConnection* stream = g_socket_connection_factory_create_connection(sock);
        const std::uint64_t serial = next_serial++;
        Conn& c = conns[serial];
        c.sock = sock;  // adopts the accept's reference
        c.stream = stream;
        c.remote_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
        c.deadline = g_get_monotonic_time() + kRequestHeadMicros;
        c.gone = new Gone{this, serial};
        g_object_weak_ref(G_OBJECT(stream), &Impl::on_stream_gone, c.gone);
        GError* err = nullptr;
        if (!soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, &err)) {
            log::error(fmt::format("[qeb:audio] file server cannot take a connection: {}", err ? err->message : "?"));
            if (err) g_error_free(err);
            close_conn(c);
        }
        g_object_unref(stream);  // soup holds it now (or it goes, and on_stream_gone forgets it)
        g_object_unref(local);
        g_object_unref(remote);
    }

    static void on_stream_gone(gpointer data, GObject*) {
        auto* gone = static_cast<Gone*>(data);
        Impl* self = gone->self;
        if (auto it = self->conns.find(gone->serial); it != self->conns.end()) {
            g_object_unref(it->second.sock);
            self->conns.erase(it);
        }
        delete gone;
        if (self->listener != nullptr && self->conns.size() < self->max_connections) self->watch_accept();
    }

    static gboolean on_sweep(gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const gint64 now = g_get_monotonic_time();
        for (auto& [serial, c] : self->conns)
            if (!c.closing && c.waiting_head && now >= c.deadline) close_conn(c);
        return G_SOURCE_CONTINUE;
    }

    static void on_request_read(SoupServer*, SoupServerMessage* msg, gpointer p) {
        if (Conn* c = static_cast<Impl*>(p)->conn_of(msg)) c->waiting_head = false;
    }

    // The answer is done (or abandoned): the connection may wait for its next request head.
    static void on_request_done(SoupServer*, SoupServerMessage* msg, gpointer p) {
        if (Conn* c = static_cast<Impl*>(p)->conn_of(msg)) {
            c->waiting_head = true;
            c->deadline = g_get_monotonic_time() + kRequestHeadMicros;
        }
    }

    // A loopback listening socket on `port` (0: any free port): its descriptor, or -errno.
    static int listen_on(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -errno;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
            const int err = errno;
            ::close(fd);
            return -err;
        }
        return fd;
    }

    // The wanted port, else any free one: a second window of the program (or any other process)
    // may hold the usual port, and the page must never be sent to whoever that is. The Host check
    // follows the port actually bound.
    void bind_listener() {
        int fd = listen_on(opt.port);
        if (fd < 0 && opt.port != 0) {
            const int taken = -fd;
            fd = listen_on(0);
            if (fd >= 0)
                log::info(fmt::format("[qeb:audio] local file server port {} unavailable ({}); using a free port",
                                      opt.port, os_error_text(taken)));
        }
        std::string failure;
        std::uint16_t bound = 0;
        if (fd < 0) {
            failure = os_error_text(-fd);
        } else {
            sockaddr_in addr{};
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            bound = ntohs(addr.sin_port);
            GError* gerr = nullptr;
            listener = g_socket_new_from_fd(fd, &gerr);
            if (listener == nullptr) {
                failure = gerr ? gerr->message : "cannot listen";
                if (gerr) g_error_free(gerr);
                ::close(fd);
            }
        }
        if (!failure.empty()) {
            log::error(fmt::format("[qeb:audio] local file server bind failed: {}", failure));
            finish_start(std::nullopt, failure);
            return;
        }
        opt.port = bound;  // ready once run() has set up its sources
    }

    void run() {
        g_main_context_push_thread_default(ctx);
        if (rlimit rl{}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            max_connections =
                std::clamp<std::size_t>(static_cast<std::size_t>(rl.rlim_cur / 4), kMinConnections, kMaxConnections);
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, &Impl::handle, this, nullptr);
        g_signal_connect(server, "request-read", G_CALLBACK(&Impl::on_request_read), this);
        g_signal_connect(server, "request-finished", G_CALLBACK(&Impl::on_request_done), this);
        g_signal_connect(server, "request-aborted", G_CALLBACK(&Impl::on_request_done), this);

        // Runs only once bind_listener has a listener.
        g_socket_set_blocking(listener, FALSE);
        watch_accept();
        sweep_source = g_timeout_source_new(kSweepMillis);
        g_source_set_callback(sweep_source, &Impl::on_sweep, this, nullptr);
        g_source_attach(sweep_source, ctx);
        log::info(fmt::format("[qeb:audio] local file server listening on port {}", opt.port));
        finish_start(opt.port, {});
        g_main_loop_run(loop);

        stop_accepting();
        for (GSource** s : {&retry_source, &sweep_source}) {
            if (*s != nullptr) {
                g_source_destroy(*s);
                g_source_unref(*s);
                *s = nullptr;
            }
        }
        if (listener != nullptr) {
            g_socket_close(listener, nullptr);
            g_object_unref(listener);
            listener = nullptr;
        }
        soup_server_disconnect(server);
        g_object_unref(server);
        server = nullptr;
        // Streams soup has not let go of yet must not call back into a server that is gone.
        for (auto& [serial, c] : conns) {
            g_object_weak_unref(G_OBJECT(c.stream), &Impl::on_stream_gone, c.gone);
            delete c.gone;
            g_socket_close(c.sock, nullptr);
            g_object_unref(c.sock);
        }
        conns.clear();
        g_main_context_pop_thread_default(ctx);
    }

    void add_cors(SoupMessageHeaders* h) const {
        soup_message_headers_append(h, "Access-Control-Allow-Origin", opt.allowed_origin.c_str());
        soup_message_headers_append(h, "Access-Control-Allow-Methods", kAllowedMethods);
        soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
    }

    static void text_answer(SoupServerMessage* msg, guint status, std::string_view text) {
        soup_server_message_set_status(msg, status, nullptr);
        soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
    }

    static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        static_cast<Impl*>(self)->serve(msg);
    }

    // The request target as sent, rebuilt from what soup parsed: soup takes the URI's authority
    // from the Host header unless the request line named one itself (absolute form), so an
    // authority that differs from the Host header marks a request line naming another host.
    static std::string request_target(SoupServerMessage* msg) {
        GUri* uri = soup_server_message_get_uri(msg);
        if (uri == nullptr) return {};
        std::string target = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
        if (const char* q = g_uri_get_query(uri)) target += std::string("?") + q;
        const char* host_header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
        if (host_header != nullptr) {
            std::string authority = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
            if (g_uri_get_port(uri) != -1) authority += ":" + std::to_string(g_uri_get_port(uri));
            if (ascii_lower(authority) != ascii_lower(host_header) || target.empty() || target.front() != '/')
                target = "http://" + authority + target;
        }
        return target;
    }

    static std::vector<std::string> host_headers(SoupServerMessage* msg) {
        std::vector<std::string> hosts;
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(msg),
            [](const char* name, const char* value, gpointer out) {
                if (g_ascii_strcasecmp(name, "Host") == 0)
                    static_cast<std::vector<std::string>*>(out)->push_back(value);
            },
            &hosts);
        return hosts;
    }

    void serve(SoupServerMessage* msg) {
        auto* resp = soup_server_message_get_response_headers(msg);
        const FileRequestDecision d = check_file_request(soup_server_message_get_method(msg), request_target(msg),
                                                         host_headers(msg), opt.port, opt.token);
        if (d.cors) add_cors(resp);
        if (d.action == FileRequestDecision::Action::Options) {
            soup_message_headers_append(resp, "Access-Control-Max-Age", "86400");
            soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
            return;
        }
        if (d.action == FileRequestDecision::Action::Refuse) {
            if (d.allow_header) soup_message_headers_append(resp, "Allow", kAllowedMethods);
            if (d.path_not_absolute && !d.head) log::info("[qeb:audio] file server path invalid (not absolute)");
            if (d.body.empty())
                soup_server_message_set_status(msg, static_cast<guint>(d.status), nullptr);
            else
                text_answer(msg, static_cast<guint>(d.status), d.body);
            return;
        }
        const bool head = d.head;
        const std::string* file = &d.path;

        // Only audio the pages have a reason to play; everything else is refused unopened (and
        // answered as missing, so nothing tells which other files exist).
        FileAccess access;
        if (opt.access) access = opt.access->judge(*file);
        else access.reason = "no files are served";
        std::string err = access.reason;
        int fd = -1;
        struct stat st {};
        if (access.verdict == FileAccess::Verdict::Allowed) {
            // O_NONBLOCK: should the file have been swapped for a FIFO meanwhile, opening it must
            // not stall the server; O_NOFOLLOW: nor for a link.
            fd = ::open(access.real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
            if (fd < 0)
                err = os_error_text(errno);
            else if (::fstat(fd, &st) != 0)
                err = os_error_text(errno);
            else if (!S_ISREG(st.st_mode))
                err = "not a regular file";
        } else if (access.verdict == FileAccess::Verdict::Refused) {
            err = "refused: " + access.reason;
        }
        if (!err.empty()) {
            if (fd >= 0) ::close(fd);
            log::info(
                fmt::format("[qeb:audio] file server {}NOT_FOUND path={} err={}", head ? "HEAD " : "", *file, err));
            text_answer(msg, SOUP_STATUS_NOT_FOUND, "Not found");
            return;
        }

        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::string content_type(file_server_content_type(access.real_path));
        soup_message_headers_append(resp, "Content-Type", content_type.c_str());
        soup_message_headers_append(resp, "Accept-Ranges", "bytes");
        if (head) {
            ::close(fd);
            soup_message_headers_set_content_length(resp, static_cast<goffset>(size));
            soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
            return;
        }
        soup_message_headers_append(resp, "Cache-Control", "no-cache");

        const auto range = parse_byte_range(
            [&]() -> std::optional<std::string_view> {
                const char* r = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
                if (!r) return std::nullopt;
                return std::string_view(r);
            }(),
            size);
        if (range.kind == ByteRangeRequest::Kind::Unsatisfiable) {
            ::close(fd);
            soup_message_headers_append(resp, "Content-Range", fmt::format("bytes */{}", size).c_str());
            soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
            return;
        }

        auto* stream = new Stream;
        stream->fd = fd;
        if (range.kind == ByteRangeRequest::Kind::Partial) {
            stream->offset = range.first;
            stream->remaining = range.last - range.first + 1;
            soup_message_headers_append(resp, "Content-Range",
                                        fmt::format("bytes {}-{}/{}", range.first, range.last, size).c_str());
            soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
        } else {
            stream->remaining = size;
            soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        }
        log::info(fmt::format("[qeb:audio] file server OK path={} size={}", *file, size));

        soup_message_headers_set_content_length(resp, static_cast<goffset>(stream->remaining));
        g_object_set_data_full(G_OBJECT(msg), "qeb-file-stream", stream,
                               [](gpointer p) { delete static_cast<Stream*>(p); });
        auto* body = soup_server_message_get_response_body(msg);
        soup_message_body_set_accumulate(body, FALSE);
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
        append_next(body, stream);
    }
};

FileServer::FileServer(FileServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(options);
    impl_->ctx = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->ctx, FALSE);
}

FileServer::~FileServer() {
    if (impl_->thread.joinable()) {
        // Queued on the server's context, so it takes effect once the loop runs (if it ever does).
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            impl_->loop, nullptr);
        g_source_attach(quit, impl_->ctx);
        g_source_unref(quit);
        impl_->thread.join();
    }
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->ctx);
}

std::optional<std::uint16_t> FileServer::start() {
    if (!impl_->thread.joinable() && !impl_->done_starting) {
        impl_->bind_listener();
        if (impl_->listener != nullptr) impl_->thread = std::thread([this] { impl_->run(); });
    }
    return wait_ready();
}

std::optional<std::uint16_t> FileServer::wait_ready() {
    std::unique_lock lk(impl_->m);
    impl_->cv.wait(lk, [&] { return impl_->done_starting; });
    return impl_->port;
}

std::string FileServer::bind_error() const {
    std::lock_guard lk(impl_->m);
    return impl_->error;
}

}  // namespace qeb::shell
