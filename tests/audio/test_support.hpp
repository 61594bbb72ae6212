#pragma once
// Shared helpers of the audio tests: a fresh HOME and TMPDIR per test, the generated fixture
// recordings, fake ffmpeg/ffprobe on PATH, and real-ffprobe readings of result files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/project_root.hpp"

namespace qeb::audio::test {

namespace fs = std::filesystem;

using test_support::ScopedEnv;
using test_support::TempFolder;

// The folder of generated recordings (tests/fixtures/audio/make_audio_fixtures.sh), made once
// per test run: mono.wav, tone5s.wav, stereo.wav, tone.mp3, tone.m4a, rec4.trm, avi4.trm, ...
const fs::path& fixtures();

// One recorded run of a fake tool.
struct FakeRun {
    std::string tool;
    std::vector<std::string> args;
};

// Base fixture: HOME and TMPDIR point into a fresh folder, so data-folder and temp-folder
// results are private to the test. PATH is left as it is (real tools).
class AudioTest : public ::testing::Test {
protected:
    AudioTest();
    fs::path home() const { return root_.path() / "home"; }
    fs::path tmp() const { return root_.path() / "tmp"; }
    fs::path data_dir() const { return home() / ".local/share/QebII"; }

    // Puts fake tools (any of "ffmpeg", "ffprobe") alone on PATH and starts a fresh run log.
    void use_fake_tools(const std::vector<std::string>& tools);
    // Sets a fake tool's behaviour, e.g. fake("ffmpeg", "EXIT", "1").
    void fake(const std::string& tool, const std::string& what, const std::string& value);
    // The runs recorded since use_fake_tools.
    std::vector<FakeRun> fake_runs() const;

    TempFolder root_;
    ScopedEnv env_;
    fs::path fake_log_;
};

// Names of the entries of a folder (sorted; empty when it does not exist).
std::vector<std::string> entries(const fs::path& dir);

// Real ffprobe readings.
double probe_duration(const fs::path& file);
struct StreamInfo {
    std::string codec;
    int channels = 0;
    int sample_rate = 0;
};
StreamInfo probe_audio_stream(const fs::path& file);
// Peak level in dB of a file's audio (ffmpeg volumedetect), -91 for digital silence.
double max_volume_db(const fs::path& file);

}  // namespace qeb::audio::test

namespace qeb::audio::test {

// The what() of the exception `f` throws, or "(no error)".
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace qeb::audio::test
