#pragma once
// Peaks of several files at once: the channel files of a split recording, and the consecutive
// chunk files of a recording cut into consecutive chunks. Every file is decoded on the decode
// pool (bounded by the core count) with the one-channel decoder; results are assembled in list
// order, so the outcome does not depend on which decode finishes first.

#include <cstdint>
#include <future>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "waveform/decode_pool.hpp"
#include "waveform/peaks_dto.hpp"

namespace qeb::waveform {

// What one file's decode on the pool hands back.
struct FileDecodeOutcome {
    std::optional<WaveformPeaksDto> dto;
    std::string error;       // the decoder's text when dto is empty and the task did not break
    bool panicked = false;   // the task broke (an exception other than a decoder failure)
};

// Channel-file decodes already under way, by path, each with the bins it was started for (a
// split starts them as each file is written, before the map that takes them is asked for).
struct EarlyChannelDecode {
    std::int64_t bins = 0;
    std::shared_future<FileDecodeOutcome> outcome;
};
using EarlyChannelDecodes = std::map<std::string, EarlyChannelDecode>;

// Starts decoding channel 0 of one file on the pool. Throws std::system_error when the pool has
// no worker.
EarlyChannelDecode start_channel_file_decode(const std::string& path, std::int64_t bins,
                                             DecodePool& pool = DecodePool::shared());

// Bins per chunk of the stitched command: absent 500, else 100..20000.
inline constexpr std::int64_t kDefaultBinsPerChunk = 500;

// Channel `channel_index` of every chunk, joined end to end: bins = the joined length, duration
// = the sum of the chunk durations. Fails with "No mix chunk paths", with the first failing
// chunk's own text in list order, or "mix chunk peak decode thread panicked". Chunks not yet
// decoded when a failure is seen are dropped unstarted.
WaveformPeaksDto compute_stitched_mix_chunk_peaks_sync(const std::vector<std::string>& chunk_paths,
                                                      std::int32_t channel_index, std::int64_t bins_per_chunk,
                                                      DecodePool& pool = DecodePool::shared());

// Channel 0 of every file: an object keyed by the file's position ("0", "1", ...), each member
// {bins, duration, max, min} with the 32-bit peaks widened to 64-bit numbers. Files that fail are
// left out (logged at Warn); never fails. A path with a decode in `early` for the same bins
// takes its outcome instead of being decoded again.
nlohmann::json decode_all_channel_peaks_parallel(const std::vector<std::string>& paths, std::int64_t bins_per_file,
                                                 DecodePool& pool = DecodePool::shared(),
                                                 const EarlyChannelDecodes& early = {});

}  // namespace qeb::waveform
