#pragma once
// The body road of the command bridge. A script message carries its arguments as one string that
// the web view converts twice on the way (a 30,000-word list costs more in transport than in the
// store), so the page's bridge hands large argument texts over as the body of a POST to
// kArgsUploadPath on the app's own scheme. The shell keeps each body under a ticket and answers
// with that ticket at once; the command itself then goes the usual road, naming the ticket
// instead of carrying its arguments. Commands therefore reach the dispatcher in the order the
// page sent them, and every check of the message road applies to them unchanged.
//
// The upload is judged apart from any WebKit type (pure, testable): only a POST carrying this
// run's invoke key, from the app's own web view and page, is taken.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qeb::shell {

// Under the app's origin; never an asset path.
inline constexpr std::string_view kArgsUploadPath = "/__qeb/args";
// The request headers that carry this run's invoke key and the body's length in bytes (the web
// view sends no Content-Length; knowing it, the shell reads the body in one step).
inline constexpr std::string_view kArgsKeyHeader = "X-QEB-Key";
inline constexpr std::string_view kArgsLengthHeader = "X-QEB-Length";
// One body and all bodies waiting for their command together. A day-long hearing's word list is
// tens of megabytes.
inline constexpr std::uint64_t kMaxArgsUploadBytes = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxStashedArgsBytes = 512ull * 1024 * 1024;

struct ArgsUploadRequest {
    std::string_view method;
    std::string_view uri;                   // as requested, e.g. "qeb://localhost/__qeb/args"
    std::optional<std::string_view> origin;   // the Origin header, when sent
    std::optional<std::string_view> referer;  // the Referer header, when sent
    std::optional<std::string_view> key;      // kArgsKeyHeader, when sent
    std::optional<std::string_view> length;   // kArgsLengthHeader, when sent
    bool from_app_view = false;  // asked by the window's own web view
};

struct ArgsUploadVerdict {
    bool take = false;                   // read the body ...
    std::optional<std::uint64_t> length;  // ... of this many bytes, when declared
    int status = 0;                      // otherwise answer this status ...
    std::string text;                    // ... with this text
};

// True when `uri` names the upload path under `app_origin` (a query or fragment aside).
bool is_args_upload_uri(std::string_view uri, std::string_view app_origin);

// Order of the checks: the app's web view (403), POST only (405), an Origin or Referer of
// another origin (403: a frame or page of any other origin), this run's key (403, compared in
// constant time), a declared length that is not a plain decimal number (400) or is over the
// limit (413).
ArgsUploadVerdict check_args_upload(const ArgsUploadRequest& request, std::string_view app_origin,
                                    std::string_view invoke_key, std::uint64_t max_bytes = kMaxArgsUploadBytes);

// The text answered for a body over `max_bytes` (413), whether declared or found while reading.
std::string args_too_large_text(std::uint64_t max_bytes);
// The text answered for a body whose length is not the declared one (400).
inline constexpr std::string_view kArgsLengthMismatchText = "Bad Request: the arguments were not of the declared length";

// Bodies waiting for their command, by ticket. GTK thread only.
class ArgsStash {
public:
    explicit ArgsStash(std::uint64_t max_total = kMaxStashedArgsBytes) : max_total_(max_total) {}
    // The ticket of the body, or nothing when it would exceed the total.
    std::optional<std::string> put(std::string body);
    // Each ticket is taken at most once.
    std::optional<std::string> take(std::string_view ticket);
    // A new page: what the old one left unclaimed goes.
    void clear();
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t max_total_;
    std::uint64_t bytes_ = 0;
    std::uint64_t next_ = 1;
    std::map<std::string, std::string, std::less<>> bodies_;
};

// The failure text for a command naming a ticket the shell does not hold.
std::string args_ticket_unknown_text(std::string_view command);

}  // namespace qeb::shell
