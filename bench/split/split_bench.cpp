// The channel split (probe, four channel WAVs and the mix WAV, loudness, five MP3s) of a
// generated 10-minute 4-channel TRM-shaped recording (ADTS AAC, 16 kHz), with the process held
// to 1, 2, 4 and 8 cores (as taskset does; the split sizes its chains to the cores it may use),
// against one single-threaded ffmpeg run that decodes the file once and writes the same five
// 44.1 kHz MP3s.
//
// Every measurement runs in a child process of its own; "native" memory is that process's own
// peak resident size (the ffmpeg runs it starts are reported apart). Times are of one run each (the
// machine may be shared; repeat the run when figures look odd).
// Goal: at most 0.5x the single pass's wall time on 4 or more cores; native memory <= 64 MB.
//
// Then the whole import as a user meets it: process_audio_files on a generated 1-hour recording
// of the same shape (probe, channel split with loudness, mix and channel peaks) until its jobs have
// ended, at 1, 2, 4 and 8 cores, against the single pass over that file. The lengths can be set
// with QEB_BENCH_SPLIT_MINUTES and QEB_BENCH_IMPORT_MINUTES (0 leaves that part out).

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "audio/channel_split.hpp"
#include "bridge/app_context.hpp"
#include "child_run.hpp"
#include "jobs/event_sink.hpp"
#include "store/secret_store.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kData = QEB_BENCH_DATA_DIR;

int minutes_from_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::max(0, std::atoi(v)) : fallback;
}

int run(const std::vector<std::string>& argv) { return qeb::bench::run_child(argv).exit_code; }

struct Measure {
    double seconds = 1e9;
    double native_mb = 0;  // the measured process itself
    double tools_mb = 0;   // the largest ffmpeg it ran
};

// Runs `work` in a child held to the first `cores` cores (0: no hold).
Measure in_child(unsigned cores, const std::function<void()>& work, int runs = 1) {
    Measure best;
    for (int i = 0; i < runs; ++i) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) std::exit(1);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            // ffmpeg's progress lines (the split's runs write to our stderr) would bury the table.
            const int null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0) ::dup2(null_fd, 2);
            if (cores > 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (unsigned c = 0; c < cores; ++c) CPU_SET(c, &set);
                sched_setaffinity(0, sizeof set, &set);
            }
            try {
                work();
            } catch (const std::exception& e) {
                std::printf("failed: %s\n", e.what());
                _exit(1);
            }
            rusage self{}, kids{};
            getrusage(RUSAGE_SELF, &self);
            getrusage(RUSAGE_CHILDREN, &kids);
            long values[2] = {self.ru_maxrss, kids.ru_maxrss};
            if (::write(pipe_fds[1], values, sizeof values) != sizeof values) _exit(1);
            _exit(0);
        }
        ::close(pipe_fds[1]);
        long values[2] = {0, 0};
        const bool got = ::read(pipe_fds[0], values, sizeof values) == sizeof values;
        ::close(pipe_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "measurement failed\n");
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, s);
        best.native_mb = std::max(best.native_mb, values[0] / 1024.0);
        best.tools_mb = std::max(best.tools_mb, values[1] / 1024.0);
    }
    return best;
}

void row(const std::string& what, const Measure& m, double baseline) {
    std::printf("  %-44s %7.2f s  %5.2fx  native %6.1f MB  ffmpeg %6.1f MB\n", what.c_str(), m.seconds,
                m.seconds / baseline, m.native_mb, m.tools_mb);
}

// A 4-channel TRM-shaped recording (ADTS AAC, 16 kHz): loud, weak, silent, loud.
fs::path recording(int minutes) {
    const fs::path src = kData / ("hearing_" + std::to_string(minutes) + "min.trm");
    if (fs::exists(src)) return src;
    const std::string d = std::to_string(minutes * 60);
    const fs::path partial = kData / "partial.trm";
    std::printf("generating %s ...\n", src.filename().c_str());
    std::fflush(stdout);
    const std::string levels = "aevalsrc=0.5*sin(2*PI*440*t)|0.05*sin(2*PI*97*t)|0|0.3*sin(2*PI*1000*t):s=16000:d=" + d;
    if (run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", levels, "-c:a", "aac",
             "-f", "adts", partial.string()}) != 0) {
        std::fprintf(stderr, "ffmpeg failed to make the recording\n");
        std::exit(1);
    }
    fs::rename(partial, src);
    return src;
}

