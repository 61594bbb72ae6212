#pragma once
// Running store commands through qeb-invoke in a temporary project root with its own HOME and
// its own secret-store scope (tests that share one keyring never see each other's entries).

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/secret_store.hpp"
#include "store_test_support.hpp"

namespace qeb::store::testing {

using ojson = nlohmann::ordered_json;

// True when a session bus is there to reach the desktop secret store.
inline bool session_bus_present() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return a && *a;
}

// Skips a test that needs the real secret store when no session bus runs (make test always
// provides one, with an unlocked keyring).
#define QEB_REQUIRE_KEYRING()                                                          \
    do {                                                                               \
        if (!::qeb::store::testing::session_bus_present())                             \
            GTEST_SKIP() << "no D-Bus session bus: run through make test (scripts/test)"; \
    } while (0)

struct InvokeOptions {
    bool debug = false;         // logging on (QEB_DEBUG)
    bool no_bus = false;        // no session bus reachable
    std::filesystem::path cwd;  // default: the project root
};

#ifdef QEB_INVOKE
class InvokeTest : public ProjectRootTest {
protected:
    void SetUp() override {
        ProjectRootTest::SetUp();
        scope_ = "test-" + root_.filename().string();
    }
    void TearDown() override {
        if (session_bus_present()) {
            DesktopSecretStore secrets(scope_);
            for (SecretEntry e : {SecretEntry::AiServiceToken, SecretEntry::DiarisationToken, SecretEntry::CloudKey}) {
                try {
                    secrets.clear(e);
                } catch (const SecretStoreError&) {
                }
            }
        }
        ProjectRootTest::TearDown();
    }

    using Options = InvokeOptions;

    ProcessResult invoke_raw(const std::string& command, const std::string& args, const Options& o) const {
        std::vector<std::string> argv = {"env", "HOME=" + (root_ / "home").string(), "QEB_SECRET_SCOPE=" + scope_};
        if (o.debug) argv.push_back("QEB_DEBUG=");
        else argv.insert(argv.begin() + 1, {"-u", "QEB_DEBUG"});
        if (o.no_bus) {
            argv.insert(argv.begin() + 1, {"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
            argv.push_back("XDG_RUNTIME_DIR=" + (root_ / "no-runtime").string());
        }
        argv.insert(argv.end(), {QEB_INVOKE, command, args});
        return run_process(argv, {}, o.cwd.empty() ? root_ : o.cwd);
    }

    // The reply parsed, or the failure text prefixed with "ERROR: ". With logging on, log lines
    // come first on standard output; the reply is the last line.
    ojson invoke(const std::string& command, const std::string& args = "{}", const Options& o = {}) const {
        ProcessResult r = invoke_raw(command, args, o);
        std::string text = r.out;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (auto nl = text.rfind('\n'); nl != std::string::npos) text.erase(0, nl + 1);
        if (r.exit_code != 0) return text;
        return ojson::parse(text);
    }

    // `secret-tool search --all` over this test's entries (both output streams).
    std::string keyring_search(const std::string& entry = {}) const {
        std::vector<std::string> argv = {"secret-tool", "search", "--all", "application", "com.qebii.app",
                                         "scope", scope_};
        if (!entry.empty()) argv.insert(argv.end(), {"entry", entry});
        ProcessResult r = run_process(argv);
        return r.out + r.err;
    }

    std::string scope_;
};
#endif

}  // namespace qeb::store::testing
