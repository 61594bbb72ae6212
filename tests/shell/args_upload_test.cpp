// The body road of the command bridge: which uploads are taken, and the bodies kept for their calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/args_upload.hpp"

namespace qeb::shell {
namespace {

constexpr std::string_view kOrigin = "qeb://localhost";
const std::string kKey(64, 'a');

// A request that passes every check, with no origin and no declared length. Each row of the table
// below changes one field of it, so a refusal can be traced to that field alone.
ArgsUploadRequest page_upload() {
    ArgsUploadRequest r;
    r.method = "POST";
    r.uri = "qeb://localhost/__qeb/args";
    r.referer = "qeb://localhost/transcripts/t1";
    r.key = kKey;
    r.from_app_view = true;
    return r;
}

TEST(ArgsUpload, OnlyTheUploadPathOfTheAppOrigin) {
    const struct {
        const char* uri;
        bool upload;
    } cases[] = {
        {"qeb://localhost/__qeb/args", true},
        {"qeb://localhost/__qeb/args?x=1", true},
        {"qeb://localhost/__qeb/args#top", true},
        {"qeb://localhost/__qeb/argsx", false},
        {"qeb://localhost/__qeb/args/more", false},
        {"qeb://localhost/", false},
        {"qeb://localhost.evil/__qeb/args", false},
        {"qeb://other/__qeb/args", false},
        {"http://127.0.0.1:17620/__qeb/args", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_args_upload_uri(c.uri, kOrigin), c.upload) << c.uri;
}

TEST(ArgsUpload, TakesOnlyTheAppPagesKeyedPost) {
    // Built for the limit of 1000 that is passed to check_args_upload below; the two numbers have
    // to change together.
    const std::string too_large = args_too_large_text(1000);
    // A missing origin or referer is accepted, but one that is present must be the app's own. The
    // wrong key is kKey without its first letter, so a comparison that stopped at the shorter
    // length would accept it. The length 18446744073709551617 is 2^64 + 1 and would wrap round to
    // 1 in 64 bits, far under the limit, so overflow has to count as a malformed number. "10, 20"
    // may not be read as 10 for the same reason.
    const struct {
        const char* label;
        void (*change)(ArgsUploadRequest&);
        int status;  // 0: taken
        std::string text;
        // Unset means that no length was declared, which is not the same as a declared length of
        // 0.
        std::optional<std::uint64_t> length = std::nullopt;  // taken: the declared length
    } cases[] = {
        {"the page's own upload", [](ArgsUploadRequest&) {}, 0, ""},
        {"the page's own origin named", [](ArgsUploadRequest& r) { r.origin = "qeb://localhost"; }, 0, ""},
        {"no referer", [](ArgsUploadRequest& r) { r.referer.reset(); }, 0, ""},
        {"declared length at the limit", [](ArgsUploadRequest& r) { r.length = "1000"; }, 0, "", 1000},
        {"declared empty body", [](ArgsUploadRequest& r) { r.length = "0"; }, 0, "", 0},
        {"another web view", [](ArgsUploadRequest& r) { r.from_app_view = false; }, 403,
         "Forbidden: not the app's window"},
        {"GET", [](ArgsUploadRequest& r) { r.method = "GET"; }, 405,
         "Method Not Allowed: the arguments are sent with POST"},
        {"a preflight", [](ArgsUploadRequest& r) { r.method = "OPTIONS"; }, 405,
         "Method Not Allowed: the arguments are sent with POST"},
        {"the file server's frame", [](ArgsUploadRequest& r) { r.origin = "http://127.0.0.1:17620"; }, 403,
         "Forbidden: another origin"},
        {"an opaque origin (sandboxed frame)", [](ArgsUploadRequest& r) { r.origin = "null"; }, 403,
         "Forbidden: another origin"},
        {"a look-alike origin", [](ArgsUploadRequest& r) { r.origin = "qeb://localhost.evil"; }, 403,
         "Forbidden: another origin"},
        {"a remote page's referer", [](ArgsUploadRequest& r) { r.referer = "https://example.com/"; }, 403,
         "Forbidden: another origin"},
        {"no key", [](ArgsUploadRequest& r) { r.key.reset(); }, 403, "Forbidden: without this run's invoke key"},
        {"a wrong key", [](ArgsUploadRequest& r) { r.key = std::string_view(kKey).substr(1); }, 403,
         "Forbidden: without this run's invoke key"},
        {"an empty key", [](ArgsUploadRequest& r) { r.key = ""; }, 403, "Forbidden: without this run's invoke key"},
        {"declared length over the limit", [](ArgsUploadRequest& r) { r.length = "1001"; }, 413, too_large},
        {"declared length past 64 bits", [](ArgsUploadRequest& r) { r.length = "18446744073709551617"; }, 400,
         "Bad Request: the declared length is not a number"},
        {"declared length with a sign", [](ArgsUploadRequest& r) { r.length = "-1"; }, 400,
         "Bad Request: the declared length is not a number"},
        {"declared length with trailing text", [](ArgsUploadRequest& r) { r.length = "10, 20"; }, 400,
         "Bad Request: the declared length is not a number"},
        {"declared length empty", [](ArgsUploadRequest& r) { r.length = ""; }, 400,
         "Bad Request: the declared length is not a number"},
    };
    for (const auto& c : cases) {
        auto r = page_upload();
        c.change(r);
        const auto v = check_args_upload(r, kOrigin, kKey, 1000);
        EXPECT_EQ(v.take, c.status == 0) << c.label;
        EXPECT_EQ(v.status, c.status) << c.label;
        EXPECT_EQ(v.text, c.text) << c.label;
        EXPECT_EQ(v.length, c.length) << c.label;
    }
    // A run without a key takes nothing, even a request without one.
    auto r = page_upload();
    // An empty request key would compare equal to the empty run key, so the missing run key has to
    // be refused before the comparison.
    r.key = "";
    EXPECT_FALSE(check_args_upload(r, kOrigin, "", 1000).take);
}

TEST(ArgsStash, EachBodyIsTakenOnceByItsTicket) {
    // The stash may hold 100 bytes in total, over all its bodies.
    ArgsStash stash(100);
    const auto first = stash.put(std::string(40, 'x'));
    const auto second = stash.put("{\"id\":\"t1\"}");
    // Fatal, because the tickets are dereferenced from here on.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(stash.take(*second), "{\"id\":\"t1\"}");
    EXPECT_EQ(stash.take(*second), std::nullopt);
    EXPECT_EQ(stash.take("no such"), std::nullopt);
    // The second body's 11 bytes were given back when it was taken; only the first one still
    // counts.
    EXPECT_EQ(stash.bytes(), 40u);

    // The total is capped; what is taken makes room again.
    EXPECT_EQ(stash.put(std::string(61, 'y')), std::nullopt);
    // With 40 bytes held, 61 more would make 101 and are refused. The refused body leaves no trace
    // in the count, so 60 more still fit and reach the limit exactly.
    const auto third = stash.put(std::string(60, 'y'));
    ASSERT_TRUE(third);
    EXPECT_EQ(stash.bytes(), 100u);
    EXPECT_EQ(stash.take(*first)->size(), 40u);
    // Taking the first body left 60 bytes, so these 40 fill the stash again. Their ticket is not
    // kept.
    EXPECT_TRUE(stash.put(std::string(40, 'z')));

    // A new page lets the old one's bodies go; its tickets never come back.
    stash.clear();
    // clear drops both bodies still held, the third and the one without a kept ticket.
    EXPECT_EQ(stash.bytes(), 0u);
    EXPECT_EQ(stash.take(*third), std::nullopt);
    const auto after = stash.put("{}");
    ASSERT_TRUE(after);
    // Ticket numbering may not start again after clear. If it did, a late call from the old page
    // could present its old ticket and take the new page's body.
    EXPECT_NE(*after, *first);
    EXPECT_NE(*after, *second);
    EXPECT_NE(*after, *third);
}

}  // namespace
}  // namespace qeb::shell
