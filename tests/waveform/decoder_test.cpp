// Peak decoding of real files: exact-sample WAVs written here, and recordings made by ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "core/error.hpp"
#include "test_support.hpp"
#include "waveform/binning.hpp"
#include "waveform/decoder.hpp"

namespace qeb::waveform {
namespace {

using test::fixture;
using test::TempFolder;
using test::WavFormat;
using test::write_wav;

// Decodes real audio files by two routes, a mix of the channels and a single channel, and checks
// error texts, durations, levels and bin values. Inputs are WAVs written with known samples,
// fixture recordings, damaged copies of them and conversions made by the ffmpeg program, which has
// to be on PATH. The helpers below turn a thrown Error into its text so that failures can sit in
// tables beside successes. The last test decodes a whole series with decode_mono_series, bins it
// with bin_peaks and expects both routes to match it bit for bit.
template <class F>
std::string error_of(F&& f) {
    // Only Error becomes text; another exception type passes through and fails the test. A call
    // that returns normally gives "(no error)", which a table can list as the expected outcome.
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string mix_error(const std::string& path) {
    return error_of([&] { decode_waveform_dto_from_path_sync(path, std::nullopt); });
}
std::string channel_error(const std::string& path, int channel) {
    return error_of([&] { compute_waveform_peaks_for_channel_sync(path, channel, std::nullopt); });
}

TEST(PeakDecode, FailureTexts) {
    TempFolder dir;
    // The length is given because the text holds zero bytes: without it the string would end after
    // "RIFF" and lose the AVI mark.
    test::write_bytes(dir / "fake.mp3", std::string("RIFF\0\0\0\0AVI LIST", 16));
    test::write_bytes(dir / "short.wav", "RIFF!");
    test::write_bytes(dir / "notes.txt", "these are not audio samples, only words in a text file\n");
    // 200 interleaved values are 100 stereo frames, so channel 2 is the first index out of range.
    write_wav(dir / "stereo.wav", 8000, 2, WavFormat::S16, std::vector<float>(200, 0.25f));
    const std::string missing = (dir / "missing.wav").string();
    // Content that names other files: never followed, whatever protocol or demuxer it asks for.
    const std::string wav = fixture("mono.wav").string();
    // The list names a WAV that does decode, so following it would show up as "(no error)" instead
    // of a probe failure.
    test::write_bytes(dir / "list.m3u8", "#EXTM3U\n#EXTINF:2,\nfile://" + wav + "\n#EXT-X-ENDLIST\n");
    test::write_bytes(dir / "list.txt", "ffconcat version 1.0\nfile '" + wav + "'\n");

    struct Case {
        std::string path;
        int channel;
        std::string mix;      // expected text of the mix decode, or a prefix ending in ": "
        std::string one;      // of the one-channel decode
    };
    const Case cases[] = {
        {(dir / "fake.mp3").string(), 0,
         "AVI video files are not supported for waveform. Use WAV, MP3, M4A, or TRM, or extract audio first.",
         "AVI not supported for per-channel waveform"},
        // A real AVI container is refused by its header whatever the name says.
        {fixture("avi4.trm").string(), 0,
         "AVI video files are not supported for waveform. Use WAV, MP3, M4A, or TRM, or extract audio first.",
         "AVI not supported for per-channel waveform"},
        {missing, 0, "Failed to open audio: No such file or directory (os error 2)",
         "Failed to open: No such file or directory (os error 2)"},
        {(dir / "short.wav").string(), 0, "Failed to probe format: ", "Probe failed: "},
        {(dir / "notes.txt").string(), 0, "Failed to probe format: ", "Probe failed: "},
        {(dir / "list.m3u8").string(), 0, "Failed to probe format: ", "Probe failed: "},
        {(dir / "list.txt").string(), 0, "Failed to probe format: ", "Probe failed: "},
        {(dir / "stereo.wav").string(), 2, "(no error)", "Channel index 2 out of range (2 channels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string mix = mix_error(c.path);
        const std::string one = channel_error(c.path, c.channel);
        // A text ending in ": " is only a prefix; the size checks demand that some detail follows
        // it without fixing the wording. The mix text decides for both routes, so a row must use a
        // prefix in both columns or in neither.
        if (c.mix.ends_with(": ")) {
            EXPECT_TRUE(mix.starts_with(c.mix) && mix.size() > c.mix.size()) << mix;
            EXPECT_TRUE(one.starts_with(c.one) && one.size() > c.one.size()) << one;
        } else {
            EXPECT_EQ(mix, c.mix);
            EXPECT_EQ(one, c.one);
        }
    }
}

TEST(PeakDecode, CorruptPacketFailsButACutShortRecordingEndsAtTheCut) {
    TempFolder dir;
    for (const char* name : {"noise.mp3", "noise.flac"}) {
        SCOPED_TRACE(name);
        const std::string whole = test::read_bytes(fixture(name));
        std::string corrupt = whole;
        // Overwrites 2,000 bytes from the middle with values that change with the position. The
        // fixture must be at least 4,000 bytes long, or the loop would run past its end.
        for (std::size_t i = whole.size() / 2; i < whole.size() / 2 + 2000; ++i) corrupt[i] = static_cast<char>(0xAA ^ i);
        test::write_bytes(dir / name, corrupt);
        EXPECT_TRUE(mix_error((dir / name).string()).starts_with("Decode error: "));
        EXPECT_TRUE(channel_error((dir / name).string(), 0).starts_with("Decode: "));

        // Cut in the middle of a frame: what precedes the cut is the recording.
        const std::string cut_name = std::string("cut_") + name;
        // The odd 7 bytes help the cut miss a frame boundary. The duration bounds below are wide
        // because bytes do not map exactly to time in a compressed file.
        test::write_bytes(dir / cut_name, whole.substr(0, whole.size() * 2 / 3 + 7));
        const WaveformPeaksDto d = decode_waveform_dto_from_path_sync((dir / cut_name).string(), 100);
        EXPECT_GT(d.duration, 7.0);
        EXPECT_LT(d.duration, 8.5);
    }
}

TEST(PeakDecode, ExactSamples) {
    TempFolder dir;
    // 96,000 frames at 48 kHz: 2.0 s whatever the bin count.
    write_wav(dir / "two_seconds.wav", 48000, 1, WavFormat::S16, std::vector<float>(96000, 0.0f));
    // 96,000 frames do not divide evenly into 20,000 bins, so the duration has to come from the
    // frame count and not from bins times block size.
    for (std::optional<std::int64_t> bins : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{100},
                                             std::optional<std::int64_t>{20000}}) {
        const auto mix = decode_waveform_dto_from_path_sync((dir / "two_seconds.wav").string(), bins);
        const auto one = compute_waveform_peaks_for_channel_sync((dir / "two_seconds.wav").string(), 0, bins);
        EXPECT_EQ(mix.duration, 2.0);
        EXPECT_EQ(one.duration, 2.0);
        // With no request the two routes differ: 4000 bins for the mix, 2000 for one channel.
        EXPECT_EQ(mix.bins, bins.value_or(4000));
        EXPECT_EQ(one.bins, bins.value_or(2000));
        EXPECT_EQ(mix.min.size(), static_cast<std::size_t>(mix.bins));
        EXPECT_EQ(one.max.size(), static_cast<std::size_t>(one.bins));
    }

    // One stereo f32 frame (0.5, -0.25) after 99 silent ones, 100 bins of one frame each.
    std::vector<float> frames(200, 0.0f);
    // Samples are interleaved, so frame 99 sits at indexes 198 (left) and 199 (right).
    frames[198] = 0.5f;
    frames[199] = -0.25f;
    write_wav(dir / "stereo_f32.wav", 8000, 2, WavFormat::F32, frames);
    const std::string path = (dir / "stereo_f32.wav").string();
    const auto mix = decode_waveform_dto_from_path_sync(path, 100);
    // The mix is the mean of the channels: (0.5 - 0.25) / 2 = 0.125. One frame per bin makes
    // minimum and maximum equal, and the value is exact in a float, so no tolerance is needed.
    EXPECT_EQ(mix.min[99], 0.125f);
    EXPECT_EQ(mix.max[99], 0.125f);
    struct Case {
        int channel;
        float last;
    };
    // For this function channel -1 reads the first channel, giving 0.5, and not the mix, which
    // would give 0.125.
    for (const Case c : {Case{-1, 0.5f}, Case{0, 0.5f}, Case{1, -0.25f}}) {
        const auto one = compute_waveform_peaks_for_channel_sync(path, c.channel, 100);
        EXPECT_EQ(one.max[99], c.last) << "channel " << c.channel;
        EXPECT_EQ(one.max[0], 0.0f);
    }
}

// Overall min and max of every channel according to ffmpeg's own statistics filter.
std::vector<std::pair<double, double>> astats_ranges(const std::string& path) {
    // The filter prints its figures to the log on standard error, and the null output discards the
    // audio. Converting to float first puts the levels on the same -1 to 1 scale as the peaks.
    const auto r = test::run_process({"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-af",
                                      "aformat=sample_fmts=fltp,astats=measure_overall=none:measure_perchannel=Min_level+Max_level",
                                      "-f", "null", "-"});
    const std::regex chan(R"(Channel: (\d+))");
    const std::regex level(R"((Min|Max) level: (-?[0-9.]+))");
    std::vector<std::pair<double, double>> out;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, chan)) {
            // A channel line opens a new pair and the level lines after it fill that pair. NAN
            // marks a level not yet seen; one that stays NAN fails the later EXPECT_NEAR.
            out.emplace_back(NAN, NAN);
        } else if (!out.empty() && std::regex_search(line, m, level)) {
            (m[1] == "Min" ? out.back().first : out.back().second) = std::stod(m[2]);
        }
    }
    return out;
}

