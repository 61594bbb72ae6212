// Joining recordings: list quoting, the two ffmpeg forms, what is deleted afterwards, failures,
// and real joins whose length must be the sum of the inputs.

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "audio/convert.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using concat = AudioTest;

// Checks joining audio files into one MP3. Inputs that ffprobe reports as alike go through a list
// file and ffmpeg's concat demuxer, others through the concat filter. The deletion tests rely on
// state kept between calls: convert_to_mp3 produces files that a later successful join consumes,
// so converting has to come before joining. The tests with real tools compare the length of the
// result with the sum of the inputs. kSameFormat is the answer the fake ffprobe gives for each
// input, which makes them all look alike.
const std::string kSameFormat = R"({"streams":[{"codec_name":"mp3","sample_rate":"44100","channels":1}]})";

// Creates the parent folders first, since opening an ofstream does not. The stream is a temporary
// that closes at the end of the statement, so the file has its full size when the function
// returns.
void write_file(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Names the list files left directly in the given folder. Merged results do not count, as they
// start with qeb_merged_ and lie in qeb_outputs.
std::vector<std::string> temp_lists(const fs::path& tmp) {
    std::vector<std::string> lists;
    for (const auto& name : entries(tmp)) {
        if (name.starts_with("qeb_concat_")) lists.push_back(name);
    }
    return lists;
}

TEST(concat_list, QuotesForFfmpegAndRefusesLineBreaks) {
    struct Case {
        std::string path, line;
    };
    // Nothing can be escaped inside single quotes in ffmpeg's list syntax, so each apostrophe
    // closes the quotes, adds \' and opens them again: it's becomes it'\''s. Backslashes and
    // double quotes stay as they are. A line break would end the entry and let the rest of the
    // name be read as a new directive, so it is refused.
    for (const Case& c : std::vector<Case>{
             {"/a/b.wav", "file '/a/b.wav'\n"},
             {"/a/it's.wav", "file '/a/it'\\''s.wav'\n"},
             {"/a/''\\ \"x\".wav", "file '/a/'\\'''\\''\\ \"x\".wav'\n"},
             {"/a/b\nfile '/etc/passwd'.wav", "Failed to write list file: path contains a line break"},
             {"/a/b\r.wav", "Failed to write list file: path contains a line break"},
         }) {
        // error_of gives back only the error text, so an accepted path needs a second call to
        // obtain the line. That lets one expected field serve both outcomes.
        std::string got = error_of([&] { return concat_list_line(c.path); });
        if (got == "(no error)") got = concat_list_line(c.path);
        EXPECT_EQ(got, c.line);
    }
}

TEST_F(concat, NoneOrOneFile) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    EXPECT_EQ(error_of([] { concatenate_audio_files({}); }), "No files provided");
    fs::path one = tmp() / "qeb_outputs" / "one.mp3";
    write_file(one, "12345");
    // A single file is handed back as it is, with its size on disk (5 bytes for "12345") and no
    // encoding.
    AudioFileResult r = concatenate_audio_files({one.string()});
    EXPECT_EQ(r.file_path, one.string());
    EXPECT_EQ(r.file_size, 5u);
    // The file lies in an intermediate folder but was not converted by this process, so it has to
    // stay.
    EXPECT_TRUE(fs::exists(one));
    EXPECT_EQ(error_of([&] { concatenate_audio_files({(tmp() / "missing.mp3").string()}); }),
              "Failed to stat file: No such file or directory (os error 2)");
    // Covers all three calls above: none, one and an unreadable file are settled without starting
    // a tool.
    EXPECT_TRUE(fake_runs().empty());
}

