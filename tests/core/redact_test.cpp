// Credentials removed from outside text whatever its spelling, and short excerpts of it.

#include <gtest/gtest.h>

#include "core/redact.hpp"
#include "core/utf8.hpp"

namespace qeb {
namespace {

TEST(Redact, EverySpellingOfASecretIsReplacedWhole) {
    const Redactor r({"abc", "r8_tok/en\"x", "r8_tok", "", "kv_\xC3\xA9\xF0\x9F\x98\x80_key", "a\\b_secret"});
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"nothing here", "nothing here"},
        {"abc is too short to hunt for", "abc is too short to hunt for"},
        {"Token r8_tok, again r8_tokr8_tok", "Token [redacted], again [redacted][redacted]"},
        // The longer secret wins over the one it contains, raw or as a JSON string holds it.
        {"raw r8_tok/en\"x.", "raw [redacted]."},
        {R"({"auth":"r8_tok/en\"x"})", R"({"auth":"[redacted]"})"},
        {R"({"auth":"r8_tok\/en\"x"})", R"({"auth":"[redacted]"})"},
        // \u escapes in either case, for some or all characters.
        {R"({"e":"token \u0072\u0038\u005f\u0074\u006f\u006b!"})", R"({"e":"token [redacted]!"})"},
        {R"("\u0072\u0038_TOK")", R"("\u0072\u0038_TOK")"},
        {R"("r\u0038_t\u006Fk")", R"("[redacted]")"},
        {R"("\u0072\u0038\u005F\u0074\u006F\u006B\u002F\u0065\u006E\u0022\u0078")", R"("[redacted]")"},
        // Characters beyond ASCII: raw, as \u escapes, and as a surrogate pair.
        {"kv_\xC3\xA9\xF0\x9F\x98\x80_key", "[redacted]"},
        {R"(kv_\u00e9\ud83d\ude00_key)", "[redacted]"},
        {R"(kv_\u00e9\ud83d_key)", R"(kv_\u00e9\ud83d_key)"},
        // A backslash of the secret, raw or escaped.
        {"a\\b_secret", "[redacted]"},
        {R"("a\\b_secret")", R"("[redacted]")"},
        // A URL's percent-escapes, alone or mixed with JSON ones.
        {"https://f.example/?t=r8%5ftok&x=1", "https://f.example/?t=[redacted]&x=1"},
        {R"(r8%5F\u0074ok)", "[redacted]"},
        {"100%", "100%"},
        // A near miss and a cut-off escape stay as they are.
        {R"(r8_to\u006)", R"(r8_to\u006)"},
        {"r8_to", "r8_to"},
    };
    for (const auto& c : cases) EXPECT_EQ(r.text(c.in), c.out) << c.in;
    EXPECT_EQ(redact("x r8_tok y", {"r8_tok"}), "x [redacted] y");
    EXPECT_TRUE(Redactor({"short", ""}).empty());
}

TEST(Redact, EveryStringOfAParsedReplyKeysIncluded) {
    const Redactor r({"r8_secret_token"});
    // A reply whose text was double-encoded: the decoded string still spells the token escaped.
    nlohmann::json v = nlohmann::json::parse(R"({
        "id": "r8_secret_token",
        "nested": [1, null, {"r8_secret_token": "x \\u0072\\u0038_secret_token"}],
        "ok": "plain"
    })");
    r.json(v);
    EXPECT_EQ(v.dump(), R"({"id":"[redacted]","nested":[1,null,{"[redacted]":"x [redacted]"}],"ok":"plain"})");
}

TEST(Excerpt, ShortTextsAreKeptAndLongOnesCutByCharacters) {
    EXPECT_EQ(text_excerpt("short"), "short");
    EXPECT_EQ(text_excerpt(std::string(kExcerptChars, 'x')), std::string(kExcerptChars, 'x'));
    EXPECT_EQ(text_excerpt(std::string(kExcerptChars + 1, 'x')), std::string(kExcerptChars, 'x') + "\u2026");
    // Characters, not bytes; invalid bytes read as U+FFFD.
    EXPECT_EQ(text_excerpt("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9\u2026");
    EXPECT_EQ(text_excerpt("a\xFF" "b", 5), "a\uFFFD" "b");
}

}  // namespace
}  // namespace qeb
