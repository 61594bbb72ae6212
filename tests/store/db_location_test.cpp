// Where the database is found and how connections behave.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/log.hpp"
#include "store/db.hpp"
#include "store/transcript.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::ProjectRootTest;
using testing::read_file;
using testing::run_process;

class DbLocationTest : public ProjectRootTest {
protected:
    // Makes `rel` (a folder under the temporary root) with the named entries; an entry ending in
    // "/" is made as a folder, one ending in "@" as a dangling symbolic link.
    fs::path make(const std::string& rel, const std::vector<std::string>& entries) {
        fs::path dir = root_ / "tree" / rel;
        fs::create_directories(dir);
        for (const std::string& e : entries) {
            if (e.ends_with("/")) {
                fs::create_directories(dir / e);
            } else if (e.ends_with("@")) {
                fs::create_symlink(dir / "no-such-target", dir / e.substr(0, e.size() - 1));
            } else {
                std::ofstream(dir / e) << "{}";
            }
        }
        return dir;
    }
};

TEST_F(DbLocationTest, NearestFolderHoldingBothMarkersIsTheRoot) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> folders;
        std::string start;     // relative to tree/
        std::string expected;  // relative to tree/
    };
    const std::vector<Case> cases = {
        {"start folder itself", {{"p", {"package.json", "pnpm-workspace.yaml"}}}, "p", "p"},
        {"nearest of two nested roots",
         {{"outer", {"package.json", "pnpm-workspace.yaml"}},
          {"outer/inner", {"package.json", "pnpm-workspace.yaml"}},
          {"outer/inner/a/b", {}}},
         "outer/inner/a/b",
         "outer/inner"},
        {"one marker only is passed over",
         {{"outer", {"package.json", "pnpm-workspace.yaml"}},
          {"outer/only-package", {"package.json"}},
          {"outer/only-package/only-workspace", {"pnpm-workspace.yaml"}}},
         "outer/only-package/only-workspace",
         "outer"},
        {"a marker that is a folder counts",
         {{"outer", {"package.json", "pnpm-workspace.yaml"}}, {"outer/dirs", {"package.json/", "pnpm-workspace.yaml"}}},
         "outer/dirs",
         "outer/dirs"},
        {"a dangling link is not present",
         {{"outer", {"package.json", "pnpm-workspace.yaml"}}, {"outer/links", {"package.json@", "pnpm-workspace.yaml"}}},
         "outer/links",
         "outer"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        fs::path base = root_ / "tree" / std::to_string(i);
        for (const auto& [rel, entries] : c.folders) make(std::to_string(i) + "/" + rel, entries);
        auto found = find_project_root(base / c.start);
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(*found, base / c.expected) << c.name;
    }
}

TEST_F(DbLocationTest, OpensTheDatabaseInPrismaOfTheWorkingDirectorysRoot) {
    fs::path inner = root_ / "deep" / "er";
    fs::create_directories(inner);
    fs::current_path(inner);
    {
        Connection conn = open_db();
        conn.exec_batch("CREATE TABLE t (x)");
    }
    EXPECT_TRUE(fs::exists(db_path()));
    EXPECT_EQ(sql(".tables"), "t\n");
}

TEST_F(DbLocationTest, FailsWithoutProjectRoot) {
    fs::path lonely = root_ / "tree" / "lonely";
    fs::create_directories(lonely);
    if (find_project_root(root_.parent_path())) GTEST_SKIP() << "an ancestor of the temp folder is a project root";
    // Neither the root fixture's own markers apply: start outside it by removing them.
    fs::remove(root_ / "package.json");
    fs::current_path(lonely);
    fs::path log_file = root_ / "home" / "log.txt";
    log::init_to_file(log_file, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            get_all_transcripts_json();
            FAIL() << "expected a failure";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Invalid path: project root");
        }
    }
    log::shutdown();
    std::string logged = read_file(log_file);
    const std::string line = "Could not find project root (package.json + pnpm-workspace.yaml) in ancestors";
    size_t first = logged.find(line);
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_NE(logged.find(line, first + 1), std::string::npos) << "one line per attempt";
}

TEST_F(DbLocationTest, MissingPrismaFolderFailsWithThePathAndCreatesNothing) {
    fs::remove_all(root_ / "prisma");
    try {
        open_db();
        FAIL() << "expected a failure";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "unable to open database file: " + db_path().string());
    }
    EXPECT_FALSE(fs::exists(root_ / "prisma"));
}

TEST_F(DbLocationTest, LogsTheDatabasePathQuoted) {
    fs::path log_file = root_ / "home" / "log.txt";
    log::init_to_file(log_file, false);
    open_db();
    log::shutdown();
    EXPECT_NE(read_file(log_file).find("Opening database at: \"" + db_path().string() + "\""), std::string::npos);
    EXPECT_EQ(quoted_debug("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

// Another process holds an exclusive lock for `seconds` from the moment the marker exists; the
// store waits up to 5 s for it. (sqlite3 itself sleeps, after taking the lock: a sleep outside it
// would count the time sqlite3 takes to start, which on a busy machine ate into the hold.)
class LockTest : public ProjectRootTest {
protected:
    std::thread hold_lock(int seconds) {
        get_all_transcripts_json();  // the file and table exist before the lock is taken
        fs::path marker = root_ / "locked";
        std::string script = "printf '%s\\n' 'BEGIN EXCLUSIVE;' '.system touch " + marker.string() + "' '.system sleep " +
                             std::to_string(seconds) + "' 'COMMIT;' | sqlite3 " + db_path().string();
        std::thread holder([script] { run_process({"sh", "-c", script}); });
        while (!fs::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return holder;
    }
};

TEST_F(LockTest, ShortLockIsWaitedOut) {
    std::thread holder = hold_lock(1);
    EXPECT_EQ(get_all_transcripts_json(), "[]");
    holder.join();
}

TEST_F(LockTest, LockBeyondTheBusyTimeoutFails) {
    std::thread holder = hold_lock(8);
    try {
        get_all_transcripts_json();
        ADD_FAILURE() << "expected a failure";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "database is locked");
    }
    holder.join();
}

}  // namespace
}  // namespace qeb::store
