/*
 * Exercises reserving new files and folders under a wanted name, with a numeric suffix when that
 * name is taken, and the test for a real folder owned by the current user. Each test has its own
 * temporary folder. In the reservation tables the rows run in order on one folder, so earlier rows
 * create the clashes that later rows expect.
 */
#include "core/os_error.hpp"
#include "core/unique_file.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qeb::test::TempDir;

// A file that cannot be opened reads as an empty string, so compare the result with non-empty
// text.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UniqueFile, SuffixOnlyOnAClash) {
    TempDir tmp;
    const fs::path d = tmp.path();
    // What is already there: a regular file, a dangling link and a link to a file. None of them
    // may be opened, followed or written; each counts as taken.
    std::ofstream(d / "taken.wav") << "keep";
    fs::create_symlink(d / "missing-target", d / "dangling.wav");
    fs::create_symlink(d / "taken.wav", d / "link.wav");

    struct Case {
        const char* base;
        const char* ext;
        const char* expected;
    };
    // The order of rows matters: the second and third "out", "mp3" clash with the files made just
    // before. An empty extension adds no dot, so "out" is still free after "out.mp3" exists.
    const std::vector<Case> cases = {
        {"out", "mp3", "out.mp3"},
        {"out", "mp3", "out_1.mp3"},
        {"out", "mp3", "out_2.mp3"},
        {"out", "", "out"},
        {"out", "", "out_1"},
        {"taken", "wav", "taken_1.wav"},
        {"dangling", "wav", "dangling_1.wav"},
        {"link", "wav", "link_1.wav"},
        {"a b.c", "tar.gz", "a b.c.tar.gz"},
    };
    for (const auto& c : cases) {
        const fs::path p = qeb::reserve_unique_file(d, c.base, c.ext);
        EXPECT_EQ(p, d / c.expected);
        // symlink_status does not follow links, so a returned link would fail here even if it led
        // to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_EQ(fs::file_size(p), 0u);
    }
    EXPECT_EQ(read_file(d / "taken.wav"), "keep");
    // Creating through the dangling link would have made its target appear.
    EXPECT_FALSE(fs::exists(d / "missing-target"));

    qeb::ReservedFile f = qeb::open_unique_file(d, "out", "mp3");
    // The table left out.mp3, out_1.mp3 and out_2.mp3 behind, so 3 is the next free number. The
    // caller has to close the descriptor.
    EXPECT_EQ(f.path, d / "out_3.mp3");
    ASSERT_GE(f.fd, 0);
    EXPECT_EQ(::write(f.fd, "xy", 2), 2);
    ::close(f.fd);
    EXPECT_EQ(read_file(f.path), "xy");
}

TEST(UniqueFile, Folders) {
    TempDir tmp;
    const fs::path d = tmp.path();
    std::ofstream(d / "file-named") << "";
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"job", "job"}, {"job", "job_1"}, {"file-named", "file-named_1"},
    };
    for (const auto& [name, expected] : cases) {
        const fs::path p = qeb::reserve_unique_dir(d, name);
        EXPECT_EQ(p, d / expected);
        EXPECT_TRUE(qeb::is_owned_real_dir(p));
        // The mask leaves only the rwx bits, so a set-group-id bit inherited from the parent
        // folder does not matter.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST(UniqueFile, FailuresOtherThanAClashAreReported) {
    TempDir tmp;
    const fs::path missing = tmp.path() / "no-such-folder";
    // A missing parent is no clash, so another suffix could not help and the error must come out.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0) qeb::reserve_unique_file(missing, "a", "wav");
            else qeb::reserve_unique_dir(missing, "a");
            FAIL() << "no error";
        } catch (const qeb::OsError& e) {
            EXPECT_EQ(e.code(), ENOENT);
            EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
        }
    }
}

TEST(UniqueFile, OwnedRealDir) {
    TempDir tmp;
    const fs::path d = tmp.path();
    fs::create_directory(d / "real");
    fs::create_directory_symlink(d / "real", d / "link");
    std::ofstream(d / "file") << "";
    // A folder of someone else: as root, hand one to "nobody"; otherwise "/" belongs to root.
    fs::path foreign = "/";
    if (::geteuid() == 0) {
        foreign = d / "foreign";
        fs::create_directory(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    // The link is refused although the folder it leads to is owned.
    const std::vector<std::pair<fs::path, bool>> cases = {
        {d / "real", true}, {d / "link", false}, {d / "file", false}, {d / "missing", false}, {foreign, false},
    };
    for (const auto& [p, owned] : cases) EXPECT_EQ(qeb::is_owned_real_dir(p), owned) << p;
}

}  // namespace
