// Channel and chunk peaks over the decode pool.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json.hpp"
#include "test_support.hpp"
#include "waveform/decoder.hpp"
#include "waveform/fanout.hpp"

namespace qeb::waveform {
namespace {

using test::fixture;
using test::TempFolder;

// Decodes several files over a DecodePool and combines their peaks in two ways, each checked
// against single-file decodes. Stitching joins the chunks' bins end to end in list order, and one
// bad chunk fails the whole call with the error of the first failure in the list. The all-channel
// map instead leaves a failing file out and keys the others by their position. Neither result may
// depend on the number of workers or on which decode ends first. Decodes started ahead can be
// handed to the map, matched by path and bin count.
std::string stitched_error(const std::vector<std::string>& paths, int channel) {
    try {
        compute_stitched_mix_chunk_peaks_sync(paths, channel, 100);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(StitchedPeaks, ChunksJoinedInListOrder) {
    const std::string mono = fixture("mono.wav").string();      // 2 s
    const std::string tone = fixture("tone5s.wav").string();    // 5 s
    const std::string stereo = fixture("stereo.wav").string();  // 5 s
    for (std::int64_t per_chunk : {100, 500}) {
        const WaveformPeaksDto d = compute_stitched_mix_chunk_peaks_sync({mono, tone, stereo}, 0, per_chunk);
        // Every chunk gets the same number of bins whatever its length, so the 2 s chunk takes as
        // much room as a 5 s one.
        EXPECT_EQ(d.bins, 3 * per_chunk);
        EXPECT_EQ(d.min.size(), static_cast<std::size_t>(3 * per_chunk));
        EXPECT_EQ(d.duration, 2.0 + 5.0 + 5.0);
        // Each chunk's own peaks, in chunk order.
        const std::string order[] = {mono, tone, stereo};
        for (int i = 0; i < 3; ++i) {
            const auto one = compute_waveform_peaks_for_channel_sync(order[i], 0, per_chunk);
            // Chunk i fills bins i * per_chunk up to the next multiple: with 500 per chunk, tone
            // takes 500 to 999. std::equal takes its length from the single decode, so d must hold
            // all three slices.
            EXPECT_TRUE(std::equal(one.max.begin(), one.max.end(), d.max.begin() + i * per_chunk)) << i;
            EXPECT_TRUE(std::equal(one.min.begin(), one.min.end(), d.min.begin() + i * per_chunk)) << i;
        }
    }
}

TEST(StitchedPeaks, Failures) {
    TempFolder dir;
    const std::string mono = fixture("mono.wav").string();
    const std::string missing2 = (dir / "chunk2.wav").string();
    const std::string missing3 = (dir / "chunk3.wav").string();
    struct Case {
        std::vector<std::string> paths;
        int channel;
        std::string error;
    };
    // The two rows with fake_avi.mp3 list the same bad files in opposite order, and the error
    // follows the order. In the last row the stereo chunk has a channel 1 but the mono one does
    // not, which fails the whole call.
    const Case cases[] = {
        {{}, 0, "No mix chunk paths"},
        // The first failure in list order, whichever decode ends first.
        {{mono, missing2, missing3}, 0, "Failed to open: No such file or directory (os error 2)"},
        {{missing2, fixture("fake_avi.mp3").string()}, 0, "Failed to open: No such file or directory (os error 2)"},
        {{fixture("fake_avi.mp3").string(), missing2}, 0, "AVI not supported for per-channel waveform"},
        {{fixture("stereo.wav").string(), mono}, 1, "Channel index 1 out of range (1 channels)"},
    };
    for (const Case& c : cases) EXPECT_EQ(stitched_error(c.paths, c.channel), c.error) << c.paths.size();
}

TEST(AllChannelPeaks, MembersByPositionSkippingFailures) {
    TempFolder dir;
    const std::string mono = fixture("mono.wav").string();
    const std::string stereo = fixture("stereo.wav").string();
    const std::string missing = (dir / "gone.wav").string();

    // Four files, the second unreadable: keys 0, 2, 3.
    const nlohmann::json four = decode_all_channel_peaks_parallel({mono, missing, stereo, mono}, 100);
    std::vector<std::string> keys;
    for (const auto& [k, v] : four.items()) keys.push_back(k);
    // The keys keep their gap: the file after the unreadable one stays "2" and does not move up to
    // "1".
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "2", "3"}));
    // A stereo file gives its channel 0 only.
    const auto left = compute_waveform_peaks_for_channel_sync(stereo, 0, 100);
    EXPECT_EQ(four["2"]["bins"], 100);
    EXPECT_EQ(four["2"]["duration"], 5.0);
    EXPECT_EQ(four["2"]["max"].size(), 100u);
    // Widening a float to a double is exact, so the values can be compared for equality.
    EXPECT_EQ(four["2"]["max"][7].get<double>(), static_cast<double>(left.max[7]));

