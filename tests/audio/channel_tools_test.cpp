// One channel at a gain, and the per-channel remix.

#include <functional>
#include <regex>

#include "audio/channel_tools.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using gain_export = AudioTest;
using remix = AudioTest;
using gain_export_remix = AudioTest;

// Checks exporting one channel at a gain and remixing channels by boost, at three levels: the pure
// helpers that build a file stem and a filter graph, runs against a fake ffmpeg whose recorded
// arguments are compared, and real ffmpeg runs on fixture recordings. The suite names are aliases
// of one fixture, AudioTest, so the tests share its temporary folder and fake-tool helpers. In the
// fake runs use_fake_tools comes first, then the call, then fake_runs() reads back what the tool
// was given. error_of turns a thrown error into text and yields "(no error)" when nothing was
// thrown.
TEST(remix_stem, KeepsLettersDigitsAndDashes) {
    struct Case {
        std::string path, stem;
    };
    // Only the last extension is dropped, so the inner dots of a.b.c.mp3 become underscores, and
    // .trm counts as a stem without an extension. Each refused character gives its own underscore:
    // "day-2_(final)" has one for each bracket and keeps the one it had. A name that is not valid
    // UTF-8, or no name at all, falls back to "audio".
    for (const Case& c : std::vector<Case>{
             {"/r/Court Room 1.trm", "Court_Room_1"},
             {"/r/Zeugenaussage Müller.m4a", "Zeugenaussage_Müller"},
             {"/r/a.b.c.mp3", "a_b_c"},
             {"/r/.trm", "_trm"},
             {"/r/day-2_(final).wav", "day-2__final_"},
             {"/r/हिंदी ४२ Ⅻ ½.wav", "हिंदी_४२_Ⅻ_½"},  // vowel signs count as letters; Nd, Nl, No
             {"/r/bad\xff.wav", "audio"},
             {"/", "audio"},
             {"", "audio"},
         }) {
        EXPECT_EQ(cleaned_stem(c.path), c.stem) << c.path;
    }
}

TEST(remix_graph, OneBranchPerBoostThenAmix) {
    // The position in the boosts is the channel number: entry 1 (0.5) reads c1 and feeds [ch1].
    // The inputs count of amix must equal the number of branches, here 2, or the graph would not
    // match its labels.
    EXPECT_EQ(remix_filter({1, 0.5}),
              "[0:a]pan=mono|c0=c0,volume=1.0000[ch0];[0:a]pan=mono|c0=c1,volume=0.5000[ch1];"
              "[ch0][ch1]amix=inputs=2:duration=longest[out]");
}

TEST_F(gain_export_remix, RefusedArgumentsRunNothingAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;  // "" = accepted
    };
    use_fake_tools({"ffmpeg"});
    // Gain 0 is refused while boost 0 is allowed, since a remix may mute a channel; 10 is accepted
    // for both. Two rows pin the order of checks: index -1 with gain 0 must report the index, and
    // {-0.5, 11} must report channel 0, the first bad entry.
    const std::vector<Case> cases = {
        {"gain 0", [] { export_channel_with_gain("/in/a.trm", 0, 0); }, "gain must be in (0, 10]"},
        {"gain 10", [] { export_channel_with_gain("/in/a.trm", 0, 10); }, ""},
        {"gain 10.001", [] { export_channel_with_gain("/in/a.trm", 0, 10.001); }, "gain must be in (0, 10]"},
        {"gain negative", [] { export_channel_with_gain("/in/a.trm", 1, -1); }, "gain must be in (0, 10]"},
        {"index first", [] { export_channel_with_gain("/in/a.trm", -1, 0); }, "channel_index must be >= 0"},
        {"no boosts", [] { remix_with_channel_boosts("/in/a.trm", {}); }, "boosts array must not be empty"},
        {"boost 11", [] { remix_with_channel_boosts("/in/a.trm", {1, 11}); },
         "boost for channel 1 must be in [0, 10], got 11"},
        {"boost -0.5", [] { remix_with_channel_boosts("/in/a.trm", {-0.5, 11}); },
         "boost for channel 0 must be in [0, 10], got -0.5"},
        {"boost range", [] { remix_with_channel_boosts("/in/a.trm", {0, 1, 2.5, 10}); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and log are reset for each row. Otherwise the accepted "gain 10" row would leave
        // its run in the log, and the refused rows after it would fail the checks for emptiness.
        fs::remove_all(tmp());
        fs::create_directories(tmp());
        fs::remove(fake_log_);
        std::string err = error_of(c.call);
        if (c.expected.empty()) {
            EXPECT_EQ(err, "(no error)");
            EXPECT_EQ(fake_runs().size(), 1u);
        } else {
            EXPECT_EQ(err, c.expected);
            EXPECT_TRUE(fake_runs().empty());
            // Refusal has to come before any side effect, so not even the output folder may have
            // been created.
            EXPECT_TRUE(entries(tmp()).empty());
        }
    }
}

TEST_F(gain_export, ExportArgumentsAndName) {
    use_fake_tools({"ffmpeg"});
    std::string out = export_channel_with_gain("/in/a.trm", 2, 1.5);
    // The name carries the gain with two decimals (1.50), while the filter below carries four
    // (1.5000).
    EXPECT_TRUE(std::regex_match(out, std::regex(tmp().string() + "/qeb_ch2_gain_1\\.50_[0-9]+\\.wav"))) << out;
    auto runs = fake_runs();
    ASSERT_EQ(runs.size(), 1u);
    // The "file:" prefix makes ffmpeg take the rest as a path, even where a colon would make it
    // look like a protocol. The output is the last argument and must be the very path that was
    // returned.
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-i", "file:/in/a.trm",
                                                      "-filter_complex", "[0:a]pan=mono|c0=c2,volume=1.5000[a]", "-map",
                                                      "[a]", "-ar", "48000", "-f", "wav", out}));
}

