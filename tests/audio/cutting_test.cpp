// Segmenting into pieces and extracting one range.

#include <climits>
#include <cmath>
#include <fstream>
#include <regex>

#include "audio/cutting.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using segment = AudioTest;
using extract = AudioTest;

// Casting NaN or a double outside the 64-bit range is undefined in C++, so whole_seconds must pin
// 1e300 and -1e300 to the two limits and turn NaN into 0. Truncation makes -3.7 into -3, where
// flooring would give -4. This is a separate suite because GoogleTest refuses to mix TEST and
// TEST_F in one.
TEST(extract_name, TruncatesTowardZeroAndSaturates) {
    struct Case {
        double v;
        std::int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{12.9, 12},
                                           {20.2, 20},
                                           {-0.5, 0},
                                           {-3.7, -3},
                                           {1e300, LLONG_MAX},
                                           {-1e300, LLONG_MIN},
                                           {std::nan(""), 0}}) {
        EXPECT_EQ(whole_seconds(c.v), c.expected) << c.v;
    }
}

TEST_F(segment, ArgumentsAndFolder) {
    struct Case {
        // An absent value falls back to 600, while 0 is a real value and is passed on as "0".
        std::optional<std::uint32_t> seconds;
        std::optional<std::string> transcript;
        std::string parent;  // relative to the test's root folder
        std::string seconds_arg;
    };
    use_fake_tools({"ffmpeg"});
    // A blank transcript id counts as none, and " t4\t" is trimmed to t4 before it becomes part of
    // the path.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, "tmp", "600"},
             {900, std::string("   "), "tmp", "900"},
             {0, std::string(" t4\t"), "home/.local/share/QebII/t4/chunks", "0"},
             {2, std::string("../x"), "tmp", "2"},  // refused id: temporary folder instead
         }) {
        SCOPED_TRACE(c.seconds_arg);
        // Without this the second pass would also find the first pass's run in the log and miss
        // the expected count of one.
        fs::remove(fake_log_);
        SegmentResult r = segment_audio_file("/in/long.mp3", c.seconds, c.transcript);
        const std::string parent = (root_.path() / c.parent).string();
        // The digits are followed by a version 4 UUID, whose third group starts with 4 and whose
        // fourth starts with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(
            r.dir, std::regex(parent + "/qeb_chunks_[0-9]+_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << r.dir;
        EXPECT_TRUE(fs::is_directory(r.dir));
        EXPECT_EQ(r.segmentSeconds, c.seconds.value_or(600));
        // The fake ffmpeg was not told to write pieces, and a run without any is a success with an
        // empty list, not an error.
        EXPECT_TRUE(r.files.empty());
        auto runs = fake_runs();
        ASSERT_EQ(runs.size(), 1u);
        // The file: prefix makes ffmpeg take the input as a local path even if the name contains a
        // colon. With -reset_timestamps 1 each piece starts near zero, and %03d pads the piece
        // number to at least three digits.
        EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-i",
                                                          "file:/in/long.mp3", "-f", "segment", "-segment_time",
                                                          c.seconds_arg, "-reset_timestamps", "1",
                                                          r.dir + "/chunk_%03d.mp3"}));
    }
    // Joined unchecked to the QebII data folder, "../x" would have led to .local/share/x.
    EXPECT_FALSE(fs::exists(home() / ".local/share/x"));
}