    // No files must give an empty object, not the null that a default-made JSON value would print.
    EXPECT_EQ(write_json(decode_all_channel_peaks_parallel({}, 100)), "{}");

    // The member text: keys in byte order at both levels, 32-bit peaks widened to 64-bit.
    std::vector<float> frames(100, 0.0f);
    // 100 frames over 100 bins put one frame in each, so bin 3 holds 0.1f alone, as minimum and
    // maximum. Widened, it prints as 0.10000000149011612, while the duration, 100 / 1000 in
    // double, prints as 0.1.
    frames[3] = 0.1f;
    test::write_wav(dir / "tenth.wav", 1000, 1, test::WavFormat::F32, frames);
    const std::string tenth = (dir / "tenth.wav").string();
    const std::string text = write_json(decode_all_channel_peaks_parallel({tenth}, 100));
    EXPECT_TRUE(text.starts_with(R"({"0":{"bins":100,"duration":0.1,"max":[0.0,0.0,0.0,0.10000000149011612,0.0,)"))
        << text.substr(0, 120);
    EXPECT_NE(text.find(R"(],"min":[0.0,0.0,0.0,0.10000000149011612,0.0,)"), std::string::npos);

    const std::vector<std::string> twelve(12, tenth);
    const std::string twelve_text = write_json(decode_all_channel_peaks_parallel(twelve, 100));
    std::vector<std::size_t> at;
    // Twelve files give keys 0 to 11, and byte order puts "10" and "11" before "2". The keys are
    // searched in that order, so their offsets must rise. A missing key gives npos, the largest
    // offset, which breaks the order unless it is the last one; the second check covers that.
    for (const char* k : {"\"0\":", "\"1\":", "\"10\":", "\"11\":", "\"2\":", "\"9\":"}) at.push_back(twelve_text.find(k));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos);
}

TEST(AllChannelPeaks, SameResultWithOneWorkerOrMany) {
    std::vector<std::string> paths;
    for (const char* name : {"noise.flac", "stereo.wav", "mono.wav", "noise.mp3", "tone.m4a", "rec4.trm"}) {
        paths.push_back(fixture(name).string());
    }
    // Six files outnumber even the four workers, so decodes can finish in another order than the
    // list. Comparing the written text covers key order as well as values.
    DecodePool one(1);
    DecodePool four(4);
    EXPECT_EQ(write_json(decode_all_channel_peaks_parallel(paths, 1500, one)),
              write_json(decode_all_channel_peaks_parallel(paths, 1500, four)));
    EXPECT_EQ(peaks_dto_json(compute_stitched_mix_chunk_peaks_sync(paths, 0, 300, one)),
              peaks_dto_json(compute_stitched_mix_chunk_peaks_sync(paths, 0, 300, four)));
}

// A decode started ahead (as a split starts one per written file) stands for that file in the
// map: the file is not read again. One started for other bins does not.
TEST(AllChannelPeaks, DecodesStartedAheadAreTaken) {
    TempFolder dir;
    const std::string mono = fixture("mono.wav").string();
    const std::string copy = (dir / "ch1.wav").string();
    std::filesystem::copy_file(mono, copy);
    // Computed while both files exist, as the reference for the run after the removal.
    const std::string expected = write_json(decode_all_channel_peaks_parallel({copy, mono}, 1500));

    EarlyChannelDecodes early;
    // The map is keyed by path, so the later call must pass the same string.
    early[copy] = start_channel_file_decode(copy, 1500);
    // The decode must have ended before the file is removed, or it could fail for want of its
    // input.
    early[copy].outcome.wait();
    std::filesystem::remove(copy);
    // With the file gone, a fresh decode would drop key "0"; equal text shows that the early
    // result was used.
    EXPECT_EQ(write_json(decode_all_channel_peaks_parallel({copy, mono}, 1500, DecodePool::shared(), early)), expected);

    // Other bins: decoded again, and the removed file is left out.
    const nlohmann::json other = decode_all_channel_peaks_parallel({copy, mono}, 100, DecodePool::shared(), early);
    // The early decode was made for 1500 bins, so it does not serve a request for 100. The second
    // file keeps its key "1".
    EXPECT_FALSE(other.contains("0"));
    EXPECT_EQ(other.at("1").at("bins"), 100);
}

}  // namespace
}  // namespace qeb::waveform
