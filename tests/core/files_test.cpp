/*
 * Exercises the file helpers against real files, links, pipes and folders, and checks both what a
 * call reports and what it leaves on disk. Two styles of error reporting are covered: write_all,
 * copy_into_new_file and open_with_desktop return 0 or an error number, while read_input_file,
 * private_temp_dir and the atomic writers throw. Some tests change state of the whole process,
 * namely the umask, the file-size limit, a signal handler, TMPDIR and PATH, so they must not run
 * in parallel threads. The umask stays at 022 once a test has set it.
 */
#include "core/files.hpp"
#include "core/atomic_output.hpp"
#include "core/error.hpp"
#include "core/os_error.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qeb::test::ScopedEnv;
using qeb::test::TempDir;

// A file that can't be opened reads as an empty string, so a check against "" would not prove that
// the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on.
void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// F_GETFD changes nothing and fails on a number that is not an open descriptor, which makes it a
// plain probe.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type and the set-id and sticky bits.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Turns a throw into text that can be compared. The fixed text for no error makes a call that
// wrongly succeeds fail the comparison with a readable message.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(UniqueFd, OwnsExactlyOneDescriptor) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        // Ownership goes from a to b by move construction and from b to c by move assignment. When
        // the block ends, c holds the descriptor and the two emptied objects must not close it.
        qeb::UniqueFd a(raw);
        qeb::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        qeb::UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));  // closed once, by the last owner

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        qeb::UniqueFd kept(raw);
        EXPECT_EQ(kept.release(), raw);
    }
    EXPECT_TRUE(is_open(raw));  // released: the caller's now
    // Takes the released descriptor back, so that an explicit close can be checked and the test
    // leaks nothing. After close the object is no longer valid and its destructor has nothing left
    // to close.
    qeb::UniqueFd closing(raw);
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(is_open(raw));
    EXPECT_FALSE(closing.valid());
}

