/*
 * Cuts recordings with ffmpeg, either into a row of MP3 chunks in a folder of their own or as one
 * mono 48 kHz WAV of a time range. Both reserve a new name before ffmpeg runs, so calls at the
 * same time do not write into each other's output. Chunking then reads the folder back, since the
 * number of chunks is not known beforehand. The range cut checks the range and the channel before
 * it reserves anything, and it removes its output when ffmpeg fails.
 */
#include "audio/cutting.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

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
#include "core/time.hpp"
#include "core/unique_file.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

std::int64_t whole_seconds(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kMax = 9223372036854775808.0;  // 2^63
    // The largest int64, 2^63 - 1, has no exact double, while 2^63 does; hence the comparison with
    // >= against that.
    if (v >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(v));
}

std::vector<std::string> list_chunk_files(const std::string& dir) {
    // The pointer closes the directory on every way out, including an exception from the loop.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) throw qeb::Error("Failed to read chunk dir: " + qeb::os_error_text(errno));
    std::vector<std::string> files;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view name = e->d_name;
        if (!name.starts_with("chunk_") || !name.ends_with(".mp3") || !qeb::is_valid_utf8(name)) continue;
        std::string full = dir + "/" + std::string(name);
        struct stat st {};
        // lstat does not follow links, so a link named like a chunk is left out, as is a folder.
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back(qeb::lossy_utf8(full));
    }
    // readdir promises no order. The zero-padded numbers make text order the playing order:
    // chunk_002 comes before chunk_010.
    std::sort(files.begin(), files.end());
    return files;
}

SegmentResult segment_audio_file(const std::string& path, std::optional<std::uint32_t> segment_seconds,
                                 const std::optional<std::string>& transcript_id) {
    const std::string input = local_input(path);
    const std::string name = "qeb_chunks_" + std::to_string(qeb::unix_millis()) + "_" + qeb::new_uuid_v4();

    fs::path parent = qeb::temp_dir();
    if (transcript_id) {
        // A blank id counts as none and leaves the chunks in the temporary folder.
        std::string_view id = qeb::trim_unicode_ws(*transcript_id);
        if (!id.empty()) {
            try {
                parent = transcript_dir(id) / "chunks";
            } catch (const std::exception& e) {
                qeb::log::warn(std::string("[qeb:audio] segment_audio_file: get_transcript_dir failed (") +
                               e.what() + "), using system temp");
            }
        }
    }

    fs::path dir;
    // The "chunks" folder may not exist yet, so it is made before the folder for this run inside
    // it.
    if (int err = create_dir_all(parent)) throw qeb::Error("Failed to create dir: " + qeb::io_error_message(err));
    try {
        dir = qeb::reserve_unique_dir(parent, name);
    } catch (const qeb::OsError& e) {
        throw qeb::Error("Failed to create dir: " + qeb::io_error_message(e.code()));
    }

    // The length used is also returned, so a caller that gave none learns it. At 600, a recording
    // of 1500 seconds gives chunks of about 600, 600 and 300 seconds.
    const std::uint32_t seconds = segment_seconds.value_or(600);
    // "-reset_timestamps 1" makes each chunk start at time zero instead of at its place in the
    // source.
    ToolRun run = run_tool("ffmpeg",
                           {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-f", "segment",
                            "-segment_time", std::to_string(seconds), "-reset_timestamps", "1",
                            path_text(dir / "chunk_%03d.mp3")},
                           RunMode::Status);
    if (!run.started()) throw qeb::Error("ffmpeg segment failed: " + run.start_error_text());
    if (!run.succeeded()) throw qeb::Error("ffmpeg segment exited with error");

    return {path_text(dir), list_chunk_files(dir.native()), seconds};
}

