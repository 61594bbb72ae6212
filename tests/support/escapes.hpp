#pragma once
// Spellings a hostile service may use for a text it echoes.

#include <cstdio>
#include <string>
#include <string_view>

namespace qeb::test_support {

// Every byte of (ASCII) `text` as a JSON \u escape: "ab" -> "\u0061\u0062".
inline std::string u_escaped(std::string_view text) {
    std::string out;
    char buf[8];
    for (unsigned char c : text) {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
    }
    return out;
}

}  // namespace qeb::test_support
