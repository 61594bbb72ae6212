#include "audio/channel_split.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "audio/probe.hpp"
#include "audio/siphash.hpp"
#include "audio/stored_split.hpp"
#include "audio/tool_run.hpp"
#include "audio/workdir.hpp"
#include "bridge/app_context.hpp"
#include "core/cpu.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "core/unique_file.hpp"
#include "core/utf8.hpp"
#include "jobs/job_manager.hpp"
#include "store/db.hpp"
#include "waveform/channel_peaks.hpp"
#include "waveform/fanout.hpp"
#include "waveform/mix_peaks.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kStemChars = 80;

// A decimal number as a plain text-to-double conversion reads it: optional sign, digits with
// point and exponent, or "inf"/"infinity"/"nan" in any case; nothing else around it.
std::optional<double> parse_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    }
    const std::string lower = qeb::ascii_lower(s);
    double v = 0;
    if (lower == "inf" || lower == "infinity") {
        v = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        v = std::numeric_limits<double>::quiet_NaN();
    } else {
        // from_chars also reads "nan(...)"; only plain decimals are numbers here.
        if (lower.find_first_of("()") != std::string::npos) return std::nullopt;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
        if (p != s.data() + s.size()) return std::nullopt;
        if (ec == std::errc::result_out_of_range) {
            // Too large gives infinity, too small gives zero, as a decimal reader rounds them.
            std::size_t e = lower.find('e');
            bool tiny = e != std::string::npos && e + 1 < lower.size() && lower[e + 1] == '-';
            v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (ec != std::errc()) {
            return std::nullopt;
        }
    }
    return negative ? -v : v;
}

// One lock per output folder, for the life of the process.
std::shared_ptr<std::mutex> split_folder_lock(const std::string& folder) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[folder];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

std::string debug_id(const std::optional<std::string>& id) {
    if (!id) return "None";
    return "Some(" + qeb::store::quoted_debug(*id) + ")";
}

fs::path canonical_or_throw(const fs::path& dir, std::string_view prefix, const char* log_line) {
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) {
        std::string reason = qeb::os_error_text(errno);
        if (log_line) qeb::log::error(std::string(log_line) + reason);
        throw qeb::Error(std::string(prefix) + reason);
    }
    fs::path out(resolved);
    ::free(resolved);
    return out;
}

fs::path temp_split_dir() {
    const std::string name = "qeb_channels_" + std::to_string(qeb::unix_seconds());
    fs::path dir;
    try {
        const fs::path parent = qeb::temp_dir();
        if (int err = create_dir_all(parent)) throw qeb::OsError(err);
        // A folder of its own even when another split started in the same second.
        dir = qeb::reserve_unique_dir(parent, name);
    } catch (const qeb::OsError& e) {
        std::string reason = qeb::io_error_message(e.code());
        qeb::log::error("[qeb:audio] split_audio_channels create_dir_all failed: " + reason);
        throw qeb::Error("Failed to create dir: " + reason);
    }
    return canonical_or_throw(dir, "Failed to canonicalize output dir: ",
                              "[qeb:audio] split_audio_channels canonicalize failed: ");
}

// Throws the step's error text; a run ended by `stop` returns false instead (no error, no log).
bool run_status_step(const std::vector<std::string>& args, const std::string& start_failed, const std::string& exited,
                     ToolStop* stop) {
    ToolRun run = run_tool("ffmpeg", args, RunMode::Status, stop);
    if (!run.started()) {
        std::string reason = run.start_error_text();
        qeb::log::error("[qeb:audio] split_audio_channels " + start_failed + " failed: " + reason);
        throw qeb::Error("ffmpeg " + start_failed + " failed: " + reason);
    }
    if (run.stopped) return false;
    if (!run.succeeded()) {
        qeb::log::error("[qeb:audio] split_audio_channels ffmpeg " + exited + " exited with error");
        throw qeb::Error("ffmpeg " + exited + " exited with error");
    }
    return true;
}

