// Playback chunks: the cut of each kind of source, the kept set and its key, the short sources
// played whole and the short raw AAC stream copied into one indexed file, a failed cut (a damaged
// recording among them), and several callers asking for one source at once.

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "audio/playback_chunks.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

class playback_chunks_cut : public AudioTest {
protected:
    // One-second chunks and no minimum length let fixtures of about two seconds be cut into
    // several pieces. The cache lies under the test's own folder, where a test can list what a cut
    // left behind.
    PlaybackChunkOptions opts() const {
        PlaybackChunkOptions o;
        o.chunk_seconds = 1;
        o.min_duration_sec = 0;
        o.cache_root = tmp() / "cache";
        return o;
    }

    // ffmpeg counted on each run, then the real one; the real ffprobe.
    fs::path counting_tools() {
        // Puts a wrapper in front of ffmpeg that adds one line to a log on each run, and returns
        // the log's path for lines() to count.
        const fs::path bin = root_.path() / "countbin";
        fs::create_directories(bin);
        const fs::path log = root_.path() / "ffmpeg_runs";
        // The wrapper calls the real program by its absolute path, since a lookup through PATH
        // would find the wrapper again. Because of exec, the real program's output and exit code
        // reach the caller unchanged.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho run >> '" << log.string() << "'\nexec /usr/bin/ffmpeg \"$@\"\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
        // PATH is replaced, not extended, so only the two tools in this folder can be found by
        // name.
        env_.set("PATH", bin.string());
        return log;
    }

