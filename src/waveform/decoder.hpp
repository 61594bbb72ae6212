#pragma once
// Peak decoding of one audio file with the FFmpeg libraries. Both functions are called on a
// thread that may block (never the GTK thread), share nothing between calls, and throw
// qeb::Error with the user-facing text on failure; any other exception means the decode itself
// broke. The mix of a long file is decoded in segments by tasks of the decode pool, the calling
// thread taking every segment no pool worker has started, so it never waits on queued work.
//
// Only local files are read: the file is opened by us and handed to the demuxer through our own
// reader, the demuxers are limited to the audio containers the program supports and nested opens
// to the "file" protocol, so playlist-like content can never make the library fetch anything.
//
// Binning needs memory for the bins only, never for the whole file; when the container's length
// estimate turns out too far off, the file is decoded a second time (see binning.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "waveform/peaks_dto.hpp"

namespace qeb::waveform {

class DecodePool;

// The mix: each frame is the mean of its channels. Bins: absent 4000, else 100..20000.
// A long file is decoded in segments on the shared decode pool (see MixSegments).
WaveformPeaksDto decode_waveform_dto_from_path_sync(const std::string& path, std::optional<std::int64_t> bins);

// How the mix decode may split a file: into at most `segments` parts of at least
// `min_segment_seconds` (by the container's stated length), each decoded by a task of `pool`.
// Only WAV, MP4/M4A, MP3 and FLAC files are split, and only where the positions after a seek are
// exact; the result is the serial decode's, bit for bit, or else the serial decode runs.
struct MixSegments {
    DecodePool* pool = nullptr;  // none: serial
    std::size_t segments = 1;
    double min_segment_seconds = 60.0;
};
// The segments the mix decode uses by default: one per core of the shared pool, at most 8.
MixSegments default_mix_segments();

struct MixDecodeResult {
    WaveformPeaksDto dto;
    std::size_t segments = 1;  // how many segments were decoded; 1: the serial decode
};
MixDecodeResult decode_mix_peaks(const std::string& path, std::optional<std::int64_t> bins, const MixSegments& split);

// One channel (a negative index is taken as 0). Bins: absent 2000, else 100..20000.
WaveformPeaksDto compute_waveform_peaks_for_channel_sync(const std::string& path, std::int32_t channel_index,
                                                        std::optional<std::int64_t> bins);

// The whole mono series of a file (the mix for channel -1), held in memory: the simple form the
// bounded binning is checked against. Same failures as the decoders; empty when nothing decoded.
struct MonoSeries {
    std::vector<float> samples;
    int sample_rate = 0;
};
MonoSeries decode_mono_series(const std::string& path, int channel);

// Whether a file starts with a RIFF/AVI header ("RIFF", four bytes, "AVI "): the video files the
// decoder refuses. A file that cannot be opened or holds fewer than 12 bytes says false.
bool has_riff_avi_header(const std::string& path);

// Demuxers the decoder accepts (content is probed; anything else fails the probe).
inline constexpr const char* kAllowedContainers = "flac,mov,mp4,m4a,3gp,3g2,mj2,aac,wav,mp3,matroska,webm,ogg";

}  // namespace qeb::waveform
