#pragma once
// Short time chunks of a long recording for playback: the page's audio element holds one chunk at
// a time instead of the whole file, so a seek loads a few hundred kilobytes and the web view never
// buffers hours of audio.
//
// The chunks are the source's own frames copied into small files (no re-encoding, every channel
// kept; AAC into MP4 so that a seek inside a chunk is exact), in one ffmpeg pass over the whole
// file (a 3-hour recording takes about a second and a half). They are kept in the data folder
// under a key of the source's identity (path, size, modification time), so a changed or replaced
// file gets new chunks and a reopened one is served at once. Sources whose codec cannot be copied
// into a playable chunk, and short ones, get no chunks: the page plays those whole. A short raw
// AAC stream (a recorder file) is the exception: it has no index to seek by, so it is copied
// into one MP4 chunk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qeb::audio {

inline constexpr double kPlaybackChunkSeconds = 30;
// Shorter recordings play whole: the web view handles them well (a raw AAC one from one chunk).
inline constexpr double kMinChunkedDurationSec = 20 * 60;
// Chunk sets kept besides the one just used; the oldest go first.
inline constexpr std::size_t kKeptChunkSets = 8;

struct PlaybackChunk {
    std::int32_t index = 0;
    std::string path;
    double start_sec = 0;
    double end_sec = 0;
};

struct PlaybackChunks {
    // Empty when the source is to be played whole; `reason` then says why.
    std::vector<PlaybackChunk> chunks;
    double duration_sec = 0;
    std::string reason;
};

struct PlaybackChunkOptions {
    double chunk_seconds = kPlaybackChunkSeconds;
    double min_duration_sec = kMinChunkedDurationSec;
    // Where the sets are kept; empty for the data folder's "playback_chunks".
    std::filesystem::path cache_root;
    std::size_t kept_sets = kKeptChunkSets;
};

// The chunks of `path`, cut when none are kept for its current identity. Callers in several
// threads asking for one source wait for one cut. A cut that fails leaves nothing behind. Blocks
// for the length of the cut: worker threads only. Throws qeb::Error with the user-facing text.
PlaybackChunks playback_chunks(const std::string& path, const PlaybackChunkOptions& options = {});

// The folder name of a source's chunk set: 16 hex digits of its path, size and modification time.
std::string playback_chunk_key(const std::string& path, std::uint64_t size, std::int64_t mtime_ns);

std::string to_json(const PlaybackChunks& r);

}  // namespace qeb::audio
