// Peak decoding speed and memory, side by side with ffmpeg's own decode of the same file.
//
// The recordings are generated once with ffmpeg and kept in the build folder:
//   hour_mono.mp3        1 h mono pink noise, 44.1 kHz, 128 kb/s
//   long_mono.mp3        the same noise three times over, 3 h
//   hour_ch{0..3}.wav    the 4 channel files of a 1 h 4-channel 16 kHz s16 recording
//   long_ch{0..3}.wav    the same channel files, 3 h each
//   long_mono.wav        3 h mono 44.1 kHz s16 tone
// Every measurement runs in a child process of its own, so its peak resident memory is its own;
// times are the best of three runs.
//
// Goals: mix peaks no slower than ffmpeg's decode, and with the decode split over 4 workers at most
// 0.30x of it (1 h and 3 h MP3); 4 workers at least 3x faster than 1 on the channel files; peak
// memory at most 64 MB for 3-hour recordings.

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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_run.hpp"
#include "waveform/decode_pool.hpp"
#include "waveform/decoder.hpp"
#include "waveform/fanout.hpp"

namespace fs = std::filesystem;
using qeb::waveform::DecodePool;

namespace {

const fs::path kData = QEB_BENCH_DATA_DIR;

int run(const std::vector<std::string>& argv) { return qeb::bench::run_child(argv).exit_code; }

// Makes `name` with ffmpeg unless it is there already (written under a temporary name first, so
// an interrupted run never leaves half a file behind).
bool ensure(const std::string& name, std::vector<std::string> ffmpeg_args) {
    const fs::path target = kData / name;
    if (fs::exists(target)) return true;
    const fs::path partial = kData / ("partial." + name);
    std::printf("generating %s ...\n", name.c_str());
    std::fflush(stdout);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), ffmpeg_args.begin(), ffmpeg_args.end());
    argv.push_back(partial.string());
    if (run(argv) != 0) {
        std::fprintf(stderr, "ffmpeg failed to make %s\n", name.c_str());
        return false;
    }
    fs::rename(partial, target);
    return true;
}

std::string data(const std::string& name) { return (kData / name).string(); }

struct Measure {
    double seconds = 0;
    double rss_mb = 0;
};

// Runs `work` in a child process: its wall time (best of `runs`) and its peak resident size.
Measure in_child(const std::function<void()>& work, int runs = 3) {
    Measure best{1e9, 0};
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                work();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "failed: %s\n", e.what());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "measurement failed\n");
            std::exit(1);
        }
        best.seconds = std::min(best.seconds, s);
        best.rss_mb = std::max(best.rss_mb, static_cast<double>(ru.ru_maxrss) / 1024.0);
    }
    return best;
}