std::string extract_audio_segment(const std::string& path, double start_sec, double end_sec,
                                  std::optional<std::int32_t> channel_index) {
    qeb::log::info("[qeb:audio] extract_audio_segment file=" + qeb::lossy_utf8(path) +
                   " start=" + qeb::fmt_tool_number(start_sec) + " end=" + qeb::fmt_tool_number(end_sec) +
                   " channel=" + (channel_index ? "Some(" + std::to_string(*channel_index) + ")" : "None"));
    // Written as a negation so that a NaN on either side is refused too; equal times are an empty
    // range and also fail.
    if (!(end_sec > start_sec)) {
        qeb::log::error("[qeb:audio] extract_audio_segment invalid range");
        throw qeb::Error("Invalid range");
    }
    const std::string input = local_input(path);

    // ffmpeg's pan filter turns a channel the source does not have into silence and exits 0, which
    // would hand silence on as the channel's audio; such a request fails as a failed run instead.
    if (channel_index) {
        auto channels = audio_channel_count(path);
        // Indexes start at 0, so a source with 2 channels takes 0 and 1 and refuses 2. When the
        // count is unknown, the request goes on to ffmpeg.
        if (channels && *channel_index >= *channels) {
            qeb::log::error("[qeb:audio] extract_audio_segment channel " + std::to_string(*channel_index) +
                            " not in source with " + std::to_string(*channels) + " channels");
            throw qeb::Error("ffmpeg extract exited with error");
        }
    }

    fs::path out;
    try {
        // The name holds whole seconds only: 12.7 to 20.2 gives "qeb_seg_12_20.wav". Different
        // ranges can share it, so it has to be reserved as unique.
        out = qeb::reserve_unique_file(qeb::temp_dir(),
                                       "qeb_seg_" + std::to_string(whole_seconds(start_sec)) + "_" +
                                           std::to_string(whole_seconds(end_sec)),
                                       "wav");
    } catch (const qeb::OsError& e) {
        throw qeb::Error("Failed to create output file: " + std::string(e.what()));
    }

    // Placed before "-i", both times are positions in the source: 12.5 to 20 yields 7.5 seconds of
    // audio.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y",
                                     "-ss", qeb::fmt_tool_number(start_sec),
                                     "-to", qeb::fmt_tool_number(end_sec),
                                     "-i", input};
    if (channel_index) {
        // For channel 1 this copies c1 into the single output channel; "-map" then selects that
        // labelled result.
        args.insert(args.end(), {"-filter_complex", "[0:a]pan=mono|c0=c" + std::to_string(*channel_index) + "[a]",
                                 "-map", "[a]"});
    } else {
        args.insert(args.end(), {"-ac", "1"});
    }
    args.insert(args.end(), {"-ar", "48000", "-f", "wav", out.native()});

    ToolRun run = run_tool("ffmpeg", args, RunMode::Status);
    if (!run.started()) {
        std::error_code ec;
        fs::remove(out, ec);
        std::string msg = "ffmpeg extract failed: " + run.start_error_text();
        qeb::log::error("[qeb:audio] " + msg);
        throw qeb::Error(msg);
    }
    if (!run.succeeded()) {
        std::error_code ec;
        fs::remove(out, ec);  // an empty or cut-off output is no result
        qeb::log::error("[qeb:audio] extract_audio_segment ffmpeg exited with error");
        throw qeb::Error("ffmpeg extract exited with error");
    }
    const std::string text = path_text(out);
    struct stat st {};
    // The size is only for the log, so a failing stat does not fail the cut.
    if (::stat(out.c_str(), &st) == 0) {
        qeb::log::info("[qeb:audio] extract_audio_segment OK out=" + text + " size=" + std::to_string(st.st_size));
    } else {
        qeb::log::info("[qeb:audio] extract_audio_segment OK out=" + text);
    }
    return text;
}

std::string to_json(const SegmentResult& r) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("dir").string(r.dir);
    w.key("files").string_list(r.files);
    w.key("segmentSeconds").u64(r.segmentSeconds);
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::audio