TEST_F(segment, ListsOnlyPiecesInByteOrder) {
    use_fake_tools({"ffmpeg"});
    // Only a lower-case chunk_ prefix with a lower-case .mp3 ending counts, which drops the last
    // three names. In byte order chunk_100.mp3 precedes chunk_1000.mp3 because '.' sorts before
    // '0', and chunk_1000.mp3 precedes chunk_101.mp3 because '0' sorts before '1'.
    fake("ffmpeg", "CREATE", "chunk_101.mp3 chunk_000.mp3 chunk_1000.mp3 chunk_100.mp3 x.txt chunk_9.MP3 Chunk_1.mp3");
    SegmentResult r = segment_audio_file("/in/long.mp3", 2, std::nullopt);
    std::vector<std::string> names;
    for (const auto& f : r.files) names.push_back(f.substr(r.dir.size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"chunk_000.mp3", "chunk_100.mp3", "chunk_1000.mp3", "chunk_101.mp3"}));

    // Both names pass the name rule, so only the entry type can exclude them; a check that
    // followed the link would reach a regular file and count five.
    fs::create_directory(fs::path(r.dir) / "chunk_dir.mp3");
    fs::create_symlink(fs::path(r.dir) / "chunk_000.mp3", fs::path(r.dir) / "chunk_link.mp3");
    EXPECT_EQ(list_chunk_files(r.dir).size(), 4u) << "folders and links are not pieces";
    EXPECT_EQ(error_of([&] { list_chunk_files(r.dir + "/missing"); }),
              "Failed to read chunk dir: No such file or directory (os error 2)");
}

TEST_F(segment, FailureTexts) {
    // With only ffprobe available ffmpeg cannot be started, and the text carries the system error;
    // an ffmpeg that starts and returns 1 gives the shorter text below.
    use_fake_tools({"ffprobe"});
    EXPECT_EQ(error_of([] { segment_audio_file("/in/a.mp3", std::nullopt, std::nullopt); }),
              "ffmpeg segment failed: No such file or directory (os error 2)");
    use_fake_tools({"ffmpeg"});
    fake("ffmpeg", "EXIT", "1");
    EXPECT_EQ(error_of([] { segment_audio_file("/in/a.mp3", std::nullopt, std::nullopt); }),
              "ffmpeg segment exited with error");
    // A file where the folder should go.
    std::ofstream(tmp() / "blocker") << "x";
    // The fake ffmpeg is still set to exit with 1, so getting the folder error shows that the
    // folder is made before ffmpeg runs.
    env_.set("TMPDIR", (tmp() / "blocker").string());
    EXPECT_EQ(error_of([] { segment_audio_file("/in/a.mp3", std::nullopt, std::nullopt); }),
              "Failed to create dir: Not a directory (os error 20)");
}

TEST_F(segment, RealFiveSecondsInTwoSecondPieces) {
    SegmentResult r = segment_audio_file((fixtures() / "tone5s.wav").string(), 2, std::string("t4"));
    EXPECT_TRUE(r.dir.starts_with((data_dir() / "t4/chunks/qeb_chunks_").string())) << r.dir;
    std::vector<std::string> names;
    for (const auto& f : r.files) names.push_back(fs::path(f).filename().string());
    // Five seconds cut every two give pieces of 2, 2 and 1 seconds.
    EXPECT_EQ(names, (std::vector<std::string>{"chunk_000.mp3", "chunk_001.mp3", "chunk_002.mp3"}));
    EXPECT_NEAR(probe_duration(r.files[0]), 2.0, 0.1);
    EXPECT_EQ(to_json(SegmentResult{"/d", {"/d/chunk_000.mp3"}, 2}),
              R"({"dir":"/d","files":["/d/chunk_000.mp3"],"segmentSeconds":2})");
}