Measure ffmpeg_decode(const std::string& path) {
    return in_child([&] {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i", path.c_str(),
               "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    });
}

void row(const char* what, const Measure& m) {
    std::printf("  %-58s %8.2f s %8.1f MB\n", what, m.seconds, m.rss_mb);
}

void verdict(const char* what, double value, const char* unit, bool met) {
    std::printf("  %-58s %8.2f%s   %s\n", what, value, unit, met ? "goal met" : "GOAL MISSED");
}

}  // namespace

int main() {
    fs::create_directories(kData);
    const char* noise = "anoisesrc=d=3600:c=pink:r=44100:a=0.3";
    const char* levels = "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)|0.1*sin(2*PI*97*t)|-0.75+0*t:s=16000:d=3600";
    bool ok = ensure("hour_mono.mp3", {"-f", "lavfi", "-i", noise, "-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"}) &&
              ensure("long_mono.mp3", {"-stream_loop", "2", "-i", data("hour_mono.mp3"), "-c", "copy"}) &&
              ensure("long_mono.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10800",
                                       "-ac", "1", "-c:a", "pcm_s16le"});
    std::vector<std::string> hour;
    std::vector<std::string> three;
    for (int ch = 0; ch < 4 && ok; ++ch) {
        const std::string pan = "pan=mono|c0=c" + std::to_string(ch);
        const std::string h = "hour_ch" + std::to_string(ch) + ".wav";
        const std::string l = "long_ch" + std::to_string(ch) + ".wav";
        ok = ensure(h, {"-f", "lavfi", "-i", levels, "-af", pan, "-c:a", "pcm_s16le"}) &&
             ensure(l, {"-stream_loop", "2", "-i", data(h), "-c", "copy"});
        hour.push_back(data(h));
        three.push_back(data(l));
    }
    if (!ok) return 1;

    const std::string mp3 = data("hour_mono.mp3");
    std::printf("peak decoding (%u cores)\n", std::thread::hardware_concurrency());

    // The mix of one file, serial and split over 1, 2, 4 and 8 workers (one segment each).
    double worst_split_rss = 0;
    auto mix_rows = [&](const std::string& file, const char* label, int runs) {
        const Measure serial = in_child([&] { qeb::waveform::decode_mix_peaks(file, 4000, {}); }, runs);
        const Measure theirs = ffmpeg_decode(file);
        std::printf("  mix peaks, %s, 4000 bins\n", label);
        row("serial decode", serial);
        row("ffmpeg -threads 1 -i f -f null -, same file", theirs);
        verdict("serial time / ffmpeg decode time (goal <= 1.0)", serial.seconds / theirs.seconds, "x",
                serial.seconds <= theirs.seconds);
        for (const std::size_t workers : {1u, 2u, 4u, 8u}) {
            const Measure m = in_child([&] {
                DecodePool pool(workers);
                const auto r = qeb::waveform::decode_mix_peaks(file, 4000, {&pool, workers, 60.0});
                if (r.segments != workers) throw std::runtime_error("decoded in " + std::to_string(r.segments) + " segments");
            }, runs);
            worst_split_rss = std::max(worst_split_rss, m.rss_mb);
            const std::string what = std::to_string(workers) + " worker(s): speed-up " +
                                     std::to_string(serial.seconds / m.seconds).substr(0, 4) + "x, time / ffmpeg";
            if (workers == 4) {
                std::printf("  %-58s %8.2f s %8.1f MB\n", (std::to_string(workers) + " workers").c_str(), m.seconds, m.rss_mb);
                verdict((what + " (goal <= 0.30)").c_str(), m.seconds / theirs.seconds, "x", m.seconds <= 0.30 * theirs.seconds);
            } else {
                std::printf("  %-58s %8.2f s %8.1f MB   %.2fx of ffmpeg\n", what.c_str(), m.seconds, m.rss_mb,
                            m.seconds / theirs.seconds);
            }
        }
    };
    mix_rows(mp3, "1 h mono MP3", 3);
    mix_rows(data("long_mono.mp3"), "3 h mono MP3", 1);

    const Measure one = in_child([&] {
        DecodePool pool(1);
        qeb::waveform::decode_all_channel_peaks_parallel(hour, 1500, pool);
    });
    const Measure four = in_child([&] {
        DecodePool pool(4);
        qeb::waveform::decode_all_channel_peaks_parallel(hour, 1500, pool);
    });
    // What the machine itself allows: the same 4 decodes in 4 separate processes at once. When
    // this is far below 4x (memory bandwidth, page-cache copies, other load), no pool can do better.
    const Measure processes = in_child([&] {
        std::vector<pid_t> kids;
        for (const auto& f : hour) {
            const pid_t pid = fork();
            if (pid == 0) {
                qeb::waveform::compute_waveform_peaks_for_channel_sync(f, 0, 1500);
                _exit(0);
            }
            kids.push_back(pid);
        }
        for (pid_t k : kids) waitpid(k, nullptr, 0);
    });
    row("all-channel peaks, 4 x 1 h 16 kHz files, 1500 bins, 1 worker", one);
    row("all-channel peaks, same files, 4 workers", four);
    verdict("speed-up of 4 workers over 1 (goal >= 3)", one.seconds / four.seconds, "x",
            one.seconds / four.seconds >= 3.0);
    std::printf("  %-58s %8.2fx   (4 processes, for comparison)\n", "speed-up of 4 separate processes over 1 worker",
                one.seconds / processes.seconds);

    const Measure long_mono = in_child([&] { qeb::waveform::decode_waveform_dto_from_path_sync(data("long_mono.wav"), 4000); }, 1);
    const Measure long_four = in_child([&] {
        DecodePool pool(4);
        qeb::waveform::decode_all_channel_peaks_parallel(three, 1500, pool);
    }, 1);
    row("mix peaks, 3 h mono 44.1 kHz WAV, 4000 bins", long_mono);
    row("all-channel peaks, 4 x 3 h 16 kHz files, 4 workers", long_four);
    const double worst = std::max({long_mono.rss_mb, long_four.rss_mb, worst_split_rss});
    verdict("peak memory of the 3-hour and split runs (goal <= 64 MB)", worst, " MB", worst <= 64.0);
    return 0;
}