TEST(WriteAll, WritesEveryByteOrReportsTheError) {
    TempDir tmp;
    // 3 << 20 is 3,145,728 bytes.
    const std::string big(3 << 20, 'x');  // larger than one pipe or one write may take
    qeb::UniqueFd out(::open((tmp.path() / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(qeb::write_all(out.get(), big), 0);
    EXPECT_EQ(fs::file_size(tmp.path() / "f"), big.size());
    // Failures come back as the errno value itself, neither as -1 nor as an exception. Writing to
    // a descriptor opened only for reading gives EBADF too, just like a bad number.
    EXPECT_EQ(qeb::write_all(-1, "x"), EBADF);
    qeb::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(qeb::write_all(read_only.get(), "x"), EBADF);
}

TEST(CopyIntoNewFile, NeverReplacesFollowsOrLeavesAPartialCopy) {
    TempDir tmp;
    const fs::path d = tmp.path();
    write_file(d / "src.wav", "recording");
    ::chmod((d / "src.wav").c_str(), 0640);
    write_file(d / "taken.wav", "keep");
    write_file(d / "victim", "keep");
    fs::create_symlink(d / "victim", d / "link.wav");
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);

    // A mode of -1 asks for the source's mode. An empty made_mode means that no new file may
    // appear.
    struct Case {
        const char* from;
        const char* to;
        int mode;
        int error;
        std::optional<unsigned> made_mode;  // mode of the new file when made
    };
    const std::vector<Case> cases = {
        {"src.wav", "copy.wav", -1, 0, 0640},       // the source's mode
        {"src.wav", "private.wav", 0600, 0, 0600},  // a mode of the caller's
        {"src.wav", "taken.wav", -1, EEXIST, std::nullopt},
        {"src.wav", "link.wav", -1, EEXIST, std::nullopt},
        {"missing.wav", "m.wav", -1, ENOENT, std::nullopt},
        {"folder", "f.wav", -1, EISDIR, std::nullopt},
        {"pipe", "p.wav", -1, qeb::kNotRegularFile, std::nullopt},  // no writer: must not wait for one
    };
    ::umask(022);
    // The umask is fixed first so that the caller's environment can't change the modes. 022 clears
    // only write bits for group and others, so 0640 and 0600 both come through whole.
    for (const Case& c : cases) {
        EXPECT_EQ(qeb::copy_into_new_file(d / c.from, d / c.to, c.mode), c.error) << c.to;
        if (c.made_mode) {
            EXPECT_EQ(read_file(d / c.to), "recording") << c.to;
            EXPECT_EQ(mode_of(d / c.to), *c.made_mode) << c.to;
        } else if (c.error != EEXIST) {
            // The EEXIST cases are left out because their target was there before the call.
            // symlink_status does not follow links, so even a dangling link left behind would be
            // noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(d / c.to))) << c.to;
        }
    }
    // The refused copies must leave both the existing file and the link's target as they were.
    // Opening link.wav without exclusive creation would have written through it into victim.
    EXPECT_EQ(read_file(d / "taken.wav"), "keep");
    EXPECT_EQ(read_file(d / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(d / "link.wav"));
}

TEST(CopyIntoNewFile, AFailureHalfWayRemovesTheCopy) {
    TempDir tmp;
    write_file(tmp.path() / "src.wav", std::string(64 * 1024, 'a'));
    // A file-size limit below the source's size makes the copy fail part-way (EFBIG).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it lets the
    // write fail with EFBIG instead, which the copy can then handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, here to 1000 bytes against a source of 65,536. The hard
    // limit stays, so the old value can be set again without special rights.
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are back, because
    // the limit holds for every file this process writes, including a test report.
    const int err = qeb::copy_into_new_file(tmp.path() / "src.wav", tmp.path() / "copy.wav");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(err, EFBIG);
    EXPECT_FALSE(fs::exists(tmp.path() / "copy.wav"));
}

// What a command reads into memory from a path the page names: regular files only, never
// blocking, never more than the cap.
TEST(ReadInputFile, RegularFilesUpToTheCapOnly) {
    TempDir tmp;
    const fs::path d = tmp.path();
    write_file(d / "small.txt", "hello");
    // One byte over the cap: 2 * 1024 * 1024 is 2,097,152 and the file has 2,097,153.
    write_file(d / "big.txt", std::string(2 * 1024 * 1024 + 1, 'x'));
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    fs::create_symlink(d / "small.txt", d / "link.txt");
    struct Case {
        fs::path path;
        std::string expected;  // the text, or the error
    };
    const std::vector<Case> cases = {
        {d / "small.txt", "hello"},
        {d / "link.txt", "hello"},  // a link the user picked is followed
        {d / "big.txt", "E: the file is larger than 2 MB"},
        {d / "folder", "E: Is a directory (os error 21)"},
        {d / "pipe", "E: not a regular file"},
        {"/dev/zero", "E: not a regular file"},
        {d / "missing", "E: No such file or directory (os error 2)"},
    };
    // The text read and the error message share one variable. The "E: " prefix handed to the
    // reader tells them apart, and also shows that it is put in front of every message.
    for (const Case& c : cases) {
        std::string got;
        try {
            got = qeb::read_input_file(c.path, 2 * 1024 * 1024, "E: ");
        } catch (const qeb::Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.path;
    }
    // The cases with a pipe require an open that does not wait for a writer. Whatever way that is
    // done, the descriptor handed out must be in ordinary blocking mode.
    qeb::InputFile f = qeb::open_input_file(d / "small.txt");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.size, 5u);
    EXPECT_EQ(::fcntl(f.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
}

TEST(PrivateTempDir, OnlyOurOwnRealFolderNarrowedTo0700) {
    TempDir tmp;
    // The folder t does not exist yet, so the first call has to create it as well as the folder
    // inside it.
    ScopedEnv env("TMPDIR", (tmp.path() / "t").string());  // made on the way
    ::umask(022);

    const fs::path made = qeb::private_temp_dir("fresh", "P: ");
    EXPECT_EQ(made, tmp.path() / "t" / "fresh");
    EXPECT_EQ(mode_of(made), 0700u);

    // A folder that already exists is accepted but narrowed from 0755 to 0700, and its contents
    // stay.
    fs::create_directory(tmp.path() / "t" / "wide");
    ::chmod((tmp.path() / "t" / "wide").c_str(), 0755);
    write_file(tmp.path() / "t" / "wide" / "kept", "x");
    EXPECT_EQ(qeb::private_temp_dir("wide", "P: "), tmp.path() / "t" / "wide");
    EXPECT_EQ(mode_of(tmp.path() / "t" / "wide"), 0700u);
    EXPECT_EQ(read_file(tmp.path() / "t" / "wide" / "kept"), "x");

    fs::create_directory(tmp.path() / "elsewhere");
    ::chmod((tmp.path() / "elsewhere").c_str(), 0755);
    // The link leads to a real folder of this same user and is still refused: the name itself must
    // be a folder. The plain file is refused with the same message.
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "t" / "planted");
    write_file(tmp.path() / "t" / "plain", "");
    for (const char* name : {"planted", "plain"}) {
        const fs::path p = tmp.path() / "t" / name;
        EXPECT_EQ(error_of([&] { qeb::private_temp_dir(name, "P: "); }),
                  "P: " + p.string() + " exists and is not a folder owned by this user");
    }
    EXPECT_EQ(mode_of(tmp.path() / "elsewhere"), 0755u);  // a link's target is never touched
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // A shorter text is tried on either side, so neither length alone decides how much is
    // compared. The last pair has a NUL inside and is built with an explicit length of 3. A
    // comparison that stopped at the NUL would see "a" twice and call them equal.
    const std::vector<Case> cases = {
        {"", "", true},
        {"token", "token", true},
        {"token", "tokeN", false},
        {"token", "token2", false},
        {"token2", "token", false},
        {"", "x", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(qeb::constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(OpenWithDesktop, HandsTheTargetToXdgOpenAsItsOnlyArgument) {
    TempDir tmp;
    const fs::path bin = tmp.path() / "bin";
    fs::create_directory(bin);
    const fs::path out = tmp.path() / "args";
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out.string() + ".part'\nmv '" +
                                     out.string() + ".part' '" + out.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    {
        // The fake folder comes first so that its xdg-open is the one found. The system folders
        // stay in the list because the script needs mv.
        ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
        EXPECT_EQ(qeb::open_with_desktop("/a b/it's $HOME;.txt"), 0);
    }
    while (!fs::exists(out)) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the child runs on its own
    // The count of 1 shows that the space did not split the target, and the unchanged $HOME and
    // quote show that no shell interpreted it.
    EXPECT_EQ(read_file(out), "1|/a b/it's $HOME;.txt|");

    // This PATH names a folder that does not exist, so the program can't be found, and the caller
    // learns this from the return value.
    ScopedEnv nowhere("PATH", (tmp.path() / "empty").string());
    EXPECT_EQ(qeb::open_with_desktop("x"), ENOENT);
}

TEST(AtomicOutput, TheTargetChangesOnlyOnCommit) {
    TempDir tmp;
    const fs::path target = tmp.path() / "doc.txt";
    write_file(target, "old");
    {
        // Leaving the block without a commit is the case under test. The check inside it shows
        // that written data does not reach the target early, not even in part.
        qeb::AtomicOutput out(target);
        out.write_all("new, half");
        EXPECT_EQ(read_file(target), "old");
    }  // dropped: nothing changes and no temporary file stays
    EXPECT_EQ(read_file(target), "old");
    // Listing the whole folder finds a leftover temporary file whatever its name is.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{target});

    qeb::write_file_atomically(target, "new");
    EXPECT_EQ(read_file(target), "new");
    // The parent folder is missing and is not created on the way: the write throws instead.
    EXPECT_THROW(qeb::write_file_atomically(tmp.path() / "missing" / "x.txt", "y"), qeb::OsError);
}

}  // namespace
