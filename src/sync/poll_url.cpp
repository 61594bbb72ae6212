/*
 * Turns URL text into a Url value, changes single parts of it and writes it back, so that
 * addresses can be compared and moved by part instead of by text. Parsing cuts off the fragment
 * and query first, then reads the authority, then resolves the path segments; each part is stored
 * already percent-encoded, and href() only joins them. A port equal to the scheme's default is
 * stored as no port, by the parser and the setters alike. The poll-URL functions at the end rest
 * on this: one picks or rewrites an address, the other compares two.
 */
#include "sync/poll_url.hpp"

#include <array>
#include <cstring>

#include "core/paths.hpp"

namespace qeb::sync {
namespace {

// Special schemes need a host (file may leave it empty), treat "\" like "/" and have their host
// read as a domain or IP address. Other schemes keep the host as opaque text.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61). The neighbours '@'
// and '[' become 0x60 and 0x7b, just outside the range.
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Only meaningful for a character is_hex accepts: 'F' folds to 'f' and gives 5 + 10 = 15.
int hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tests run from the smallest set to the largest, each return ending the sets that need no more.
// Fragment stands apart: it takes the backquote but not '#'. Zero bytes leave at the first line,
// so strchr cannot match its own terminator.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    if (set == EncodeSet::C0) return false;
    if (set == EncodeSet::Fragment) return std::strchr(" \"<>`", c) != nullptr;
    if (std::strchr(" \"#<>", c) != nullptr) return true;
    if (set == EncodeSet::Query) return false;
    if (set == EncodeSet::SpecialQuery) return c == '\'';
    if (std::strchr("?`{}", c) != nullptr) return true;
    if (set == EncodeSet::Path) return false;
    return std::strchr("/:;=@[\\]^|", c) != nullptr;
}

// '%' is in none of the sets, so escapes already present survive: "a b%20c" becomes "a%20b%20c",
// and encoding a stored part again changes nothing.
std::string encode(std::string_view s, EncodeSet set) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (in_set(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the '%'. "%41" becomes 'A' (4 * 16 + 1 = 65), while
        // "%4" at the end or "%zz" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// IPv4 number of one dotted part; nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // The prefix picks the base: "0x1f" is 31, "010" is 8, "10" is 10. A lone "0" is too short for
    // the octal branch and is read as decimal zero.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // Only "0x" with nothing after it gets here, and it counts as zero.
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (unsigned char c : s) {
        int d;
        if (radix == 16 && is_hex(c)) d = hex_value(c);
        else if (radix == 10 && is_digit(c)) d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
        else return std::nullopt;
        v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Capping also keeps the next multiplication far from 64-bit overflow, however many digits
        // follow.
        if (v > 0xffffffffffULL) v = 0xffffffffffULL;  // large enough to fail the range check
    }
    return v;
}

// There is one more part than there are separators, so "a." gives "a" and "", and empty input
// gives one empty part. Callers rely on this when they use back() unchecked.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Decides whether a host has to be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts. A true result commits the host: if parse_ipv4 then fails, the host is refused and not
// taken as a name.
bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (unsigned char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    // "0x" alone also counts, since the loop over its missing digits finds nothing to object to.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (unsigned char c : last.substr(2))
            if (!is_hex(c)) return false;
        return true;
    }
    return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> nums;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::nullopt;
        nums.push_back(*n);
    }
    // Every part but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < nums.size(); ++i)
        if (nums[i] > 255) return std::nullopt;
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - nums.size(); ++i) limit *= 256;
    if (nums.back() >= limit) return std::nullopt;
    std::uint64_t v = nums.back();
    // Part 0 goes to bits 24 to 31, part 1 to bits 16 to 23 and part 2 to bits 8 to 15.
    for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
    return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
           std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// Takes the address without its brackets. Pieces are filled from the left, compress remembers