TEST_F(extract, ArgumentsAndName) {
    use_fake_tools({"ffmpeg"});
    struct Case {
        std::optional<std::int32_t> channel;
        std::vector<std::string> middle;
    };
    // Channel numbers count from zero, so 3 picks the fourth; without a channel, -ac 1 mixes
    // everything down to one.
    for (const Case& c : std::vector<Case>{
             {3, {"-filter_complex", "[0:a]pan=mono|c0=c3[a]", "-map", "[a]"}},
             {std::nullopt, {"-ac", "1"}},
         }) {
        fs::remove(fake_log_);
        std::string out = extract_audio_segment("/in/rec.trm", 12.9, 20.2, c.channel);
        EXPECT_TRUE(std::regex_match(out, std::regex(tmp().string() + "/qeb_seg_12_20(_1)?\\.wav"))) << out;
        // Both -ss and -to stand before -i, so they are positions in the input: 20.2 - 12.9 gives
        // 7.3 seconds. The arguments keep the fractions; only the file name uses whole seconds.
        std::vector<std::string> expected = {"-hide_banner", "-loglevel", "error", "-y", "-ss", "12.9",
                                             "-to", "20.2", "-i", "file:/in/rec.trm"};
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), {"-ar", "48000", "-f", "wav", out});
        auto runs = fake_runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args, expected);
    }
    // The second extraction of the same whole-second range got a name of its own.
    EXPECT_EQ(entries(tmp()), (std::vector<std::string>{"qeb_seg_12_20.wav", "qeb_seg_12_20_1.wav"}));
}

TEST_F(extract, FailureTexts) {
    struct Case {
        std::vector<std::string> tools;
        std::string behaviour;
        double start, end;
        std::string expected;
    };
    // The end must lie after the start, so equal times are refused. NaN needs care because
    // ordering comparisons with it are false, so a test for end <= start alone would let it
    // through.
    for (const Case& c : std::vector<Case>{
             {{"ffmpeg"}, "", 5, 5, "Invalid range"},
             {{"ffmpeg"}, "", 6, 5, "Invalid range"},
             {{"ffmpeg"}, "", std::nan(""), 5, "Invalid range"},
             {{"ffmpeg"}, "EXIT", 0, 1, "ffmpeg extract exited with error"},
             {{"ffmpeg"}, "KILL", 0, 1, "ffmpeg extract exited with error"},
             {{}, "", 0, 1, "ffmpeg extract failed: No such file or directory (os error 2)"},
         }) {
        SCOPED_TRACE(c.expected);
        use_fake_tools(c.tools);
        if (!c.behaviour.empty()) fake("ffmpeg", c.behaviour, "1");
        EXPECT_EQ(error_of([&] { extract_audio_segment("/in/a.wav", c.start, c.end, std::nullopt); }), c.expected);
        // Left set, EXIT would still be active in the KILL case.
        if (!c.behaviour.empty()) env_.unset("FAKE_FFMPEG_" + c.behaviour);
        // The refused ranges come first in the table because this loop does not clear the log of
        // runs.
        if (c.expected == "Invalid range") EXPECT_TRUE(fake_runs().empty());
    }
    // Refused ranges and failed starts leave nothing behind; failed runs leave what ffmpeg wrote.
    for (const auto& name : entries(tmp())) EXPECT_TRUE(name.starts_with("qeb_seg_0_1")) << name;
}

TEST_F(extract, RealExtractOfOneChannel) {
    const std::string rec4 = (fixtures() / "rec4.trm").string();
    std::string out = extract_audio_segment(rec4, 0.5, 1.7, 3);
    EXPECT_EQ(out, (tmp() / "qeb_seg_0_1.wav").string());
    StreamInfo s = probe_audio_stream(out);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sample_rate, 48000);
    EXPECT_NEAR(probe_duration(out), 1.2, 0.05);
    EXPECT_NEAR(max_volume_db(out), -18.1, 1.0);  // the fourth channel, at full volume

    EXPECT_LT(max_volume_db(extract_audio_segment(rec4, 0.5, 1.7, 2)), -80.0);  // the silent one
    // ffmpeg itself would write silence for a channel the source lacks.
    EXPECT_EQ(error_of([&] { extract_audio_segment((fixtures() / "mono.wav").string(), 0, 1, 1); }),
              "ffmpeg extract exited with error");
    // The failed mono extract covers 0 to 1 as well, yet no qeb_seg_0_1_2.wav is left; the two
    // files are the loud and the silent channel.
    EXPECT_EQ(entries(tmp()), (std::vector<std::string>{"qeb_seg_0_1.wav", "qeb_seg_0_1_1.wav"}));
}

}  // namespace
}  // namespace qeb::audio::test
