#pragma once
// Conversion of one recording to a mono 44.1 kHz MP3, and joining several recordings into one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qeb::audio {

// What the metadata probe found about the source (not the MP3). Defaults when unknown.
struct SourceAudioMetadata {
    std::int32_t channels = 1;
    std::string codec = "unknown";
    double duration = 0;
    std::uint64_t original_file_size = 0;
    std::uint32_t sample_rate = 44100;
};

struct Mp3ConversionResult {
    std::string file_path;  // invalid UTF-8 replaced
    std::uint64_t file_size = 0;
    SourceAudioMetadata metadata;
};

struct AudioFileResult {
    std::string file_path;
    std::uint64_t file_size = 0;
};

// Reads ffprobe's answer to the metadata probe (format duration/size, first stream's rate,
// channels and codec). Anything missing, unparsable or of another type keeps its default.
SourceAudioMetadata parse_source_metadata(const std::string& probe_stdout);

// The fade filter for a source of `duration` seconds: a 0.25 s fade-in, and a 0.25 s fade-out
// that starts 0.3 s before the end (at 0 for sources of 0.6 s or less, or of unknown length).
std::string fade_filter(double duration);

// Converts `path` to MP3 with short fades. With a transcript id (used as given, untrimmed) the
// MP3 goes to the transcript's "converted" folder as "{stem}.mp3"; without one to
// temp "qeb_outputs" as "{stem}_{seconds}.mp3". A name already taken gets "_1", "_2", ... so
// two sources with one stem, or two runs in the same second, never share a file.
// The MP3 is remembered as this process's intermediate, which a later join may delete.
// Throws qeb::Error with the user-facing text.
Mp3ConversionResult convert_to_mp3(const std::string& path, const std::optional<std::string>& transcript_id);

// Joins `paths` in order into one mono 44.1 kHz MP3 in temp "qeb_outputs"
// ("qeb_merged_{seconds}.mp3"). One path: returned as given with its size, nothing run.
// Inputs of one codec, rate and channel count go through ffmpeg's concat list; mixed inputs
// through the concat filter, so the result always lasts the sum of the inputs. After success,
// inputs that this process's conversions wrote into "qeb_outputs" or a transcript's
// "converted" folder are deleted; every other input is left alone.
// Throws qeb::Error with the user-facing text.
AudioFileResult concatenate_audio_files(const std::vector<std::string>& paths);

// The concat-list line for one input: file '…' with each ' written as '\''. Throws qeb::Error
// for a path holding a line feed or carriage return, which would end the line and let the rest
// of the name be read as further list directives.
std::string concat_list_line(const std::string& path);

// JSON text of the results (keys in the declared order).
std::string to_json(const Mp3ConversionResult& r);
std::string to_json(const AudioFileResult& r);

}  // namespace qeb::audio
