/*
 * Hashes UTF-8 text as the UTF-16 units it stands for, so the result matches one computed over
 * UTF-16 strings. feed decodes each code point once and passes it to one or more Lanes, which hold
 * the two running hashes and the unit count, and written prints them. For a pair of texts, the
 * hash state after the shared start is copied, each middle is fed to its own copy, and the shared
 * end is fed to both.
 */
#include "core/text_fingerprint.hpp"

#include <algorithm>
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
        // Splits into a surrogate pair, which counts as two units: U+1F600 leaves 0xF600, giving
        // 0xD83D and 0xDE00.
        cp -= 0x10000;
        add(0xD800 + (cp >> 10));
        add(0xDC00 + (cp & 0x3FF));
    }
};

// Feeds the code points of `utf8` to each of `lanes`, decoding once.
template <typename... L>
void feed(std::string_view utf8, L&... lanes) {
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step step = utf8_step(utf8, i);
        const std::uint32_t cp = step.valid ? static_cast<std::uint32_t>(step.cp) : 0xFFFDu;
        (lanes.add_code_point(cp), ...);
        i += step.len;
    }
}

std::string written(const Lanes& l) {
    char out[64];
    std::snprintf(out, sizeof out, "%llu:%x:%x", static_cast<unsigned long long>(l.length), l.a, l.b);
    return out;
}

// A decoding step never swallows a byte that is not a continuation byte, so a text cut just
// before one decodes, piece by piece, as it does whole.
bool continues(std::string_view s, std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

}  // namespace

std::string text_fingerprint(std::string_view utf8) {
    Lanes l;
    feed(utf8, l);
    return written(l);
}

FingerprintPair text_fingerprints(std::string_view before, std::string_view after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    // The shared start backs up to a character boundary in both texts. For C3 A9 against C3 A8 one
    // byte matches, but the cut would split the character, so head returns to 0.
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    while (head > 0 && (continues(before, head) || continues(after, head))) --head;
    // Limited to what head left over, so start and end never overlap in the shorter text: "aa"
    // against "aaa" gives head 2 and tail 0. Checking the boundary in `before` is enough, as the
    // tail bytes are the same in both.
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    while (tail > 0 && continues(before, before.size() - tail)) --tail;

    Lanes b;
    feed(before.substr(0, head), b);
    // Must be copied after the shared start and before either middle is fed.
    Lanes a = b;
    feed(before.substr(head, before.size() - tail - head), b);
    feed(after.substr(head, after.size() - tail - head), a);
    feed(before.substr(before.size() - tail), b, a);
    return {written(b), written(a)};
}

}  // namespace qeb
