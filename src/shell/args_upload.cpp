/*
 * Judges an argument upload and then holds its body until a command claims it. is_args_upload_uri
 * recognises the address, check_args_upload returns at the first failed test or accepts, and
 * ArgsStash trades an accepted body for a ticket. The stash keeps a running byte total that put
 * raises, take lowers and clear zeroes, and each of them must keep it equal to the sizes of the
 * stored bodies.
 */
#include "shell/args_upload.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/files.hpp"

namespace qeb::shell {
namespace {

// `uri` is `origin` itself or lies under it ("/", "?" or "#" right after).
bool within_origin(std::string_view uri, std::string_view origin) {
    if (uri.substr(0, origin.size()) != origin) return false;
    if (uri.size() == origin.size()) return true;
    const char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

ArgsUploadVerdict refuse(int status, std::string text) { return {false, std::nullopt, status, std::move(text)}; }

// Digits only: no sign, no spaces, nothing after.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first non-digit, so "12 " parses as 12 but fails the end test; a
    // number too big for 64 bits fails through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

bool is_args_upload_uri(std::string_view uri, std::string_view app_origin) {
    if (!within_origin(uri, app_origin)) return false;
    const std::string_view rest = uri.substr(app_origin.size());
    if (rest.substr(0, kArgsUploadPath.size()) != kArgsUploadPath) return false;
    return rest.size() == kArgsUploadPath.size() || rest[kArgsUploadPath.size()] == '?' ||
           rest[kArgsUploadPath.size()] == '#';
}

ArgsUploadVerdict check_args_upload(const ArgsUploadRequest& request, std::string_view app_origin,
                                    std::string_view invoke_key, std::uint64_t max_bytes) {
    if (!request.from_app_view) return refuse(403, "Forbidden: not the app's window");
    if (request.method != "POST") return refuse(405, "Method Not Allowed: the arguments are sent with POST");
    // A fetch from another origin (a frame of the file server, a remote page) names it in Origin;
    // the app's own page sends none or its own.
    if (request.origin && *request.origin != app_origin) return refuse(403, "Forbidden: another origin");
    if (request.referer && !within_origin(*request.referer, app_origin))
        return refuse(403, "Forbidden: another origin");
    // An empty invoke_key refuses every upload, so a run without a key cannot be matched by an
    // empty header.
    if (!request.key || invoke_key.empty() || !constant_time_equal(*request.key, invoke_key))
        return refuse(403, "Forbidden: without this run's invoke key");
    std::optional<std::uint64_t> length;
    if (request.length) {
        length = plain_decimal(*request.length);
        if (!length) return refuse(400, "Bad Request: the declared length is not a number");
        if (*length > max_bytes) return refuse(413, args_too_large_text(max_bytes));
    }
    // An undeclared length is accepted and stays nullopt, so the limit has not been tested for
    // that body.
    return {true, length, 0, {}};
}

std::string args_too_large_text(std::uint64_t max_bytes) {
    return fmt::format("The command's arguments are too large (more than {} MB)", max_bytes / (1024 * 1024));
}

std::optional<std::string> ArgsStash::put(std::string body) {
    // Subtracting from the limit cannot wrap because bytes_ never exceeds max_total_, whereas
    // adding the sizes could overflow. With a limit of 10 and 7 held, a body of 3 fits and one of
    // 4 is turned away.
    if (body.size() > max_total_ - bytes_) return std::nullopt;
    // The counter keeps running through clear(), so a ticket from before it cannot claim a later
    // body.
    std::string ticket = std::to_string(next_++);
    bytes_ += body.size();
    bodies_.emplace(ticket, std::move(body));
    return ticket;
}

std::optional<std::string> ArgsStash::take(std::string_view ticket) {
    const auto it = bodies_.find(ticket);
    if (it == bodies_.end()) return std::nullopt;
    std::string body = std::move(it->second);
    bodies_.erase(it);
    // Counted from the local copy, as the entry is already gone.
    bytes_ -= body.size();
    return body;
}

void ArgsStash::clear() {
    bodies_.clear();
    bytes_ = 0;
}

std::string args_ticket_unknown_text(std::string_view command) {
    return fmt::format("Command {} was not run: its arguments did not reach the application", command);
}

}  // namespace qeb::shell
