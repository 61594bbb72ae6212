#include "audio/playback_chunks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "audio/probe.hpp"
#include "audio/tool_run.hpp"
#include "audio/workdir.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/siphash.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexName = "index.json";
constexpr int kIndexVersion = 1;
constexpr double kMinChunkSec = 0.25;
constexpr std::string_view kCutFailed = "Could not cut the recording into playback chunks: ";

struct Container {
    const char* format;  // ffmpeg's muxer
    const char* ext;
    const char* options;  // the muxer's, or ""
};

// Codecs whose frames copy into a small file the web view plays and seeks in exactly: AAC (every
// channel kept, as in a recorder file) in MP4 with its index first (a raw ADTS stream is sought by
// estimate, a second off and more), MP3 and WAV as they are.
std::optional<Container> container_for(std::string_view codec) {
    if (codec == "aac") return Container{"mp4", "m4a", "movflags=+faststart"};
    if (codec == "mp3") return Container{"mp3", "mp3", ""};
    if (codec.starts_with("pcm_")) return Container{"wav", "wav", ""};
    return std::nullopt;
}

struct SourceFacts {
    std::string codec;
    std::string format;  // ffmpeg's demuxer: "aac" for a raw ADTS stream
    std::optional<double> duration;
};

SourceFacts probe_source(const std::string& input) {
    ToolRun run = run_tool("ffprobe",
                           {"-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=codec_name:format=duration,format_name", "-of", "json", input},
                           RunMode::Captured);
    if (!run.started()) throw qeb::Error("Failed to run ffprobe: " + run.start_error_text());
    if (!run.succeeded()) throw qeb::Error(qeb::lossy_utf8(run.err));
    nlohmann::json j;
    try {
        j = qeb::parse_json(run.out);
    } catch (const qeb::Error& e) {
        throw qeb::Error("ffprobe JSON parse error: " + json_parse_reason(e));
    }
    SourceFacts f;
    f.duration = probed_duration(j);
    if (auto fmt = j.find("format"); fmt != j.end() && fmt->is_object()) {
        auto n = fmt->find("format_name");
        if (n != fmt->end() && n->is_string()) f.format = n->get<std::string>();
    }
    if (auto s = j.find("streams"); s != j.end() && s->is_array() && !s->empty() && s->front().is_object()) {
        auto c = s->front().find("codec_name");
        if (c != s->front().end() && c->is_string()) f.codec = c->get<std::string>();
    }
    return f;
}

std::optional<double> parse_seconds(std::string_view text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The segment muxer's list: "name,start,end" a line, in order. Chunks without length (a last
// sliver of padding) are left out; anything else out of the expected shape fails the cut.
std::vector<PlaybackChunk> read_segment_list(const fs::path& dir, std::string_view ext) {
    std::ifstream in(dir / "list.csv");
    if (!in) throw qeb::Error("no segment list");
    std::vector<PlaybackChunk> out;
    std::string line;
    double last_end = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto a = line.find(',');
        const auto b = a == std::string::npos ? a : line.find(',', a + 1);
        if (b == std::string::npos) throw qeb::Error("bad segment list line");
        const std::string name = line.substr(0, a);
        const auto start = parse_seconds(std::string_view(line).substr(a + 1, b - a - 1));
        const auto end = parse_seconds(std::string_view(line).substr(b + 1));
        if (!start || !end || *end < *start || *start + 0.5 < last_end) throw qeb::Error("bad segment times");
        if (!name.starts_with("chunk_") || !name.ends_with(ext) || name.find('/') != std::string::npos ||
            !fs::is_regular_file(dir / name))
            throw qeb::Error("bad segment file");
        last_end = *end;
        if (*end <= *start) continue;
        out.push_back({static_cast<std::int32_t>(out.size()), name, *start, *end});
    }
    if (out.empty()) throw qeb::Error("no segments");
    // A last sliver of a frame or two is too short for the web view to load as a file of its own
    // (and ffprobe alike); the chunk before it ends the recording instead.
    if (out.size() > 1 && out.back().end_sec - out.back().start_sec < kMinChunkSec) {
        std::error_code ec;
        fs::remove(dir / out.back().path, ec);
        out.pop_back();
    }
    return out;
}

