#include "core/text_fingerprint.hpp"

#include <cstdint>
#include <cstdio>

namespace qeb {

namespace {

struct Lanes {
    std::uint32_t a = 0x811c9dc5u;
    std::uint32_t b = 0x9747b28cu;
    std::uint64_t length = 0;

    void add(std::uint32_t unit) {
        a = (a ^ unit) * 0x01000193u;
        b = (b ^ unit) * 0x5bd1e995u;
        b = (b << 13) | (b >> 19);
        ++length;
    }
    void add_code_point(std::uint32_t cp) {
        if (cp < 0x10000) return add(cp);
        cp -= 0x10000;
        add(0xD800 + (cp >> 10));
        add(0xDC00 + (cp & 0x3FF));
    }
};

// Length of the well-formed UTF-8 sequence at `i` and its code point, or 0.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return cp = c, 1;
    std::size_t n;
    std::uint32_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = at(i + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    return n;
}

}  // namespace

std::string text_fingerprint(std::string_view utf8) {
    Lanes l;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = decode(utf8, i, cp);
        if (n == 0) {
            l.add(0xFFFD);
            ++i;
        } else {
            l.add_code_point(cp);
            i += n;
        }
    }
    char out[64];
    std::snprintf(out, sizeof out, "%llu:%x:%x", static_cast<unsigned long long>(l.length), l.a, l.b);
    return out;
}

}  // namespace qeb
