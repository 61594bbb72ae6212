// Endpoint and key, requests and their failure texts, device link and poll, status and
// manifest: in process against the fake cloud service on 127.0.0.1.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/redact.hpp"
#include "sync/account.hpp"
#include "sync/endpoint.hpp"
#include "sync/link.hpp"
#include "sync/opener.hpp"
#include "support/escapes.hpp"
#include "sync/request.hpp"
#include "sync_test_support.hpp"

namespace qeb::sync {
namespace {

using fake_cloud::FakeReply;
using json = nlohmann::json;
using testing::CloudTest;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;

// The failure text of `fn`, or "" when it succeeded.
template <class Fn>
std::string failure(Fn fn) {
    // Only `std::exception` and its subclasses are caught; anything else would escape and fail the
    // test. Tests read the empty string as success, so a failure must carry a text to be noticed.
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Adds nothing to `CloudTest`; it gives these tests a suite name of their own.
class EndpointTest : public CloudTest {};

// The environment variable comes first, then the stored setting, then the production address.
// Trailing slashes are removed before a source is judged, so "///" and "/" count as empty and the
// lookup moves on. A trailing space is not removed.
TEST_F(EndpointTest, BaseUrlSources) {
    const std::string production(kavri_production_base_url());
    // The rows run in order on one database, and what a row stores stays for the next. The INSERT
    // creates the settings row that the later UPDATE statements change, so rows cannot be
    // reordered freely.
    struct Case {
        const char* env;         // nullptr: unset
        const char* stored_sql;  // statement run before the lookup, or nullptr
        std::string expected;
    } cases[] = {
        {"https://x.example//", nullptr, "https://x.example"},
        {"https://x.example ", nullptr, "https://x.example "},
        {"///", nullptr, production},
        {nullptr, nullptr, production},
        {nullptr, "INSERT INTO user_settings (id, userId, kavriBaseUrl) VALUES ('u', 'local_user', 'https://y.example/')",
         "https://y.example"},
        {"/", "UPDATE user_settings SET kavriBaseUrl = 'https://z.example'", "https://z.example"},
        {nullptr, "UPDATE user_settings SET kavriBaseUrl = ''", production},
        {nullptr, "UPDATE user_settings SET kavriBaseUrl = NULL", production},
        {nullptr, "UPDATE user_settings SET kavriBaseUrl = X'68747470'", production},
    };
    // The table has to exist before the first stored statement runs, since the rows insert into
    // and update `user_settings`.
    make_tables();
    for (const auto& c : cases) {
        // A null `env` must remove the variable, not just skip setting it, or the value from the
        // previous row would still win over the stored setting.
        if (c.env) setenv("KAVRI_BASE_URL", c.env, 1);
        else unsetenv("KAVRI_BASE_URL");
        if (c.stored_sql) sql_script(std::string(c.stored_sql) + ";");
        EXPECT_EQ(kavri_base(), c.expected) << (c.env ? c.env : "(unset)");
    }
    // Without a project root the production address is used.
    unsetenv("KAVRI_BASE_URL");
    std::filesystem::current_path(root_ / "home");
    std::filesystem::remove(root_ / "package.json");
    EXPECT_EQ(kavri_base(), production);
}

TEST_F(EndpointTest, SetBaseUrl) {
    unsetenv("KAVRI_BASE_URL");
    // With no settings row yet, the call creates one for `local_user`, with a 36-character id and
    // the address left NULL. An empty address means "use the default" and is not stored as an
    // empty string.
    kavri_set_base_url("");
    EXPECT_EQ(sql("SELECT userId, kavriBaseUrl IS NULL, length(id), enableChunking FROM user_settings"),
              "local_user|1|36|1\n");
    // The slashes are stripped before storing, so the column already holds the form that
    // `kavri_base()` returns.
    kavri_set_base_url("http://localhost:3000//");
    EXPECT_EQ(sql("SELECT kavriBaseUrl FROM user_settings"), "http://localhost:3000\n");
    EXPECT_EQ(kavri_base(), "http://localhost:3000");
    EXPECT_EQ(failure([] { kavri_set_base_url("file:///etc"); }),
              "Invalid cloud address: only http:// and https:// addresses can be used");
    // The refused address must not touch the row: the one stored before is still there.
    EXPECT_EQ(sql("SELECT kavriBaseUrl FROM user_settings"), "http://localhost:3000\n");
    // A lone slash strips down to nothing and so resets the address to NULL. The count of 1 shows
    // that repeated calls update the one row instead of adding more.
    kavri_set_base_url("/");
    EXPECT_EQ(sql("SELECT count(1), kavriBaseUrl IS NULL FROM user_settings"), "1|1\n");
}

TEST_F(EndpointTest, KeyStorage) {
    // No key and an empty key are different answers: `nullopt` means nothing is stored, while ""
    // is a stored value that reads back as such.
    EXPECT_EQ(kavri_get_api_key(secrets_), std::nullopt);
    kavri_store_api_key(secrets_, "");
    EXPECT_EQ(kavri_get_api_key(secrets_), "");
    kavri_clear_api_key(secrets_);
    EXPECT_EQ(kavri_get_api_key(secrets_), std::nullopt);
    kavri_clear_api_key(secrets_);  // nothing stored: no failure

    // A plain copy of an earlier installation is read, then moved into the secret store.
    sql_script("INSERT INTO user_settings (id, userId, kavriApiKey) VALUES ('u', 'local_user', 'kv_plain_4711');");
    // With the secret store out of reach the plain copy is still returned, but it stays in the
    // column. Deleting it before the move succeeded would lose the only copy of the key.
    secrets_.reachable(false);
    EXPECT_EQ(kavri_get_api_key(secrets_), "kv_plain_4711");
    EXPECT_EQ(sql("SELECT kavriApiKey FROM user_settings"), "kv_plain_4711\n");
    secrets_.reachable(true);
    // Now that the store is reachable, the same read also moves the key: it is written to the
    // secret store and the column becomes NULL. So reading a key can change the database.
    EXPECT_EQ(kavri_get_api_key(secrets_), "kv_plain_4711");
    EXPECT_EQ(sql("SELECT kavriApiKey IS NULL FROM user_settings"), "1\n");
    EXPECT_EQ(secrets_.get(store::SecretEntry::CloudKey), "kv_plain_4711");

    // Storing a key clears a plain copy left behind; clearing with an unreachable store still
    // clears the column and reports the store's failure.
    sql_script("UPDATE user_settings SET kavriApiKey = 'old';");
    kavri_store_api_key(secrets_, "kv_new_0042");
    EXPECT_EQ(sql("SELECT kavriApiKey IS NULL FROM user_settings"), "1\n");
    sql_script("UPDATE user_settings SET kavriApiKey = 'old';");
    secrets_.reachable(false);
    // Clearing does both halves even when one fails. The store's error is reported, yet the plain
    // copy is gone from the column, as the next check shows.
    EXPECT_NE(failure([&] { kavri_clear_api_key(secrets_); }), "");
    EXPECT_EQ(sql("SELECT kavriApiKey IS NULL FROM user_settings"), "1\n");
    // Storing does not fall back to the plain column; with the store unreachable the caller gets
    // the failure.
    EXPECT_NE(failure([&] { kavri_store_api_key(secrets_, "k"); }), "");
}

TEST_F(EndpointTest, BrowserOpener) {
    // The stub writes only its first argument to a file beside itself. The space and the ampersand
    // in the address below thus show that it arrives as one argument, neither split nor read by a
    // shell.
    stub_program("xdg-open", "echo \"$1\" > \"$(dirname \"$0\")/opened\"");
    open_in_browser("https://kavri.example/settings/devices?code=A B&C");
    EXPECT_EQ(read_file(root_ / "bin" / "opened"), "https://kavri.example/settings/devices?code=A B&C\n");
    EXPECT_EQ(failure([] { open_in_browser("file:///etc/passwd"); }),
              "Could not open browser: only http:// and https:// addresses are opened");
    stub_program("xdg-open", "exit 3");
    // A launcher that ends with a non-zero status is a failure, and the status is part of the text
    // shown to the user.
    EXPECT_EQ(failure([] { open_in_browser("https://kavri.example"); }),
              "Could not open browser: xdg-open exited with status 3");
    // A launcher that keeps running (a browser in the foreground) counts as shown.
    stub_program("xdg-open", "exec sleep 10 >/dev/null 2>&1");
    EXPECT_EQ(failure([] { open_in_browser("https://kavri.example"); }), "");
    // No launcher at all.
    restore_path();
    // Copied into a string because the pointer from `getenv` may no longer be valid after
    // `setenv`. The old value is put back at the end, so later code in this process can find its
    // programs again.
    const std::string saved = std::getenv("PATH");
    setenv("PATH", (root_ / "nothing").c_str(), 1);
    // Only the prefix is checked, since the rest of the text is the reason why the launcher could
    // not be started.
    EXPECT_TRUE(failure([] { open_in_browser("https://kavri.example"); }).starts_with("Could not open browser: "));
    setenv("PATH", saved.c_str(), 1);
}

class RequestTest : public CloudTest {
protected:
    // The time-outs are set through a free function, not on the fixture, so a short value would
    // carry over into later tests. They are reset here before the base class takes down the rest.
    void TearDown() override {
        set_timeouts_for_testing(Timeouts{});
        CloudTest::TearDown();
    }
};

TEST_F(RequestTest, SendPolicy) {
    const std::pair<const char*, bool> cases[] = {
        {"https://kavri.example/api/v1/status", true}, {"https://10.0.0.5:8443/x", true},
        {"http://127.0.0.1:3000/api", true},           {"http://localhost:3000", true},
        {"http://[::1]:3000/p?q=1", true},             {"http://127.9.9.9/p", true},
        {"http://kavri.example/api", false},           {"http://10.0.0.5/p", false},
        {"http://user@127.0.0.1/p", false},            {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},                  {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) {
        const std::string f = failure([&] { check_send_policy(url); });
        if (allowed) {
            EXPECT_EQ(f, "") << url;
        } else {
            EXPECT_TRUE(f.starts_with("Network error: ")) << url << ": " << f;
        }
    }
}

// Both calls must give up before they reach the network, so the request count is checked as well
// as the failure text.
TEST_F(RequestTest, StatusAndManifestWithoutAKeySendNothing) {
    EXPECT_EQ(failure([&] { kavri_get_status(secrets_); }), "not_connected");
    EXPECT_EQ(failure([&] { kavri_run_initial_sync(secrets_); }), "not_connected");
    EXPECT_EQ(fake().request_count(), 0u);
}

TEST_F(RequestTest, StatusAndManifestCarryTheKeyOnlyInTheHeader) {
    secrets_.set(store::SecretEntry::CloudKey, fake().key());
    EXPECT_EQ(kavri_get_status(secrets_)["org"]["name"], "County Court Registry");
    EXPECT_EQ(kavri_run_initial_sync(secrets_)["recipes"][0]["templateId"], "court-default");
    const auto reqs = fake().requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method + " " + reqs[0].path, "GET /api/v1/status");
    EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "GET /api/v1/sync/manifest");
    // The key belongs in the Authorization header alone. Query, body and the other headers are
    // searched because they are more likely to end up in logs along the way.
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + fake().key());
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.body, "");
        for (const auto& [name, value] : r.headers) {
            if (name != "Authorization") EXPECT_EQ(value.find(fake().key()), std::string::npos) << name;
        }
    }
    // An empty stored key is still a key: sent as it is, and the service decides.
    secrets_.set(store::SecretEntry::CloudKey, "");
    // The service answers "unauthorized" here, not the local "not_connected", which proves that
    // the empty key was sent. The header reads "Bearer" without its space because white space at
    // the end of a header value is not part of the value.
    EXPECT_EQ(failure([&] { kavri_get_status(secrets_); }), "unauthorized");
    EXPECT_EQ(fake().requests().back().header("Authorization"), "Bearer");
}