json level_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Tool runs at once for `chains` chains on `cores` cores. The encodes that end each chain are few,
// long and cannot be divided, so holding to the core count when there is one chain more than cores
// leaves that chain's encode running alone at the end (a 1-hour recording: 5 chains on 4 cores took
// about 20 s against 16 s of work per core). Running up to half as many again lets the system
// share the cores among them and end them together; one core keeps the serial order.
unsigned split_workers(unsigned cores, std::size_t chains) {
    if (cores <= 1) return 1;
    const std::size_t room = static_cast<std::size_t>(cores) + std::max(1u, cores / 2);
    return static_cast<unsigned>(std::max<std::size_t>(cores, std::min(chains, room)));
}

// The split's tool steps in their serial order: the channel WAVs, the mix WAV, the channels'
// loudness, the channels' MP3s, the mix MP3. Each channel (extraction -> loudness -> MP3) and the
// mix (extraction -> MP3) is a chain; a step needs only the step before it in its chain, so the
// chains run side by side. Workers always take the ready step that comes first in the serial
// order, so one worker runs exactly the serial order.
//
// A failing step at serial position f decides the outcome only if no earlier step fails: steps
// before f still run (one of them may fail first, as it would in the serial order); steps after f
// are not started, and running ones are killed, except MP3 encodes, which are let finish so an
// MP3 that an earlier split of this source left (and the transcript may name) is never left cut.
class StepRunner {
public:
    using Step = std::function<bool(std::size_t index, ToolStop& stop)>;

    StepRunner(std::size_t count, std::function<std::size_t(std::size_t)> before, std::function<bool(std::size_t)> killable,
               Step step)
        : before_(std::move(before)), killable_(std::move(killable)), step_(std::move(step)), states_(count),
          stops_(count), limit_(count) {}

    // Runs the steps on `workers` threads (the calling thread among them); rethrows the error of
    // the first failing step in the serial order.
    void run(unsigned workers) {
        const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(workers, states_.size()));
        std::vector<std::thread> pool;
        try {
            for (std::size_t i = 1; i < threads; ++i) pool.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            // Fewer threads only make the split slower; the calling thread does the rest.
            qeb::log::warn(std::string("[qeb:audio] split_audio_channels runs with fewer workers: ") + e.what());
        }
        work();
        for (auto& t : pool) t.join();
        if (first_error_) std::rethrow_exception(first_error_);
    }

private:
    enum class State { Pending, Running, Done, Failed, Stopped };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The first pending step (below the limit) whose chain predecessor is done; kNone when none
    // is ready; `any_left` tells whether a pending step below the limit remains at all.
    std::size_t next_ready(bool& any_left) const {
        any_left = false;
        for (std::size_t i = 0; i < limit_; ++i) {
            if (states_[i] != State::Pending) continue;
            any_left = true;
            const std::size_t dep = before_(i);
            if (dep == kNone || states_[dep] == State::Done) return i;
        }
        return kNone;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            bool any_left = false;
            const std::size_t i = next_ready(any_left);
            if (i == kNone) {
                if (!any_left) return;
                changed_.wait(lock);
                continue;
            }
            states_[i] = State::Running;
            stops_[i] = std::make_unique<ToolStop>();
            ToolStop& stop = *stops_[i];
            lock.unlock();
            State outcome = State::Done;
            std::exception_ptr error;
            try {
                if (!step_(i, stop)) outcome = State::Stopped;
            } catch (...) {
                outcome = State::Failed;
                error = std::current_exception();
            }
            lock.lock();
            states_[i] = outcome;
            if (outcome == State::Failed && i < limit_) {
                limit_ = i;
                first_error_ = error;
                for (std::size_t k = i + 1; k < states_.size(); ++k) {
                    if (states_[k] == State::Running && killable_(k)) stops_[k]->stop();
                }
            }
            changed_.notify_all();
        }
    }

    std::function<std::size_t(std::size_t)> before_;
    std::function<bool(std::size_t)> killable_;
    Step step_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> states_;
    std::vector<std::unique_ptr<ToolStop>> stops_;
    std::size_t limit_;
    std::exception_ptr first_error_;
};

