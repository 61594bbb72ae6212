// ffprobe_audio: exact arguments, error texts, and the passthrough of real ffprobe output.

#include <nlohmann/json.hpp>

#include "audio/probe.hpp"
#include "core/error.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using probe = AudioTest;

// Returns the message of a qeb::Error, or a fixed text when the probe succeeds. An exception of
// another type passes through and fails the calling test.
std::string probe_error(const std::string& path) {
    try {
        ffprobe_audio(path);
    } catch (const qeb::Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(probe, RunsFfprobeWithTheProbeArguments) {
    use_fake_tools({"ffprobe"});
    fake("ffprobe", "STDOUT", R"({"streams":[{"index":0,"channels":2}],"format":{"duration":"1.5"}})");
    // The scripted output has streams before format and index before channels; the returned text
    // is compact with its keys sorted. The path holds a space and a quote, which must reach
    // ffprobe unescaped within a single argument.
    EXPECT_EQ(ffprobe_audio_text("/a b/it's.wav"),
              R"({"format":{"duration":"1.5"},"streams":[{"channels":2,"index":0}]})");
    auto runs = fake_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tool, "ffprobe");
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"-v", "error", "-show_entries",
                                        kProbeEntries, "-of",
                                        "json", "file:/a b/it's.wav"}));
}

TEST_F(probe, FailureTexts) {
    struct Case {
        const char* name;
        std::string out, err, exit;
        std::string expected;  // exact text, or a prefix when ending with "…"
    };
    use_fake_tools({"ffprobe"});
    for (const Case& c : std::vector<Case>{
             {"stderr passed on untrimmed", "", "boom\n", "1", "boom\n"},
             {"empty stderr", "", "", "1", ""},
             {"invalid UTF-8 replaced", "", "bad \xff name\n", "1", "bad \xEF\xBF\xBD name\n"},
             {"stdout ignored on failure", "{}", "x", "2", "x"},
             {"not JSON", "not json", "", "0", "ffprobe JSON parse error: …"},
         }) {
        SCOPED_TRACE(c.name);
        // Output, error text and exit code are set anew for each case, so no case depends on the
        // one before it.
        fake("ffprobe", "STDOUT", c.out);
        fake("ffprobe", "STDERR", c.err);
        fake("ffprobe", "EXIT", c.exit);
        std::string got = probe_error("x.wav");
        if (c.expected.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so removing three leaves the fixed prefix
            // "ffprobe JSON parse error: ". The parser's wording after it is not pinned, only that
            // there is some.
            std::string prefix = c.expected.substr(0, c.expected.size() - 3);
            EXPECT_TRUE(got.starts_with(prefix)) << got;
            EXPECT_GT(got.size(), prefix.size()) << "the reader's reason is missing";
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(probed_duration, ReadsAPlainPositiveDecimal) {
    struct Case {
        const char* probe;
        std::optional<double> seconds;
    };
    // The duration may be a string or a JSON number, but the whole value must be a finite number
    // above zero. "8.0 s" is refused for its trailing text, and zero counts as unknown. Missing
    // keys and a top-level array give nullopt instead of an error.
    const Case cases[] = {
        {R"({"format":{"duration":"8.000000"}})", 8.0},
        {R"({"format":{"duration":"3723.004000"}})", 3723.004},
        {R"({"format":{"duration":12.5}})", 12.5},
        {R"({"format":{"duration":"N/A"}})", std::nullopt},
        {R"({"format":{"duration":"0.000000"}})", std::nullopt},
        {R"({"format":{"duration":"-1.5"}})", std::nullopt},
        {R"({"format":{"duration":"inf"}})", std::nullopt},
        {R"({"format":{"duration":"8.0 s"}})", std::nullopt},
        {R"({"format":{"duration":null}})", std::nullopt},
        {R"({"format":{}})", std::nullopt},
        {R"({"streams":[]})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qeb::audio::probed_duration(nlohmann::json::parse(c.probe)), c.seconds) << c.probe;
}

TEST_F(probe, MissingFfprobe) {
    // Only ffmpeg is set up among the fakes, so starting ffprobe fails with error 2, the system's
    // code for a missing file.
    use_fake_tools({"ffmpeg"});
    EXPECT_EQ(probe_error("x.wav"), "Failed to run ffprobe: No such file or directory (os error 2)");
}

TEST_F(probe, RealProbeOfAMonoWav) {
    std::string text = ffprobe_audio_text((fixtures() / "mono.wav").string());
    auto j = nlohmann::json::parse(text);
    // ffprobe writes the duration as a string with six decimals but the channel count as a number,
    // and both must pass through with their types unchanged.
    EXPECT_EQ(j["format"]["duration"], "2.000000");
    EXPECT_EQ(j["format"]["format_name"], "wav");
    EXPECT_TRUE(j["format"].contains("size") && j["format"].contains("bit_rate")) << text;
    EXPECT_EQ(j["streams"][0]["channels"], 1);
    EXPECT_EQ(j["streams"][0]["codec_type"], "audio");
    EXPECT_EQ(j["streams"][0]["codec_name"], "pcm_s16le");
    EXPECT_TRUE(j["streams"][0].contains("sample_rate")) << text;
}

TEST_F(probe, RealProbeOfAMissingFileGivesFfprobesMessage) {
    std::string missing = (tmp() / "nope.wav").string();
    std::string err = probe_error(missing);
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    // The closing newline shows that ffprobe's message is passed on untrimmed.
    EXPECT_TRUE(err.ends_with("\n")) << err;
}

TEST_F(probe, RealProbeOfAFileWithoutAudioSucceeds) {
    fs::path video = tmp() / "video.avi";
    // Generates one second of 32x32 video at 5 frames a second with no audio track.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=32x32:rate=5:d=1 "
                           "-c:v mjpeg '" + video.string() + "'").c_str()),
              0);
    auto j = ffprobe_audio(video.string());
    // A file without audio is no probe failure; the caller gets the streams that exist and must
    // look at codec_type itself.
    ASSERT_EQ(j["streams"].size(), 1u);
    EXPECT_EQ(j["streams"][0]["codec_type"], "video");
}

}  // namespace
}  // namespace qeb::audio::test
