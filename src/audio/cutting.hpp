#pragma once
// Cutting audio in time: fixed-length MP3 pieces, and one range (optionally one channel) as a
// 48 kHz mono WAV.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qeb::audio {

struct SegmentResult {
    std::string dir;
    std::vector<std::string> files;  // full paths, ascending byte order
    std::uint32_t segmentSeconds = 600;
};

// Cuts `path` into "chunk_%03d.mp3" pieces of `segment_seconds` (600 when absent; 0 is passed on
// to ffmpeg as given) in a new folder "qeb_chunks_{millis}_{uuid}", inside the transcript's
// "chunks" folder when the trimmed transcript id is usable, else in the temporary folder.
// Throws qeb::Error with the user-facing text.
SegmentResult segment_audio_file(const std::string& path, std::optional<std::uint32_t> segment_seconds,
                                 const std::optional<std::string>& transcript_id);

// The pieces in `dir`: regular files named "chunk_*.mp3" (valid UTF-8), as full paths sorted
// in byte order. Throws qeb::Error("Failed to read chunk dir: …") when the folder cannot be read.
std::vector<std::string> list_chunk_files(const std::string& dir);

// Cuts [start_sec, end_sec) of `path` (only channel `channel_index` when given, else all channels
// mixed) into temp "qeb_seg_{start}_{end}.wav" (whole seconds, toward zero; "_1", "_2", ... when
// taken). Returns the WAV's path. Throws qeb::Error with the user-facing text.
std::string extract_audio_segment(const std::string& path, double start_sec, double end_sec,
                                  std::optional<std::int32_t> channel_index);

// Whole seconds toward zero, saturated to the 64-bit range (NaN gives 0).
std::int64_t whole_seconds(double v);

std::string to_json(const SegmentResult& r);

}  // namespace qeb::audio