TEST_F(remix, RemixArgumentsAndName) {
    use_fake_tools({"ffmpeg"});
    std::string out = remix_with_channel_boosts("/in/Court Room 1.trm", {1, 0.5});
    // The name uses the cleaned stem, so spaces turn into underscores here while the input
    // argument below keeps them.
    EXPECT_TRUE(std::regex_match(out, std::regex(tmp().string() + "/qeb_outputs/Court_Room_1_boosted_[0-9]+\\.mp3")))
        << out;
    auto runs = fake_runs();
    ASSERT_EQ(runs.size(), 1u);
    // The graph comes from remix_filter itself, because its exact text is pinned by the
    // remix_graph test; this one checks how it is passed on.
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-i",
                                                      "file:/in/Court Room 1.trm", "-filter_complex", remix_filter({1, 0.5}),
                                                      "-map", "[out]", "-c:a", "libmp3lame", "-q:a", "2", out}));
}

TEST_F(gain_export_remix, FailureTexts) {
    struct Case {
        std::vector<std::string> tools;
        std::string export_error, remix_error;
    };
    // With no tools installed ffmpeg cannot be started, which gives the operating system's text
    // and the name of the calling function. A tool that starts and then fails gives the "exited
    // with error" text instead.
    for (const Case& c : std::vector<Case>{
             {{"ffmpeg"}, "ffmpeg export exited with error", "ffmpeg remix exited with error"},
             {{}, "ffmpeg export_channel_with_gain failed: No such file or directory (os error 2)",
              "ffmpeg remix_with_channel_boosts failed: No such file or directory (os error 2)"},
         }) {
        use_fake_tools(c.tools);
        fake("ffmpeg", "EXIT", "1");
        EXPECT_EQ(error_of([] { export_channel_with_gain("/in/a.trm", 3, 1); }), c.export_error);
        EXPECT_EQ(error_of([] { remix_with_channel_boosts("/in/a.trm", {1, 1}); }), c.remix_error);
    }
}

TEST_F(gain_export_remix, RealExportAndRemixFollowTheChosenChannels) {
    const std::string rec4 = (fixtures() / "rec4.trm").string();
    std::string wav = export_channel_with_gain(rec4, 3, 0.5);
    StreamInfo s = probe_audio_stream(wav);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sample_rate, 48000);
    // Half gain is 20*log10(0.5), about -6.0 dB, so -18.1 becomes -24.1. Taking another channel or
    // ignoring the gain would miss the 1 dB tolerance.
    EXPECT_NEAR(max_volume_db(wav), -24.1, 1.0);  // the fourth channel (-18.1 dB) at half gain

    // The same recording is remixed twice with only the unmuted channel changed, the fourth and
    // then the third. The two results must also get different names, or the second would replace
    // the first before it is measured.
    std::string loud = remix_with_channel_boosts(rec4, {0, 0, 0, 1});
    std::string silent = remix_with_channel_boosts(rec4, {0, 0, 1, 0});
    EXPECT_NE(loud, silent);
    EXPECT_EQ(probe_audio_stream(loud).channels, 1);
    EXPECT_EQ(probe_audio_stream(loud).codec, "mp3");
    // amix by default scales its inputs down by their number, about 12 dB for four, so the fourth
    // channel lands near -30 dB. The limits of -40 and -80 leave room on both sides.
    EXPECT_GT(max_volume_db(loud), -40.0);
    EXPECT_LT(max_volume_db(silent), -80.0);
    // ffmpeg itself would write silence for channels the source lacks.
    const std::string stereo = (fixtures() / "stereo.wav").string();
    EXPECT_EQ(error_of([&] { export_channel_with_gain(stereo, 3, 1); }), "ffmpeg export exited with error");
    // Three boosts ask for c0 to c2, but a stereo source ends at c1, so the third branch has to
    // fail the run.
    EXPECT_EQ(error_of([&] { remix_with_channel_boosts(stereo, {1, 1, 1}); }), "ffmpeg remix exited with error");
}

}  // namespace
}  // namespace qeb::audio::test
