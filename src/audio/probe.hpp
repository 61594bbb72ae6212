#pragma once
// Audio probing with ffprobe.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace qeb::audio {

// Runs ffprobe on `path` for kProbeEntries (streams: index, codec, sample rate, channels, layout;
// format: duration, name, size, bit rate, tags) and returns its JSON unchanged. Throws qeb::Error with:
//  - "Not a regular file: {path}" for a folder, FIFO or device (ffprobe is not run);
//  - "Failed to run ffprobe: {system error text}" when ffprobe cannot be started;
//  - ffprobe's own standard error (invalid UTF-8 replaced, not trimmed) on a non-zero exit;
//  - "ffprobe JSON parse error: {reason}" when its output is not JSON.
nlohmann::json ffprobe_audio(const std::string& path);

// What the probe asks ffprobe for. Beyond what the preparation jobs read (streams, channels,
// layout, duration) it asks for the facts the file-information panel shows (format name, size,
// bit rate, tags, codec, sample rate); without them that panel could only show dashes.
inline constexpr const char* kProbeEntries =
    "stream=index,codec_type,codec_name,sample_rate,channels,channel_layout:format=duration,format_name,size,bit_rate:"
    "format_tags";

// The same value as compact JSON text with object keys in byte order (the reply form, and the
// form stored as a transcript's audio analysis).
std::string ffprobe_audio_text(const std::string& path);

// The format's duration in seconds from ffprobe's JSON ("format": {"duration": "12.345000"}, a
// number accepted too), or nothing when it is absent, not a plain decimal, not finite or not > 0.
std::optional<double> probed_duration(const nlohmann::json& probe);

// Channel count of the first audio stream, or nothing when ffprobe cannot tell (not installed,
// unreadable file, no audio stream).
std::optional<int> audio_channel_count(const std::string& path);

// The reader's description of a JSON parse failure, without the library's "[json.exception...]"
// tag. Shared by every reader of tool output.
std::string json_parse_reason(const std::exception& e);

}  // namespace qeb::audio
