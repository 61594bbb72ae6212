// The stored list's fingerprint must be the one the page computes over the same text
// (wordSaveQueue.ts): the values below are the page's.

#include <gtest/gtest.h>

#include "core/text_fingerprint.hpp"

namespace qeb {
namespace {

TEST(TextFingerprint, MatchesThePagesOverUtf16Units) {
    struct Case {
        const char* name;
        std::string text;
        const char* page;
    };
    const Case cases[] = {
        {"empty", "", "0:811c9dc5:9747b28c"},
        {"ascii list", "[1,2]", "5:7d8e8676:96d349d8"},
        {"two-byte letter", "\xc3\xa9", "1:6c0b6c44:b8393b31"},
        {"outside the basic plane: a surrogate pair", "\xf0\x9f\x98\x80 a", "4:949e18b:46536dc2"},
        {"a stray byte reads as U+FFFD", "\xff", "1:77ae9e28:9d78aac7"},
        {"a cut sequence reads as U+FFFD", "\xe2", "1:77ae9e28:9d78aac7"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_fingerprint(c.text), c.page) << c.name;
}

}  // namespace
}  // namespace qeb