TEST_F(RequestTest, AnswersBecomeTheirTexts) {
    secrets_.set(store::SecretEntry::CloudKey, fake().key());
    const std::string key = fake().key();
    // `expected` serves both outcomes, since success is written as JSON text and failure as its
    // message. The comparison is exact unless `prefix` is set, as it is for parse errors whose
    // details come from the parser.
    struct Case {
        FakeReply reply;
        std::string expected;  // the value's JSON text, or the failure text (prefix for parse errors)
        bool prefix = false;
    } cases[] = {
        {FakeReply::json(200, "[1,2]"), "[1,2]"},
        {FakeReply::json(200, " 42 "), "42"},
        {FakeReply::json(200, "\"text\""), "\"text\""},
        {FakeReply::json(200, "null"), "null"},
        {FakeReply::json(200, ""), "Parse error: ", true},
        {FakeReply::json(204, ""), "Parse error: ", true},
        {FakeReply::text(200, "<html><body>Login</body></html>"), "Parse error: ", true},
        {FakeReply::json(200, "{\"a\":\"\xff\"}"), "Parse error: ", true},
        {FakeReply::json(200, std::string(200, '[') + std::string(200, ']')), "Parse error: ", true},
        {FakeReply::json(200, "{\"a\":1} {\"b\":2}"), "Parse error: ", true},
        {FakeReply::truncated(200, "{\"a\":", 100), "Parse error: ", true},
        {FakeReply::json(200, "[" + std::string(20u << 20, ' ') + "]"), "Parse error: reply larger than 16777216 bytes"},
        {FakeReply::json(401, R"({"error":"E"})"), "unauthorized"},
        {FakeReply::json(403, R"({"error":"org_suspended"})"), "Server error 403: org_suspended"},
        {FakeReply::text(500, "<html>\n<h1>Oops</h1>\n</html>"), "Server error 500: <html> <h1>Oops</h1> </html>"},
        {FakeReply::json(500, R"({"error":"bad key )" + key + R"("})"), "Server error 500: bad key [redacted]"},
        // The key echoed in any escaping, in a value or a key of the answer handed to the page.
        {FakeReply::json(200, R"({"echo":"x )" + test_support::u_escaped(key) + R"(","k\/)" + key + R"(":[")" + key + R"("]})"),
         R"({"echo":"x [redacted]","k/[redacted]":["[redacted]"]})"},
        {FakeReply::json(500, R"({"error":"bad key )" + test_support::u_escaped(key) + R"("})"), "Server error 500: bad key [redacted]"},
        // A page of the service's words comes back as a short excerpt.
        {FakeReply::json(500, R"({"message":")" + std::string(5000, 'm') + R"("})"),
         "Server error 500: " + std::string(220, 'm') + "\u2026"},
        {FakeReply::json(502, ""),
         "Server error 502: (empty response body \u2014 deploy latest kavri-web or inspect server/proxy logs)"},
    };
    for (const auto& c : cases) {
        // The scripted reply replaces the fake's normal answer for this method and path, so each
        // case has to be scripted just before its call.
        fake().script("GET", "/api/v1/status", {c.reply});
        std::string got;
        try {
            // A 200 reply can be any JSON value, not just an object. The oversized reply is valid
            // JSON too, but its 20971520 spaces exceed the 16777216-byte limit, so it is refused
            // for its size. A 401 drops the body and becomes the fixed text "unauthorized", while
            // a 403 keeps the service's words.
            got = write_json(kavri_get_status(secrets_));
        } catch (const Error& e) {
            got = e.what();
        }
        if (c.prefix) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.reply.body.substr(0, 60) << " -> " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.reply.body.substr(0, 60);
        }
        // Redacting the result again must change nothing, which shows for each case that the key
        // is not left in the value or in the message.
        EXPECT_EQ(Redactor({key}).text(got), got);
    }
}