TEST_F(concat, AlikeInputsGoThroughTheConcatList) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    fake("ffprobe", "STDOUT", kSameFormat);
    // The list file is gone by the time the join returns, so the fake ffmpeg copies its input to a
    // place where the test can read it afterwards.
    fake("ffmpeg", "COPY_INPUT", (root_.path() / "list_seen.txt").string());
    AudioFileResult r = concatenate_audio_files({"/in/a.mp3", "/in/it's.mp3"});

    EXPECT_TRUE(std::regex_match(r.file_path, std::regex(tmp().string() + "/qeb_outputs/qeb_merged_[0-9]+\\.mp3")))
        << r.file_path;
    auto runs = fake_runs();
    // One probe per input and then the join: 2 + 1.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                      "stream=codec_name,sample_rate,channels", "-of", "json",
                                                      "file:/in/a.mp3"}));
    const auto& ff = runs[2];
    EXPECT_EQ(ff.tool, "ffmpeg");
    // Stops the test before args[6] is read from a shorter list.
    ASSERT_EQ(ff.args.size(), 16u);
    EXPECT_TRUE(std::regex_match(ff.args[6], std::regex(tmp().string() + "/qeb_concat_[0-9]+\\.txt"))) << ff.args[6];
    // The list name holds a number not known beforehand, so its pattern is checked above and the
    // actual value is reused here. "-safe 0" is needed because the demuxer otherwise refuses
    // absolute paths.
    EXPECT_EQ(ff.args, (std::vector<std::string>{"-y", "-f", "concat", "-safe", "0", "-i", ff.args[6], "-ar",
                                                 "44100", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "2",
                                                 r.file_path}));
    std::ifstream seen(root_.path() / "list_seen.txt");
    std::string list((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    EXPECT_EQ(list, "file '/in/a.mp3'\nfile '/in/it'\\''s.mp3'\n");
    EXPECT_TRUE(temp_lists(tmp()).empty()) << "the list file is removed once ffmpeg ran";
}

TEST_F(concat, MixedOrUnknownInputsGoThroughTheConcatFilter) {
    use_fake_tools({"ffmpeg"});  // without ffprobe nothing is known to be alike
    AudioFileResult r = concatenate_audio_files({"/in/a.wav", "/in/b.mp3", "/in/c.m4a"});
    auto runs = fake_runs();
    // The failed attempts to start ffprobe leave no entry in the log, so the join is the only run.
    ASSERT_EQ(runs.size(), 1u);
    // The graph needs one [i:a] label per input and the same number in n, here 3. The filter joins
    // decoded audio, so the inputs may differ in codec.
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"-y", "-i", "file:/in/a.wav", "-i", "file:/in/b.mp3", "-i", "file:/in/c.m4a",
                                        "-filter_complex", "[0:a][1:a][2:a]concat=n=3:v=0:a=1[out]", "-map", "[out]",
                                        "-ar", "44100", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "2", r.file_path}));
    EXPECT_TRUE(temp_lists(tmp()).empty());
}

