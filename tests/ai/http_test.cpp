// The shared HTTP layer: texts, URL rules, and what reaches (or never reaches) the wire.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/http.hpp"
#include "ai_test_support.hpp"

namespace qeb::http {
namespace {

using fake_ai::FakeAiService;
using fake_ai::FakeReply;

TEST(HttpTexts, StatusTextAndPathSegments) {
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    // 599 has no registered reason phrase, so the number is kept and a placeholder takes the place
    // of the text.
    EXPECT_EQ(status_text(599), "599 <unknown status code>");

    // The whole input becomes one segment. In "a/../b" the escaped slashes already stop the dots
    // from acting as a path step, so they stay. A bare ".." or "." would be resolved away by URL
    // normalisation, so there the dots themselves are escaped. Escaping goes byte by byte: the two
    // UTF-8 bytes of "é" give %C3%A9.
    const std::pair<const char*, const char*> segments[] = {
        {"abc123", "abc123"},
        {"a/../b", "a%2F..%2Fb"},
        {"x?y#z", "x%3Fy%23z"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a b%", "a%20b%25"},
        {"\xC3\xA9-_.~", "%C3%A9-_.~"},
    };
    for (const auto& [in, out] : segments) EXPECT_EQ(encode_path_segment(in), out) << in;
}

TEST(HttpTexts, BaseUrlAcceptsHttpsAndLoopbackHttpOnly) {
    const std::pair<const char*, const char*> accepted[] = {
        {"https://api.example.com", "https://api.example.com"},
        {"https://api.example.com/", "https://api.example.com"},
        {"HTTPS://api.example.com:8443/base//", "HTTPS://api.example.com:8443/base"},
        {"http://127.0.0.1:4010", "http://127.0.0.1:4010"},
        {"http://127.8.9.10", "http://127.8.9.10"},
        {"http://localhost:1/", "http://localhost:1"},
        {"http://[::1]:80", "http://[::1]:80"},
    };
    for (const auto& [in, out] : accepted) EXPECT_EQ(checked_base_url(in, "X"), out) << in;

    const char* refused[] = {
        "http://example.com",     "http://127.0.0.1.example.com", "http://128.0.0.1",
        "ftp://127.0.0.1",        "https://user:pw@api.example.com", "https://h/?q=1",
        "https://h#f",            "https://",                      "",
        "https://h:port",         "http://[::2]",                  "https://h\r\nX: y",
        "127.0.0.1:4010",
    };
    for (const char* in : refused) {
        try {
            checked_base_url(in, "QEB_AI_BASE_URL");
            ADD_FAILURE() << "accepted " << in;
        } catch (const Error& e) {
            // The message starts with the setting name passed in and does not repeat the refused
            // address, which may hold a password, as "user:pw@" does above.
            EXPECT_STREQ(e.what(),
                         "QEB_AI_BASE_URL must be an https:// address, or http:// on a loopback address "
                         "(localhost, 127.0.0.1)")
                << in;
        }
    }
}

TEST(HttpTexts, RequestSecretsAreTheAuthorisationValuesAndTheNamedOnes) {
    Request r;
    // With two spaces after the scheme, the credential must still come out without leading blanks.
    // The full header value is listed as well, after the named secrets, while X-Other is left out.
    r.headers = {{"Authorization", "Bearer  key-123456"}, {"X-Other", "visible-value"}};
    r.secrets = {"body-secret"};
    const auto found = request_secrets(r);
    EXPECT_EQ(found, (std::vector<std::string>{"body-secret", "Bearer  key-123456", "key-123456"}));
}

class HttpSend : public ::testing::Test {
protected:
    Request get(std::string path) {
        Request r;
        r.url = fake_.base_url() + path;
        return r;
    }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // server, no scripts and a request count of zero.
    FakeAiService fake_;
};

TEST_F(HttpSend, HeaderValuesWithControlBytesAreRefusedBeforeAnythingIsSent) {
    // A CR LF or a lone LF could end the header line and start another. The remaining values cover
    // a low control byte, DEL and UTF-8 bytes outside ASCII.
    const char* values[] = {"Token a\r\nX-Injected: 1", "Token a\nb", "Token \x01", "Token \x7f", "Token caf\xC3\xA9"};
    for (const char* v : values) {
        Request r = get("/v1/predictions/x");
        r.headers.push_back({"Authorization", v});
        try {
            send(r);
            ADD_FAILURE() << "sent " << v;
        } catch (const TransportError& e) {
            EXPECT_STREQ(e.what(), "invalid value for header Authorization (control or non-ASCII bytes)");
        }
    }
    // The exception alone would not show when the check ran; a count of zero after all five
    // attempts shows that no request reached the server.
    EXPECT_EQ(fake_.request_count(), 0u);

    // A tab and an empty value are fine and arrive as given.
    Request r = get("/v1/x");
    r.headers.push_back({"Authorization", "Token a\tb"});
    r.headers.push_back({"X-Empty", ""});
    send(r);
    ASSERT_EQ(fake_.request_count(), 1u);
    EXPECT_EQ(fake_.requests()[0].header("Authorization"), "Token a\tb");
    EXPECT_EQ(fake_.requests()[0].header("X-Empty"), "");
}

TEST_F(HttpSend, AnEchoedCredentialNeverComesBackInTheResponse) {
    const std::string token = "sk_live_0123456789abcdef";
    // Sends back the request body and every header in the reply body, and Authorization once more
    // in a reply header, so both places have to be cleaned.
    fake_.handle("POST", "/echo", [](const fake_ai::RecordedRequest& req) {
        std::string all = req.body;
        for (const auto& [name, value] : req.headers) all += "\n" + name + ": " + value;
        FakeReply reply = FakeReply::json(401, all);
        reply.headers.push_back({"X-Echo", req.header("Authorization").value_or("")});
        return reply;
    });
    Request r = get("/echo");
    r.method = "POST";
    r.headers.push_back({"Authorization", "Bearer " + token});
    r.body = R"({"hf":"hf_body_secret_42"})";
    r.secrets = {"hf_body_secret_42"};
    const Response got = send(r);
    EXPECT_EQ(got.status, 401);
    // Fatal on purpose: if the echo had not arrived at all, the "not found" checks below would
    // pass without proving anything.
    ASSERT_NE(got.body.find("[redacted]"), std::string::npos) << got.body;
    EXPECT_EQ(got.body.find(token), std::string::npos) << got.body;
    EXPECT_EQ(got.body.find("hf_body_secret_42"), std::string::npos) << got.body;
    // The whole value is replaced, scheme included, rather than leaving "Bearer [redacted]".
    EXPECT_EQ(got.header("X-Echo"), "[redacted]");
}

TEST_F(HttpSend, RedirectsAreHandedBackNotFollowed) {
    // Location points back at the same server, so a followed redirect would show up as a second
    // recorded request.
    fake_.script("GET", "/v1/moved",
                 {FakeReply{302, "", {{"Location", fake_.base_url() + "/v1/elsewhere"}}, {}, {}}});
    Request r = get("/v1/moved");
    r.headers.push_back({"Authorization", "Token secret"});
    const Response resp = send(r);
    EXPECT_EQ(resp.status, 302);
    ASSERT_EQ(fake_.request_count(), 1u);
    EXPECT_EQ(fake_.requests()[0].path, "/v1/moved");
}

TEST_F(HttpSend, FailuresWithoutAReplyAreDescribedForTheRetryRule) {
    // A port nothing listens on: take the fake's port after it is gone.
    std::string dead_url;
    {
        FakeAiService gone;
        dead_url = gone.base_url();
    }
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {dead_url + "/x", "network error: connection refused (ECONNREFUSED)"},
        {fake_.base_url() + "/v1/closed", "network error: connection closed without a reply (ECONNRESET)"},
        {fake_.base_url() + "/v1/garbage", "network error: the server's reply is not HTTP"},
    };
    // An engaged but empty raw string closes the connection after zero bytes, whereas nullopt
    // would send a normal reply. The status 0 is not used, because raw bytes replace the reply.
    fake_.script("GET", "/v1/closed", {FakeReply{0, "", {}, {}, std::string()}});
    fake_.script("GET", "/v1/garbage", {FakeReply{0, "", {}, {}, std::string("SSH-2.0-OpenSSH\r\n\r\n")}});
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        try {
            send(r);
            ADD_FAILURE() << c.url;
        } catch (const TransportError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.url;
        }
    }
}

TEST_F(HttpSend, AnOverallTimeOutEndsASlowExchange) {
    // The reply is held for 3000 ms against a limit of 200 ms, a gap wide enough that a slow
    // machine should not change the outcome.
    fake_.script("GET", "/v1/slow", {FakeReply{200, "{}", {}, std::chrono::milliseconds(3000), {}}});
    Request r = get("/v1/slow");
    r.timeout = std::chrono::milliseconds(200);
    try {
        send(r);
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "network error: timed out (ETIMEDOUT)");
    }
}

