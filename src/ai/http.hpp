#pragma once
// The one HTTP client of the back end (libcurl), shared by every request to an outside service.
// It holds the rules that every caller needs and none should repeat:
//  - TLS with the system's trusted certificates, or SSL_CERT_FILE / SSL_CERT_DIR when set;
//    proxies from the environment (libcurl reads http_proxy, https_proxy, all_proxy, no_proxy);
//  - a connect time-out, TCP keep-alive and a stall limit (no byte moved for a while), so a dead
//    half-open connection ends instead of hanging; an overall time-out when the caller sets one;
//  - redirects are never followed (a 3xx is handed back like any other status), so a credential
//    header never travels to another address;
//  - header names and values with control bytes (CR, LF, ...) are refused before anything is
//    sent, and the refusal never repeats the value;
//  - failures without a reply are described in words the page's retry rule understands
//    ("network error: ... (ECONNRESET)"), never with a URL's user part or a header value;
//  - a credential the request carries never comes back in its Response: a service or proxy that
//    echoes it (in the body or a header, plain or escaped) gets "[redacted]" in its
//    place (core/redact.hpp), so no error text built from a reply can show or log it;
//  - a reply body is read up to kMaxReplyBytes unless the caller sets another limit.
// Verbose output of libcurl is never turned on. Nothing here logs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/redact.hpp"

namespace qeb::http {

// Largest reply body read by default: every reply of the AI and cloud services is a document far
// smaller than this.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;

struct Header {
    std::string name;
    std::string value;
};

// One part of a multipart/form-data body. The content is either `data` or, when `fd` is not
// negative, `size` bytes read from that open descriptor from offset 0 (streamed, not held in
// memory; the caller keeps the descriptor open until send() returns).
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string data;
    int fd = -1;
    std::uint64_t size = 0;
};

struct Request {
    std::string method = "GET";  // "GET", "POST", "PUT", "PATCH", "DELETE"
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body;          // sent as is (set Content-Type yourself)
    std::vector<FormPart> form;               // when not empty: a multipart body (body ignored)
    // When not negative (and `form` is empty): the body is `body_size` bytes read from this open
    // descriptor from offset 0, streamed rather than held in memory (`body` is ignored). The
    // caller keeps the descriptor open until send() returns.
    int body_fd = -1;
    std::uint64_t body_size = 0;
    // A reply body longer than this is not read further: the response comes back with
    // body_error set ("reply larger than N bytes"), so a hostile peer cannot fill memory.
    std::size_t max_reply_bytes = kMaxReplyBytes;
    std::chrono::milliseconds connect_timeout{30000};
    std::optional<std::chrono::milliseconds> timeout;  // whole exchange; none by default
    // Ends the exchange when less than one byte a second moved for this long.
    std::chrono::seconds stall_timeout{120};
    // Credentials carried elsewhere than in an Authorization header (a body field, a custom
    // header): replaced in the Response as described above. Authorization and
    // Proxy-Authorization values (and the credential after their scheme word) count by themselves.
    std::vector<std::string> secrets;
};

struct Response {
    long status = 0;
    // Headers of the final response, in arrival order, values as received (bytes unchanged,
    // surrounding white space removed).
    std::vector<Header> headers;
    std::string body;  // raw bytes
    // Set when the connection failed after the final status line arrived: the body is then
    // incomplete and counts as unreadable. Holds the failure's description.
    std::optional<std::string> body_error;

    // First header with that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    bool ok() const { return status >= 200 && status <= 299; }
};

// A request that got no reply at all. what() is the description only ("network error:
// connection refused (ECONNREFUSED)"); callers put their own prefix before it.
class TransportError : public Error {
public:
    using Error::Error;
};

// Sends one request on a new connection and waits for the whole reply. Any status is a reply
// (see Response::body_error for one cut short); throws TransportError when there is none
// (including a refused header value or URL).
Response send(const Request& request);

// What send() does to every Response: each secret removed from the body and the header values.
void scrub(Response& response, const Redactor& secrets);

// True when every byte is visible ASCII (32..126) or a tab: what may be sent as a header value
// and what a received request id must be to be kept.
bool is_visible_ascii_or_tab(std::string_view value);

// "401 Unauthorized"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(long status);
// The standard reason phrase, or empty.
std::string_view reason_phrase(long status);

// Percent-encodes one URL path segment: unreserved characters (A-Z a-z 0-9 - . _ ~) stay,
// every other byte becomes %XX, so "a/../b" stays one segment.
std::string encode_path_segment(std::string_view segment);

// Checks a service base URL (scheme and host, optionally a port and a path without query or
// fragment) and returns it without trailing slashes. https is accepted for any host; http only
// for a loopback host (localhost, 127.0.0.0/8, [::1]) so a credential never leaves the machine
// unencrypted. A URL with a user part is refused. Throws Error("{what} must be ...") otherwise.
std::string checked_base_url(std::string_view url, std::string_view what);

// A short excerpt of a reply body for an error message (text_excerpt).
std::string body_excerpt(std::string_view body);

// The credentials of `request` that must not come back in its Response: its `secrets` and its
// authorisation header values, whole and without their scheme word ("Token abc" gives both
// "Token abc" and "abc").
std::vector<std::string> request_secrets(const Request& request);

}  // namespace qeb::http
