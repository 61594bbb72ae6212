// The file server's request judgement on its own: target form, Host rule, token, query and path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/file_request.hpp"

namespace qeb::shell {
namespace {

using Action = FileRequestDecision::Action;

constexpr std::uint16_t kPort = 17620;
const std::string kToken(64, 'a');
// The port is repeated here as text and has to match kPort, or the cases meant to be served fail
// the Host rule.
const std::vector<std::string> kHost = {"127.0.0.1:17620"};

// The query goes in unescaped, so each case decides for itself which characters are
// percent-encoded.
std::string files(const std::string& query) { return "/files?" + query; }

// Each row is a whole request with the complete decision expected for it. The check takes plain
// values, so no socket or running server is involved.
TEST(FileRequest, EachRequestGetsItsAnswer) {
    const std::string tok = "token=" + kToken;
    struct Case {
        std::string label;
        std::string method;
        std::string target;
        // A list rather than one string, so that a missing or repeated Host header can be told
        // from a single one.
        std::vector<std::string> hosts;
        Action action;
        int status;
        std::string body;
        // Expected on served and OPTIONS answers and on refusals over the token or the path's
        // value. Refusals over target form, Host, route, method, or a missing or repeated path
        // field go without it.
        bool cors;
        std::string path;  // Serve
    };
    // Decoding turns %2Fa%20b%2Bc.mp3 into "/a b+c.mp3": a bare + means a space, so a real plus
    // has to arrive as %2B. C:%5Cx.wav becomes C:\x.wav and counts as absolute. Host names match
    // whatever their case, as LOCALHOST shows.
    const Case cases[] = {
        {"served", "GET", files("path=%2Fa%20b%2Bc.mp3&" + tok), kHost, Action::Serve, 200, "", true, "/a b+c.mp3"},
        {"+ is a space, other keys ignored", "HEAD", files("x=1&path=/a+b&" + tok), kHost, Action::Serve, 200, "", true,
         "/a b"},
        {"drive-letter path",
         "GET",
         files("path=C:%5Cx.wav&" + tok),
         {"LOCALHOST:17620"},
         Action::Serve,
         200,
         "",
         true,
         "C:\\x.wav"},
        // The request line must not name a host of its own.
        {"absolute form", "GET", "http://other.example" + files("path=/a&" + tok), kHost, Action::Refuse, 400,
         "Bad Request", false, ""},
        {"asterisk form", "OPTIONS", "*", kHost, Action::Refuse, 400, "Bad Request", false, ""},
        {"no target", "GET", "", kHost, Action::Refuse, 400, "Bad Request", false, ""},
        // Exactly one Host, ours.
        {"no Host", "GET", files("path=/a&" + tok), {}, Action::Refuse, 403, "Forbidden", false, ""},
        {"foreign Host first",
         "GET",
         files("path=/a&" + tok),
         {"evil.example", "127.0.0.1:17620"},
         Action::Refuse,
         403,
         "Forbidden",
         false,
         ""},
        {"our Host twice",
         "GET",
         files("path=/a&" + tok),
         {"127.0.0.1:17620", "127.0.0.1:17620"},
         Action::Refuse,
         403,
         "Forbidden",
         false,
         ""},
        {"another port", "GET", files("path=/a&" + tok), {"127.0.0.1:1"}, Action::Refuse, 403, "Forbidden", false, ""},
        {"Host without port",
         "GET",
         files("path=/a&" + tok),
         {"localhost"},
         Action::Refuse,
         403,
         "Forbidden",
         false,
         ""},
        {"other path", "GET", "/other?" + tok, kHost, Action::Refuse, 404, "", false, ""},
        {"options", "OPTIONS", "/files", kHost, Action::Options, 204, "", true, ""},
        {"post", "POST", files("path=/a&" + tok), kHost, Action::Refuse, 405, "", false, ""},
        // The token: exactly once and equal.
        {"no token", "GET", files("path=/a"), kHost, Action::Refuse, 403, "Forbidden", true, ""},
        {"wrong token", "GET", files("path=/a&token=" + std::string(64, 'b')), kHost, Action::Refuse, 403, "Forbidden",
         true, ""},
        {"short token", "GET", files("path=/a&token=aaa"), kHost, Action::Refuse, 403, "Forbidden", true, ""},
        {"token twice", "GET", files("path=/a&" + tok + "&" + tok), kHost, Action::Refuse, 403, "Forbidden", true, ""},
        // The path: exactly once, absolute, no NUL.
        {"no path", "GET", files(tok), kHost, Action::Refuse, 400,
         "Failed to deserialize query string: missing field `path`", false, ""},
        {"path twice", "GET", files("path=/a&path=/b&" + tok), kHost, Action::Refuse, 400,
         "Failed to deserialize query string: duplicate field `path`", false, ""},
        {"relative path", "GET", files("path=a.mp3&" + tok), kHost, Action::Refuse, 400, "Invalid path", true, ""},
        {"NUL cuts the name short", "GET", files("path=/x/a.mp3%00.html&" + tok), kHost, Action::Refuse, 400,
         "Invalid path", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FileRequestDecision d = check_file_request(c.method, c.target, c.hosts, kPort, kToken);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.body, c.body);
        EXPECT_EQ(d.cors, c.cors);
        // The Allow header belongs to the 405 answer alone.
        EXPECT_EQ(d.allow_header, c.status == 405);
        // Rows that are not served leave path empty, so a refused request must not hand on the
        // path it asked for.
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.head, c.method == "HEAD");
        // The flag separates two refusals that look alike to the client: a relative path and one
        // with a NUL both give 400 "Invalid path", but only the former sets it. The check goes by
        // the label, so renaming that row breaks it.
        EXPECT_EQ(d.path_not_absolute, c.label == "relative path");
    }
}

}  // namespace
}  // namespace qeb::shell
