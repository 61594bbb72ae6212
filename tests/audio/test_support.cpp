/*
 * Gives the audio tests private folders, fixture recordings, scripted tools and measurements of
 * result files. The AudioTest constructor redirects HOME and TMPDIR before a test body runs;
 * use_fake_tools then narrows PATH and names the log that fake_runs later parses, so it has to
 * come before fake_runs. The probe functions start ffprobe and ffmpeg through run_tool and turn
 * their output into numbers, throwing when a run fails. They need the real programs, so they
 * belong in tests that have not replaced PATH.
 */
#include "test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "audio/tool_run.hpp"

namespace qeb::audio::test {

const fs::path& fixtures() {
    // Under CTest a setup test generates them once into the build folder (marked complete at the
    // end); a test binary run on its own makes its own copy.
    static const fs::path shared = QEB_AUDIO_FIXTURE_DIR;
    if (fs::exists(shared / ".complete")) return shared;
    // Both statics live until the program ends, which keeps the returned reference valid. If the
    // script fails, the exception leaves the once flag unset and the next caller tries again.
    static TempFolder folder;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string cmd = std::string("'") + QEB_AUDIO_FIXTURE_SCRIPT + "' '" + folder.path().string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture generation failed: " + cmd);
    });
    return folder.path();
}

AudioTest::AudioTest() {
    fs::create_directories(home());
    fs::create_directories(tmp());
    env_.set("HOME", home().string());
    env_.set("TMPDIR", tmp().string());
    env_.unset("QEB_DEBUG");
    // Fake-tool settings of an earlier test must not leak into this one.
    for (char** e = environ; *e; ++e) {
        std::string_view kv = *e;
        if (kv.starts_with("FAKE_")) env_.unset(std::string(kv.substr(0, kv.find('='))));
    }
    env_.set("PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

void AudioTest::use_fake_tools(const std::vector<std::string>& tools) {
    fs::path bin = root_.path() / "fakebin";
    // Clearing the folder first means a second call leaves only the tools it names; a tool not
    // listed cannot be found, because PATH holds this folder alone.
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const auto& t : tools) fs::create_symlink(fs::path(QEB_AUDIO_FAKEBIN) / "fake_tool", bin / t);
    fake_log_ = root_.path() / "fake_runs.log";
    fs::remove(fake_log_);
    env_.set("PATH", bin.string());
    env_.set("FAKE_LOG", fake_log_.string());
}

void AudioTest::fake(const std::string& tool, const std::string& what, const std::string& value) {
    std::string up = tool;
    // The unsigned char parameter matters: std::toupper is undefined for negative values.
    // fake("ffmpeg", "EXIT", "1") ends up setting FAKE_FFMPEG_EXIT to 1.
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
    env_.set("FAKE_" + up + "_" + what, value);
}

std::vector<FakeRun> AudioTest::fake_runs() const {
    std::vector<FakeRun> runs;
    std::ifstream in(fake_log_, std::ios::binary);
    std::vector<std::string> fields;
    std::string field;
    while (std::getline(in, field, '\0')) fields.push_back(field);
    // Each run is a tool name, an argument count and that many arguments, each ended by a zero
    // byte. The fields "ffprobe", "2", "-v", "" give one run with two arguments, the empty one
    // kept. A missing log gives no runs.
    for (std::size_t i = 0; i + 1 < fields.size();) {
        FakeRun run{fields[i], {}};
        std::size_t n = std::stoul(fields[i + 1]);
        i += 2;
        for (std::size_t k = 0; k < n && i < fields.size(); ++k) run.args.push_back(fields[i++]);
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

nlohmann::json probe_json(const fs::path& file) {
    ToolRun run = run_tool("ffprobe",
                           {"-v", "error", "-show_entries",
                            "stream=codec_name,channels,sample_rate:format=duration", "-of", "json",
                            file.string()},
                           RunMode::Captured);
    if (!run.succeeded()) throw std::runtime_error("ffprobe failed on " + file.string() + ": " + run.err);
    return nlohmann::json::parse(run.out);
}

}  // namespace

double probe_duration(const fs::path& file) {
    // ffprobe writes the duration as a JSON string, so it is read as text and then converted.
    return std::stod(probe_json(file).at("format").at("duration").get<std::string>());
}

StreamInfo probe_audio_stream(const fs::path& file) {
    auto s = probe_json(file).at("streams").at(0);
    return {s.value("codec_name", ""), s.value("channels", 0), std::stoi(s.value("sample_rate", "0"))};
}

double max_volume_db(const fs::path& file) {
    ToolRun run = run_tool("ffmpeg",
                           {"-hide_banner", "-nostats", "-i", file.string(), "-af", "volumedetect", "-f", "null",
                            "-"},
                           RunMode::Captured);
    auto pos = run.err.find("max_volume: ");
    if (!run.succeeded() || pos == std::string::npos) throw std::runtime_error("volumedetect failed: " + run.err);
    // The filter reports on standard error; 12 is the length of "max_volume: ", and stod stops at
    // the unit, so "max_volume: -3.0 dB" gives -3.0.
    return std::stod(run.err.substr(pos + 12));
}

}  // namespace qeb::audio::test
