#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "shell/open_paths.hpp"

namespace qeb::shell {
namespace {

constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr const char* kAllowedMethods = "GET, HEAD, OPTIONS";

struct QueryPair {
  std::string key, value;
};

// application/x-www-form-urlencoded: "&"-separated pairs, "+" is a space, percent escapes
// decoded, empty pairs skipped.
std::vector<QueryPair> parse_form(std::string_view q) {
  std::vector<QueryPair> out;
  auto decode = [](std::string_view s) {
    std::string t(s);
    for (auto& c : t)
      if (c == '+') c = ' ';
    return lossy_utf8(percent_decode(t));
  };
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    out.push_back({decode(pair.substr(0, eq)), eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1))});
  }
  return out;
}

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

bool is_file_server_absolute_path(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/') return true;
  // The second character (not byte) is ":".
  const auto first = utf8_step(path, 0);
  return path.size() > first.len && path[first.len] == ':';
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

  void finish_start(std::optional<std::uint16_t> p, std::string err) {
    std::lock_guard lk(m);
    port = p;
    error = std::move(err);
    done_starting = true;
    cv.notify_all();
  }

  void run() {
    g_main_context_push_thread_default(ctx);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &Impl::handle, this, nullptr);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(opt.port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        err = errno;
        ::close(fd);
        fd = -1;
      }
    }
    std::string failure;
    std::uint16_t bound = 0;
    if (fd >= 0) {
      sockaddr_in addr{};
      socklen_t len = sizeof addr;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
      bound = ntohs(addr.sin_port);
      GError* gerr = nullptr;
      GSocket* sock = g_socket_new_from_fd(fd, &gerr);
      if (sock && soup_server_listen_socket(server, sock, static_cast<SoupServerListenOptions>(0), &gerr)) {
        g_object_unref(sock);
      } else {
        failure = gerr ? gerr->message : "cannot listen";
        if (gerr) g_error_free(gerr);
        if (sock) g_object_unref(sock);
        else ::close(fd);
      }
    } else {
      failure = os_error_text(err);
    }

    if (!failure.empty()) {
      log::error(fmt::format("[qeb:audio] local file server bind failed: {}", failure));
      finish_start(std::nullopt, failure);
    } else {
      if (opt.port == 0) opt.port = bound;
      log::info(fmt::format("[qeb:audio] local file server listening on port {}", bound));
      finish_start(bound, {});
      g_main_loop_run(loop);
    }
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(ctx);
  }

  bool host_allowed(SoupServerMessage* msg) const {
    const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    if (!host) return false;
    const std::string h = ascii_lower(host);
    const std::string port = std::to_string(opt.port);
    return h == "127.0.0.1:" + port || h == "localhost:" + port;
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

  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    static_cast<Impl*>(self)->serve(msg, path ? path : "");
  }

  void serve(SoupServerMessage* msg, std::string_view path) {
    auto* resp = soup_server_message_get_response_headers(msg);
    if (!host_allowed(msg)) {
      text_answer(msg, SOUP_STATUS_FORBIDDEN, "Forbidden");
      return;
    }
    if (path != "/files") {
      soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
      return;
    }
    const std::string_view method = soup_server_message_get_method(msg);
    const bool head = method == "HEAD";
    if (method == "OPTIONS") {
      add_cors(resp);
      soup_message_headers_append(resp, "Access-Control-Max-Age", "86400");
      soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
      return;
    }
    if (method != "GET" && !head) {
      soup_message_headers_append(resp, "Allow", kAllowedMethods);
      soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }

    const char* raw_query = g_uri_get_query(soup_server_message_get_uri(msg));
    const auto query = parse_form(raw_query ? raw_query : "");
    const std::string* token = nullptr;
    const std::string* file = nullptr;
    int tokens = 0, paths = 0;
    for (const auto& [k, v] : query) {
      if (k == "token") ++tokens, token = &v;
      else if (k == "path") ++paths, file = &v;
    }
    if (tokens != 1 || !constant_time_equal(*token, opt.token)) {
      add_cors(resp);  // the app page may see why it was refused
      text_answer(msg, SOUP_STATUS_FORBIDDEN, "Forbidden");
      return;
    }
    if (paths != 1) {
      text_answer(msg, SOUP_STATUS_BAD_REQUEST,
                  fmt::format("Failed to deserialize query string: {} field `path`", paths == 0 ? "missing" : "duplicate"));
      return;
    }

    add_cors(resp);
    if (!is_file_server_absolute_path(*file)) {
      if (!head) log::info("[qeb:audio] file server path invalid (not absolute)");
      text_answer(msg, SOUP_STATUS_BAD_REQUEST, "Invalid path");
      return;
    }

    // O_NONBLOCK: opening a FIFO must not stall the server; only regular files are served.
    int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    std::string err;
    if (fd < 0) {
      err = os_error_text(errno);
    } else if (::fstat(fd, &st) != 0) {
      err = os_error_text(errno);
    } else if (S_ISDIR(st.st_mode)) {
      err = os_error_text(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
      err = "not a regular file";
    }
    if (!err.empty()) {
      if (fd >= 0) ::close(fd);
      log::info(fmt::format("[qeb:audio] file server {}NOT_FOUND path={} err={}", head ? "HEAD " : "", *file, err));
      text_answer(msg, SOUP_STATUS_NOT_FOUND, "Not found");
      return;
    }

    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::string content_type(file_server_content_type(*file));
    soup_message_headers_append(resp, "Content-Type", content_type.c_str());
    soup_message_headers_append(resp, "Accept-Ranges", "bytes");
    if (head) {
      ::close(fd);
      soup_message_headers_set_content_length(resp, static_cast<goffset>(size));
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      return;
    }
    soup_message_headers_append(resp, "Cache-Control", "no-cache");

    const auto range =
        parse_byte_range([&]() -> std::optional<std::string_view> {
          const char* r = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
          if (!r) return std::nullopt;
          return std::string_view(r);
        }(), size);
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
    g_object_set_data_full(G_OBJECT(msg), "qeb-file-stream", stream, [](gpointer p) { delete static_cast<Stream*>(p); });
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
        quit, [](gpointer loop) -> gboolean {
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

void FileServer::start() {
  if (impl_->thread.joinable()) return;
  impl_->thread = std::thread([this] { impl_->run(); });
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