std::pair<float, float> overall(const WaveformPeaksDto& d) {
    // Needs at least one bin, as the end iterator of an empty list must not be dereferenced. Empty
    // bins count as (0, 0), so a file with fewer frames than bins would pull the range to zero.
    return {*std::min_element(d.min.begin(), d.min.end()), *std::max_element(d.max.begin(), d.max.end())};
}

TEST(PeakDecode, ChannelLevelsInEverySampleFormat) {
    // levels4.wav: 4 channels peaking at +-0.5, +-0.25, silence, and a flat -0.75.
    const std::pair<float, float> expected[] = {{-0.5f, 0.5f}, {-0.25f, 0.25f}, {0.0f, 0.0f}, {-0.75f, -0.75f}};
    TempFolder dir;
    struct Format {
        const char* codec;
        const char* file;
    };
    const Format formats[] = {{"pcm_u8", "u8.wav"},     {"pcm_s16le", "s16.wav"}, {"pcm_s24le", "s24.wav"},
                              {"pcm_s32le", "s32.wav"}, {"pcm_f32le", "f32.wav"}, {"pcm_f64le", "f64.wav"},
                              {"flac", "s16.flac"},     {"pcm_s16le", "s16.mkv"}};
    // One ffmpeg run reads the input once and writes all the files; each codec option applies to
    // the output name that follows it.
    std::vector<std::string> convert = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", fixture("levels4.wav").string()};
    for (const Format& f : formats) {
        convert.insert(convert.end(), {"-c:a", f.codec, (dir / f.file).string()});
    }
    ASSERT_EQ(test::run_process(convert).exit_code, 0);
    for (const Format& f : formats) {
        SCOPED_TRACE(f.file);
        for (int ch = 0; ch < 4; ++ch) {
            const auto d = compute_waveform_peaks_for_channel_sync((dir / f.file).string(), ch, 100);
            EXPECT_EQ(d.duration, 10.0);
            // Exact comparison works because these levels are whole steps in every format listed:
            // 0.5 is 64/128 in 8 bits and 16384/32768 in 16 bits.
            EXPECT_EQ(overall(d), expected[ch]) << "channel " << ch;
        }
    }
    // The same levels as ffmpeg's statistics see them, and for a lossy file too.
    for (const char* name : {"levels4.wav", "noise.mp3"}) {
        const std::string path = fixture(name).string();
        const auto ranges = astats_ranges(path);
        // Without this check a run whose output did not parse would give no ranges, and the loop
        // below would pass without comparing anything.
        ASSERT_EQ(ranges.size(), std::string(name) == "noise.mp3" ? 2u : 4u) << name;
        for (std::size_t ch = 0; ch < ranges.size(); ++ch) {
            const auto [mn, mx] = overall(compute_waveform_peaks_for_channel_sync(path, static_cast<int>(ch), 100));
            // The reference is parsed from printed decimals, hence the small tolerance.
            EXPECT_NEAR(mn, ranges[ch].first, 1e-6) << name << " channel " << ch;
            EXPECT_NEAR(mx, ranges[ch].second, 1e-6) << name << " channel " << ch;
        }
    }
}

