// Conversion to MP3: arguments, names, metadata, failures, and real conversions.

#include <regex>

#include "audio/convert.hpp"
#include "store/working_dirs.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using convert = AudioTest;

// Checks conversion to mono MP3. convert_to_mp3 first runs ffprobe on the source, uses the
// duration it reports to place the fade-out, then runs ffmpeg and returns the new file with the
// source's metadata. A missing or unreadable probe answer is not fatal and leaves defaults, while
// a failing ffmpeg or a refused folder ends in an error. The tests compare recorded fake runs,
// parse probe answers directly, pin output names, and finish with a real conversion. These probe
// arguments lack the source, which each use appends.
const std::vector<std::string> kMetadataProbeArgs = {
    "-v", "error", "-show_entries", "format=duration,size,bit_rate:stream=sample_rate,channels,codec_name",
    "-of", "json"};

TEST_F(convert, RunsProbeThenEncodeWithFadeBeforeTheProbedEnd) {
    struct Case {
        std::string probe_out;
        std::string fade_out_start;
    };
    use_fake_tools({"ffmpeg", "ffprobe"});
    // For 10 s the fade-out starts at 9.7, 0.3 s before the end, so the 0.25 s fade is over just
    // before the audio stops. Recordings of 0.6 s or less start it at 0, and so do durations that
    // are absent or not a number.
    for (const Case& c : std::vector<Case>{
             {R"({"format":{"duration":"10"}})", "9.7"},
             {R"({"format":{"duration":"0.6"}})", "0"},
             {R"({"format":{"duration":"0.5"}})", "0"},
             {R"({"format":{"duration":"N/A"}})", "0"},
             {R"({"format":{}})", "0"},
             {"", "0"},
         }) {
        SCOPED_TRACE(c.probe_out);
        fake("ffprobe", "STDOUT", c.probe_out);
        // The log would otherwise add up over the rows, and the count of two runs below would hold
        // only for the first.
        fs::remove(fake_log_);
        Mp3ConversionResult r = convert_to_mp3("/in/rec.trm", std::nullopt);
        // The same source is converted on every pass, so the pattern allows a second number for a
        // name that is already taken.
        EXPECT_TRUE(std::regex_match(r.file_path, std::regex(tmp().string() + "/qeb_outputs/rec_[0-9]+(_[0-9]+)?\\.mp3")))
            << r.file_path;
        auto runs = fake_runs();
        ASSERT_EQ(runs.size(), 2u);
        std::vector<std::string> probe_args = kMetadataProbeArgs;
        probe_args.push_back("file:/in/rec.trm");
        EXPECT_EQ(runs[0].tool, "ffprobe");
        EXPECT_EQ(runs[0].args, probe_args);
        EXPECT_EQ(runs[1].tool, "ffmpeg");
        EXPECT_EQ(runs[1].args,
                  (std::vector<std::string>{"-y", "-i", "file:/in/rec.trm", "-af",
                                            "afade=t=in:st=0:d=0.25,afade=t=out:st=" + c.fade_out_start + ":d=0.25",
                                            "-ar", "44100", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "2",
                                            r.file_path}));
    }
}