// One single-threaded ffmpeg run that decodes the file once and writes the same five MP3s.
Measure single_pass(const fs::path& src) {
    const fs::path out = kData / "baseline";
    fs::create_directories(out);
    return in_child(0, [&] {
        const std::string o = out.string() + "/";
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1", "-filter_threads", "1",
            "-i", src.string(), "-filter_complex",
            "[0:a]asplit=5[a][b][c][d][e];[a]pan=mono|c0=c0,aresample=44100[o1];"
            "[b]pan=mono|c0=c1,aresample=44100[o2];[c]pan=mono|c0=c2,aresample=44100[o3];"
            "[d]pan=mono|c0=c3,aresample=44100[o4];[e]aresample=44100[o5]"};
        for (int k = 1; k <= 5; ++k) {
            argv.insert(argv.end(), {"-map", "[o" + std::to_string(k) + "]"});
            if (k == 5) argv.insert(argv.end(), {"-ac", "1"});
            argv.insert(argv.end(), {"-c:a", "libmp3lame", "-q:a", "2"});
            argv.push_back(o + (k == 5 ? std::string("all_mix.mp3") : "ch" + std::to_string(k) + ".mp3"));
        }
        if (run(argv) != 0) throw std::runtime_error("single-pass ffmpeg failed");
    });
}

void split_section(int minutes) {
    const fs::path src = recording(minutes);
    std::printf("channel split, %d-minute 4-channel ADTS AAC 16 kHz recording (%u cores here)\n", minutes,
                std::thread::hardware_concurrency());
    const Measure baseline = single_pass(src);
    row("single-pass ffmpeg (decode once, five MP3s)", baseline, baseline.seconds);

    // The split's own files go to a temporary folder of the child's, removed afterwards.
    auto split = [&](unsigned workers) {
        const fs::path tmp = kData / ("tmp_" + std::to_string(::getpid()));
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        qeb::bridge::AppContext app;
        qeb::audio::split_audio_channels(app, src.string(), std::nullopt, workers);
        fs::remove_all(tmp);
    };
    // The steps one after the other, every core allowed: the split as it ran before its chains
    // ran side by side.
    row("split, one step at a time, all cores", in_child(0, [&] { split(1); }), baseline.seconds);
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    bool met = true;
    for (unsigned cores : {1u, 2u, 4u, 8u}) {
        if (cores > machine) break;
        const Measure m = in_child(cores, [&] { split(0); });
        row("split, " + std::to_string(cores) + " core(s)", m, baseline.seconds);
        if (cores >= 4 && m.seconds > 0.5 * baseline.seconds) met = false;
        if (m.native_mb > 64.0) met = false;
    }
    std::printf("  goal (<= 0.5x on 4+ cores, native <= 64 MB): %s\n", met ? "goal met" : "GOAL MISSED");
}

class NoEvents : public qeb::jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// process_audio_files in a fresh project root of the child's own (database, data and temporary
// folders inside it), waited for until every job it queued has ended.
void import_once(const fs::path& src) {
    const fs::path root = kData / ("import_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prisma");
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    std::FILE* f = std::fopen((root / "package.json").c_str(), "w");
    if (f != nullptr) std::fclose(f);
    f = std::fopen((root / "pnpm-workspace.yaml").c_str(), "w");
    if (f != nullptr) std::fclose(f);
    fs::current_path(root);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    qeb::store::MemorySecretStore secrets;
    std::string failure;
    {
        qeb::app::AppState st(std::make_shared<NoEvents>(), {.secrets = &secrets});
        nlohmann::json request = {{"files", {src.string()}}, {"metadata", {{"knownSpeakers", nlohmann::json::array()}}}};
        const qeb::bridge::Outcome out =
            st.dispatcher.invoke_blocking("process_audio_files", nlohmann::json{{"request", request}}.dump());
        if (!out.ok) failure = out.text;
        st.jobs.wait_idle();
    }
    fs::current_path(kData);
    fs::remove_all(root);
    if (!failure.empty()) throw std::runtime_error("process_audio_files: " + failure);
}

void import_section(int minutes) {
    const fs::path src = recording(minutes);
    std::printf("import (probe, split with loudness, mix and channel peaks), %d-minute 4-channel recording\n", minutes);
    const Measure baseline = single_pass(src);
    row("single-pass ffmpeg (decode once, five MP3s)", baseline, baseline.seconds);
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    bool met = true;
    for (unsigned cores : {1u, 2u, 4u, 8u}) {
        if (cores > machine) break;
        const Measure m = in_child(cores, [&] { import_once(src); });
        row("import until its jobs end, " + std::to_string(cores) + " core(s)", m, baseline.seconds);
        if (cores >= 4 && m.seconds > 0.5 * baseline.seconds) met = false;
        if (m.native_mb > 64.0) met = false;
    }
    std::printf("  goal (<= 0.5x on 4+ cores, native <= 64 MB): %s\n", met ? "goal met" : "GOAL MISSED");
}

}  // namespace

int main() {
    fs::create_directories(kData);
    const int split_minutes = minutes_from_env("QEB_BENCH_SPLIT_MINUTES", 10);
    const int import_minutes = minutes_from_env("QEB_BENCH_IMPORT_MINUTES", 60);
    if (split_minutes > 0) split_section(split_minutes);
    if (import_minutes > 0) import_section(import_minutes);
    return 0;
}
