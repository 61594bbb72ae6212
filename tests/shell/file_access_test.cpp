// Which files the file server may read: a fixture tree with the program's own folders, files
// transcripts name, and the things a hostile request reaches for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/file_access.hpp"

namespace qeb::shell {
namespace {

namespace fs = std::filesystem;
using Verdict = FileAccess::Verdict;

// Parent folders are made on the way, so a fixture path may be any depth. The stream is a
// temporary and closes at the end of its statement, so the file is complete on return.
void write(const fs::path& p, const std::string& text = "ID3 audio bytes") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Builds a fresh file tree for each test and supplies the gate with names and time from its own
// members. Tests change references_ and now_ after the gate exists and it sees the new values at
// its next call, so a gate must not outlive the fixture.
class FileAccessTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) / ("qeb_file_access_" + std::to_string(::getpid()));
        // Leftovers of an earlier run with the same process id have to go, because creating a link
        // or FIFO fails where one already exists.
        fs::remove_all(root_);
        home_ = root_ / "home";
        data_ = home_ / ".local/share/QebII";
        tmp_ = root_ / "tmp";
        write(data_ / "t1/channels/ch0.mp3");
        write(data_ / "t1/data/notes.txt", "not audio");
        write(home_ / ".local/share/keyrings/login.keyring", "secrets");
        write(root_ / "project/prisma/qeb.db", "SQLite format 3");
        write(root_ / "music/hearing.TRM");
        write(root_ / "music/named by url.mp3");
        write(root_ / "music/unnamed.mp3");
        write(tmp_ / "qeb_outputs/out.wav");
        write(tmp_ / "qeb_seg_1_2.wav");
        write(tmp_ / "someone_else/x.wav");
        // Folder and extension both look right here; only following the link shows that the target
        // is the keyring.
        fs::create_symlink(home_ / ".local/share/keyrings/login.keyring", data_ / "t1/channels/secret.mp3");
        // This target is real audio, but it lies outside the program's folders and is missing from
        // references_, so the link's own place must not count.
        fs::create_symlink(root_ / "music/unnamed.mp3", data_ / "t1/channels/elsewhere.mp3");
        // The reverse case: the link lies outside, its target inside the data folder, and the
        // target decides.
        fs::create_symlink(data_ / "t1/channels/ch0.mp3", root_ / "music/link-to-own.mp3");
        // Opening a FIFO for reading normally blocks until a writer appears, so the gate has to
        // tell it from a regular file without getting stuck.
        ASSERT_EQ(::mkfifo((data_ / "t1/channels/pipe.mp3").c_str(), 0600), 0);
        references_ = {(root_ / "music/hearing.TRM").string(), "  file://" + (root_ / "music/named by url.mp3").string(),
                       "relative/ignored.mp3", ""};
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call gives a gate that has read no references yet. The first callback counts store
    // reads in reads_, and the second replaces the clock, so tests can step over intervals without
    // sleeping.
    FileAccessGate gate() {
        return FileAccessGate({{data_}, tmp_}, [this] {
            ++reads_;
            return references_;
        }, [this] { return now_; });
    }

    fs::path root_, home_, data_, tmp_;
    std::vector<std::string> references_;
    int reads_ = 0;
    FileAccessGate::Clock::time_point now_{};
};

