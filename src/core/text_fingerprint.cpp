#include "core/text_fingerprint.hpp"

#include <cstdint>
#include <cstdio>

#include "core/utf8.hpp"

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

}  // namespace

std::string text_fingerprint(std::string_view utf8) {
    Lanes l;
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step step = utf8_step(utf8, i);
        l.add_code_point(step.valid ? static_cast<std::uint32_t>(step.cp) : 0xFFFDu);
        i += step.len;
    }
    char out[64];
    std::snprintf(out, sizeof out, "%llu:%x:%x", static_cast<unsigned long long>(l.length), l.a, l.b);
    return out;
}

}  // namespace qeb
