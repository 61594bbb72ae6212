/*
 * Decodes UTF-8 strictly one step at a time and builds cutting and excerpt helpers on that step.
 * Each step consumes at least one byte, even on bad input, so a loop that advances by len always
 * ends. text_excerpt cuts with first_code_points before it repairs, so the work on a long text
 * stays bounded by max_chars.
 */
#include "core/utf8.hpp"

#include "core/paths.hpp"

namespace qeb {

Utf8Step utf8_step(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, true, b0};
    std::size_t want;
    // Bounds for the second byte only; some lead bytes narrow them below, and later bytes take the
    // full 80 to BF range.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        want = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        want = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
        if (b0 == 0xED) hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        want = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a character, so it
        // is ill-formed on its own.
        return {1, false, 0};
    }
    // Consume continuation bytes while they fit; stopping early yields the maximal subpart.
    std::size_t k = 1;
    while (k < want && i + k < s.size()) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        // The byte that does not fit is left for the next step: E2 82 41 gives an invalid step of
        // length 2, then "A" is decoded normally.
        if (b < l || b > h) break;
        cp = (cp << 6) | (b & 0x3F);
        ++k;
    }
    if (k < want) return {k, false, 0};
    return {want, true, cp};
}

// The lead byte carries the length and the top bits, and each later byte carries six more: U+20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view first_code_points(std::string_view s, std::size_t n) noexcept {
    std::size_t i = 0;
    // Counting by steps means the cut never splits a well-formed character.
    for (std::size_t count = 0; i < s.size() && count < n; ++count) i += utf8_step(s, i).len;
    return s.substr(0, i);
}

std::string text_excerpt(std::string_view text, std::size_t max_chars) {
    const std::string_view head = first_code_points(text, max_chars);
    std::string out = lossy_utf8(head);
    // Compares source bytes, not repaired ones, so a text of exactly max_chars code points gets no
    // ellipsis.
    if (head.size() < text.size()) out += "\u2026";
    return out;
}

}  // namespace qeb