// Only MP3s this process converted, lying in one of the two intermediate folders, are consumed
// by a join; files the user chose stay even inside those folders.
TEST_F(concat, DeletesOnlyThisProcesssConversionsAfterSuccess) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    fake("ffprobe", "STDOUT", kSameFormat);
    // The two conversions land in different intermediate folders: without a transcript in
    // qeb_outputs, with one in t1/converted.
    std::string temp_conv = convert_to_mp3("/in/a.trm", std::nullopt).file_path;
    std::string tr_conv = convert_to_mp3("/in/b.trm", std::string("t1")).file_path;
    // The user's files cover both intermediate folders and a place outside them. This shows that
    // lying in such a folder is not enough to be deleted.
    fs::path user_in_outputs = tmp() / "qeb_outputs" / "remixed_by_user.mp3";
    fs::path user_in_converted = data_dir() / "t1/converted/placed.mp3";
    fs::path user_elsewhere = root_.path() / "mine.mp3";
    for (const auto& p : {user_in_outputs, user_in_converted, user_elsewhere}) write_file(p);

    concatenate_audio_files({temp_conv, user_in_outputs.string(), tr_conv, user_in_converted.string(),
                             user_elsewhere.string()});
    EXPECT_FALSE(fs::exists(temp_conv));
    EXPECT_FALSE(fs::exists(tr_conv));
    for (const auto& p : {user_in_outputs, user_in_converted, user_elsewhere}) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(concat, FailedJoinKeepsInputsAndRemovesTheList) {
    struct Case {
        std::string behaviour, expected;
    };
    use_fake_tools({"ffmpeg", "ffprobe"});
    fake("ffprobe", "STDOUT", kSameFormat);
    // The conversions have to be made before the fault is set, because they use the same fake
    // ffmpeg and would fail as well.
    std::string a = convert_to_mp3("/in/a.trm", std::nullopt).file_path;
    std::string b = convert_to_mp3("/in/b.trm", std::nullopt).file_path;
    // A normal exit carries its code, shown as Some(1); a process ended by a signal has none,
    // shown as None.
    for (const Case& c : std::vector<Case>{{"EXIT", "ffmpeg exited with code: Some(1)"},
                                           {"KILL", "ffmpeg exited with code: None"}}) {
        fake("ffmpeg", c.behaviour, "1");
        EXPECT_EQ(error_of([&] { concatenate_audio_files({a, b}); }), c.expected);
        // Clears the fault so that EXIT does not carry over into the KILL round, nor KILL into the
        // final join.
        env_.unset("FAKE_FFMPEG_" + c.behaviour);
        EXPECT_TRUE(fs::exists(a));
        EXPECT_TRUE(fs::exists(b));
        EXPECT_TRUE(temp_lists(tmp()).empty());
    }
    // The inputs are still consumable by a later successful join.
    concatenate_audio_files({a, b});
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(concat, PathWithALineBreakStartsNothing) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    // The bad path is the second one, yet nothing may be probed or written for the first: all
    // paths are checked before any work begins.
    EXPECT_EQ(error_of([] { concatenate_audio_files({"/in/a.mp3", "/in/b\n.mp3"}); }),
              "Failed to write list file: path contains a line break");
    EXPECT_TRUE(fake_runs().empty());
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(concat, RealWavPlusMp3LastsTheSum) {
    AudioFileResult r = concatenate_audio_files({(fixtures() / "mono.wav").string(), (fixtures() / "tone.mp3").string()});
    // The WAV lasts 2.0 s; the length of the MP3 is measured rather than assumed. The tolerance
    // absorbs the small padding MP3 encoding adds.
    EXPECT_NEAR(probe_duration(r.file_path), 2.0 + probe_duration(fixtures() / "tone.mp3"), 0.1);
    EXPECT_EQ(probe_audio_stream(r.file_path).channels, 1);
}

TEST_F(concat, RealJoinOfAQuotedName) {
    fs::path quoted = tmp() / "it's here.wav";
    fs::copy_file(fixtures() / "mono.wav", quoted);
    // Both inputs have the same format, so the join takes the list route and real ffmpeg has to
    // accept the quoted apostrophe.
    AudioFileResult r = concatenate_audio_files({quoted.string(), (fixtures() / "mono.wav").string()});
    EXPECT_NEAR(probe_duration(r.file_path), 4.0, 0.1);
    EXPECT_TRUE(fs::exists(quoted));
}

// Joins started in the same second must not share a list file or an output.
TEST_F(concat, RealConcurrentJoinsEachGetTheirOwnResult) {
    const std::string wav = (fixtures() / "mono.wav").string();
    // Each join has a different number of 2 s inputs, so the results should last 4, 6, 8 and 10 s.
    // A join that read another's list would show up as a wrong length.
    std::vector<std::vector<std::string>> inputs = {
        {wav, wav}, {wav, wav, wav}, {wav, wav, wav, wav}, {wav, wav, wav, wav, wav}};
    // Sized before the threads start, so each thread writes only its own element and needs no
    // lock.
    std::vector<std::string> outputs(inputs.size());
    std::vector<std::string> errors(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // i is captured by value because the loop goes on changing it; the vectors can be captured
        // by reference because every thread is joined before they go away.
        threads.emplace_back([&, i] {
            // error_of also keeps exceptions inside the thread; one that escaped a std::thread
            // would end the whole test program.
            errors[i] = error_of([&] { outputs[i] = concatenate_audio_files(inputs[i]).file_path; });
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], "(no error)");
        EXPECT_NEAR(probe_duration(outputs[i]), 2.0 * static_cast<double>(inputs[i].size()), 0.1);
    }
    std::set<std::string> distinct(outputs.begin(), outputs.end());
    EXPECT_EQ(distinct.size(), outputs.size());
    EXPECT_TRUE(temp_lists(tmp()).empty());
}

// Same-named recordings from two folders, prepared for one transcript, as the preparation job
// does it: convert each, then join the conversions.
TEST_F(concat, RealSameStemRecordingsForOneTranscriptJoinToTheSum) {
    fs::path a = root_.path() / "day1" / "rec.trm";
    fs::path b = root_.path() / "day2" / "rec.trm";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    // Two different recordings under the same file name: with a shared output name the second
    // conversion would replace the first, and the join would hold one of them twice.
    fs::copy_file(fixtures() / "rec4.trm", a);
    fs::copy_file(fixtures() / "avi4.trm", b);
    Mp3ConversionResult ca = convert_to_mp3(a.string(), std::string("t5"));
    Mp3ConversionResult cb = convert_to_mp3(b.string(), std::string("t5"));
    EXPECT_NE(ca.file_path, cb.file_path);
    AudioFileResult joined = concatenate_audio_files({ca.file_path, cb.file_path});
    EXPECT_NEAR(probe_duration(joined.file_path), 4.0, 0.15);
    // Both conversions were made by this process, so the successful join consumes them and leaves
    // the folder empty.
    EXPECT_TRUE(entries(data_dir() / "t5/converted").empty());
}

}  // namespace
}  // namespace qeb::audio::test
