// Sidecar data files beside audio files: names, reading precedence, probing and writing.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/error.hpp"
#include "packages/sidecar.hpp"
#include "packages/test_support.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;

// Turns a call's outcome into one string, so a single comparison checks both that it threw and
// what it said. Only Error is caught; an exception of another type passes through and fails the
// test by itself.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SidecarPaths, FollowTheStemRule) {
    struct Case {
        std::string audio;
        std::string sidecar;  // or the error text
        std::string legacy;
    };
    // Only the last extension is replaced, so a.b.mp3 keeps the stem a.b. A name that is just a
    // dot and letters has no extension, so .mp3 stays whole. A trailing slash or "/." is dropped
    // first. Paths without a final name, and one with an embedded zero byte, give the error text;
    // the length 12 keeps that byte in the string.
    const Case cases[] = {
        {"/rec/case12/a.b.mp3", "/rec/case12/a.b.qeb.json", "/rec/case12/a.b.qeb"},
        {"clip.wav", "clip.qeb.json", "clip.qeb"},
        {"/rec/.mp3", "/rec/.mp3.qeb.json", "/rec/.mp3.qeb"},
        {"/rec/a.mp3/", "/rec/a.qeb.json", "/rec/a.qeb"},
        {"/rec/a.mp3/.", "/rec/a.qeb.json", "/rec/a.qeb"},
        {"/top.wav", "/top.qeb.json", "/top.qeb"},
        {"", "Invalid audio path", "Invalid audio path"},
        {"/", "Invalid audio path", "Invalid audio path"},
        {".", "Invalid audio path", "Invalid audio path"},
        {"/rec/..", "Invalid audio path", "Invalid audio path"},
        {std::string("/rec/a\0b.mp3", 12), "Invalid audio path", "Invalid audio path"},
    };
    for (const Case& c : cases) {
        std::string got;
        std::string legacy;
        try {
            got = get_qeb_data_path_for_audio(c.audio);
            legacy = get_legacy_qeb_package_path_for_audio(c.audio);
        } catch (const Error& e) {
            // In a failing row the first throw fills both columns, because the second call is then
            // not reached.
            got = legacy = e.what();
        }
        EXPECT_EQ(got, c.sidecar) << c.audio;
        EXPECT_EQ(legacy, c.legacy) << c.audio;
    }
}

TEST(SidecarFiles, ReadPrefersTheSidecarAndNeverHidesItsFailure) {
    TempDir dir;
    const std::string audio = (dir / "a.mp3").string();
    const auto sidecar = dir / "a.qeb.json";
    const auto legacy = dir / "a.qeb";

    // The steps go from no file, to the legacy file alone, to both. Having neither is an empty
    // result and not an error.
    EXPECT_EQ(read_qeb_data_file(audio), std::nullopt);
    write_file(legacy, "legacy text");
    EXPECT_EQ(read_qeb_data_file(audio), "legacy text");
    write_file(sidecar, "{not json, returned as is");
    EXPECT_EQ(read_qeb_data_file(audio), "{not json, returned as is");

    // A sidecar that cannot be read is reported; the legacy file is not tried instead.
    std::filesystem::remove(sidecar);
    // A folder in the file's place fails to read whichever user runs the test; permission bits
    // would not stop root.
    std::filesystem::create_directory(sidecar);
    EXPECT_EQ(error_of([&] { read_qeb_data_file(audio); }),
              "Failed to read qeb data file: Is a directory (os error 21)");
    std::filesystem::remove(sidecar);
    // \xC3 opens a two-byte UTF-8 sequence that the end of the file cuts off, so the text is
    // invalid only at its last byte.
    write_file(sidecar, "ok \xC3");
    EXPECT_EQ(error_of([&] { read_qeb_data_file(audio); }),
              "Failed to read qeb data file: stream did not contain valid UTF-8");

    // A package under the legacy name is not text; a large one fails at once, without being read whole.
    std::filesystem::remove(sidecar);
    {
        // The explicit length keeps the zero bytes, at which a plain C string would end. The first
        // ten bytes are valid UTF-8; \xa1 at offset 10 is a continuation byte with no lead, so the
        // fault lies at the very start of the 3 GiB.
        std::string zipish = std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00\xa1\x8c", 12);
        write_file(legacy, zipish);
        ASSERT_EQ(::truncate(legacy.c_str(), 3LL << 30), 0);  // sparse: 3 GiB without the disk use
    }
    EXPECT_EQ(error_of([&] { read_qeb_data_file(audio); }),
              "Failed to read fallback qeb data file: stream did not contain valid UTF-8");
}

TEST(SidecarFiles, ProbeReturnsTheFirstAudioPathWithDataExactlyAsGiven) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "c" / "z.qeb.json");  // a folder does not count
    write_file(dir / "b" / "y.qeb.json", "{}");
    write_file(dir / "d.qeb", "{}");
    const std::string a = (dir / "a" / "x.mp3").string();
    // The doubled slash and "/./" name the same file in an unusual spelling, so a path rebuilt or
    // normalised by the probe would not compare equal to b.
    const std::string b = dir.path().string() + "//b/./y.mp3";
    const std::string c = (dir / "c" / "z.mp3").string();
    const std::string d = (dir / "d.wav").string();

    EXPECT_EQ(probe_adjacent_qeb_data({}), std::nullopt);
    // The empty path and "/" make the path functions throw, yet here they are passed over like a,
    // which has no data, and the search goes on to b.
    EXPECT_EQ(probe_adjacent_qeb_data({a, "", "/", b}), b);
    EXPECT_EQ(probe_adjacent_qeb_data({c, a}), std::nullopt);
    // d has only d.qeb beside it, so the legacy name counts as data too.
    EXPECT_EQ(probe_adjacent_qeb_data({c, d}), d);
    // The link gives a data of its own. Both paths now qualify and the order of the list decides.
    std::filesystem::create_symlink(dir / "b" / "y.qeb.json", dir / "a" / "x.qeb.json");
    EXPECT_EQ(probe_adjacent_qeb_data({a, b}), a);
}

TEST(SidecarFiles, WriteReplacesWholeOrNotAtAll) {
    TempDir dir;
    const std::string audio = (dir / "a.mp3").string();
    write_file(dir / "a.qeb", "legacy stays");
    EXPECT_EQ(write_qeb_data_file(audio, ""), (dir / "a.qeb.json").string());
    EXPECT_EQ(read_file(dir / "a.qeb.json"), "");
    EXPECT_EQ(write_qeb_data_file(audio, "{\"v\":2}"), (dir / "a.qeb.json").string());
    EXPECT_EQ(read_file(dir / "a.qeb.json"), "{\"v\":2}");
    EXPECT_EQ(read_file(dir / "a.qeb"), "legacy stays");

    EXPECT_EQ(error_of([&] { write_qeb_data_file((dir / "missing" / "a.mp3").string(), "{}"); }),
              "Failed to write qeb data file: No such file or directory (os error 2)");
    // Missing parent folders are not created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // A folder in the sidecar's place: the write fails and leaves nothing behind.
    std::filesystem::create_directory(dir / "b.qeb.json");
    // Which error comes back does not matter here; the count below checks the cleanup.
    EXPECT_NE(error_of([&] { write_qeb_data_file((dir / "b.mp3").string(), "{}"); }), "no error");
    std::size_t entries = 0;
    // Counting every entry finds a leftover file whatever its name is.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // a.qeb, a.qeb.json, b.qeb.json: no temporary file left
}

}  // namespace
}  // namespace qeb::packages
