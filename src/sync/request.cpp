/*
 * Turns a cloud command's request into one HTTP exchange and its outcome into either a body or one
 * fixed family of error texts. A command first calls send_cloud_request, which checks the address,
 * applies the shared time-outs and reports a transport failure by throwing. Whatever answer
 * arrives, even one with an error status or a half-read body, comes back as plain data, and
 * judge_answer then decides between returning the body and throwing. The only state shared between
 * calls is the time-out set, guarded by a mutex.
 */
#include "sync/request.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/http.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"

namespace qeb::sync {
namespace {

std::mutex g_timeouts_mutex;
Timeouts g_timeouts;

// A member of another type counts as absent, so {"error":{"code":5}} yields no text here and the
// caller falls back to quoting the body.
std::optional<std::string> string_member(const nlohmann::json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Returns a copy made under the lock, so a request keeps the limits it started with even if a test
// changes them meanwhile.
Timeouts timeouts() {
    std::lock_guard lock(g_timeouts_mutex);
    return g_timeouts;
}

void set_timeouts_for_testing(const Timeouts& t) {
    std::lock_guard lock(g_timeouts_mutex);
    g_timeouts = t;
}

std::string kavri_format_http_error_status_body(std::uint16_t status, std::string_view body) {
    const std::string text = lossy_utf8(body);
    const std::string_view trimmed = trim_unicode_ws(text);
    const std::string prefix = "Server error " + std::to_string(status) + ": ";
    if (!trimmed.empty() && trimmed.front() == '{') {
        try {
            JsonPull p(trimmed);
            const nlohmann::json v = p.read_value();
            p.finish();
            if (v.is_object()) {
                // The service's words, but never a page of them.
                const std::string message = text_excerpt(string_member(v, "message").value_or(""));
                const std::string error = text_excerpt(string_member(v, "error").value_or(""));
                // With status 429, {"error":"quota","message":"Try later"} gives "Server error
                // 429: quota — Try later". An object with neither text falls through to the
                // snippet.
                if (!error.empty() && !message.empty()) return prefix + error + " \u2014 " + message;
                if (!error.empty()) return prefix + error;
                if (!message.empty()) return prefix + message;
            }
        } catch (const std::exception&) {
            // Not JSON after all: the snippet below.
        }
    }
    std::string flat(trimmed);
    for (char& c : flat)
        if (c == '\n') c = ' ';
    // Counted in code points, so the cut cannot split a multi-byte character. The snippet is used
    // only while flat is alive.
    const std::string_view snippet = first_code_points(flat, kExcerptChars);
    if (!snippet.empty()) return prefix + std::string(snippet);
    return prefix + "(empty response body \u2014 deploy latest " + std::string(kServerAppName) +
           " or inspect server/proxy logs)";
}

std::string redact_key(std::string text, std::string_view key) { return redact(text, {std::string(key)}); }

void check_send_policy(std::string_view url) {
    try {
        // The address part of the URL, judged by the shared rule for service addresses.
        const auto scheme_end = url.find("://");
        std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
        const auto end = rest.find_first_of("/?#");
        const std::size_t cut = scheme_end == std::string_view::npos ? url.size()
                                : end == std::string_view::npos      ? url.size()
                                                                     : scheme_end + 3 + end;
        http::checked_base_url(url.substr(0, cut), "The cloud address");
    } catch (const Error& e) {
        throw Error(std::string("Network error: ") + e.what());
    }
}

CloudAnswer send_cloud_request(const CloudRequest& request) {
    // Must stay ahead of everything else: it throws before a header with the key is built or a
    // connection is opened.
    check_send_policy(request.url);
    const Timeouts t = timeouts();
    http::Request r;
    r.method = request.method;
    r.url = request.url;
    if (request.key) r.headers.push_back({"Authorization", "Bearer " + *request.key});
    if (request.json_body || request.body_fd >= 0) r.headers.push_back({"Content-Type", "application/json"});
    r.body = request.json_body;
    r.body_fd = request.body_fd;
    r.body_size = request.body_size;
    r.connect_timeout = t.connect;
    // One limit or the other is set: a large upload may run long as long as it keeps moving.
    if (request.push) r.stall_timeout = t.push_stall;
    else r.timeout = t.total;
    try {
        http::Response resp = http::send(r);
        return CloudAnswer{resp.status, std::move(resp.body), std::move(resp.body_error)};
    } catch (const http::TransportError& e) {
        // The shared layer's descriptions never quote a header value; a key that is not a valid
        // header value is only named as such.
        std::string what = e.what();
        // The shared layer words its descriptions for the AI pages ("network error: ..."); the
        // cloud texts carry their own prefix.
        static constexpr std::string_view kLower = "network error: ";
        // Avoids a doubled prefix: "network error: timed out" becomes "Network error: timed out".
        if (what.starts_with(kLower)) what.erase(0, kLower.size());
        if (request.key) what = redact_key(std::move(what), *request.key);
        throw Error("Network error: " + what);
    }
}

void fail_parse(std::string_view description, const std::optional<std::string>& key) {
    // A reader's description can quote a value of the reply; a hostile reply must not turn into
    // a page-long error text.
    std::string text = "Parse error: " + text_excerpt(description, kDescriptionChars);
    if (key) text = redact_key(std::move(text), *key);
    throw Error(text);
}

std::string judge_answer(const CloudAnswer& answer, Keyed keyed, const std::optional<std::string>& key) {
    // Tested before the general status rule, which would otherwise report it as "Server error
    // 401". A request without a key takes that general route.
    if (keyed == Keyed::Yes && answer.status == 401) throw Error(std::string(kUnauthorized));
    if (answer.status >= 200 && answer.status <= 299) {
        if (answer.body_error) fail_parse(*answer.body_error, key);
        return answer.body;
    }
    // A partly read error body is dropped, not quoted, so the status is still reported, with the
    // empty-body text.
    const std::string_view body = answer.body_error ? std::string_view() : std::string_view(answer.body);
    std::string text = kavri_format_http_error_status_body(static_cast<std::uint16_t>(answer.status), body);
    if (key) text = redact_key(std::move(text), *key);
    throw Error(text);
}

}  // namespace qeb::sync
