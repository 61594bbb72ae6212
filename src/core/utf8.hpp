#pragma once
// One step of UTF-8 decoding, shared by every helper that validates or repairs text.

#include <cstddef>
#include <string_view>

namespace qeb {

struct Utf8Step {
    std::size_t len;  // bytes consumed (>= 1)
    bool valid;       // false: those bytes are one maximal ill-formed subpart, shown as U+FFFD
    char32_t cp;      // the code point when valid
};

// Decodes at s[i] (i < s.size()).
Utf8Step utf8_step(std::string_view s, std::size_t i) noexcept;

}  // namespace qeb