TEST(convert_metadata, ReadsProbeOutputAndKeepsDefaultsForWhatIsMissing) {
    struct Case {
        const char* json;
        int channels;
        const char* codec;
        double duration;
        std::uint64_t size;
        std::uint32_t rate;
    };
    // Each field falls back on its own when its type is wrong. ffprobe writes sample rate,
    // duration and size as strings but channels as a number, so channels "2" gives 1 and a bare
    // duration of 12.5 gives 0. A size of "-5" does not fit the unsigned field and gives 0.
    // Containers of the wrong kind and text that is not JSON give all the defaults.
    for (const Case& c : std::vector<Case>{
             {R"({"streams":[{"sample_rate":"48000","channels":4,"codec_name":"pcm_s16le"}],
                 "format":{"duration":"2.000000","size":"705702","bit_rate":"2822808"}})",
              4, "pcm_s16le", 2.0, 705702, 48000},
             {R"({"streams":[{"sample_rate":"fast","channels":"2","codec_name":7}],
                 "format":{"duration":"N/A","size":"-5"}})",
              1, "unknown", 0, 0, 44100},
             {R"({"streams":[],"format":{"duration":12.5,"size":100}})", 1, "unknown", 0, 0, 44100},
             {R"({"streams":{"0":{}},"format":[]})", 1, "unknown", 0, 0, 44100},
             {"not json", 1, "unknown", 0, 0, 44100},
             {"", 1, "unknown", 0, 0, 44100},
         }) {
        SCOPED_TRACE(c.json);
        SourceAudioMetadata m = parse_source_metadata(c.json);
        EXPECT_EQ(m.channels, c.channels);
        EXPECT_EQ(m.codec, c.codec);
        EXPECT_EQ(m.duration, c.duration);
        EXPECT_EQ(m.original_file_size, c.size);
        EXPECT_EQ(m.sample_rate, c.rate);
    }
}

TEST_F(convert, SucceedsWithDefaultMetadataWhenFfprobeIsMissing) {
    use_fake_tools({"ffmpeg"});
    Mp3ConversionResult r = convert_to_mp3("/in/rec.m4a", std::string("t1"));
    // The file size is 0 because the fake ffmpeg leaves an empty output. Keys come out in
    // alphabetical order, and the duration stays a floating value, written 0.0.
    EXPECT_EQ(to_json(r), "{\"file_path\":\"" + (data_dir() / "t1/converted/rec.mp3").string() +
                              "\",\"file_size\":0,\"metadata\":{\"channels\":1,\"codec\":\"unknown\",\"duration\":0.0,"
                              "\"original_file_size\":0,\"sample_rate\":44100}}");
}

// Two sources with one stem for one transcript must not share an MP3 (the second would
// replace the first before the join reads it); the usual case keeps the plain name.
TEST_F(convert, OutputNames) {
    use_fake_tools({"ffmpeg"});
    struct Case {
        std::string source;
        std::optional<std::string> transcript;
        std::string expected;  // regex, relative to the test's root folder
    };
    // The rows share one folder and their order matters: rec_1 appears only because the first row
    // already took rec.mp3 for t1. The id " t2 " is used with its spaces. A source without a
    // usable stem becomes "final" under a transcript, and an empty one without a transcript
    // becomes "output" with a number.
    for (const Case& c : std::vector<Case>{
             {"/a/rec.trm", "t1", "home/.local/share/QebII/t1/converted/rec\\.mp3"},
             {"/b/rec.wav", "t1", "home/.local/share/QebII/t1/converted/rec_1\\.mp3"},
             {"/b/rec.wav", " t2 ", "home/.local/share/QebII/ t2 /converted/rec\\.mp3"},
             {"/a/..", "t1", "home/.local/share/QebII/t1/converted/final\\.mp3"},
             {"/a/b\xff.wav", "t3", "home/.local/share/QebII/t3/converted/final\\.mp3"},
             {"/a/.hidden", std::nullopt, "tmp/qeb_outputs/\\.hidden_[0-9]+\\.mp3"},
             {"", std::nullopt, "tmp/qeb_outputs/output_[0-9]+\\.mp3"},
         }) {
        SCOPED_TRACE(c.source);
        Mp3ConversionResult r = convert_to_mp3(c.source, c.transcript);
        EXPECT_TRUE(std::regex_match(r.file_path, std::regex(root_.path().string() + "/" + c.expected))) << r.file_path;
        // The file has to exist for the next row's name check to see the name as taken.
        EXPECT_TRUE(fs::exists(r.file_path));
    }
}

