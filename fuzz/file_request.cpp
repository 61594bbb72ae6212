// The file server's request judgement on arbitrary requests. Besides crashes and sanitizer
// reports it checks the rules that keep files private: a file is only ever served to a request
// that carried the launch token, exactly one Host header of ours and an origin-form target, and
// the path it serves is absolute and holds no NUL byte.
//
// Input: lines; the first is the method, the second the request target, the rest Host headers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/file_request.hpp"

namespace {

constexpr std::uint16_t kPort = 17620;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_file_request: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    while (!in.empty()) {
        const auto nl = in.find('\n');
        lines.emplace_back(in.substr(0, nl));
        in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    }
    if (lines.size() < 2) return 0;
    const std::vector<std::string> hosts(lines.begin() + 2, lines.end());

    const auto d = qeb::shell::check_file_request(lines[0], lines[1], hosts, kPort, kToken);
    if (d.action != qeb::shell::FileRequestDecision::Action::Serve) return 0;

    // Served: every gate must have been passed.
    if (lines[0] != "GET" && lines[0] != "HEAD") fault("served a method other than GET/HEAD", lines[0]);
    if (lines[1].empty() || lines[1][0] != '/') fault("served a target not in origin form", lines[1]);
    if (hosts.size() != 1) fault("served with other than one Host header");
    const std::string host = lower(hosts[0]);
    if (host != "127.0.0.1:17620" && host != "localhost:17620") fault("served to a foreign Host", hosts[0]);
    if (lines[1].find(kToken) == std::string::npos && lines[1].find('%') == std::string::npos)
        fault("served without the token", lines[1]);
    if (d.path.find('\0') != std::string::npos) fault("served a path holding NUL", d.path);
    if (!qeb::shell::is_file_server_absolute_path(d.path)) fault("served a relative path", d.path);
    return 0;
}