void write_index(const fs::path& dir, const std::vector<PlaybackChunk>& chunks) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("version").i64(kIndexVersion);
    w.key("chunks").begin_array();
    for (const auto& c : chunks) {
        w.begin_object();
        w.key("file").string(c.path);
        w.key("start").f64(c.start_sec);
        w.key("end").f64(c.end_sec);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    const fs::path tmp = dir / (std::string(kIndexName) + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << w.str();
        if (!out.flush()) throw qeb::Error("could not write the chunk index");
    }
    fs::rename(tmp, dir / kIndexName);
}

// A kept set, or nothing when it is absent, unreadable or missing a file.
std::optional<PlaybackChunks> read_set(const fs::path& dir) {
    std::ifstream in(dir / kIndexName, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        const auto j = qeb::parse_json(text.str());
        if (j.value("version", 0) != kIndexVersion) return std::nullopt;
        PlaybackChunks r;
        for (const auto& c : j.at("chunks")) {
            const std::string file = c.at("file").get<std::string>();
            if (file.find('/') != std::string::npos || !fs::is_regular_file(dir / file)) return std::nullopt;
            r.chunks.push_back({static_cast<std::int32_t>(r.chunks.size()), path_text(dir / file),
                                c.at("start").get<double>(), c.at("end").get<double>()});
        }
        if (r.chunks.empty()) return std::nullopt;
        r.duration_sec = r.chunks.back().end_sec;
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void touch(const fs::path& dir) {
    std::error_code ec;
    fs::last_write_time(dir, fs::file_time_type::clock::now(), ec);
}

// Keeps the `kept` most recently used sets besides `current`; part folders of cuts that died
// with an earlier run go too.
void prune(const fs::path& root, const fs::path& current, std::size_t kept) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> sets;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        if (!e.is_directory(ec) || e.path() == current) continue;
        const std::string name = e.path().filename().string();
        if (name.starts_with(".part-")) {
            // An old part folder is the left-over of a run that died; a young one may be a cut
            // under way: left alone.
            const auto age = fs::file_time_type::clock::now() - e.last_write_time(ec);
            if (!ec && age > std::chrono::hours(1)) fs::remove_all(e.path(), ec);
            continue;
        }
        sets.emplace_back(e.last_write_time(ec), e.path());
    }
    if (sets.size() <= kept) return;
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = kept; i < sets.size(); ++i) fs::remove_all(sets[i].second, ec);
}

