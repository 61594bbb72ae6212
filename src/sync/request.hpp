#pragma once
// How every cloud command talks to the service and turns a failure into one of its texts:
//   "not_connected"              a keyed command finds no stored key (nothing is sent)
//   "unauthorized"               a keyed request answered 401
//   "Network error: {}"          no answer (refused, timed out, unusable URL, refused address)
//   "Parse error: {}"            a 2xx answer that cannot be read in full or is not the JSON
//                                the command expects
//   "Server error {}: {}"        any other status (kavri_format_http_error_status_body)
//
// Safety rules on top of the shared HTTP layer (no redirects, http/https only, no verbose
// output): every cloud request goes over https, or over plain http to a loopback address only,
// because the key travels in its header or in its answer; every request has a connect time-out,
// and all but the batch push an overall one; a reply body is read up to a fixed size. No error
// text ever carries the key: texts that quote a reply have it blanked out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qeb::sync {

inline constexpr std::string_view kNotConnected = "not_connected";
inline constexpr std::string_view kUnauthorized = "unauthorized";
// Names the service's server application in the empty-body text.
inline constexpr std::string_view kServerAppName = "kavri-web";

// "Server error {status}: {detail}" from an unsuccessful answer (see the cloud conventions):
// the "error" / "message" strings of a JSON object body (each cut to a short excerpt), else the
// first 220 characters of the trimmed body with line feeds as spaces, else the empty-body text.
std::string kavri_format_http_error_status_body(std::uint16_t status, std::string_view body);

// Every occurrence of `key` in `text` (plain or escaped) replaced by "[redacted]",
// by the one redaction rule (core/redact.hpp).
std::string redact_key(std::string text, std::string_view key);

struct Timeouts {
    std::chrono::milliseconds connect{10000};
    // Whole exchange of link, poll, status and manifest.
    std::chrono::milliseconds total{30000};
    // The push has no overall limit (its body can be large) but ends when nothing moves this long.
    std::chrono::seconds push_stall{60};
};
Timeouts timeouts();
// Tests shorten the limits (a service that never answers must end within them).
void set_timeouts_for_testing(const Timeouts& t);

// The address rule for cloud requests: https to any host, http only to a loopback host
// (localhost, 127.0.0.0/8, [::1]). Throws Error("Network error: ...") otherwise; nothing is
// sent.
void check_send_policy(std::string_view url);

enum class Keyed : bool { No = false, Yes = true };

struct CloudRequest {
    std::string method = "GET";
    std::string url;
    std::optional<std::string> key;        // sent as "Authorization: Bearer <key>"
    std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
    int body_fd = -1;                      // or a JSON body streamed from this descriptor
    std::uint64_t body_size = 0;
    bool push = false;                     // no overall time-out, a stall limit instead
};

// What came back, before the command judges it.
struct CloudAnswer {
    long status = 0;
    std::string body;
    std::optional<std::string> body_error;  // the body could not be read in full
};

// Sends one request (single attempt). Throws Error("Network error: ...") when no answer came.
CloudAnswer send_cloud_request(const CloudRequest& request);

// Judges an answer in the common order: 401 on a keyed request -> "unauthorized"; 2xx -> the
// body (a body read only in part -> "Parse error: ..."); any other status -> the "Server error"
// text. Throws Error with the text; `key` is blanked out of any text.
std::string judge_answer(const CloudAnswer& answer, Keyed keyed, const std::optional<std::string>& key);

// The "Parse error: {}" failure for a reader's description.
[[noreturn]] void fail_parse(std::string_view description, const std::optional<std::string>& key = std::nullopt);

}  // namespace qeb::sync