// Called with each MP3 as soon as its encode has ended well (channel number from 1, 0 for the
// mix), from the thread that ran it; it must not throw.
using Mp3Written = std::function<void(std::size_t channel, const fs::path& mp3)>;

// The split itself, in `dir` (the caller holds its lock): probe, one WAV per channel and one
// mix WAV, the loudness of each channel and the primary one, then faded MP3s of each and of the
// mix; the intermediate WAVs are removed, also when a step fails.
json split_into(const fs::path& dir, const std::string& file_path, unsigned workers, const Mp3Written& written) {
    json probe;
    try {
        probe = ffprobe_audio(file_path);
    } catch (const std::exception& e) {
        qeb::log::error(std::string("[qeb:audio] split_audio_channels ffprobe failed: ") + e.what());
        throw;
    }
    const SplitProbeFacts facts = read_split_probe(probe, file_path);
    const std::string input = local_input(file_path);
    const double fade_out_start = facts.duration > 0.6 ? facts.duration - 0.3 : 0.0;
    const std::string s = qeb::fmt_tool_number(fade_out_start);
    qeb::log::info(fmt::format("[qeb:audio] TRM probe: {} channels, layout={}, duration={:.1f}s, file={}",
                               facts.channels, facts.layout, facts.duration, file_path));

    const std::size_t n = facts.channels > 0 ? static_cast<std::size_t>(facts.channels) : 0;
    std::vector<fs::path> channel_wavs;
    for (std::size_t k = 0; k < n; ++k) channel_wavs.push_back(dir / ("ch" + std::to_string(k + 1) + "_raw.wav"));
    const fs::path mix_wav = dir / "all_mix_raw.wav";
    const fs::path mix_mp3 = dir / "all_mix.mp3";

    // Serial positions: [0, n) channel WAVs, n the mix WAV, [n+1, 2n+1) loudness,
    // [2n+1, 3n+1) channel MP3s, 3n+1 the mix MP3.
    const std::size_t count = 3 * n + 2;
    auto before = [n](std::size_t i) -> std::size_t {
        if (i <= n) return static_cast<std::size_t>(-1);  // extractions need nothing
        if (i == 3 * n + 1) return n;                      // the mix MP3 needs the mix WAV
        if (i <= 2 * n) return i - n - 1;                  // loudness needs its channel WAV
        return i - n;                                      // a channel MP3 waits for its loudness
    };
    auto killable = [n](std::size_t i) { return i <= 2 * n; };

    std::vector<json> analysis(n);
    std::vector<double> levels(n, kLevelWhenUnknownDb);
    auto step = [&](std::size_t i, ToolStop& stop) -> bool {
        if (i < n) {
            const std::string num = std::to_string(i + 1);
            return run_status_step({"-y", "-i", input, "-filter_complex", "pan=mono|c0=c" + std::to_string(i),
                                    "-ar", "44100", channel_wavs[i].native()},
                                   "WAV split ch" + num, "WAV split ch" + num, &stop);
        }
        if (i == n) {
            return run_status_step({"-y", "-i", input, "-ac", "1", "-ar", "44100", mix_wav.native()},
                                   "all-mix WAV", "all-mix WAV", &stop);
        }
        if (i <= 2 * n) {
            const std::size_t k = i - n - 1;
            const std::string num = std::to_string(k + 1);
            ToolRun run = run_tool("ffmpeg", {"-i", channel_wavs[k].native(), "-af", "volumedetect", "-f", "null", "-"},
                                   RunMode::Captured, &stop);
            if (!run.started()) {
                std::string reason = run.start_error_text();
                qeb::log::error("[qeb:audio] split_audio_channels volumedetect ch" + num + " failed: " + reason);
                throw qeb::Error("volumedetect ch" + num + " failed: " + reason);
            }
            if (run.stopped) return false;
            const std::string text = qeb::lossy_utf8(run.err);
            const double peak = parse_volumedetect_value(text, "max_volume");
            const double rms = parse_volumedetect_value(text, "mean_volume");
            const std::string_view verdict = loudness_assessment(rms);
            qeb::log::info(fmt::format("[qeb:audio] Channel {}: peak={:.1f} dB, RMS={:.1f} dB \u2192 {}", k + 1, peak,
                                       rms, verdict));
            analysis[k] = json{{"assessment", verdict},
                               {"channel", static_cast<std::int64_t>(k + 1)},
                               {"peak_db", level_json(peak)},
                               {"rms_db", level_json(rms)}};
            levels[k] = rms;
            return true;
        }
        if (i <= 3 * n) {
            const std::size_t k = i - 2 * n - 1;
            const std::string num = std::to_string(k + 1);
            const fs::path mp3 = dir / ("ch" + num + ".mp3");
            const bool ok = run_status_step({"-y", "-i", channel_wavs[k].native(), "-af",
                                             "afade=t=in:st=0:d=0.2,afade=t=out:st=" + s + ":d=0.2", "-c:a",
                                             "libmp3lame", "-q:a", "2", mp3.native()},
                                            "WAV\u2192MP3 ch" + num, "WAV\u2192MP3 ch" + num, &stop);
            if (ok && written) written(k + 1, mp3);
            return ok;
        }
        const bool ok = run_status_step({"-y", "-i", mix_wav.native(), "-af",
                                         "afade=t=in:st=0:d=0.25,afade=t=out:st=" + s + ":d=0.25", "-c:a",
                                         "libmp3lame", "-q:a", "2", mix_mp3.native()},
                                        "all-mix WAV\u2192MP3", "all-mix WAV\u2192MP3", &stop);
        if (ok && written) written(0, mix_mp3);
        return ok;
    };

    std::vector<fs::path> wavs = channel_wavs;
    wavs.push_back(mix_wav);
    try {
        StepRunner(count, before, killable, step).run(workers != 0 ? workers : split_workers(qeb::usable_cores(), n + 1));
    } catch (...) {
        // Every tool run has ended by now; what the failed split wrote in between goes.
        for (const fs::path& wav : wavs) {
            if (::unlink(wav.c_str()) != 0 && errno != ENOENT) {
                qeb::log::warn("[qeb:audio] split_audio_channels could not remove intermediate WAV " +
                               path_text(wav) + ": " + qeb::os_error_text(errno));
            }
        }
        throw;
    }

    const std::int32_t primary = primary_channel(levels);
    qeb::log::info("[qeb:audio] Primary channel identified: " + std::to_string(primary));
    json channels = json::array();
    for (std::size_t k = 0; k < n; ++k) channels.push_back(path_text(dir / ("ch" + std::to_string(k + 1) + ".mp3")));

    for (const fs::path& wav : wavs) {
        if (::unlink(wav.c_str()) != 0) {
            qeb::log::warn("[qeb:audio] split_audio_channels could not remove intermediate WAV " + path_text(wav) +
                           ": " + qeb::os_error_text(errno));
        }
    }
    qeb::log::info("[qeb:audio] split_audio_channels removed intermediate WAV(s) under " + path_text(dir));
    qeb::log::info(fmt::format("[qeb:audio] split_audio_channels done out_dir={} channels={} all_mp3={}",
                               path_text(dir), facts.channels, path_text(mix_mp3)));

    json analysis_list = json::array();
    for (json& a : analysis) analysis_list.push_back(std::move(a));
    return json{{"all", path_text(mix_mp3)},
                {"channelAnalysis", std::move(analysis_list)},
                {"channelCount", facts.channels},
                {"channelLayout", facts.layout},
                {"channelWavs", json::array()},
                {"channels", std::move(channels)},
                {"dir", path_text(dir)},
                {"duration", facts.duration},
                {"primaryChannel", primary},
                {"probe", std::move(probe)}};
}

}  // namespace