    // A copy of a fixture, named `name`, with its bytes changed by `edit`.
    fs::path damaged(const std::string& fixture, const std::string& name,
                     const std::function<std::string(std::string)>& edit) {
        std::ifstream in(fixtures() / fixture, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const fs::path out = tmp() / name;
        std::ofstream(out, std::ios::binary) << edit(bytes.str());
        return out;
    }

    // A log that does not exist yet counts as 0 lines, because the first getline fails.
    static int lines(const fs::path& file) {
        std::ifstream in(file);
        int n = 0;
        for (std::string l; std::getline(in, l);) ++n;
        return n;
    }
};

TEST_F(playback_chunks_cut, CopiesEachKindIntoContiguousChunksWithAllChannels) {
    struct Case {
        std::string fixture;
        std::string ext;
        std::string codec;
    };
    // The two .trm fixtures share an extension but differ in codec: the AAC one must give .m4a
    // chunks and the PCM one .wav chunks, so the source's name cannot decide the container.
    for (const Case& c : std::vector<Case>{{"tone.mp3", ".mp3", "mp3"},
                                           {"tone.m4a", ".m4a", "aac"},
                                           {"adts4.trm", ".m4a", "aac"},
                                           {"rec4.trm", ".wav", "pcm_s16le"}}) {
        SCOPED_TRACE(c.fixture);
        const fs::path src = fixtures() / c.fixture;
        const PlaybackChunks r = playback_chunks(src.string(), opts());
        ASSERT_GE(r.chunks.size(), 2u);
        EXPECT_TRUE(r.reason.empty());
        // Holds the end of the previous chunk. Each start is compared with it, which catches both
        // gaps and overlaps, with 0.05 s allowed.
        double at = 0;
        for (std::size_t i = 0; i < r.chunks.size(); ++i) {
            const auto& k = r.chunks[i];
            EXPECT_EQ(k.index, static_cast<int>(i));
            EXPECT_NEAR(k.start_sec, at, 0.05) << "chunk " << i << " does not start where the last ended";
            EXPECT_GT(k.end_sec, k.start_sec);
            EXPECT_TRUE(k.path.ends_with(c.ext)) << k.path;
            // Compares the length ffprobe measures in the chunk file with the range the result
            // claims for it.
            EXPECT_NEAR(probe_duration(k.path), k.end_sec - k.start_sec, 0.1) << k.path;
            at = k.end_sec;
        }
        EXPECT_NEAR(r.duration_sec, probe_duration(src), 0.1);
        const StreamInfo first = probe_audio_stream(r.chunks.front().path);
        EXPECT_EQ(first.codec, c.codec);
        // The channel count is taken from the source itself, so a cut that mixed channels down
        // would fail here.
        EXPECT_EQ(first.channels, probe_audio_stream(src).channels);
    }
}

TEST_F(playback_chunks_cut, KeptSetIsReusedUntilTheSourceChanges) {
    const fs::path log = counting_tools();
    const fs::path src = tmp() / "rec.mp3";
    fs::copy_file(fixtures() / "tone.mp3", src);

    const PlaybackChunks first = playback_chunks(src.string(), opts());
    const PlaybackChunks again = playback_chunks(src.string(), opts());
    // Both calls together may run ffmpeg once; the second must be served from the kept set.
    EXPECT_EQ(lines(log), 1) << "the second call cut again";
    ASSERT_EQ(again.chunks.size(), first.chunks.size());
    for (std::size_t i = 0; i < first.chunks.size(); ++i) EXPECT_EQ(again.chunks[i].path, first.chunks[i].path);

    // A replaced file (same path, new modification time) gets a set of its own.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    const PlaybackChunks changed = playback_chunks(src.string(), opts());
    EXPECT_EQ(lines(log), 2);
    // The new set has its own folder, so paths handed out for the earlier set do not come to name
    // different audio.
    EXPECT_NE(fs::path(changed.chunks[0].path).parent_path(), fs::path(first.chunks[0].path).parent_path());

    // A kept set that lost a file is cut anew.
    fs::remove(changed.chunks.back().path);
    const PlaybackChunks repaired = playback_chunks(src.string(), opts());
    EXPECT_EQ(lines(log), 3);
    EXPECT_TRUE(fs::exists(repaired.chunks.back().path));
}

TEST_F(playback_chunks_cut, KeyFollowsPathSizeAndModificationTime) {
    const std::string base = playback_chunk_key("/r/a.trm", 100, 5);
    EXPECT_TRUE(std::regex_match(base, std::regex("[0-9a-f]{16}"))) << base;
    // Each of the other three keys changes one input of the base. A set drops duplicates, so a
    // size of 4 means that no two keys are equal.
    const std::set<std::string> keys = {base, playback_chunk_key("/r/b.trm", 100, 5), playback_chunk_key("/r/a.trm", 101, 5),
                                        playback_chunk_key("/r/a.trm", 100, 6)};
    EXPECT_EQ(keys.size(), 4u);
    // The same inputs must give the same key again, otherwise a kept set could not be found by a
    // later call.
    EXPECT_EQ(playback_chunk_key("/r/a.trm", 100, 5), base);
}

TEST_F(playback_chunks_cut, ShortSourcesPlayWholeButARawAacStreamIsCopiedIntoOneIndexedFile) {
    // The FLAC file is used with opts(), which has no minimum length, so it is the codec and not
    // the duration that makes it play whole.
    const fs::path flac = tmp() / "long.flac";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + (fixtures() / "mono.wav").string() +
                           "' '" + flac.string() + "'")
                              .c_str()),
              0);
    // A recorder file with a stretch of garbage in it: the frames around it still copy.
    const fs::path junk = damaged("adts4.trm", "junk.trm", [](std::string b) {
        // The garbage goes into the middle of the stream. No run of 0x5A bytes contains the twelve
        // set bits that begin an ADTS frame, so the inserted part offers no false frame start.
        return b.insert(b.size() / 2, std::string(3000, '\x5a'));
    });
    PlaybackChunkOptions short_min = opts();
    // Sixty seconds is far above the fixtures' length, so each source used with these options
    // counts as short.
    short_min.min_duration_sec = 60;
    struct Case {
        fs::path src;
        PlaybackChunkOptions o;
        std::string reason;  // empty: one MP4 chunk
    };
    for (const Case& c : std::vector<Case>{{fixtures() / "tone.mp3", short_min, "short recordings are played whole"},
                                           {fixtures() / "mono.wav", short_min, "short recordings are played whole"},
                                           {fixtures() / "tone.m4a", short_min, "short recordings are played whole"},
                                           {flac, opts(), "codec flac is played whole"},
                                           {fixtures() / "adts4.trm", short_min, ""},
                                           {junk, short_min, ""}}) {
        SCOPED_TRACE(c.src.string());
        // Clearing the cache for each case makes the listing below speak of this source alone.
        fs::remove_all(tmp() / "cache");
        const PlaybackChunks r = playback_chunks(c.src.string(), c.o);
        EXPECT_EQ(r.reason, c.reason);
        if (!c.reason.empty()) {
            EXPECT_TRUE(r.chunks.empty());
            // The length is reported even when no chunks are made.
            EXPECT_GT(r.duration_sec, 1);
            EXPECT_TRUE(entries(tmp() / "cache").empty());
            continue;
        }
        ASSERT_EQ(r.chunks.size(), 1u);
        const PlaybackChunk& k = r.chunks[0];
        EXPECT_EQ(k.start_sec, 0);
        EXPECT_NEAR(k.end_sec, 2, 0.1);
        EXPECT_EQ(r.duration_sec, k.end_sec);
        ASSERT_TRUE(k.path.ends_with(".m4a")) << k.path;
        const StreamInfo got = probe_audio_stream(k.path);
        EXPECT_EQ(got.codec, "aac");
        EXPECT_EQ(got.channels, 4);
        EXPECT_NEAR(probe_duration(k.path), k.end_sec, 0.1);
        // The index comes before the audio, so the web view can seek before it has read it all.
        std::ifstream in(k.path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Must be checked first: find returns npos, the largest value, when nothing matches, so
        // without an mdat box the comparison below would pass for any moov position. A missing
        // moov fails that comparison by the same rule.
        ASSERT_NE(bytes.find("mdat"), std::string::npos);
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    }
}

