#include "shell/open_paths.hpp"

#include <algorithm>

#include "core/paths.hpp"

namespace qeb::shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL parser's input clean-up: leading and trailing C0 controls and spaces go, and tabs and
// line breaks anywhere are removed.
std::string clean_url_input(std::string_view in) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!in.empty() && is_c0_or_space(in.front())) in.remove_prefix(1);
    while (!in.empty() && is_c0_or_space(in.back())) in.remove_suffix(1);
    std::string out;
    out.reserve(in.size());
    for (char c : in)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

bool is_single_dot(std::string_view seg) { return seg == "." || ascii_lower(seg) == "%2e"; }
bool is_double_dot(std::string_view seg) {
    const auto s = ascii_lower(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A host names this machine when it is absent, empty, or "localhost". Special schemes compare
// case-insensitively after percent-decoding; other schemes keep the host as written.
bool is_local_host(std::string_view host, bool special) {
    if (host.empty()) return true;
    if (!special) return host == "localhost";
    return ascii_lower(percent_decode(host)) == "localhost";
}

}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::optional<std::string> local_url_to_path(std::string_view arg) {
    const std::string input = clean_url_input(arg);
    // Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
    if (input.empty() || !is_alpha(input[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                    input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon >= input.size() || input[colon] != ':') return std::nullopt;
    const std::string scheme = ascii_lower(std::string_view(input).substr(0, colon));
    const bool is_file = scheme == "file";
    const bool special =
        is_file || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";

    std::string rest = input.substr(colon + 1);
    if (special) std::replace(rest.begin(), rest.end(), '\\', '/');
    // Query and fragment are dropped.
    rest = rest.substr(0, rest.find_first_of("?#"));

    std::string_view path;
    if (special && !is_file) {
        // These schemes always carry an authority, however many slashes precede it.
        std::string_view r = rest;
        while (!r.empty() && r.front() == '/') r.remove_prefix(1);
        const auto end = r.find('/');
        std::string_view authority = r.substr(0, end);
        path = end == std::string_view::npos ? std::string_view("/") : r.substr(end);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        if (!host.empty() && host.front() == '[') {
            host = host.substr(0, host.find(']') + 1);
        } else if (const auto c = host.find(':'); c != std::string_view::npos) {
            host = host.substr(0, c);
        }
        if (host.empty() || !is_local_host(host, true)) return std::nullopt;
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        std::string_view r = std::string_view(rest).substr(2);
        const auto end = r.find('/');
        std::string_view authority = r.substr(0, end);
        path = end == std::string_view::npos ? std::string_view() : r.substr(end);
        if (is_file) {
            // A file URL has no credentials or port; such an argument is not a URL at all.
            if (authority.find_first_of("@:") != std::string_view::npos) return std::nullopt;
        } else {
            if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
            if (const auto c = authority.find(':'); c != std::string_view::npos) authority = authority.substr(0, c);
        }
        if (!is_local_host(authority, special)) return std::nullopt;
    } else if (is_file) {
        path = rest;  // "file:/a" and "file:a" both name "/a"
    } else if (!rest.empty() && rest[0] == '/') {
        path = rest;
    } else {
        return std::nullopt;  // an opaque path ("mailto:x")
    }

    // Path segments, with "." and ".." resolved as a URL parser does.
    std::vector<std::string_view> segments;
    std::string_view p = path;
    if (!p.empty() && p.front() == '/') p.remove_prefix(1);
    bool more = !path.empty() || is_file;
    while (more) {
        const auto slash = p.find('/');
        const std::string_view seg = p.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (is_double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(seg);
        }
        if (last)
            more = false;
        else
            p.remove_prefix(slash + 1);
    }

    std::string out;
    for (auto seg : segments) {
        out.push_back('/');
        out += percent_decode(seg);
    }
    if (out.empty()) out = "/";
    return lossy_utf8(out);
}

std::vector<std::string> scan_qeb_open_paths(std::span<const std::string> args) {
    auto ends_with_qeb = [](std::string_view s) {
        // Only ASCII letters lower-case to "q", "e" or "b", so the last four bytes decide.
        return s.size() >= 4 && ascii_lower(s.substr(s.size() - 4)) == ".qeb";
    };
    std::vector<std::string> out;
    for (const auto& arg : args) {
        if (!arg.empty() && arg.front() == '-') continue;
        if (!is_valid_utf8(arg)) continue;
        std::optional<std::string> taken;
        if (auto path = local_url_to_path(arg)) {
            if (ends_with_qeb(*path)) taken = std::move(*path);
        } else if (ends_with_qeb(arg)) {
            taken = arg;
        }
        if (taken && std::find(out.begin(), out.end(), *taken) == out.end()) out.push_back(std::move(*taken));
    }
    return out;
}

}  // namespace qeb::shell