double parse_volumedetect_value(std::string_view text, std::string_view key) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t at = line.find(key);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + key.size());
        while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
        rest = qeb::trim_unicode_ws(rest);
        std::size_t db = rest.find(" dB");
        if (db == std::string_view::npos) continue;
        if (auto v = parse_number(qeb::trim_unicode_ws(rest.substr(0, db)))) return *v;
    }
    return kLevelWhenUnknownDb;
}

std::string_view loudness_assessment(double rms_db) {
    if (rms_db > -35.0) return "active";
    if (rms_db > -55.0) return "weak";
    return "silent";
}

std::int32_t primary_channel(const std::vector<double>& rms_db) {
    auto level = [](double v) { return std::isfinite(v) ? v : kLevelWhenUnknownDb; };
    std::size_t best = 0;
    for (std::size_t i = 1; i < rms_db.size(); ++i) {
        if (!(level(rms_db[best]) > level(rms_db[i]))) best = i;
    }
    return static_cast<std::int32_t>(best + 1);
}

SplitProbeFacts read_split_probe(const json& probe, std::string_view file_path) {
    SplitProbeFacts f;
    const json* stream = nullptr;
    if (probe.is_object()) {
        auto it = probe.find("streams");
        if (it != probe.end() && it->is_array()) {
            for (const json& s : *it) {
                if (!s.is_object()) continue;
                auto type = s.find("codec_type");
                if (type != s.end() && type->is_string() && type->get_ref<const std::string&>() == "audio") {
                    stream = &s;
                    break;
                }
            }
        }
    }
    if (stream) {
        auto ch = stream->find("channels");
        const bool fits_i64 = ch != stream->end() && ch->is_number_integer() &&
                              !(ch->is_number_unsigned() && ch->get<std::uint64_t>() > INT64_MAX);
        if (fits_i64) {
            // Narrowed as a two's-complement cast, like every other integer the probe hands on.
            f.reported_channels = static_cast<std::int32_t>(ch->get<std::int64_t>());
        }
        auto layout = stream->find("channel_layout");
        if (layout != stream->end() && layout->is_string()) f.layout = layout->get<std::string>();
    }
    f.channels = f.reported_channels;
    if (qeb::ascii_lower(file_path).ends_with(".trm") && f.channels <= 3) {
        qeb::log::info("[qeb:audio] TRM file reported " + std::to_string(f.reported_channels) +
                       " channels, forcing 4 for recorder format");
        f.channels = 4;
    }
    if (probe.is_object()) {
        auto format = probe.find("format");
        if (format != probe.end() && format->is_object()) {
            auto d = format->find("duration");
            if (d != format->end()) {
                if (d->is_number()) f.duration = d->get<double>();
                else if (d->is_string()) f.duration = parse_number(d->get_ref<const std::string&>()).value_or(0.0);
            }
        }
    }
    return f;
}

