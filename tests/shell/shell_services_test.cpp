// The application configuration and the shell's own services (permission set, refusals, events).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/error.hpp"
#include "shell/app_config.hpp"
#include "shell/shell_services.hpp"

using namespace qeb::shell;

namespace {

// Gives the services fixed replies and records window operations and page events, so a test can
// tell a command that was refused early from one that reached the host.
class RecordingHost : public ServiceHost {
public:
    std::vector<std::pair<std::string, std::string>> emitted;
    std::vector<std::string> window_ops;

    ServiceOutcome window_operation(std::string_view op, const nlohmann::json&) override {
        window_ops.emplace_back(op);
        // Replies are JSON text, so the inner quotes belong to the value that the title row
        // expects.
        return {true, "\"QEB-II\""};
    }
    ServiceOutcome webview_operation(std::string_view, const nlohmann::json&) override { return {true, "null"}; }
    void emit_to_page(std::string_view event, std::string payload) override { emitted.emplace_back(event, payload); }
    // Deliberately unlike the configured 2.2.0: the plugin:app|version row would fail if the
    // answer came from the host.
    std::string shell_version() override { return "9.9.9"; }
};

TEST(AppConfig, IdentityWindowAndPermissionSet) {
    const AppConfig c = build_app_config();
    EXPECT_EQ(c.product_name, "QEB-II");
    EXPECT_EQ(c.identifier, "com.qebii.app");
    EXPECT_EQ(c.version.major, 2u);
    EXPECT_EQ(c.version.minor, 2u);
    EXPECT_EQ(c.version.patch, 0u);
    EXPECT_EQ(c.origin(), "qeb://localhost");
    EXPECT_EQ(c.window.title, "QEB-II");
    EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1200, 800));
    EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(800, 600));

    std::set<std::pair<std::string_view, std::string_view>> unique;
    for (const auto& op : c.allowed) unique.emplace(op.service, op.operation);
    // 99 entries in all: these 97 operations and the file service's two (empty) path scopes.
    EXPECT_EQ(unique.size(), 97u);
    // The same count as the set above, which shows that no service and operation pair is listed
    // twice.
    EXPECT_EQ(c.allowed.size(), 97u);
    EXPECT_EQ(window_icon_rgba().size(), 4096u);
}

TEST(AppConfig, VersionTextIsStrictSemver) {
    const auto v = parse_semver("1.20.3-rc.1+build.5");
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.pre, "rc.1");
    EXPECT_EQ(v.build, "build.5");
    // Each text breaks the grammar in one place: too few or too many numbers, a leading zero, a
    // letter for a number, nothing after "-" or "+", a "v" prefix, or an empty identifier between
    // two dots.
    for (const char* bad : {"", "2.2", "2.2.0.1", "02.2.0", "2.x.0", "2.2.0-", "2.2.0+", "v2.2.0", "2.2.0-a..b"})
        EXPECT_THROW(parse_semver(bad), qeb::Error) << bad;
}

TEST(AppConfig, BuiltOnItsOwnLargeThread) {
    const auto c = build_config_on_own_thread([] {
        // Deep enough to overflow a small thread stack, fine within 8 MiB.
        volatile char big[6 * 1024 * 1024];
        // Volatile writes at both ends keep the array from being optimized away, so the frame
        // really needs its 6 MiB of stack.
        big[0] = 1;
        big[sizeof big - 1] = big[0];
        return build_app_config();
    });
    EXPECT_EQ(c.product_name, "QEB-II");
    try {
        // An exception may not leave a thread's function, so the failure has to be carried back to
        // the caller. It arrives as ConfigBuildFailed with its text unchanged.
        build_config_on_own_thread([]() -> AppConfig { throw qeb::Error("invalid version text \"x\""); });
        FAIL() << "the failure was not reported";
    } catch (const ConfigBuildFailed& e) {
        EXPECT_STREQ(e.what(), "invalid version text \"x\"");
    }
}

TEST(ShellServices, OnlyThePermissionSetRuns) {
    const AppConfig c = build_app_config();
    RecordingHost host;
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        // Null where only ok is checked, as for the reply to listen or the message about malformed
        // JSON.
        const char* text;
    };
    // The refusals differ in text. A pair outside the permission set is "not allowed by ACL";
    // read_file and mkdir get past that check but meet empty path scopes, hence "forbidden path";
    // the menu and dialog rows are "not supported".
    const Case cases[] = {
        {"plugin:window|title", "{}", true, "\"QEB-II\""},
        {"plugin:window|set_title", R"({"title":"x"})", false, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:window|set_size", "{}", false, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:shell|open", "{}", false, "Command plugin:shell|open not allowed by ACL"},
        {"plugin:window", "{}", false, "Command plugin:window not allowed by ACL"},
        {"plugin:fs|read_file", R"({"path":"/home/u/.local/share/com.qebii.app/x"})", false,
         "forbidden path: /home/u/.local/share/com.qebii.app/x"},
        {"plugin:fs|mkdir", R"({"path":"/tmp/new"})", false, "forbidden path: /tmp/new"},
        {"plugin:fs|write_file", R"({"path":"/tmp/x"})", false, "Command plugin:fs|write_file not allowed by ACL"},
        {"plugin:menu|new", "{}", false, "plugin:menu|new is not supported"},
        {"plugin:dialog|open", "{}", false, "plugin:dialog|open is not supported"},
        {"plugin:app|name", "{}", true, "\"QEB-II\""},
        {"plugin:app|identifier", "{}", true, "\"com.qebii.app\""},
        {"plugin:app|version", "{}", true, "\"2.2.0\""},
        {"plugin:event|listen", R"({"event":"qeb:job:progress","handler":1})", true, nullptr},
        {"plugin:event|listen", R"({"event":"bad event!"})", false, nullptr},
        {"plugin:event|unlisten", R"({"event":"qeb:job:progress","eventId":1})", true, "null"},
        {"plugin:window|title", "{not json", false, nullptr},
    };
    for (const auto& k : cases) {
        const auto out = call_service(c, host, k.name, k.args);
        EXPECT_EQ(out.ok, k.ok) << k.name << " " << k.args;
        if (k.text) {
            EXPECT_EQ(out.text, k.text) << k.name;
        }
    }
    // One host serves all the rows, and only the first title call reached it. The refused
    // set_title and set_size did not, nor did title with malformed arguments. A new row that runs
    // a window operation must be added to this list too.
    EXPECT_EQ(host.window_ops, (std::vector<std::string>{"title"}));
}

TEST(ShellServices, PageEmitsReachThePageAsJsonText) {
    const AppConfig c = build_app_config();
    RecordingHost host;
    EXPECT_TRUE(
        call_service(c, host, "plugin:event|emit", R"({"event":"qeb-packages-opened","payload":["/a.qeb"]})").ok);
    EXPECT_TRUE(
        call_service(c, host, "plugin:event|emit_to", R"({"target":"main","event":"x","payload":{"b":1,"a":2}})").ok);
    EXPECT_TRUE(call_service(c, host, "plugin:event|emit_to", R"({"target":"other","event":"x"})").ok);
    // The emit to "other" succeeds but leaves no entry. Payloads are written out again from parsed
    // JSON, whose object keys are kept sorted, so {"b":1,"a":2} arrives as {"a":2,"b":1}.
    EXPECT_EQ(host.emitted, (std::vector<std::pair<std::string, std::string>>{{"qeb-packages-opened", R"(["/a.qeb"])"},
                                                                              {"x", R"({"a":2,"b":1})"}}));
}

}  // namespace