TEST_F(RequestTest, NoAnswerEndsWithinTheTimeOut) {
    secrets_.set(store::SecretEntry::CloudKey, fake().key());
    // Short limits keep the test quick: the fake accepts the request but does not answer, so the
    // call ends only when a time-out does. `TearDown` puts the defaults back.
    set_timeouts_for_testing(Timeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(300),
                                      std::chrono::seconds(1)});
    fake().script("GET", "/api/v1/status", {FakeReply::no_answer()});
    EXPECT_EQ(failure([&] { kavri_get_status(secrets_); }), "Network error: timed out (ETIMEDOUT)");
    // A service that is not there at all.
    const std::string gone = fake().base_url();
    // Destroying the fake frees its port, so the connection is refused rather than timing out. The
    // address had to be copied beforehand, since `fake()` can no longer be asked for it.
    fake_.reset();
    setenv("KAVRI_BASE_URL", gone.c_str(), 1);
    EXPECT_TRUE(failure([&] { kavri_get_status(secrets_); }).starts_with("Network error: connection refused"));
    // Plain http to a remote host: refused before anything is sent.
    setenv("KAVRI_BASE_URL", "http://kavri.example", 1);
    // This text comes from the send policy, not from a failed connection, so the test needs no
    // network.
    EXPECT_TRUE(failure([&] { kavri_get_status(secrets_); }).starts_with("Network error: The cloud address must be"));
}