std::string trm_split_folder_name(std::string_view file_path) {
    std::string name;
    auto stem = qeb::file_stem(file_path);
    if (!stem || !qeb::is_valid_utf8(*stem)) stem = "trm";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < stem->size() && chars < kStemChars; ++chars) {
        const qeb::Utf8Step step = qeb::utf8_step(*stem, i);
        const char32_t c = step.cp;
        const bool keep = step.len == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                            (c >= '0' && c <= '9') || c == '-');
        name += keep ? static_cast<char>(c) : '_';
        i += step.len;
    }
    std::string hashed(file_path);
    hashed += '\xff';
    name += fmt::format("_{:016x}", siphash13(hashed));
    return name;
}

fs::path trm_split_working_dir(std::string_view transcript_id, std::string_view file_path) {
    const fs::path base = transcript_dir(transcript_id) / "trm_split";
    if (int err = create_dir_all(base)) {
        throw qeb::Error("Failed to create trm_split base: " + qeb::io_error_message(err));
    }
    const fs::path dir = base / trm_split_folder_name(file_path);
    if (int err = create_dir_all(dir)) {
        throw qeb::Error("Failed to create TRM split dir: " + qeb::io_error_message(err));
    }
    return canonical_or_throw(dir, "Failed to canonicalize TRM split dir: ", nullptr);
}

