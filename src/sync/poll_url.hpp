#pragma once
// URL handling for the device link: a parser, setters and written form that follow the WHATWG
// URL Standard for what the link needs (special and non-special schemes, IPv4 and IPv6 hosts,
// dot segments, percent-encoding), and the poll-URL normalisation built on them.
//
// Not covered: internationalised domain names. A host with non-ASCII characters does not parse
// (the service's own addresses are ASCII); such a poll URL falls back like any unusable one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::sync {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised ("example.com", "127.0.0.1", "[::1]", "")
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque;              // the path when opaque_path
    std::vector<std::string> path;   // segments otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
};

// An absolute URL, or nullopt when `input` is not one.
std::optional<Url> parse_url(std::string_view input);
// `input` resolved against `base` as a relative reference; nullopt on failure.
std::optional<Url> parse_url(std::string_view input, const Url& base);

// The setters of the standard; each returns false (and leaves the URL as it was) where the
// standard refuses the change.
bool set_scheme(Url& url, std::string_view scheme);
bool set_hostname(Url& url, std::string_view host);
// nullopt clears the port.
bool set_port(Url& url, std::optional<std::uint16_t> port);

// The default port of a scheme (http/ws 80, https/wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Where the link's state is asked: the service's poll URL, moved onto the address in use when
// it names a local host, joined to it when it is a path, or the fallback
// "{base}/api/auth/desktop/poll?code={code}" (code inserted as it is).
std::string normalize_kavri_poll_url(std::string_view base, std::string_view poll_url, std::string_view code);
// That fallback.
std::string kavri_fallback_poll_url(std::string_view base, std::string_view code);

// True when `url` is an absolute URL on the same scheme, host and port as `base`: the only
// addresses the link polls, so a reply cannot send the desktop's requests to another machine.
bool on_endpoint_host(std::string_view base, std::string_view url);

}  // namespace qeb::sync