TEST_F(FileAccessTest, ServesOnlyAudioOfTheProgramsFoldersOrNamedByATranscript) {
    struct Case {
        std::string label;
        std::string path;
        Verdict verdict;
    };
    // In the case that goes through "..", four steps up from root_/home/.local/share/QebII pass
    // share, .local and home and end at root_, so the path resolves to root_/music/hearing.TRM.
    const std::string d = data_.string(), m = (root_ / "music").string(), t = tmp_.string();
    const Case cases[] = {
        {"audio in a transcript's working folder", d + "/t1/channels/ch0.mp3", Verdict::Allowed},
        {"a link to the program's own audio", m + "/link-to-own.mp3", Verdict::Allowed},
        {"a recording a transcript names", m + "/hearing.TRM", Verdict::Allowed},
        {"named with file:// and spaces around", m + "/named by url.mp3", Verdict::Allowed},
        {"a named file reached through ..", d + "/../../../../music/hearing.TRM", Verdict::Allowed},
        {"audio in the program's temporary folder", t + "/qeb_outputs/out.wav", Verdict::Allowed},
        {"the program's own temporary file", t + "/qeb_seg_1_2.wav", Verdict::Allowed},
        {"/etc/passwd", "/etc/passwd", Verdict::Refused},
        {"/etc/passwd through ..", d + "/t1/channels/../../../../../../../../../etc/passwd", Verdict::Refused},
        {"the project database", (root_ / "project/prisma/qeb.db").string(), Verdict::Refused},
        {"the keyring file", (home_ / ".local/share/keyrings/login.keyring").string(), Verdict::Refused},
        {"a link named .mp3 to the keyring", d + "/t1/channels/secret.mp3", Verdict::Refused},
        {"a link in the data folder to audio nobody names", d + "/t1/channels/elsewhere.mp3", Verdict::Refused},
        {"a non-audio file in the data folder", d + "/t1/data/notes.txt", Verdict::Refused},
        {"audio no transcript names", m + "/unnamed.mp3", Verdict::Refused},
        {"another program's temporary audio", t + "/someone_else/x.wav", Verdict::Refused},
        {"a folder", d + "/t1/channels", Verdict::Refused},
        {"a FIFO named .mp3", d + "/t1/channels/pipe.mp3", Verdict::Refused},
        {"a missing file", d + "/t1/channels/gone.mp3", Verdict::Missing},
        {"a file under a missing folder", "/nonexistent/x.mp3", Verdict::Missing},
    };
    // One gate judges all the cases while now_ stands still, so a set of references read for one
    // case can serve the later ones.
    auto g = gate();
    for (const auto& c : cases) {
        const FileAccess a = g.judge(c.path);
        EXPECT_EQ(a.verdict, c.verdict) << c.label << ": " << a.reason;
        if (a.verdict == Verdict::Allowed) {
            // The real path has links and ".." resolved: for link-to-own.mp3 it is ch0.mp3 in the
            // data folder. A caller that opens it gets the file that was judged.
            EXPECT_EQ(a.real_path, fs::canonical(c.path).string()) << c.label;
            EXPECT_TRUE(a.reason.empty()) << c.label;
        } else {
            // Missing files need a reason too, not only refused ones.
            EXPECT_FALSE(a.reason.empty()) << c.label;
        }
    }
}

// Follows the age of the cached references through a stepped clock. With R for kReferencesRecheck
// and T for kReferencesTrusted, the reads fall at times 0, R and T + R.
TEST_F(FileAccessTest, ReferencesAreReadAgainSoonAfterTheyChange) {
    auto g = gate();
    const std::string named = (root_ / "music/hearing.TRM").string();
    const std::string unnamed = (root_ / "music/unnamed.mp3").string();

    // Files in the program's folders never need the store.
    EXPECT_EQ(g.judge((data_ / "t1/channels/ch0.mp3").string()).verdict, Verdict::Allowed);
    EXPECT_EQ(reads_, 0);

    // Playing a named file reads the store once, not per range read.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g.judge(named).verdict, Verdict::Allowed);
    EXPECT_EQ(reads_, 1);

    // A refused path reads it again, but not more often than the recheck interval allows.
    EXPECT_EQ(g.judge(unnamed).verdict, Verdict::Refused);
    EXPECT_EQ(g.judge(unnamed).verdict, Verdict::Refused);
    // No time has passed since the read at 0, so neither refusal may cause another.
    EXPECT_EQ(reads_, 1);

    // A newly named file is served once the recheck interval has passed.
    references_.push_back(unnamed);
    // The set is now exactly R old, which is already enough for an unknown path to trigger a read.
    now_ += kReferencesRecheck;
    EXPECT_EQ(g.judge(unnamed).verdict, Verdict::Allowed);
    EXPECT_EQ(reads_, 2);

    // A file no transcript names any more stops being served once the set is no longer trusted.
    references_.clear();
    // The clock now shows T, but the last read was at R, so the set is T - R old and still holds
    // the file.
    now_ += kReferencesTrusted - kReferencesRecheck;
    EXPECT_EQ(g.judge(named).verdict, Verdict::Allowed);  // still trusted
    // At T + R the set is exactly T old. That no longer counts as trusted, so even a name it holds
    // is looked up again, and the emptied list refuses it.
    now_ += kReferencesRecheck;
    EXPECT_EQ(g.judge(named).verdict, Verdict::Refused);
    EXPECT_EQ(reads_, 3);
}

TEST_F(FileAccessTest, AStoreThatCannotBeReadNamesNothing) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void. The exception must not leave judge: it counts as an empty list.
    FileAccessGate g({{data_}, tmp_}, []() -> std::vector<std::string> { throw std::runtime_error("no database"); });
    EXPECT_EQ(g.judge((root_ / "music/hearing.TRM").string()).verdict, Verdict::Refused);
    EXPECT_EQ(g.judge((data_ / "t1/channels/ch0.mp3").string()).verdict, Verdict::Allowed);
}

}  // namespace
}  // namespace qeb::shell