TEST_F(playback_chunks_cut, UnreadableRecordingsFailWithAClearErrorAndLeaveNothing) {
    struct Case {
        fs::path src;
        std::string detail;
    };
    // Bytes that are no audio at all, and a raw AAC stream cut off inside its first frame header.
    const fs::path noise = damaged("adts4.trm", "noise.trm", [](std::string b) {
        // The values step by 37 and wrap at 256: 11, 48, 85 and so on. A 0xFF byte is followed by
        // 0x24, so the pattern never forms an ADTS frame start.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 37 + 11);
        return b;
    });
    const fs::path stub = damaged("adts4.trm", "stub.trm", [](std::string b) { return b.substr(0, 9); });
    for (const Case& c : std::vector<Case>{{noise, "Invalid data found"}, {stub, "ffmpeg exited with error"}}) {
        SCOPED_TRACE(c.src.string());
        // error_of gives "(no error)" when nothing is thrown, so a cut that wrongly succeeds fails
        // the prefix check.
        const std::string err = error_of([&] { playback_chunks(c.src.string(), opts()); });
        EXPECT_TRUE(err.starts_with("Could not cut the recording into playback chunks: ")) << err;
        EXPECT_NE(err.find(c.detail), std::string::npos) << err;
        EXPECT_TRUE(entries(tmp() / "cache").empty()) << "a partial cut was left behind";
    }
}

TEST_F(playback_chunks_cut, FailedCutLeavesNothingAndIsTriedAgain) {
    use_fake_tools({"ffmpeg", "ffprobe"});
    // The scripted probe reports 5000 seconds of AAC, so the content of the source file does not
    // matter and the call goes on to the cut.
    fake("ffprobe", "STDOUT", R"({"streams":[{"codec_name":"aac"}],"format":{"duration":"5000.0"}})");
    fake("ffmpeg", "EXIT", "1");
    fake("ffmpeg", "STDERR", "Invalid data found when processing input");
    // The fake leaves two chunks and a list before it fails, like a run that broke off midway;
    // these are what the clean-up must remove.
    fake("ffmpeg", "CREATE", "chunk_00000.m4a chunk_00001.m4a list.csv");
    const fs::path src = tmp() / "rec.trm";
    std::ofstream(src) << "not audio";

    const std::string err = error_of([&] { playback_chunks(src.string(), opts()); });
    EXPECT_TRUE(err.starts_with("Could not cut the recording into playback chunks: ffmpeg exited with error")) << err;
    EXPECT_NE(err.find("Invalid data found"), std::string::npos) << err;
    EXPECT_TRUE(entries(tmp() / "cache").empty()) << "a partial cut was left behind";

    // A run that exits 0 but leaves a list naming no file is no cut either.
    fake("ffmpeg", "EXIT", "0");
    fake("ffmpeg", "CREATE", "list.csv");
    EXPECT_TRUE(error_of([&] { playback_chunks(src.string(), opts()); }).starts_with("Could not cut"));
    EXPECT_TRUE(entries(tmp() / "cache").empty());
    // Two failed calls with one ffprobe and one ffmpeg run each make 4. Fewer would mean that the
    // first failure was remembered instead of being tried again.
    EXPECT_EQ(fake_runs().size(), 4u) << "each call probes and cuts once";
}

TEST_F(playback_chunks_cut, CallersAskingAtOnceShareOneCut) {
    const fs::path log = counting_tools();
    const fs::path src = fixtures() / "rec4.trm";
    constexpr int kCallers = 6;
    // Both vectors get their full size before the threads start, and each thread writes only its
    // own index, so no lock is needed. The results are read after the joins.
    std::vector<PlaybackChunks> got(kCallers);
    std::vector<std::string> errors(kCallers);
    std::vector<std::thread> threads;
    // An exception that leaves a thread's function ends the whole program, so error_of turns it
    // into text that is checked after the joins.
    for (int i = 0; i < kCallers; ++i)
        threads.emplace_back([&, i] { errors[i] = error_of([&] { got[i] = playback_chunks(src.string(), opts()); }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(lines(log), 1);
    for (int i = 0; i < kCallers; ++i) {
        EXPECT_EQ(errors[i], "(no error)");
        ASSERT_EQ(got[i].chunks.size(), got[0].chunks.size());
        EXPECT_EQ(got[i].chunks.back().path, got[0].chunks.back().path);
    }
    // One entry is the shared set; a second would be another cut or a leftover working folder.
    EXPECT_EQ(entries(tmp() / "cache").size(), 1u);
}

}  // namespace
}  // namespace qeb::audio::test