class LinkTest : public CloudTest {};

TEST_F(LinkTest, LinkNormalisesThePollUrlAndOpensTheDevicePage) {
    stub_program("xdg-open", "echo \"$1\" >> \"$(dirname \"$0\")/opened\"");
    // The reply names localhost:3000, where nothing of this test listens. The client has to put
    // the endpoint's own scheme, host and port in its place and keep the path and code, as the
    // `poll_url` check shows.
    fake().set_poll_url_template("http://localhost:3000/api/auth/desktop/poll?code={code}");
    const KavriLinkResponse link = kavri_link_device(std::nullopt);
    EXPECT_EQ(link.code, "QK7-M2PD");
    EXPECT_EQ(link.poll_url, fake().base_url() + "/api/auth/desktop/poll?code=QK7-M2PD");
    EXPECT_EQ(link.expires_at, "2026-12-17T10:15:00.000Z");
    // The stub appends, one line for each launch, so a single line here also proves that the page
    // was opened just once.
    EXPECT_EQ(read_file(root_ / "bin" / "opened"), fake().base_url() + "/settings/devices?code=QK7-M2PD\n");

    // A code with a space and an ampersand goes into the device page's address as it is, without
    // percent encoding, as the second line of the file shows.
    fake().set_link_code("A B&C");
    kavri_link_device(std::string("Qeb on Linux \"x86\""));
    EXPECT_EQ(read_file(root_ / "bin" / "opened"), fake().base_url() + "/settings/devices?code=QK7-M2PD\n" +
                                                       fake().base_url() + "/settings/devices?code=A B&C\n");
    const auto reqs = fake().requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method + " " + reqs[0].path, "POST /api/auth/desktop/link");
    // Without a device name the member is left out, so the body is an empty object and not a null
    // name. With a name, its quotes are escaped, as in the second request.
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // Linking is how a device gets its key, so this request must not carry one.
    EXPECT_EQ(reqs[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(reqs[1].body, R"({"deviceName":"Qeb on Linux \"x86\""})");
}

