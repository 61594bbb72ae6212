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

// The pair is read in pieces around what the two texts share; each must still be the whole
// text's fingerprint, however the edit cuts into a character or an ill-formed part.
TEST(TextFingerprint, PairOfAnEditIsEachTextsOwn) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"same text", R"([{"w":"a"},{"w":"b"}])", R"([{"w":"a"},{"w":"b"}])"},
        {"a word changed in the middle", R"([{"w":"a"},{"w":"b"},{"w":"c"}])", R"([{"w":"a"},{"w":"x"},{"w":"c"}])"},
        {"a word inserted", R"([{"w":"a"},{"w":"c"}])", R"([{"w":"a"},{"w":"b"},{"w":"c"}])"},
        {"words deleted down to an empty list", R"([{"w":"a"}])", "[]"},
        {"from empty", "", "[1]"},
        {"both empty", "", ""},
        {"the edit inside a two-byte letter: same lead byte", "a\xc3\xa9" "b", "a\xc3\xa8" "b"},
        {"the edit inside a three-byte letter's end", "\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xad"},
        {"same last bytes of different letters", "\xc3\xa9z", "\xc4\xa9z"},
        {"a four-byte letter turned two-byte", "x\xf0\x9f\x98\x80y", "x\xc3\xa9y"},
        {"a cut sequence before a shared end", "a\xe2\x82z", "a\xe2z"},
        {"a stray continuation byte next to the edit", "a\x80\x80" "b", "a\x80" "b"},
        {"one a prefix of the other", "abc", "abcdef"},
        {"one a suffix of the other", "def", "abcdef"},
        {"repeated bytes: shared start and end overlap", "aaaa", "aaaaaa"},
    };
    for (const Case& c : cases) {
        const FingerprintPair pair = text_fingerprints(c.before, c.after);
        EXPECT_EQ(pair.before, text_fingerprint(c.before)) << c.name;
        EXPECT_EQ(pair.after, text_fingerprint(c.after)) << c.name;
    }
}

}  // namespace
}  // namespace qeb