TEST(PeakDecode, AudioAfterAVideoTrack) {
    const auto d = decode_waveform_dto_from_path_sync(fixture("video_first.mp4").string(), 100);
    EXPECT_NEAR(d.duration, 2.0, 0.05);
    EXPECT_NEAR(overall(d).second, 0.125, 0.01);
}

void expect_identical(const std::vector<float>& a, const std::vector<float>& b) {
    // Returns from this helper only on a mismatch; the loops of the calling test go on to the next
    // combination.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint32_t x;
        std::uint32_t y;
        // Bits are compared so that 0.0 and -0.0 count as different.
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        ASSERT_EQ(x, y) << "bin " << i << ": " << a[i] << " vs " << b[i];
    }
}

TEST(PeakDecode, BoundedBinningEqualsTheWholeSeriesReference) {
    TempFolder dir;
    // A WAV cut short: its header promises far more frames than it holds, so the first pass
    // folds for the wrong block sizes and a second pass must give the same result.
    const std::string whole = test::read_bytes(fixture("stereo.wav"));
    test::write_bytes(dir / "cut.wav", whole.substr(0, whole.size() / 3));

    const std::string files[] = {fixture("stereo.wav").string(), fixture("noise.mp3").string(),
                                 fixture("noise.flac").string(), fixture("noise.m4a").string(),
                                 fixture("tone.mp3").string(),   (dir / "cut.wav").string()};
    for (const std::string& path : files) {
        for (int channel : {-1, 0}) {
            // The series is decoded once per file and channel and serves all three bin counts.
            // Here a channel of -1 means the mix, unlike in the one-channel function, so the call
            // below has to pick the route by sign.
            const MonoSeries series = decode_mono_series(path, channel);
            const double duration = static_cast<double>(series.samples.size()) / series.sample_rate;
            // All three counts lie within the limits 100 to 20000. A count outside them would be
            // clamped by the decode but not by bin_peaks, and the sizes would differ.
            for (std::int64_t bins : {100, 4000, 20000}) {
                SCOPED_TRACE(path + " channel " + std::to_string(channel) + " bins " + std::to_string(bins));
                const WaveformPeaksDto d = channel < 0 ? decode_waveform_dto_from_path_sync(path, bins)
                                                       : compute_waveform_peaks_for_channel_sync(path, channel, bins);
                const BinnedPeaks ref = bin_peaks(series.samples, bins);
                EXPECT_EQ(d.duration, duration);
                expect_identical(d.min, ref.min);
                expect_identical(d.max, ref.max);
            }
        }
    }
}

}  // namespace
}  // namespace qeb::waveform