json split_audio_channels(bridge::AppContext& app, const std::string& file_path,
                          const std::optional<std::string>& transcript_id) {
    return split_audio_channels(app, file_path, transcript_id, 0);
}

json split_audio_channels(bridge::AppContext& app, const std::string& file_path,
                          const std::optional<std::string>& transcript_id, unsigned workers) {
    std::optional<std::string> id;
    if (transcript_id) {
        std::string_view t = qeb::trim_unicode_ws(*transcript_id);
        if (!t.empty()) id = std::string(t);
    }
    qeb::log::info("[qeb:audio] split_audio_channels file=" + file_path + " transcript_id=" + debug_id(id));

    local_input(file_path);  // refused before its working folder is made
    const fs::path dir = id ? trm_split_working_dir(*id, file_path) : temp_split_dir();
    const auto folder_lock = split_folder_lock(dir.native());
    std::lock_guard hold(*folder_lock);

    // The peak jobs are queued only once the split is stored, but each file's peaks start
    // decoding (in memory) as soon as the file is complete; a failed split drops them unused.
    EarlySplitPeaks early;
    std::mutex early_mutex;
    Mp3Written written;
    if (id) {
        written = [&](std::size_t channel, const fs::path& mp3) {
            const std::string path = path_text(mp3);
            try {
                if (channel == 0) {
                    // Stored mix peaks are kept by the job; decoding again would only hold its slot.
                    const auto stored = waveform::get_waveform_peaks(*id);
                    if (stored && !stored->min.empty()) return;
                    waveform::EarlyMixDecode decode = waveform::start_mix_decode(app, path, waveform::kMixPeaksJobBins);
                    std::lock_guard held(early_mutex);
                    early.mix = std::move(decode);
                } else {
                    waveform::EarlyChannelDecode decode =
                        waveform::start_channel_file_decode(path, waveform::kDefaultChannelPeaksBins);
                    std::lock_guard held(early_mutex);
                    early.channels[path] = std::move(decode);
                }
            } catch (const std::exception& e) {
                // The peak job decodes the file itself then.
                qeb::log::warn("[qeb:audio] split_audio_channels could not start peaks of " + path + ": " + e.what());
            }
        };
    }

    json result = split_into(dir, file_path, workers, written);
    if (id) {
        try {
            persist_trm_split_for_transcript(app, *id, result, std::move(early));
        } catch (const std::exception& e) {
            qeb::log::warn(fmt::format(
                "[qeb:audio] split_audio_channels persist failed transcript_id={} err={} \u2014 caller may retry persist",
                *id, e.what()));
        }
    }
    return result;
}

json run_channel_split_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                           const std::string& file_path) {
    job.set_stage("split", 0.0f);
    qeb::log::info("[qeb:audio] process_audio_files TRM channel split job transcript_id=" + transcript_id +
                   " file=" + file_path);
    try {
        split_audio_channels(app, file_path, transcript_id);
    } catch (const std::exception& e) {
        qeb::log::warn(std::string("[qeb:audio] TRM split failed for audio-only (will use single file): ") + e.what());
        throw;
    }
    qeb::log::info("[qeb:audio] TRM 4ch split done for audio-only transcript " + transcript_id +
                   " (persist + peaks scheduled by split_audio_channels)");
    return json{{"ok", true}};
}

}  // namespace qeb::audio