TEST_F(LinkTest, ABrowserThatCannotOpenOnlyWarns) {
    stub_program("xdg-open", "exit 1");
    const auto log_file = root_ / "qeb.log";
    log::init_to_file(log_file, false);
    // The link reply is still returned when the browser fails, because the user can open the page
    // by hand. The failure goes to the log, together with the address to visit.
    EXPECT_EQ(kavri_link_device(std::nullopt).code, "QK7-M2PD");
    // Closes the log before the file is read, so that the warning has been written out by then.
    log::shutdown();
    EXPECT_NE(read_file(log_file).find("[kavri] Could not open system browser: xdg-open exited with status 1. User "
                                       "will need to visit " +
                                       fake().base_url() + "/settings/devices?code=QK7-M2PD manually."),
              std::string::npos)
        << read_file(log_file);
}

TEST_F(LinkTest, LinkFailures) {
    stub_program("xdg-open", "exit 0");
    // Status codes are treated differently here than in the status call: a 401 keeps the service's
    // words as "Server error 401: nope" instead of becoming "unauthorized", as there is no stored
    // key to reject. A 200 reply that lacks a member fails as well.
    const std::pair<FakeReply, std::string> cases[] = {
        {FakeReply::json(200, R"({"code":"C","pollUrl":"/p"})"), "Parse error: missing field `expiresAt`"},
        {FakeReply::json(200, R"({"code":"C","pollUrl":"/p","expiresAt":1})"),
         "Parse error: invalid type: integer `1`, expected a string"},
        {FakeReply::json(401, R"({"error":"nope"})"), "Server error 401: nope"},
        {FakeReply::json(404, ""),
         "Server error 404: (empty response body \u2014 deploy latest kavri-web or inspect server/proxy logs)"},
    };
    for (const auto& [reply, expected] : cases) {
        fake().script("POST", "/api/auth/desktop/link", {reply});
        // Compared as prefixes because parse errors may go on with further details after the part
        // given here.
        EXPECT_TRUE(failure([] { kavri_link_device(std::nullopt); }).starts_with(expected)) << expected;
    }
    EXPECT_EQ(read_file(root_ / "bin" / "opened"), "");
}

