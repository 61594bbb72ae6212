/*
 * Runs ffprobe and ffmpeg to turn one recording into an MP3 or to join several into one. A
 * conversion reserves its output file, probes the source, builds the fades from the probed
 * duration and then encodes over the reserved file. A join compares the formats of its inputs
 * first and picks one of two ffmpeg forms by the outcome. The two are linked by a process-wide set
 * of paths: a finished conversion adds its MP3, and a successful join takes its inputs out of the
 * set and deletes those it finds there. The set lives in memory only, so MP3s from an earlier run
 * of the program are not deleted by a join.
 */
#include "audio/convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "audio/tool_run.hpp"
#include "audio/workdir.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/numtext.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "core/unique_file.hpp"

namespace qeb::audio {

namespace fs = std::filesystem;

namespace {

// MP3s this process's conversions wrote. A join deletes an input only when it is one of these,
// so a file the user chose is never removed even when it lies in one of the intermediate folders.
class Intermediates {
public:
    void add(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    // Tests and removes under one lock, so when two joins name the same file only one of them gets
    // true. The same holds for a path listed twice in one join.
    bool take(const std::string& path) {
        std::lock_guard lock(mutex_);
        return paths_.erase(path) > 0;
    }

private:
    // Guards paths_; add and take both hold it, so they may be called from different threads.
    std::mutex mutex_;
    // Paths are compared as exact text. Another spelling of the same file does not match, and that
    // file is then kept.
    std::unordered_set<std::string> paths_;
};

// The set is built on first use, and the language makes that construction happen once even when
// threads race for it.
Intermediates& intermediates() {
    static Intermediates instance;
    return instance;
}

// The number must fill the whole text: "44100" gives 44100, while "44100 Hz", an empty text or a
// value too large for T gives nothing. from_chars does not depend on the locale.
template <class T>
std::optional<T> parse_whole(std::string_view s) {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parse_decimal(std::string_view s) {
    // from_chars rejects a leading plus, so one is dropped first: "+1.5" gives 1.5, and "N/A"
    // still gives nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The stem as a name part, or `fallback` when the path has none or it is not valid UTF-8.
std::string stem_or(const std::string& path, const char* fallback) {
    auto stem = qeb::file_stem(path);
    if (!stem || !qeb::is_valid_utf8(*stem)) return fallback;
    return *stem;
}

// An err of 0 means success; otherwise it holds the errno of the failed call and size is 0.
struct StatResult {
    int err = 0;
    std::uint64_t size = 0;
};

StatResult stat_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {errno, 0};
    return {0, static_cast<std::uint64_t>(st.st_size)};
}

// The error_code overload does not throw on a file system error, so a failed clean-up cannot
// replace the error that the caller is about to report.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// ffmpeg applies options to the next file named, so these must follow the inputs and stand right
// before the output path. Conversion and join share them, which gives both the same output format.
std::vector<std::string> mp3_encode_tail(const std::string& out) {
    return {"-ar", "44100", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "2", out};
}

// Codec, rate and channel count of the first audio stream of `input` (local_input's form), or
// nothing when the probe fails.
std::optional<std::string> audio_format_key(const std::string& input) {
    ToolRun run = run_tool("ffprobe",
                           {"-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=codec_name,sample_rate,channels", "-of", "json", input},
                           RunMode::Captured);
    if (!run.succeeded()) return std::nullopt;
    // A missing "streams" key or a field of the wrong type throws inside this block and ends as
    // "no key", just like text that does not parse.
    try {
        auto j = qeb::parse_json(run.out);
        const auto& streams = j.at("streams");
        if (!streams.is_array() || streams.empty()) return std::nullopt;
        const auto& s = streams.front();
        // ffprobe prints the rate as a string and the channel count as a number, hence the
        // different defaults. A key looks like "mp3/44100/2".
        return s.value("codec_name", std::string()) + "/" + s.value("sample_rate", std::string()) + "/" +
               std::to_string(s.value("channels", 0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ffmpeg's concat list only works for inputs that decode alike: a WAV followed by an MP3 comes
// out truncated with the second part as noise, and a mono WAV after a stereo one doubles in
// length. Anything not provably alike goes through the concat filter instead.
bool inputs_decode_alike(const std::vector<std::string>& paths) {
    std::optional<std::string> first;
    for (const auto& p : paths) {
        auto key = audio_format_key(p);
        // An unknown format counts as different. The cost is only the slower filter form, whereas
        // a wrong "alike" would spoil the joined audio.
        if (!key) return false;
        if (!first) first = key;
        else if (*first != *key) return false;
    }
    return true;
}

bool lies_directly_in(const fs::path& file, const fs::path& dir) {
    // Compares the written paths without resolving links. A file in a subfolder of `dir` does not
    // count.
    return file.parent_path().lexically_normal() == dir.lexically_normal();
}

// The two places conversions write to: temp "qeb_outputs", or "<data>/<id>/converted".
bool in_intermediate_folder(const std::string& input) {
    fs::path p(input);
    if (lies_directly_in(p, qeb::temp_dir() / "qeb_outputs")) return true;
    fs::path parent = p.parent_path().lexically_normal();
    if (parent.filename() != "converted") return false;
    try {
        // Two steps up from the "converted" folder must be the data folder: for
        // "/d/42/converted/a.mp3" the parent is "/d/42/converted", and the steps lead through
        // "/d/42" to "/d".
        return parent.parent_path().parent_path() == qeb::qeb_app_data_dir().lexically_normal();
    } catch (const std::exception&) {
        // When the data folder cannot be found the answer is no, which keeps the input from being
        // deleted.
        return false;
    }
}

}  // namespace

// Each value's type is tested before it is read, so odd probe output leaves defaults behind and
// does not throw. For {"format":{"duration":"12.5"}} the duration becomes 12.5 and the other
// fields stay at their defaults.
SourceAudioMetadata parse_source_metadata(const std::string& probe_stdout) {
    SourceAudioMetadata m;
    const std::optional<nlohmann::json> parsed = qeb::try_parse_json(probe_stdout);
    if (!parsed) return m;
    const nlohmann::json& j = *parsed;
    if (!j.is_object()) return m;
    if (auto f = j.find("format"); f != j.end() && f->is_object()) {
        // ffprobe writes duration, size and sample rate as JSON strings, so a plain number here
        // would be passed over.
        if (auto d = f->find("duration"); d != f->end() && d->is_string()) {
            m.duration = parse_decimal(d->get_ref<const std::string&>()).value_or(0.0);
        }
        if (auto s = f->find("size"); s != f->end() && s->is_string()) {
            m.original_file_size = parse_whole<std::uint64_t>(s->get_ref<const std::string&>()).value_or(0);
        }
    }
    if (auto st = j.find("streams"); st != j.end() && st->is_array() && !st->empty()) {
        const auto& s = st->front();
        if (s.is_object()) {
            if (auto r = s.find("sample_rate"); r != s.end() && r->is_string()) {
                m.sample_rate = parse_whole<std::uint32_t>(r->get_ref<const std::string&>()).value_or(44100);
            }
            if (auto c = s.find("channels"); c != s.end() && c->is_number_integer()) {
                m.channels = static_cast<std::int32_t>(c->get<std::int64_t>());
            }
            if (auto c = s.find("codec_name"); c != s.end() && c->is_string()) {
                m.codec = c->get<std::string>();
            }
        }
    }
    return m;
}

std::string fade_filter(double duration) {
    // A source of 10 seconds gets its fade-out at 9.7, which is complete at 9.95, just before the
    // end.
    double out_start = duration > 0.6 ? duration - 0.3 : 0.0;
    return "afade=t=in:st=0:d=0.25,afade=t=out:st=" + qeb::fmt_tool_number(out_start) + ":d=0.25";
}

Mp3ConversionResult convert_to_mp3(const std::string& path, const std::optional<std::string>& transcript_id) {
    const std::string input = local_input(path);
    fs::path dir;
    std::string base;
    if (transcript_id) {
        dir = transcript_dir(*transcript_id) / "converted";
        base = stem_or(path, "final");
    } else {
        dir = outputs_dir("Failed to create temp dir: ");
        // The time in the name tells runs apart in the shared folder; a transcript has a folder of
        // its own and needs only the stem.
        base = stem_or(path, "output") + "_" + std::to_string(qeb::unix_seconds());
    }
    fs::path out;
    try {
        // Reserving creates the file empty, which holds the name against other conversions until
        // ffmpeg fills it. From here on, a failed ffmpeg run has to remove it.
        out = qeb::reserve_unique_file(dir, base, "mp3");
    } catch (const qeb::OsError& e) {
        throw qeb::Error("Failed to create output file: " + std::string(e.what()));
    }

    ToolRun probe = run_tool("ffprobe",
                             {"-v", "error", "-show_entries",
                              "format=duration,size,bit_rate:stream=sample_rate,channels,codec_name", "-of",
                              "json", input},
                             RunMode::Captured);
    // The probe is not essential: if it cannot start, the defaults are used and the conversion
    // goes on with a duration of 0.
    SourceAudioMetadata meta = probe.started() ? parse_source_metadata(probe.out) : SourceAudioMetadata{};

    // "-y" is needed because the output already exists as the reserved empty file, and ffmpeg
    // would otherwise not overwrite it unasked.
    std::vector<std::string> args = {"-y", "-i", input, "-af", fade_filter(meta.duration)};
    for (auto& a : mp3_encode_tail(out.native())) args.push_back(std::move(a));
    ToolRun run = run_tool("ffmpeg", args, RunMode::Status);
    if (!run.started()) {
        remove_quietly(out);  // only our empty placeholder: ffmpeg never ran
        throw qeb::Error("Failed to execute ffmpeg: " + run.start_error_text());
    }
    if (!run.succeeded()) {
        // The file is ours (reserved above) and holds no usable MP3; leaving it would put an
        // empty or truncated "converted" recording beside the good ones.
        remove_quietly(out);
        throw qeb::Error("ffmpeg exited with code: " + run.exit_code_text());
    }

    StatResult st = stat_size(out.native());
    if (st.err) throw qeb::Error("Failed to stat output file: " + qeb::os_error_text(st.err));
    // Registered only after encoding and the size check have succeeded, so the set holds finished
    // MP3s and no removed placeholders.
    intermediates().add(out.native());
    return {path_text(out), st.size, std::move(meta)};
}

std::string concat_list_line(const std::string& path) {
    if (path.find_first_of("\n\r") != std::string::npos) {
        throw qeb::Error("Failed to write list file: path contains a line break");
    }
    std::string line = "file '";
    for (char c : path) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new quote opened: a'b becomes file 'a'\''b'.
        if (c == '\'') line += "'\\''";
        else line += c;
    }
    line += "'\n";
    return line;
}

AudioFileResult concatenate_audio_files(const std::vector<std::string>& paths) {
    if (paths.empty()) throw qeb::Error("No files provided");
    std::vector<std::string> inputs;
    // inputs[i] belongs to paths[i]; the filter form below relies on the two having the same order
    // and length.
    for (const auto& p : paths) inputs.push_back(local_input(p));
    // Returns before the clean-up at the end, so a lone file is not deleted even if a conversion
    // wrote it.
    if (paths.size() == 1) {
        StatResult st = stat_size(paths.front());
        if (st.err) throw qeb::Error("Failed to stat file: " + qeb::os_error_text(st.err));
        return {paths.front(), st.size};
    }

    // ffmpeg reads relative list entries against the list file's folder (temp), not against our
    // working folder as the filter form does, so relative inputs are written in full.
    std::string list_text;
    // The list is built before the form is chosen, so a path with a line break is refused in both
    // forms and before anything is created.
    for (const auto& p : paths) {
        list_text += concat_list_line(fs::path(p).is_absolute() ? p : fs::absolute(p).native());
    }

    const std::string secs = std::to_string(qeb::unix_seconds());
    const bool use_list = inputs_decode_alike(inputs);

    fs::path list_path;
    if (use_list) {
        qeb::ReservedFile list;
        try {
            list = qeb::open_unique_file(qeb::temp_dir(), "qeb_concat_" + secs, "txt");
        } catch (const qeb::OsError& e) {
            throw qeb::Error("Failed to create list file: " + std::string(e.what()));
        }
        list_path = list.path;
        std::string_view rest = list_text;
        int write_err = 0;
        while (!rest.empty()) {
            // write may accept only part of the text, so the loop drops the n bytes written and
            // goes on with the rest; a call interrupted by a signal is repeated.
            ssize_t n = ::write(list.fd, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                write_err = errno;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // An earlier write error takes precedence over one from close. EINTR is ignored because
        // Linux has released the descriptor by then.
        if (::close(list.fd) != 0 && write_err == 0 && errno != EINTR) write_err = errno;
        if (write_err) throw qeb::Error("Failed to write list file: " + qeb::os_error_text(write_err));
    }

    fs::path out_dir = outputs_dir("Failed to create outputs dir: ");
    fs::path out;
    try {
        out = qeb::reserve_unique_file(out_dir, "qeb_merged_" + secs, "mp3");
    } catch (const qeb::OsError& e) {
        throw qeb::Error("Failed to create outputs dir: " + std::string(e.what()));
    }

    std::vector<std::string> args;
    if (use_list) {
        // The list holds absolute paths, which the concat reader refuses unless "-safe 0" is
        // given.
        args = {"-y", "-f", "concat", "-safe", "0", "-i", list_path.native()};
    } else {
        args = {"-y"};
        std::string graph;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            args.push_back("-i");
            args.push_back(inputs[i]);
            graph += "[" + std::to_string(i) + ":a]";
        }
        // For two inputs the graph reads "[0:a][1:a]concat=n=2:v=0:a=1[out]": the audio of both in
        // order, no video, one output.
        graph += "concat=n=" + std::to_string(paths.size()) + ":v=0:a=1[out]";
        args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]"});
    }
    for (auto& a : mp3_encode_tail(out.native())) args.push_back(std::move(a));

    ToolRun run = run_tool("ffmpeg", args, RunMode::Status);
    if (!run.started()) {
        remove_quietly(out);  // our empty placeholder; the list file stays, as ffmpeg never read it
        throw qeb::Error("Failed to execute ffmpeg: " + run.start_error_text());
    }
    // ffmpeg has finished with the list by now, so it goes whether the join succeeded or not.
    if (use_list) remove_quietly(list_path);
    if (!run.succeeded()) {
        remove_quietly(out);  // an empty or cut-off join is no result
        throw qeb::Error("ffmpeg exited with code: " + run.exit_code_text());
    }

    StatResult st = stat_size(out.native());
    if (st.err) throw qeb::Error("Failed to stat output file: " + qeb::io_error_message(st.err));

    // Inputs are deleted last, once the joined file is known to exist, so that every failure above
    // leaves them in place.
    for (const auto& p : paths) {
        // The folder test comes first, so a path outside those folders stays in the set. The
        // result of unlink is ignored: a leftover input does not undo a finished join.
        if (in_intermediate_folder(p) && intermediates().take(p)) ::unlink(p.c_str());
    }
    return {path_text(out), st.size};
}

std::string to_json(const Mp3ConversionResult& r) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("file_path").string(r.file_path);
    w.key("file_size").u64(r.file_size);
    w.key("metadata").begin_object();
    w.key("channels").i64(r.metadata.channels);
    w.key("codec").string(r.metadata.codec);
    w.key("duration").f64(r.metadata.duration);
    w.key("original_file_size").u64(r.metadata.original_file_size);
    w.key("sample_rate").u64(r.metadata.sample_rate);
    w.end_object();
    w.end_object();
    // take is called on an rvalue; the writer is not used after it has handed over its text.
    return std::move(w).take();
}

std::string to_json(const AudioFileResult& r) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("file_path").string(r.file_path);
    w.key("file_size").u64(r.file_size);
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::audio