// where "::" stood, and the pieces after it are moved to the right end once their number is known.
std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> a{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // Reading past the end gives -1, so the lookahead below needs no length checks.
    const auto c = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
    if (c(p) == ':') {
        if (c(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" itself uses up one piece, left at zero, so it stands for at least one zero
        // piece.
        compress = ++piece;
    }
    while (c(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (c(p) == ':') {
            // A second "::" would leave the number of zeros on each side undecided.
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        int value = 0, length = 0;
        while (length < 4 && c(p) != -1 && is_hex(static_cast<unsigned char>(c(p)))) {
            value = value * 16 + hex_value(static_cast<unsigned char>(c(p)));
            ++p;
            ++length;
        }
        if (c(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them
            // again as decimal.
            p -= static_cast<std::size_t>(length);
            // The tail fills two pieces, so it can begin at piece 6 at the latest.
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (c(p) != -1) {
                int v4 = -1;
                if (seen > 0) {
                    if (c(p) == '.' && seen < 4) ++p;
                    else return std::nullopt;
                }
                if (c(p) == -1 || !is_digit(static_cast<unsigned char>(c(p)))) return std::nullopt;
                while (c(p) != -1 && is_digit(static_cast<unsigned char>(c(p)))) {
                    const int n = c(p) - '0';
                    // -1 means no digit yet. A zero followed by another digit is refused, so "01"
                    // does not pass here although ipv4_number takes it.
                    if (v4 == -1) v4 = n;
                    else if (v4 == 0) return std::nullopt;
                    else v4 = v4 * 10 + n;
                    if (v4 > 255) return std::nullopt;
                    ++p;
                }
                // Two bytes share a piece: 192 and then 168 give 192 * 256 + 168 = 0xc0a8. The
                // index moves on after the second and fourth byte.
                a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        } else if (c(p) == ':') {
            ++p;
            // A single colon must be followed by something: "1:" fails, while in "1::" the second
            // colon is left for the next round.
            if (c(p) == -1) return std::nullopt;
        } else if (c(p) != -1) {
            return std::nullopt;
        }
        a[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // Swaps the pieces after "::" with zeros at the end, last one first. For "::1", compress
        // is 1 and piece is 2, so one swap moves a[1] to a[7].
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[piece], a[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Written form: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // In the middle, the piece before has already written one colon, so a single one
            // completes "::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string h;
        std::uint16_t v = a[i];
        // The test comes last so that a zero piece still writes "0"; other pieces get no leading
        // zeros.
        do {
            h.insert(h.begin(), hex[v & 15]);
            v >>= 4;
        } while (v != 0);
        out += h;
        if (i != 7) out += ':';
    }
    return out + "]";
}

bool forbidden_host(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here too, so the length subtraction below has both brackets to remove.
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (unsigned char c : input)
            if (forbidden_host(c)) return std::nullopt;
        // An opaque host keeps its case and its escapes, and is not tried as an IPv4 address.
        return encode(input, EncodeSet::C0);
    }
    // Decoding comes before the checks so that an escaped delimiter is caught: "a%2Fb" turns into
    // "a/b" and is refused. A '%' still there afterwards is refused as well.
    std::string domain = percent_decode(input);
    for (unsigned char c : domain) {
        // Internationalised names are not handled (see the header).
        if (c >= 0x80) return std::nullopt;
        if (forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7f) return std::nullopt;
    }
    if (domain.empty()) return std::nullopt;
    domain = ascii_lower(domain);
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
// Escaped dots count as dots, otherwise "%2e%2e" would slip through as an ordinary segment.
bool is_double_dot(std::string_view s) {
    const std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Appends the segments of `rest` (a path without its first "/", ended by the input's end) to
// `path`, resolving dot segments as the path state does.
void parse_path_segments(std::string_view rest, bool special, std::vector<std::string>& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        const bool end = i == rest.size();
        if (!end && rest[i] != '/' && !(special && rest[i] == '\\')) continue;
        const std::string_view seg = rest.substr(start, i - start);
        if (is_double_dot(seg)) {
            // At the root there is nothing to remove, so extra ".." segments have no effect.
            if (!path.empty()) path.pop_back();
            // A dot segment at the end leaves a directory, shown by an empty last segment:
            // "a/b/.." becomes {"a", ""}, written "/a/".
            if (end) path.emplace_back();
        } else if (is_single_dot(seg)) {
            if (end) path.emplace_back();
        } else {
            path.push_back(encode(seg, EncodeSet::Path));
        }
        start = i + 1;
    }
}

// Splits off "?query" and "#fragment" from the end of `s` into the URL.
std::string_view take_query_fragment(std::string_view s, Url& url) {
    // The fragment goes first because a '?' after '#' belongs to it: "p#f?x" has no query. Both
    // parts are set even when empty, so href() writes a bare "?" or "#" again.
    const auto hash = s.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = encode(s.substr(hash + 1), EncodeSet::Fragment);
        s = s.substr(0, hash);
    }
    const auto q = s.find('?');
    if (q != std::string_view::npos) {
        // The scheme must already be stored in url, since it decides whether an apostrophe is
        // escaped.
        url.query = encode(s.substr(q + 1), is_special(url.scheme) ? EncodeSet::SpecialQuery : EncodeSet::Query);
        s = s.substr(0, q);
    }
    return s;
}

// Reads "userinfo@host:port" into the URL.
bool parse_authority(std::string_view auth, Url& url) {
    const bool special = is_special(url.scheme);
    // The last '@' ends the user information, so in "a@b@h" the host is "h" and the username is
    // stored as "a%40b".
    const auto at = auth.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = auth.substr(0, at);
        const auto colon = info.find(':');
        // Without a colon the count is npos, which takes the whole text as the username.
        url.username = encode(info.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos) url.password = encode(info.substr(colon + 1), EncodeSet::Userinfo);
        auth = auth.substr(at + 1);
        if (auth.empty()) return false;
    }
    std::string_view host = auth;
    std::optional<std::string_view> port;
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < auth.size(); ++i) {
        // Colons inside brackets belong to an IPv6 address; in "[::1]:80" only the one after "]"
        // starts the port.
        if (auth[i] == '[') in_brackets = true;
        else if (auth[i] == ']') in_brackets = false;
        else if (auth[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    if (colon != std::string_view::npos) {
        host = auth.substr(0, colon);
        port = auth.substr(colon + 1);
    }
    if (url.scheme == "file") {
        // A file URL cannot carry a port, not even an empty one.
        if (port) return false;
        if (host.empty()) {
            url.host = "";
            return true;
        }
        auto h = parse_host(host, true);
        if (!h) return false;
        url.host = *h == "localhost" ? "" : *h;
        return true;
    }
    if (host.empty()) {
        // An empty host is allowed only for a non-special scheme with neither port nor user
        // information beside it.
        if (special || port || at != std::string_view::npos) return false;
        url.host = "";
        return true;
    }
    auto h = parse_host(host, special);
    if (!h) return false;
    url.host = std::move(*h);
    // "h:" is accepted and means no port was given.
    if (port && !port->empty()) {
        std::uint32_t v = 0;
        for (unsigned char c : *port) {
            if (!is_digit(c)) return false;
            v = v * 10 + (c - '0');
            // Checking after every digit stops long input before v can overflow.
            if (v > 65535) return false;
        }
        if (default_port(url.scheme) != static_cast<std::uint16_t>(v)) url.port = static_cast<std::uint16_t>(v);
    }
    return true;
}

// Removes leading and trailing C0 controls and spaces, and every tab and line break.
std::string clean_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string out;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// The part after "scheme:" of an absolute URL (or of a scheme-relative reference).
std::optional<Url> parse_after_scheme(Url url, std::string_view rest) {
    const bool special = is_special(url.scheme);
    rest = take_query_fragment(rest, url);
    // The lambda reads the scheme's kind once, so host and path split at the same separators.
    const auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    if (special || rest.starts_with("//")) {
        std::size_t i = 0;
        if (special) {
            while (i < rest.size() && slash(rest[i])) ++i;
            if (url.scheme == "file" && i < 2) i = 0;  // "file:x" has no authority
        } else {
            i = 2;
        }
        if (url.scheme == "file" && i == 0) {
            url.host = "";
        } else {
            std::size_t end = i;
            while (end < rest.size() && !slash(rest[end])) ++end;
            if (url.scheme == "file" && i > 2) {
                // "file:///x": the host is empty and the third slash starts the path.
                url.host = "";
                end = i - 1;
                i = end;
            } else {
                if (!parse_authority(rest.substr(i, end - i), url)) return std::nullopt;
            }
            rest = rest.substr(end);
        }
        if (!special && rest.empty()) return url;  // "foo://h" has no path
        if (!rest.empty() && slash(rest[0])) rest.remove_prefix(1);
        parse_path_segments(rest, special, url.path);
        return url;
    }
    if (rest.starts_with("/")) {
        parse_path_segments(rest.substr(1), false, url.path);
        return url;
    }
    // With no slash at all the rest is not a path of segments: "foo:a/../b" keeps its dots.
    url.opaque_path = true;
    url.opaque = encode(rest, EncodeSet::C0);
    return url;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without a host, a path beginning with an empty segment would be written "//x" and read
        // back as a host. The inserted "/." prevents that: {"", "x"} gives "foo:/.//x".
        out += "/.";
    }
    if (opaque_path) {
        out += opaque;
    } else {
        for (const auto& seg : path) out += "/" + seg;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view raw) {
    const std::string input = clean_input(raw);
    std::size_t i = 0;
    if (input.empty() || !is_alpha(static_cast<unsigned char>(input[0]))) return std::nullopt;
    while (i < input.size() && (is_alpha(static_cast<unsigned char>(input[i])) ||
                                is_digit(static_cast<unsigned char>(input[i])) || input[i] == '+' ||
                                input[i] == '-' || input[i] == '.'))
        ++i;
    // Text without a scheme and colon is not absolute; the overload with a base handles such
    // references.
    if (i >= input.size() || input[i] != ':') return std::nullopt;
    Url url;
    url.scheme = ascii_lower(std::string_view(input).substr(0, i));
    return parse_after_scheme(std::move(url), std::string_view(input).substr(i + 1));
}

std::optional<Url> parse_url(std::string_view raw, const Url& base) {
    if (auto absolute = parse_url(raw)) return absolute;
    const std::string input = clean_input(raw);
    const bool special = is_special(base.scheme);
    const auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    if (input.size() >= 2 && slash(input[0]) && slash(input[1])) {
        Url url;
        url.scheme = base.scheme;
        // The slashes are passed on with the text, because parse_after_scheme looks for them to
        // find the authority. Only the scheme comes from the base.
        return parse_after_scheme(std::move(url), input);
    }
    if (base.opaque_path) return std::nullopt;
    if (input.empty() || !slash(input[0])) return std::nullopt;  // only absolute paths are needed
    Url url;
    url.scheme = base.scheme;
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
    // The base's own path, query and fragment are not carried over. The input begins with a slash,
    // so the rest is not empty and its first character can be dropped.
    std::string_view rest = take_query_fragment(input, url);
    parse_path_segments(rest.substr(1), special, url.path);
    return url;
}

bool set_scheme(Url& url, std::string_view scheme) {
    const std::string s = ascii_lower(scheme);
    // The two kinds store host and path under different rules, so a change between them is
    // refused.
    if (is_special(url.scheme) != is_special(s)) return false;
    if (s == "file" && (!url.username.empty() || !url.password.empty() || url.port)) return false;
    // A file URL may have an empty host, which the other special schemes do not allow.
    if (url.scheme == "file" && url.host && url.host->empty()) return false;
    url.scheme = s;
    // A port that was worth storing can be the new scheme's default: 443 on http is dropped when
    // the scheme becomes https.
    if (url.port && default_port(s) == url.port) url.port.reset();
    return true;
}

bool set_hostname(Url& url, std::string_view host) {
    if (url.opaque_path) return false;
    const bool special = is_special(url.scheme);
    if (host.empty()) {
        if (special && url.scheme != "file") return false;
        url.host = "";
        return true;
    }
    // A colon outside brackets would name a port: the hostname setter refuses it.
    if (host.front() != '[' && host.find(':') != std::string_view::npos) return false;
    auto h = parse_host(host, special);
    if (!h) return false;
    if (url.scheme == "file" && *h == "localhost") *h = "";
    url.host = std::move(*h);
    return true;
}

bool set_port(Url& url, std::optional<std::uint16_t> port) {
    if (!url.host || url.host->empty() || url.scheme == "file") return false;
    // Naming the default port clears the field instead of storing it, the same form the parser
    // leaves.
    if (port && default_port(url.scheme) != port) url.port = port;
    else url.port.reset();
    return true;
}

std::string kavri_fallback_poll_url(std::string_view base, std::string_view code) {
    return std::string(base) + "/api/auth/desktop/poll?code=" + std::string(code);
}

std::string normalize_kavri_poll_url(std::string_view base, std::string_view poll_url, std::string_view code) {
    const std::string fallback = kavri_fallback_poll_url(base, code);
    const auto b = parse_url(base);
    if (!b) return fallback;
    if (auto u = parse_url(poll_url)) {
        std::string host = u->host ? ascii_lower(*u->host) : std::string();
        // Stored IPv6 hosts carry brackets, which are taken off to compare with "::1".
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        const bool local = host.empty() || host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" ||
                           host == "::1";
        if (!local) return u->href();
        // The scheme has to change first, since set_hostname and set_port judge their values by
        // the scheme they find.
        set_scheme(*u, b->scheme);
        if (!b->host || b->host->empty()) return fallback;
        set_hostname(*u, *b->host);
        // The poll URL's own port must go even when the base names none; passing the default
        // clears it.
        set_port(*u, b->port ? b->port : default_port(b->scheme));
        return u->href();
    }
    if (!poll_url.empty() && poll_url.front() == '/') {
        if (auto joined = parse_url(poll_url, *b)) return joined->href();
    }
    return fallback;
}

bool on_endpoint_host(std::string_view base, std::string_view url) {
    const auto b = parse_url(base);
    const auto u = parse_url(url);
    if (!b || !u || !b->host || !u->host || b->host->empty()) return false;
    // Compares the ports in effect, so a missing port and an explicit default count as equal.
    const auto port = [](const Url& x) { return x.port ? x.port : default_port(x.scheme); };
    return u->scheme == b->scheme && ascii_lower(*u->host) == ascii_lower(*b->host) && port(*u) == port(*b);
}

}  // namespace qeb::sync
