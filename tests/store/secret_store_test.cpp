// The desktop secret store through libsecret, against the real keyring of the test session
// (make test runs every test inside dbus-run-session with an unlocked gnome-keyring).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "store/secret_store.hpp"
#include "settings_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProcessResult;
using testing::run_process;

// Exercises two stores that share one keyring but have different scopes, so the tests can show
// that entries and scopes do not mix. The scopes are unique to each test object, which keeps
// leftovers of earlier runs out of sight, and the teardown clears every entry the tests write. One
// test hides the session bus by changing the process environment and must restore it before the
// teardown needs the keyring.
class DesktopSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { QEB_REQUIRE_KEYRING(); }
    void TearDown() override {
        for (DesktopSecretStore* s : {&a_, &b_})
            for (SecretEntry e : {SecretEntry::AiServiceToken, SecretEntry::DiarisationToken, SecretEntry::CloudKey})
                try {
                    // Each entry has its own try block, so one failed removal does not keep the
                    // others from being cleared. An exception here would also fail a test whose
                    // own checks passed.
                    s->clear(e);
                } catch (const SecretStoreError&) {
                }
    }
    static std::string unique(const char* tag) {
        // The tag separates the two stores of one test even if the clock returns the same value
        // twice; the process id separates test programs running side by side.
        return std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    DesktopSecretStore a_{unique("a")};
    DesktopSecretStore b_{unique("b")};
};

TEST_F(DesktopSecretStoreTest, SecretsRoundTripByteForByte) {
    // The explicit length 15 (8 + 1 + 6) keeps the text after the NUL, where a plain C string
    // would end. The empty string must come back as a stored value, not as an absent one.
    const std::string values[] = {"r8_abc123", "tök\nen with ✓", "", std::string(4096, 'k'), std::string("with NUL\0inside", 15)};
    for (const std::string& v : values) {
        SCOPED_TRACE(v.size());
        a_.set(SecretEntry::AiServiceToken, v);
        EXPECT_EQ(a_.get(SecretEntry::AiServiceToken), v);
    }
    a_.clear(SecretEntry::AiServiceToken);
    EXPECT_EQ(a_.get(SecretEntry::AiServiceToken), std::nullopt);
    EXPECT_NO_THROW(a_.clear(SecretEntry::AiServiceToken));  // absent: no failure
}

TEST_F(DesktopSecretStoreTest, EntriesAndScopesAreSeparate) {
    a_.set(SecretEntry::AiServiceToken, "ai");
    a_.set(SecretEntry::DiarisationToken, "hf");
    a_.set(SecretEntry::CloudKey, "cloud");
    b_.set(SecretEntry::AiServiceToken, "other run");

    EXPECT_EQ(a_.get(SecretEntry::AiServiceToken), "ai");
    EXPECT_EQ(a_.get(SecretEntry::DiarisationToken), "hf");
    EXPECT_EQ(get_cloud_key(a_), "cloud");
    EXPECT_EQ(b_.get(SecretEntry::AiServiceToken), "other run");
    EXPECT_EQ(b_.get(SecretEntry::CloudKey), std::nullopt);

    clear_cloud_key(a_);
    EXPECT_EQ(get_cloud_key(a_), std::nullopt);
    EXPECT_EQ(a_.get(SecretEntry::AiServiceToken), "ai");

    // Replacing keeps one entry.
    set_cloud_key(a_, "first");
    set_cloud_key(a_, "second");
    EXPECT_EQ(get_cloud_key(a_), "second");
    // Counts with an outside tool, because `get` returns a single value even if a duplicate were
    // stored.
    ProcessResult r = run_process({"secret-tool", "search", "--all", "entry", "cloudKey", "scope", a_.scope()});
    std::string all = r.out + r.err;
    std::size_t entries = 0;
    for (std::size_t p = all.find("label = "); p != std::string::npos; p = all.find("label = ", p + 1)) ++entries;
    EXPECT_EQ(entries, 1u) << all;
}

TEST_F(DesktopSecretStoreTest, WithoutASessionBusEveryCallFailsAtOnce) {
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because changing the environment may invalidate the pointer from `getenv`; later the
    // pointer is only tested for null.
    const std::string saved_runtime = runtime ? runtime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus clients can fall back to a `bus` socket in this directory, so unsetting the address
    // alone might still reach the session.
    setenv("XDG_RUNTIME_DIR", "/nonexistent-qeb-runtime", 1);

    const std::string expected = "The desktop secret store cannot be used: no D-Bus session bus is running";
    auto failure = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const SecretStoreError& e) {
            return e.what();
        }
        // A call that wrongly succeeds yields this text and so fails the comparison.
        return "(no failure)";
    };
    EXPECT_EQ(failure([&] { a_.get(SecretEntry::AiServiceToken); }), expected);
    EXPECT_EQ(failure([&] { a_.set(SecretEntry::AiServiceToken, "x"); }), expected);
    EXPECT_EQ(failure([&] { a_.clear(SecretEntry::CloudKey); }), expected);

    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (runtime) setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    // The same object works again once the bus is back, and the refused `set` stored nothing.
    EXPECT_EQ(a_.get(SecretEntry::AiServiceToken), std::nullopt);
}

}  // namespace
}  // namespace qeb::store