PlaybackChunks cut_set(const std::string& input, const fs::path& root, const fs::path& dir,
                       const PlaybackChunkOptions& o) {
    SourceFacts facts;
    try {
        facts = probe_source(input);
    } catch (const std::exception& e) {
        throw qeb::Error(std::string(kCutFailed) + e.what());
    }
    PlaybackChunks r;
    r.duration_sec = facts.duration.value_or(0);
    const auto container = container_for(facts.codec);
    if (!container) {
        r.reason = "codec " + (facts.codec.empty() ? std::string("unknown") : facts.codec) + " is played whole";
        return r;
    }
    // A raw AAC stream (a recorder file) has no index: the web view seeks in it by estimate and
    // now and then not at all, so even a short one is copied into MP4, whole, as a single chunk
    // (a length the estimate gets wrong only makes more chunks). Other short files play as they are.
    const bool is_short = !facts.duration || *facts.duration < o.min_duration_sec;
    const bool raw_aac = facts.codec == "aac" && facts.format == "aac";
    if (is_short && !raw_aac) {
        r.reason = "short recordings are played whole";
        return r;
    }
    const double chunk_seconds = is_short ? std::max(o.chunk_seconds, o.min_duration_sec) : o.chunk_seconds;

    if (int err = create_dir_all(root)) throw qeb::Error("Failed to create dir: " + qeb::io_error_message(err));
    const fs::path part = root / (".part-" + dir.filename().string() + "-" + qeb::new_uuid_v4());
    std::error_code ec;
    if (!fs::create_directory(part, ec)) throw qeb::Error("Failed to create dir: " + ec.message());
    try {
        const std::string ext = container->ext;
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-map", "0:a:0",
                                         "-c", "copy", "-map_metadata", "-1", "-f", "segment", "-segment_time",
                                         qeb::fmt_tool_number(chunk_seconds), "-segment_format", container->format};
        if (*container->options) args.insert(args.end(), {"-segment_format_options", container->options});
        args.insert(args.end(), {"-segment_list", path_text(part / "list.csv"), "-segment_list_type", "csv",
                                 "-reset_timestamps", "1", path_text(part / ("chunk_%05d." + ext))});
        ToolRun run = run_tool("ffmpeg", args, RunMode::Captured);
        if (!run.started()) throw qeb::Error("ffmpeg failed: " + run.start_error_text());
        if (!run.succeeded()) throw qeb::Error("ffmpeg exited with error: " + qeb::lossy_utf8(run.err));
        auto chunks = read_segment_list(part, "." + ext);
        write_index(part, chunks);
        fs::remove(part / "list.csv", ec);
        if (read_set(dir)) {
            // Another process kept the same set meanwhile: theirs is used.
            fs::remove_all(part, ec);
        } else {
            fs::remove_all(dir, ec);  // a damaged set (a file lost) gives way
            fs::rename(part, dir);
        }
    } catch (const std::exception& e) {
        fs::remove_all(part, ec);
        throw qeb::Error(std::string(kCutFailed) + e.what());
    }
    auto kept = read_set(dir);
    if (!kept) throw qeb::Error(std::string(kCutFailed) + "the kept set cannot be read");
    prune(root, dir, o.kept_sets);
    return *kept;
}

std::mutex running_mutex;
std::map<fs::path, std::shared_future<PlaybackChunks>> running;

}  // namespace

std::string playback_chunk_key(const std::string& path, std::uint64_t size, std::int64_t mtime_ns) {
    qeb::SipHasher13 h;
    h.update(path);
    h.update(std::string_view("\0", 1));
    h.update(&size, sizeof size);
    h.update(&mtime_ns, sizeof mtime_ns);
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h.digest()));
    return out;
}

PlaybackChunks playback_chunks(const std::string& path, const PlaybackChunkOptions& o) {
    const std::string input = local_input(path);
    if (!(o.chunk_seconds > 0)) throw qeb::Error("Invalid chunk length");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw qeb::Error("No such file: " + qeb::lossy_utf8(path));
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    fs::path abs = fs::absolute(path);
    const fs::path root = o.cache_root.empty() ? qeb::qeb_app_data_dir() / "playback_chunks" : o.cache_root;
    const fs::path dir = root / playback_chunk_key(abs.native(), static_cast<std::uint64_t>(st.st_size), mtime_ns);

    if (auto kept = read_set(dir)) {
        touch(dir);
        return *kept;
    }

    // One cut per set in this process: later callers wait for the first one's result.
    std::promise<PlaybackChunks> mine;
    std::shared_future<PlaybackChunks> result;
    bool cutter = false;
    {
        std::lock_guard lock(running_mutex);
        if (auto it = running.find(dir); it != running.end()) {
            result = it->second;
        } else {
            result = mine.get_future().share();
            running.emplace(dir, result);
            cutter = true;
        }
    }
    if (!cutter) return result.get();
    try {
        // A cut that ended between the look above and the lock is used as it is.
        auto kept = read_set(dir);
        mine.set_value(kept ? *kept : cut_set(input, root, dir, o));
    } catch (...) {
        mine.set_exception(std::current_exception());
    }
    {
        std::lock_guard lock(running_mutex);
        running.erase(dir);
    }
    return result.get();
}

std::string to_json(const PlaybackChunks& r) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("durationSec").f64(r.duration_sec);
    w.key("reason").string(r.reason);
    w.key("chunks").begin_array();
    for (const auto& c : r.chunks) {
        w.begin_object();
        w.key("chunkIndex").i64(c.index);
        w.key("filePath").string(c.path);
        w.key("startSec").f64(c.start_sec);
        w.key("endSec").f64(c.end_sec);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::audio
