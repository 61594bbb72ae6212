// Transcript working folders under the per-user data folder.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "store/working_dirs.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::ProjectRootTest;

// Runs get_transcript_dir against a home folder below root_, so the paths it creates can be
// checked exactly. Failures are turned into strings, which lets a test compare the whole message
// in one expectation.
class WorkingDirsTest : public ProjectRootTest {
protected:
    fs::path data_dir() const { return root_ / "home" / ".local" / "share" / "QebII"; }

    // Only qeb::Error is turned into text; an exception of another type passes through and fails
    // the test. A call that succeeds gives a text that matches none of the expected messages.
    std::string failure(std::string_view id) {
        try {
            get_transcript_dir(id);
        } catch (const qeb::Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

TEST_F(WorkingDirsTest, CreatesTheFolderWithItsSixSubfoldersAndIsRepeatable) {
    const std::string id = "0b6f3c1e-8a3d-4c55-9d2e-6f1f0e2a7b10";
    const fs::path dir = get_transcript_dir(id);
    EXPECT_EQ(dir, data_dir() / id);
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_TRUE(e.is_directory()) << e.path();
        found.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"channels", "chunks", "converted", "data", "snippets", "steps"}));

    // A file left between the two calls proves that the second call keeps what the folder already
    // holds.
    std::ofstream(dir / "chunks" / "keep.wav") << "x";
    EXPECT_EQ(get_transcript_dir(id), dir);
    EXPECT_TRUE(fs::exists(dir / "chunks" / "keep.wav"));
}

TEST_F(WorkingDirsTest, RefusesIdsThatAreNotASingleFolderNameAndCreatesNothing) {
    // The last id needs its explicit length of 3: built from the literal alone it would end at the
    // NUL and become "a", a valid name.
    const std::string ids[] = {"", ".", "..", "../x", "a/b", "/abs", "x/", std::string("a\0b", 3)};
    for (const std::string& id : ids) {
        SCOPED_TRACE(::testing::PrintToString(id));
        EXPECT_EQ(failure(id),
                  "Invalid transcript id: it must be a single folder name (not empty, not \".\" or \"..\", without \"/\")");
    }
    // Not even the parent of the data folder may appear, so an id has to be refused before
    // anything is created.
    EXPECT_FALSE(fs::exists(root_ / "home" / ".local"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
    EXPECT_FALSE(fs::exists(root_ / "home" / "x"));
}

TEST_F(WorkingDirsTest, FilesInTheWayFailWithTheFolderTheyBlock) {
    fs::create_directories(data_dir() / "t1");
    std::ofstream(data_dir() / "t1" / "chunks") << "not a folder";
    EXPECT_EQ(failure("t1"), "Failed to create chunks: File exists (os error 17)");
    // This pins the order of creation: the folders made before the blocked one stay, and those
    // after it are not attempted.
    EXPECT_TRUE(fs::is_directory(data_dir() / "t1" / "converted"));
    EXPECT_TRUE(fs::is_directory(data_dir() / "t1" / "channels"));
    for (const char* later : {"snippets", "data", "steps"}) EXPECT_FALSE(fs::exists(data_dir() / "t1" / later)) << later;

    std::ofstream(data_dir() / "t2") << "not a folder";
    EXPECT_EQ(failure("t2"), "Failed to create transcript dir: File exists (os error 17)");
}

TEST_F(WorkingDirsTest, WithoutHomeTheDataFolderErrorIsReturned) {
    // The id is valid here, so the message comes from locating the data folder and carries no
    // "Failed to create" prefix.
    unsetenv("HOME");
    EXPECT_EQ(failure("t1"), "No HOME env");
}

TEST_F(WorkingDirsTest, ConcurrentCallsForOneIdAllSucceed) {
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates; the elements are read only after the joins.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&results, i] {
            // An exception leaving a thread function would end the whole test program, so it is
            // stored as text and shows up in the comparison below.
            try {
                results[i] = get_transcript_dir("boost_1700000000000").string();
            } catch (const std::exception& e) {
                results[i] = std::string("failed: ") + e.what();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& r : results) EXPECT_EQ(r, (data_dir() / "boost_1700000000000").string());
}

}  // namespace
}  // namespace qeb::store
