// The mix decoded in segments at once against the serial decode of the same file: every bin
// equal bit for bit, over the containers that are split and recordings whose lengths fall
// nowhere near a segment or frame boundary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "test_support.hpp"
#include "waveform/decode_pool.hpp"
#include "waveform/decoder.hpp"

namespace qeb::waveform {
namespace {

using test::TempFolder;

// Recordings made once for the suite: noise (the hard case for the lossy codecs: full bit
// reservoir, dense spectra) and, for 4 channels, tones of different levels per channel.
class SegmentedDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempFolder();
        const std::string noise1 = "anoisesrc=d=9.37:c=pink:r=44100:a=0.5:seed=21";
        const std::string noise2 = "anoisesrc=d=7.91:c=white:r=48000:a=0.4:seed=22";
        const std::string four =
            "aevalsrc=0.5*sin(2*PI*440*t)+0.1*random(0)|0.25*sin(2*PI*97*t)|0.3*random(1)-0.15|-0.6+0.2*sin(2*PI*3*t):s=16000:d=8.77";
        const std::vector<std::vector<std::string>> makes = {
            {"-f", "lavfi", "-i", noise1, "-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "mono.mp3"},
            {"-f", "lavfi", "-i", noise2, "-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k", "stereo.mp3"},
            {"-f", "lavfi", "-i", noise1, "-ac", "1", "-c:a", "libmp3lame", "-q:a", "4", "vbr.mp3"},
            {"-f", "lavfi", "-i", noise1, "-ac", "1", "-c:a", "aac", "mono.m4a"},
            {"-f", "lavfi", "-i", four, "-c:a", "aac", "four.m4a"},
            {"-f", "lavfi", "-i", noise2, "-ac", "1", "-c:a", "flac", "mono.flac"},
            {"-f", "lavfi", "-i", four, "-c:a", "flac", "four.flac"},
            {"-f", "lavfi", "-i", noise1, "-ac", "1", "-c:a", "pcm_s16le", "mono.wav"},
            {"-f", "lavfi", "-i", four, "-c:a", "pcm_s16le", "four.wav"},
            {"-f", "lavfi", "-i", four, "-c:a", "pcm_f32le", "four_f32.wav"},
        };
        for (const auto& m : makes) {
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
            argv.insert(argv.end(), m.begin(), m.end() - 1);
            argv.push_back((*dir_ / m.back()).string());
            const auto r = test::run_process(argv);
            ASSERT_EQ(r.exit_code, 0) << m.back() << ": " << r.err;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string& name) { return (*dir_ / name).string(); }
    static TempFolder* dir_;
};
TempFolder* SegmentedDecode::dir_ = nullptr;

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST_F(SegmentedDecode, EveryBinEqualsTheSerialDecode) {
    DecodePool pool(4);
    struct Case {
        const char* file;
        bool split;  // whether the file is expected to be decoded in segments at all
    };
    // MP3 after a seek gives the serial samples exactly once the warm-up frames have refilled the
    // bit reservoir and the overlap; FLAC and PCM frames stand alone. Hence no tolerance anywhere.
    // AAC is never split: its noise substitution draws from a generator running from the file's
    // first frame, so a segment decoded after a seek holds different noise (a whole bin's peak,
    // not a rounding difference) where the encoder used it, as on the noise recording here.
    const Case cases[] = {
        {"mono.mp3", true},  {"stereo.mp3", true}, {"vbr.mp3", true},   {"mono.m4a", false},     {"four.m4a", false},
        {"mono.flac", true}, {"four.flac", true},  {"mono.wav", true},  {"four_f32.wav", true},  {"four.wav", true},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.file);
        const MixDecodeResult serial = decode_mix_peaks(path, 4000, MixSegments{});
        ASSERT_EQ(serial.segments, 1u) << c.file;
        for (const std::size_t segments : {2u, 3u, 7u}) {
            for (const std::int64_t bins : {100, 4000, 20000}) {
                const MixDecodeResult ref = bins == 4000 ? serial : decode_mix_peaks(path, bins, MixSegments{});
                const MixDecodeResult got = decode_mix_peaks(path, bins, MixSegments{&pool, segments, 1.0});
                SCOPED_TRACE(std::string(c.file) + " segments=" + std::to_string(segments) + " bins=" + std::to_string(bins));
                EXPECT_EQ(got.segments, c.split ? segments : 1u);
                EXPECT_EQ(got.dto.bins, ref.dto.bins);
                EXPECT_EQ(got.dto.duration, ref.dto.duration);
                EXPECT_TRUE(same_bits(got.dto.min, ref.dto.min));
                EXPECT_TRUE(same_bits(got.dto.max, ref.dto.max));
            }
        }
    }
}


// Damaged files: whatever the segments meet (a corrupt stretch mid-file, a recording cut short
// inside a frame), the outcome is the serial decode's, error text or bins.
TEST_F(SegmentedDecode, DamagedFilesGiveTheSerialOutcome) {
    DecodePool pool(4);
    const std::string whole = test::read_bytes(file("mono.mp3"));
    const std::string wav = test::read_bytes(file("four.wav"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string corrupt = whole;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 3000; ++i) corrupt[i] = static_cast<char>(i * 7);
    std::string zeroed = whole;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(zeroed.size() / 3),
              zeroed.begin() + static_cast<std::ptrdiff_t>(zeroed.size() / 3 + 5000), '\0');
    const Case cases[] = {
        {"corrupt.mp3", corrupt},
        {"zeroed.mp3", zeroed},
        {"cut.mp3", whole.substr(0, whole.size() * 2 / 3 + 101)},
        {"cut.wav", wav.substr(0, wav.size() / 2 + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (*dir_ / c.name).string();
        test::write_bytes(path, c.bytes);
        auto outcome = [&](const MixSegments& split) {
            try {
                const MixDecodeResult r = decode_mix_peaks(path, 4000, split);
                return std::make_pair(std::string(), r.dto);
            } catch (const Error& e) {
                return std::make_pair(std::string(e.what()), WaveformPeaksDto{});
            }
        };
        const auto serial = outcome(MixSegments{});
        const auto got = outcome(MixSegments{&pool, 4, 1.0});
        EXPECT_EQ(got.first, serial.first);
        EXPECT_EQ(got.second.duration, serial.second.duration);
        EXPECT_TRUE(same_bits(got.second.min, serial.second.min));
        EXPECT_TRUE(same_bits(got.second.max, serial.second.max));
    }
}

}  // namespace
}  // namespace qeb::waveform
