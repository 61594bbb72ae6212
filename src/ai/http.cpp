/*
 * Sends one HTTP request through libcurl and collects the whole reply in memory. send() checks
 * method, URL and headers first, then attaches a body from a form, a file descriptor or memory,
 * and runs the transfer on the calling thread. The callbacks fill an Exchange that lives on the
 * stack of send(). A failure before a final status becomes a TransportError; a later one comes
 * back as a Response with body_error set. Secrets of the request are redacted from the reply's
 * body and header values before it is returned. The remaining functions check base URLs, encode
 * path segments and word status codes.
 */
#include "ai/http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"

namespace qeb::http {
namespace {

// Must run before the first easy handle is made. The once_flag lets several threads make their
// first request together and still initialise libcurl a single time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds only A to Z, whatever the locale; other bytes have to match exactly. That suits header
// names, URL schemes and host names.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'A' (0x41) is
    // tested as 'a' (0x61).
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating NUL of the list, so a zero byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // libcurl hands over a header line with its line end, so CR and LF are cut here along with
    // blanks.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Returns nullptr for an errno outside this list, which lets the caller pick a fallback name or
// leave the name out.
const char* errno_name(long err) {
    switch (err) {
        case ECONNREFUSED: return "ECONNREFUSED";
        case ECONNRESET: return "ECONNRESET";
        case ECONNABORTED: return "ECONNABORTED";
        case ETIMEDOUT: return "ETIMEDOUT";
        case EHOSTUNREACH: return "EHOSTUNREACH";
        case ENETUNREACH: return "ENETUNREACH";
        case ENETDOWN: return "ENETDOWN";
        case EPIPE: return "EPIPE";
        case EADDRNOTAVAIL: return "EADDRNOTAVAIL";
        default: return nullptr;
    }
}

// Descriptions chosen so that the transient ones contain "network" (and, where it applies, an
// errno-style name), which is what the page's retry rule looks for; TLS and URL problems are not
// transient and say so plainly.
std::string describe_failure(CURLcode code, long os_errno, const std::string& read_error) {
    // Builds "network error: what (NAME)". A receive error with an unlisted errno gives "network
    // error: connection reset (ECONNRESET)" through the fallback; a connect error with an unlisted
    // errno has no fallback and ends after "could not connect".
    auto with_errno = [&](const char* what, const char* fallback) {
        const char* name = errno_name(os_errno);
        if (name == nullptr) name = fallback;
        std::string s = "network error: ";
        s += what;
        if (name != nullptr) {
            s += " (";
            s += name;
            s += ")";
        }
        return s;
    };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "network error: host not found (ENOTFOUND)";
        case CURLE_COULDNT_RESOLVE_PROXY: return "network error: proxy host not found (ENOTFOUND)";
        case CURLE_COULDNT_CONNECT:
            switch (os_errno) {
                case ECONNREFUSED: return "network error: connection refused (ECONNREFUSED)";
                case ENETUNREACH: return "network error: network unreachable (ENETUNREACH)";
                case EHOSTUNREACH: return "network error: host unreachable (EHOSTUNREACH)";
                case ETIMEDOUT: return "network error: connect timed out (ETIMEDOUT)";
                default: return with_errno("could not connect", nullptr);
            }
        case CURLE_OPERATION_TIMEDOUT: return "network error: timed out (ETIMEDOUT)";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (os_errno == EPIPE) return "network error: connection closed (EPIPE)";
            return with_errno("connection reset", "ECONNRESET");
        case CURLE_GOT_NOTHING: return "network error: connection closed without a reply (ECONNRESET)";
        case CURLE_PARTIAL_FILE: return "network error: reply cut short (ECONNRESET)";
        case CURLE_WEIRD_SERVER_REPLY: return "network error: the server's reply is not HTTP";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return "network error: HTTP/2 stream failed";
        case CURLE_SSL_CONNECT_ERROR: return "TLS error: handshake failed";
        case CURLE_PEER_FAILED_VERIFICATION: return "TLS error: the server's certificate is not trusted";
        case CURLE_SSL_CACERT_BADFILE:
            return "TLS error: the trusted certificates cannot be read (SSL_CERT_FILE / SSL_CERT_DIR)";
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return std::string("TLS error: ") + curl_easy_strerror(code);
        case CURLE_URL_MALFORMAT: return "invalid URL";
        // The URL's scheme was checked before sending: this is a reply without an HTTP status line.
        case CURLE_UNSUPPORTED_PROTOCOL: return "network error: the server's reply is not HTTP";
        // The reason was left in read_error by on_part_read before it aborted. The text has no
        // "network" prefix because the fault lies with the local file, not the connection.
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            return read_error.empty() ? std::string("failed to read the request body")
                                      : "failed to read the request body: " + read_error;
        case CURLE_OUT_OF_MEMORY: return "out of memory";
        // Codes not listed count as network errors. The write error of an oversized reply does not
        // get this far, since send() tests reply_too_large first.
        default: return std::string("network error: ") + curl_easy_strerror(code);
    }
}

// State of one transfer. libcurl and FdSource hold plain pointers to it, so it must stay in place
// until curl_easy_perform returns.
struct Exchange {
    Response response;
    std::string read_error;
    std::size_t max_reply_bytes = kMaxReplyBytes;
    bool reply_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    // Checked before appending, so the body never grows past the limit, and a reply of exactly
    // that size is accepted. With a limit of 10 and 8 bytes held, a chunk of 2 fits and a chunk of
    // 3 stops the transfer, leaving the first 8 in the body.
    if (ex->response.body.size() + size * n > ex->max_reply_bytes) {
        ex->reply_too_large = true;
        return 0;  // libcurl stops with CURLE_WRITE_ERROR
    }
    ex->response.body.append(data, size * n);
    return size * n;
}

// Called once per complete header line, status line and closing blank line included. Skipped lines
// still return their full length, because any other count makes libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx): only the final one's headers count.
        ex->response.headers.clear();
        return size * n;
    }
    const auto colon = line.find(':');
    // Drops the blank line that ends the headers and lines with an empty name. Repeated headers
    // are kept as separate entries in the order received.
    if (colon == std::string_view::npos || colon == 0) return size * n;
    ex->response.headers.push_back(
        Header{std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    return size * n;
}

// Read position within a file that is being sent. The descriptor belongs to the caller and is not
// closed here; size is the length announced to the server, so bytes added to the file later are
// not sent.
struct FdSource {
    int fd;
    std::uint64_t size;
    Exchange* ex;
    std::uint64_t pos = 0;
};

std::size_t on_part_read(char* buffer, std::size_t size, std::size_t n, void* arg) {
    auto* src = static_cast<FdSource*>(arg);
    if (src->pos >= src->size) return 0;
    std::size_t want = size * n;
    // Limits the read to what was announced: with size 10, pos 8 and a 16-byte buffer, 2 bytes are
    // asked for. The test above rules out underflow in the subtraction.
    if (want > src->size - src->pos) want = static_cast<std::size_t>(src->size - src->pos);
    for (;;) {
        // pread takes its offset from pos and leaves the descriptor's own offset alone, so a
        // rewind only has to change pos.
        const ssize_t got = pread(src->fd, buffer, want, static_cast<off_t>(src->pos));
        if (got > 0) {
            src->pos += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        // The end of the file came before the announced length. The request can no longer be
        // completed as promised, so it is aborted and not ended early.
        if (got == 0) {
            src->ex->read_error = "the file became shorter while it was sent";
            return CURL_READFUNC_ABORT;
        }
        // A signal interrupted the read before it delivered data; the same range is read again.
        if (errno == EINTR) continue;
        src->ex->read_error = os_error_text(errno);
        return CURL_READFUNC_ABORT;
    }
}

// libcurl rewinds a part (for instance to resend it) through this.
int on_part_seek(void* arg, curl_off_t offset, int origin) {
    auto* src = static_cast<FdSource*>(arg);
    // Only absolute positions are supported. CANTSEEK, unlike a failure code, allows libcurl to
    // look for another way round the rewind.
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    src->pos = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative
// and pass for control characters.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool is_loopback_host(std::string_view host) {
    if (ascii_iequal(host, "localhost")) return true;
    if (host == "[::1]") return true;
    // Dotted IPv4 with the first octet 127.
    int parts = 0;
    std::size_t i = 0;
    int first = -1;
    // The loop also runs with i equal to the length, so a trailing dot as in "127.0.0.1." meets an
    // empty part and is refused.
    while (i <= host.size()) {
        std::size_t j = i;
        int value = 0;
        // At most three digits are taken per part, which keeps value small. In "1270.0.0.1" the
        // fourth digit then stands where a dot is required, and the host is refused.
        while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3) {
            value = value * 10 + (host[j] - '0');
            ++j;
        }
        if (j == i || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (j == host.size()) break;
        if (host[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

// Returns a copy of the first match, ignoring case in the name; later headers of the same name are
// reached only through the list itself.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (ascii_iequal(h.name, name)) return h.value;
    return std::nullopt;
}

// An empty value passes; send() gives it a spelling of its own. Bytes above 126 are refused, so
// non-ASCII text has to be encoded by the caller.
bool is_visible_ascii_or_tab(std::string_view value) {
    for (unsigned char c : value)
        if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
    return true;
}

// The views point to string literals and stay valid. An unlisted code gives an empty view, which
// status_text replaces with a placeholder.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

// 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
std::string status_text(long status) {
    std::string s = std::to_string(status);
    const std::string_view phrase = reason_phrase(status);
    s += ' ';
    if (phrase.empty()) s += "<unknown status code>";
    else s += phrase;
    return s;
}

// Expects raw text, one segment at a time: "a/b c" becomes "a%2Fb%20c", and a percent sign is
// encoded again, so "%2F" turns into "%252F". Multi-byte UTF-8 characters are encoded byte by
// byte.
std::string encode_path_segment(std::string_view segment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    // The byte must be unsigned, as its upper four bits serve as an index into hex below.
    for (unsigned char c : segment) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // "." and ".." are path steps even when nothing else is encoded.
    if (out == ".") return "%2E";
    if (out == "..") return "%2E%2E";
    return out;
}

std::string body_excerpt(std::string_view body) { return text_excerpt(body); }

// Changes body and header values in place; header names stay as received. With no secrets it
// returns at once and spares copying the body.
void scrub(Response& response, const Redactor& secrets) {
    if (secrets.empty()) return;
    response.body = secrets.text(response.body);
    for (auto& h : response.headers) h.value = secrets.text(h.value);
}

// Gathers what must not show up in a reply: the secrets the request lists and the values of its
// authorization headers.
std::vector<std::string> request_secrets(const Request& request) {
    std::vector<std::string> out = request.secrets;
    for (const auto& h : request.headers) {
        if (!ascii_iequal(h.name, "Authorization") && !ascii_iequal(h.name, "Proxy-Authorization")) continue;
        out.push_back(h.value);
        const auto space = h.value.find(' ');
        // A server may echo the credential without its scheme, so "Bearer abc" adds both the full
        // value and "abc".
        if (space != std::string::npos) {
            std::string_view credential = std::string_view(h.value).substr(space + 1);
            while (!credential.empty() && credential.front() == ' ') credential.remove_prefix(1);
            out.emplace_back(credential);
        }
    }
    return out;
}

// Validates a configured base address and returns it without trailing slashes, otherwise as
// written. Every refusal throws the same rule text, which starts with the setting's name from
// what.
std::string checked_base_url(std::string_view url, std::string_view what) {
    const std::string rule = std::string(what) +
                             " must be an https:// address, or http:// on a loopback address (localhost, 127.0.0.1)";
    if (url.empty() || has_control(url) || url.find(' ') != std::string_view::npos) throw Error(rule);
    bool https = false;
    std::string_view rest;
    if (url.size() > 8 && ascii_iequal(url.substr(0, 8), "https://")) {
        https = true;
        rest = url.substr(8);
    } else if (url.size() > 7 && ascii_iequal(url.substr(0, 7), "http://")) {
        rest = url.substr(7);
    } else {
        throw Error(rule);
    }
    const auto end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) throw Error(rule);
    // A path added to a base that already has a query or fragment would become part of that query
    // or fragment.
    if (tail.find_first_of("?#") != std::string_view::npos) throw Error(rule);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address contains colons itself, so the closing bracket marks the end of the host:
    // "[::1]:8080" gives "[::1]" and ":8080".
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) throw Error(rule);
        // The port has to be taken before host is shortened on the next line. Text after the
        // bracket that is not a port, as in "[::1]x", is refused by the port check.
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
    } else {
        const auto colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
    }
    // Catches an authority that consists of a port alone, such as ":8080".
    if (host.empty() || host == "[]") throw Error(rule);
    if (!port.empty()) {
        // port still carries its colon, so a length of 2 to 6 means one to five digits. "host:"
        // with nothing after the colon is refused.
        if (port.front() != ':' || port.size() < 2 || port.size() > 6) throw Error(rule);
        for (char c : port.substr(1))
            if (c < '0' || c > '9') throw Error(rule);
    }
    // Plain http is accepted only where the traffic stays on this machine.
    if (!https && !is_loopback_host(host)) throw Error(rule);
    std::string out(url);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Blocks until the transfer ends. HTTP error statuses are not failures here: a 404 or 500 returns
// as an ordinary Response, and the caller has to look at both status and body_error.
Response send(const Request& request) {
    global_init();
    const std::string& m = request.method;
    // The comparison is case-sensitive, so "get" is refused. The methods that pass are plain words
    // that can be given to CURLOPT_CUSTOMREQUEST as they are.
    if (m != "GET" && m != "POST" && m != "PUT" && m != "PATCH" && m != "DELETE") {
        throw TransportError("unsupported method " + lossy_utf8(m));
    }
    const bool http_url = (request.url.size() > 7 && ascii_iequal(request.url.substr(0, 7), "http://")) ||
                          (request.url.size() > 8 && ascii_iequal(request.url.substr(0, 8), "https://"));
    if (!http_url || has_control(request.url) || request.url.find(' ') != std::string::npos) {
        throw TransportError("invalid URL");
    }

    // Declared before the curl handle and so destroyed after it. libcurl does not copy the header
    // list, which has to outlive its use by the handle.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add_line = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) throw TransportError("out of memory");
        // On success append returns the head of the list, usually the pointer already held.
        // Calling reset without release would free the list that was just extended. When append
        // fails, the throw above leaves the old list owned and freed as usual.
        headers.release();
        headers.reset(next);
    };
    for (const auto& h : request.headers) {
        bool name_ok = !h.name.empty();
        for (unsigned char c : h.name) name_ok = name_ok && is_token_char(c);
        if (!name_ok) throw TransportError("invalid header name");
        // libcurl would send these bytes unchecked: a CR or LF would start a header of its own.
        if (!is_visible_ascii_or_tab(h.value)) {
            throw TransportError("invalid value for header " + h.name + " (control or non-ASCII bytes)");
        }
        // "Name;" is libcurl's spelling for a header whose value is empty ("Name:" would drop it).
        add_line(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    // No "Expect: 100-continue" round trip before large bodies.
    add_line("Expect:");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw TransportError("out of memory");
    CURL* c = curl.get();
    Exchange ex;
    ex.max_reply_bytes = request.max_reply_bytes;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads of the
    // program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // A redirect is returned to the caller as a 3xx reply, so the request's headers and body are
    // not sent on to another address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "QEB-II");
    // On a silent connection probes start after 60 seconds and repeat every 30, which helps to
    // keep a long wait for a reply open and to notice a dead peer.
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 60L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // Without this there is no limit on the total time, as a large upload may need; the stall
    // limit below still ends a transfer that stops moving.
    if (request.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    // Less than 1 byte per second for the whole stall time ends the transfer as timed out. This
    // option counts in seconds, while the two timeouts above are in milliseconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    // The usual OpenSSL variables are passed on by hand; an empty value counts as unset and leaves
    // libcurl's default certificates in use.
    if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr && *f != '\0') curl_easy_setopt(c, CURLOPT_CAINFO, f);
    if (const char* d = std::getenv("SSL_CERT_DIR"); d != nullptr && *d != '\0') curl_easy_setopt(c, CURLOPT_CAPATH, d);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    // The elements are separate allocations because libcurl keeps their addresses: growing the
    // vector moves the pointers, not the sources.
    std::vector<std::unique_ptr<FdSource>> sources;
    // The first body kind present wins: form, then descriptor, then memory. A request that sets
    // several sends only the first of them.
    if (!request.form.empty()) {
        mime.reset(curl_mime_init(c));
        for (const auto& p : request.form) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.name.c_str());
            // libcurl escapes quotes and line breaks in the file name; never build this by hand.
            if (p.filename) curl_mime_filename(part, p.filename->c_str());
            if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
            if (p.fd >= 0) {
                sources.push_back(std::make_unique<FdSource>(FdSource{p.fd, p.size, &ex}));
                // The size lets libcurl announce the length in advance. The free callback is null
                // because sources keeps ownership of the FdSource.
                curl_mime_data_cb(part, static_cast<curl_off_t>(p.size), on_part_read, on_part_seek, nullptr,
                                  sources.back().get());
            } else {
                // Copies the bytes with an explicit length, so the data may contain NUL.
                curl_mime_data(part, p.data.data(), p.data.size());
            }
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
        // The form option already implies POST; for another method only the word in the request
        // line is replaced.
        if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (request.body_fd >= 0) {
        sources.push_back(std::make_unique<FdSource>(FdSource{request.body_fd, request.body_size, &ex}));
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // With POST set and no POSTFIELDS, libcurl fetches the body from the read callback.
        // Without a size it would not know the length to announce.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_part_read);
        curl_easy_setopt(c, CURLOPT_READDATA, sources.back().get());
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, on_part_seek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, sources.back().get());
        if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (request.body) {
        // The explicit size stops libcurl from measuring with strlen, so a body may contain NUL
        // bytes. The data itself is not copied and stays alive through the caller's request.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (m == "POST") {
        // A POST without a body still needs an empty one set; otherwise libcurl's default read
        // callback would take the body from standard input.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    } else if (m != "GET") {
        // Starts from libcurl's default GET and changes the method word, so DELETE, PUT or PATCH
        // goes out without a body.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(c);
    const Redactor secrets(request_secrets(request));
    if (rc != CURLE_OK) {
        long os_errno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
        // Tested first because libcurl reports the callback's refusal merely as a write error,
        // which would hide the size limit from the caller.
        std::string what = ex.reply_too_large
                               ? "reply larger than " + std::to_string(ex.max_reply_bytes) + " bytes"
                               : describe_failure(rc, os_errno, ex.read_error);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // 0 means no status line arrived and 1xx is only an interim reply, so there is no response
        // to return.
        if (status < 200) throw TransportError(what);
        ex.response.status = status;
        // A final status did arrive. If the connection breaks halfway through a 200 reply, the
        // caller gets status 200, the part of the body received so far and the reason here.
        ex.response.body_error = std::move(what);
        scrub(ex.response, secrets);
        // The explicit move is needed because response is a member of a local object, which the
        // language would otherwise copy on return.
        return std::move(ex.response);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.response.status);
    scrub(ex.response, secrets);
    return std::move(ex.response);
}

}  // namespace qeb::http