TEST_F(HttpSend, AReplyCutShortKeepsItsStatusAndMarksTheBody) {
    // Declares 100 bytes but sends the 7 of "partial" before closing. As the status line did
    // arrive, send() returns a response with body_error set instead of throwing.
    fake_.script("GET", "/v1/short", {FakeReply::raw_http(500, "", "partial", 100)});
    const Response r = send(get("/v1/short"));
    EXPECT_EQ(r.status, 500);
    ASSERT_TRUE(r.body_error.has_value());
    EXPECT_NE(r.body_error->find("network error"), std::string::npos);
}

TEST_F(HttpSend, ReplyHeadersKeepTheirBytesAndFormPartsArriveWhole) {
    // raw_http puts the header bytes on the wire as given, so the two bytes of "é" reach the
    // client unaltered.
    fake_.script("POST", "/v1/raw", {FakeReply::raw_http(200, "X-Request-Id: r\xC3\xA9q\r\n", "{}")});
    Request r = get("/v1/raw");
    r.method = "POST";
    FormPart part;
    part.name = "content";
    part.filename = "we\"ird\r\nname.mp3";
    part.content_type = "application/octet-stream";
    // The explicit length of 6 keeps the NUL and the two bytes after it; built from the literal
    // alone, the string would stop after "ID3".
    part.data = std::string("ID3\0\xff\x01", 6);
    r.form.push_back(part);
    const Response resp = send(r);
    EXPECT_EQ(resp.header("x-request-id"), "r\xC3\xA9q");
    EXPECT_FALSE(is_visible_ascii_or_tab(*resp.header("X-REQUEST-ID")));
    ASSERT_EQ(fake_.request_count(), 1u);
    // requests() returns a temporary vector, so the parts are copied; a reference into it would
    // dangle after this statement.
    const auto parts = fake_.requests()[0].parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "content");
    EXPECT_EQ(parts[0].data, part.data);
    // The odd name is escaped by the client, never able to add a header line of its own.
    ASSERT_TRUE(parts[0].filename.has_value());
    EXPECT_EQ(parts[0].filename->find('\n'), std::string::npos);
}

TEST_F(HttpSend, TrustedCertificatesComeFromSslCertFile) {
    // An https request to a plain listener: with an unreadable SSL_CERT_FILE the TLS set-up
    // fails on the certificates before any handshake.
    const char* old = std::getenv("SSL_CERT_FILE");
    // Copied before setenv(), which may invalidate the pointer from getenv(). Afterwards `old` is
    // only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("SSL_CERT_FILE", "/nonexistent/qeb-ca.pem", 1);
    Request r;
    r.url = "https://127.0.0.1:" + std::to_string(fake_.port()) + "/v1/x";
    std::string what;
    try {
        send(r);
    } catch (const TransportError& e) {
        what = e.what();
    }
    // The environment belongs to the whole process, so it is restored before the check. Had send()
    // not thrown, `what` would still be empty and the comparison would fail.
    if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1); else unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(what, "TLS error: the trusted certificates cannot be read (SSL_CERT_FILE / SSL_CERT_DIR)");
}

}  // namespace
}  // namespace qeb::http
