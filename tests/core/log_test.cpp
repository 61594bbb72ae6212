/*
 * Runs the logger from start to stop, then checks what it left on disk and on standard output.
 * Each test points it into a temporary folder, through XDG_DATA_HOME or a given path, logs a few
 * lines, shuts it down and only then looks at the files. Whether logging is on is state shared by
 * the whole process, so each test ends with shutdown, and the last one begins by expecting it to
 * be off.
 */
#include "core/log.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qeb::test::ScopedEnv;
using qeb::test::TempDir;

// A file that cannot be opened reads as an empty string, so a search for an expected line fails
// instead of throwing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Logging as the set-up hook starts it: QEB_DEBUG decides whether the Info detail is kept (and
// shown on standard output); warnings and errors always reach the file in the shell's log folder;
// an old file over 40,000 bytes is begun afresh.
TEST(Log, StartFromEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> debug;
        std::optional<std::size_t> old_size;  // an earlier log file of this many bytes
        bool on;
        bool old_kept;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, std::nullopt, false, false},
        {"unset, 40,000 bytes continued", std::nullopt, 40000, false, true},
        {"unset, 50,000 bytes restarted", std::nullopt, 50000, false, false},
        {"not UTF-8", "\xff", std::nullopt, false, false},
        {"empty counts as set", "", std::nullopt, true, false},
        {"40,001 bytes restarted", "1", 40001, true, false},
        {"40,000 bytes continued", "1", 40000, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
        ScopedEnv dbg("QEB_DEBUG", c.debug);
        const fs::path file = tmp.path() / "com.qebii.app" / "logs" / "QEB-II.log";
        // The newline counts towards the size: 40,000 becomes 39,999 letters and one newline. A
        // size of 0 would wrap around in the subtraction, so rows need at least 1.
        const std::string old = c.old_size ? std::string(*c.old_size - 1, 'z') + "\n" : "";
        if (c.old_size) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << old;
        }

        // The capture spans start-up to shutdown, so output from either of them counts too. The
        // loop body must not be left before the text is fetched.
        testing::internal::CaptureStdout();
        const bool on = qeb::log::init_from_env();
        qeb::log::info("[qeb:test] hello");
        qeb::log::warn("[qeb:test] careful");
        qeb::log::error("[qeb:test] broken");
        const bool enabled = qeb::log::enabled();
        qeb::log::shutdown();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(on, c.on);
        EXPECT_EQ(enabled, c.on);
        EXPECT_FALSE(qeb::log::enabled());
        const std::string text = read_file(file);
        if (c.old_kept) {
            // Searching backwards from position 0 can match only there, so this is a starts-with
            // check: the old bytes must lead the file, with the new lines after them.
            EXPECT_EQ(text.rfind(old, 0), 0u);
            EXPECT_GT(text.size(), old.size());
        } else {
            // None of the logged messages contains a z, so finding none means that nothing of the
            // old file is left.
            EXPECT_EQ(text.find('z'), std::string::npos);
        }
        if (!c.on) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(text.find("[qeb:test] hello"), std::string::npos);
            for (const char* line : {"[qeb:test] careful", "[qeb:test] broken"})
                EXPECT_NE(text.find(line), std::string::npos) << line;
            continue;
        }
        for (const char* line : {"[qeb:test] hello", "[qeb:test] careful", "[qeb:test] broken"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
            EXPECT_NE(out.find(line), std::string::npos) << line;
        }
    }
}

TEST(Log, WithoutDebugARunWithoutTroubleLeavesNoFile) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
    ScopedEnv dbg("QEB_DEBUG", std::nullopt);
    EXPECT_FALSE(qeb::log::init_from_env());
    qeb::log::info("[qeb:test] detail");
    qeb::log::shutdown();
    // Looks for the outermost folder, so not even an empty log folder may be left behind.
    EXPECT_FALSE(fs::exists(tmp.path() / "com.qebii.app"));
}

TEST(Log, RedirectedForTestsAndOffByDefault) {
    EXPECT_FALSE(qeb::log::enabled());
    qeb::log::info("dropped while off");
    TempDir tmp;
    // The nested folder does not exist yet, so init_to_file has to create it.
    const fs::path file = tmp.path() / "nested" / "t.log";
    qeb::log::init_to_file(file, false);
    qeb::log::info("first");
    qeb::log::init_to_file(file, false);  // starting again keeps a small file
    qeb::log::info("second");
    qeb::log::shutdown();
    qeb::log::info("dropped again");
    const std::string text = read_file(file);
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
