#pragma once
// One step of UTF-8 decoding, shared by every helper that validates or repairs text.

#include <cstddef>
#include <string>
#include <string_view>

namespace qeb {

struct Utf8Step {
    std::size_t len;  // bytes consumed (>= 1)
    bool valid;       // false: those bytes are one maximal ill-formed subpart, shown as U+FFFD
    char32_t cp;      // the code point when valid
};

// Decodes at s[i] (i < s.size()).
Utf8Step utf8_step(std::string_view s, std::size_t i) noexcept;

// Appends the UTF-8 form of a code point (no check that it is a scalar value).
void append_utf8(std::string& out, char32_t cp);

// The value of a hexadecimal digit (either case), or -1.
int hex_digit_value(char c) noexcept;

// The first `n` code points of `s` (an ill-formed subpart counts as one).
std::string_view first_code_points(std::string_view s, std::size_t n) noexcept;

// How many characters an excerpt of outside text in an error message keeps: of a body, and of a
// reader's description of one (which quotes a part of it).
inline constexpr std::size_t kExcerptChars = 220;
inline constexpr std::size_t kDescriptionChars = 300;
// A short piece of outside text (a reply body, a field of one) for an error message: invalid
// UTF-8 replaced by U+FFFD, the first `max_chars` code points, and an ellipsis (U+2026) when
// there was more, so a hostile reply never turns into a page-long error text.
std::string text_excerpt(std::string_view text, std::size_t max_chars = kExcerptChars);

}  // namespace qeb