TEST_F(LinkTest, PollUntilApproved) {
    const std::string url = fake().base_url() + "/api/auth/desktop/poll?code=QK7-M2PD";
    EXPECT_EQ(to_json(kavri_poll_link(url)), R"({"status":"pending","apiKey":null})");
    EXPECT_EQ(to_json(kavri_poll_link(url)), R"({"status":"pending","apiKey":null})");
    // The fake approves on the third poll, and only then does the answer hold the key. The
    // function returns it to its caller like any other reply, without blanking it.
    EXPECT_EQ(to_json(kavri_poll_link(url)), R"({"status":"approved","apiKey":")" + fake().key() + "\"}");
    for (const auto& r : fake().requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), std::nullopt);
    }
    // The two replies are used up in order, one per request. The poll after the 401 works
    // normally, so a failed poll does not block the next one, and the array form of the reply is
    // accepted here too.
    fake().script("GET", "/api/auth/desktop/poll", {FakeReply::json(401, ""), FakeReply::json(200, "[\"expired\",null]")});
    EXPECT_TRUE(failure([&] { kavri_poll_link(url); }).starts_with("Server error 401: "));
    EXPECT_EQ(to_json(kavri_poll_link(url)), R"({"status":"expired","apiKey":null})");
    EXPECT_TRUE(failure([] { kavri_poll_link("file:///etc/passwd"); }).starts_with("Network error: "));
    // A relative address has no scheme or host to check against the endpoint, so it fails as a
    // network error and is not completed from the base address.
    EXPECT_TRUE(failure([] { kavri_poll_link("/relative"); }).starts_with("Network error: "));
}

TEST_F(LinkTest, OnlyTheEndpointsOwnHostIsPolled) {
    stub_program("xdg-open", "exit 0");
    const std::string base = fake().base_url();  // http://127.0.0.1:<port>
    // The last colon is the one before the port; the first belongs to "http:". The port is needed
    // to build addresses that differ from the endpoint in the host or scheme alone.
    const std::string port = base.substr(base.rfind(':') + 1);
    // A link reply naming another host gets the standard poll address on the endpoint.
    for (const char* elsewhere : {"https://poll.example/api/auth/desktop/poll?code={code}",
                                  "http://127.0.0.2:3000/api/auth/desktop/poll?code={code}"}) {
        // Unlike a direct poll, a link reply that names another host is no failure: the address is
        // rewritten to the endpoint's, so linking can go on.
        fake().set_poll_url_template(elsewhere);
        EXPECT_EQ(kavri_link_device(std::nullopt).poll_url, base + "/api/auth/desktop/poll?code=QK7-M2PD") << elsewhere;
    }
    // Taken after the link requests above, so the later comparison counts only what the refused
    // polls might have sent.
    const std::size_t sent = fake().request_count();
    // Scheme, host and port must all match. Besides a wholly foreign address there are near misses
    // with only the host, the port or the scheme changed. "localhost" is refused even though it
    // may lead to the same machine, because names are compared and not resolved.
    const std::string refused[] = {
        "https://poll.example/api/auth/desktop/poll?code=C",
        "http://127.0.0.2:" + port + "/api/auth/desktop/poll?code=C",
        "http://127.0.0.1:1/api/auth/desktop/poll?code=C",
        "https://127.0.0.1:" + port + "/api/auth/desktop/poll?code=C",
        "http://localhost:" + port + "/api/auth/desktop/poll?code=C",
    };
    for (const auto& url : refused) {
        EXPECT_EQ(failure([&] { kavri_poll_link(url); }),
                  "Network error: the poll address is not on the cloud address's host")
            << url;
    }
    // The refusal must come before any sending; an error raised after the request would already
    // have given the code to the other host.
    EXPECT_EQ(fake().request_count(), sent);
    // The same origin spelled otherwise is the endpoint.
    EXPECT_EQ(kavri_poll_link("HTTP://127.0.0.1:" + port + "/api/auth/desktop/poll?code=QK7-M2PD").status, "pending");
}

TEST_F(LinkTest, PollsNeverOverlap) {
    const std::string url = fake().base_url() + "/api/auth/desktop/poll?code=QK7-M2PD";
    const std::string other = fake().base_url() + "/api/auth/desktop/poll?code=OTHER";
    // Each answer takes 200 ms, long enough for the four threads to meet. With instant replies
    // they could pass one after another and the test would prove little.
    fake().set_delay(std::chrono::milliseconds(200));
    // More than the four polls that could possibly be made, so the answers are pending in whatever
    // order the threads run.
    fake().set_polls_until_approved(10);
    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock. The values are read only after the joins.
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { answers[i] = to_json(kavri_poll_link(i == 3 ? other : url)); });
    for (auto& t : threads) t.join();
    // Holds across both addresses: a poll for another code has to wait as well, not just a repeat
    // of the same one.
    EXPECT_EQ(fake().max_concurrent(), 1);
    // The same question asked while it was under way shares the answer instead of asking again.
    EXPECT_LE(fake().request_count(), 3u);
    for (const auto& a : answers) EXPECT_EQ(a, R"({"status":"pending","apiKey":null})");
}

}  // namespace
}  // namespace qeb::sync