TEST_F(convert, FailureTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> tools;
        std::string behaviour, value;
        std::optional<std::string> transcript;
        std::string expected;
    };
    // The working folder's own refusal, passed on unchanged.
    const std::string refused_id = error_of([] { store::get_transcript_dir(".."); });
    // Without this, an accepted ".." would make the expected text "(no error)", and the refusal
    // rows below would pass for the wrong reason.
    ASSERT_NE(refused_id, "(no error)");
    for (const Case& c : std::vector<Case>{
             {"exit code", {"ffmpeg", "ffprobe"}, "EXIT", "1", std::nullopt, "ffmpeg exited with code: Some(1)"},
             {"signal", {"ffmpeg", "ffprobe"}, "KILL", "1", "t1", "ffmpeg exited with code: None"},
             {"no ffmpeg", {"ffprobe"}, "", "", "t1", "Failed to execute ffmpeg: No such file or directory (os error 2)"},
             {"id ..", {"ffmpeg", "ffprobe"}, "", "", "..", refused_id},
             {"id with /", {"ffmpeg", "ffprobe"}, "", "", "../x", refused_id},
             {"empty id", {"ffmpeg", "ffprobe"}, "", "", "", refused_id},
         }) {
        SCOPED_TRACE(c.name);
        // Set again for each row, since one of them runs without ffmpeg. There the probe still
        // succeeds, and only the encode fails to start.
        use_fake_tools(c.tools);
        if (!c.behaviour.empty()) fake("ffmpeg", c.behaviour, c.value);
        EXPECT_EQ(error_of([&] { convert_to_mp3("/in/rec.trm", c.transcript); }), c.expected);
        // Keeps the fault of one row from reaching the next: a leftover EXIT would disturb the
        // signal row.
        env_.unset("FAKE_FFMPEG_" + c.behaviour);
    }
    // Refused ids created nothing outside the transcript folders.
    EXPECT_EQ(entries(data_dir()), (std::vector<std::string>{"t1"}));
    // This is where "../x" would have led, one level above the data folder.
    EXPECT_FALSE(fs::exists(home() / ".local/share/x"));
}

// Another local user could plant a link named qeb_outputs in the shared temporary folder and
// have our "-y" runs overwrite files it points at.
TEST_F(convert, RefusesAQebOutputsThatIsNotOurOwnFolder) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    fs::path target = root_.path() / "victim";
    fs::create_directories(target);
    // The link has to be in place before the call, so that the converter finds the name taken by
    // something other than a real folder.
    fs::create_directory_symlink(target, tmp() / "qeb_outputs");
    std::string err = error_of([&] { convert_to_mp3("/in/rec.trm", std::nullopt); });
    // Only the prefix is compared, as the rest gives the particular reason.
    EXPECT_TRUE(err.starts_with("Failed to create temp dir: ")) << err;
    EXPECT_TRUE(entries(target).empty());
    // The folder is checked before the source is even probed.
    EXPECT_TRUE(fake_runs().empty());
}

TEST_F(convert, RealFourChannelTrmBecomesMonoMp3AndReportsTheSource) {
    Mp3ConversionResult r = convert_to_mp3((fixtures() / "rec4.trm").string(), std::string("t5"));
    EXPECT_EQ(r.file_path, (data_dir() / "t5/converted/rec4.mp3").string());
    // The reported size is that of the MP3, whereas original_file_size below is that of the
    // source.
    EXPECT_EQ(r.file_size, fs::file_size(r.file_path));
    StreamInfo out = probe_audio_stream(r.file_path);
    EXPECT_EQ(out.codec, "mp3");
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.sample_rate, 44100);
    EXPECT_EQ(r.metadata.channels, 4);
    EXPECT_EQ(r.metadata.codec, "pcm_s16le");
    EXPECT_EQ(r.metadata.duration, 2.0);
    EXPECT_EQ(r.metadata.original_file_size, fs::file_size(fixtures() / "rec4.trm"));
    // 44100 is also the default, so it proves little here; the four channels and the codec above
    // show that the probe's answer was really used.
    EXPECT_EQ(r.metadata.sample_rate, 44100u);
    EXPECT_NEAR(probe_duration(r.file_path), 2.0, 0.1);
}

}  // namespace
}  // namespace qeb::audio::test
