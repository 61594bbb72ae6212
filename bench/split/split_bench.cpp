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

#include "child_run.hpp"
#include "audio/channel_split.hpp"
#include "bridge/app_context.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kData = QEB_BENCH_DATA_DIR;
constexpr int kMinutes = 10;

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

}  // namespace

int main() {
    fs::create_directories(kData);
    const std::string minutes = std::to_string(kMinutes);
    const fs::path src = kData / ("hearing_" + minutes + "min.trm");
    if (!fs::exists(src)) {
        const std::string d = std::to_string(kMinutes * 60);
        const fs::path partial = kData / "partial.trm";
        std::printf("generating %s ...\n", src.filename().c_str());
        std::fflush(stdout);
        const std::string levels = "aevalsrc=0.5*sin(2*PI*440*t)|0.05*sin(2*PI*97*t)|0|0.3*sin(2*PI*1000*t):s=16000:d=" + d;
        if (run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", levels, "-c:a",
                 "aac", "-f", "adts", partial.string()}) != 0) {
            std::fprintf(stderr, "ffmpeg failed to make the recording\n");
            return 1;
        }
        fs::rename(partial, src);
    }
    const fs::path out = kData / "baseline";
    fs::create_directories(out);

    std::printf("channel split, %d-minute 4-channel ADTS AAC 16 kHz recording (%u cores here)\n", kMinutes,
                std::thread::hardware_concurrency());
    const Measure baseline = in_child(0, [&] {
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
    return 0;
}
