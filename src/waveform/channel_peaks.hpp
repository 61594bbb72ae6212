#pragma once
// The peaks of every channel file of a transcript, computed together and stored as one JSON
// object in its channel_peaks_json column, one computation per transcript at a time.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waveform/decode_pool.hpp"
#include "waveform/fanout.hpp"

namespace qeb::jobs {
class JobHandle;
class JobManager;
}  // namespace qeb::jobs

namespace qeb::waveform {

inline constexpr std::int64_t kDefaultChannelPeaksBins = 1500;
inline constexpr std::int64_t kMaxChannelPeaksBins = 5000;

// Absent -> 1500; up to 100 (zero and negatives included) -> 100; above 5000 -> 5000.
std::int64_t clamp_channel_peaks_bins(std::optional<std::int64_t> requested);

// An empty list succeeds at once (no lock, no log, no write). Otherwise, under the transcript's
// channel lock: decode all files (decode_all_channel_peaks_parallel) and store the map, unless
// no file decoded (then nothing is written and the call still succeeds). No cache: every call
// decodes again and replaces the stored map. Errors: the store's texts, "channel peaks
// spawn_blocking panicked: {}". Files with a decode in `early` (same bins) are not decoded again.
void compute_and_save_all_channel_peaks_with_lock(std::string_view transcript_id,
                                                  const std::vector<std::string>& channel_paths,
                                                  std::optional<std::int64_t> max_bins_per_channel,
                                                  DecodePool& pool = DecodePool::shared(),
                                                  const EarlyChannelDecodes& early = {});

// Queues the TRM channel-peaks job (kind `peaks`, 1500 bins per channel); `early` as above.
void spawn_trm_channel_peaks_background(jobs::JobManager& manager, std::string_view transcript_id,
                                        std::vector<std::string> channel_paths, EarlyChannelDecodes early = {});

// Its body: stage "peaks", result {"ok":true}; logs its outcome; throws the failure text.
nlohmann::json run_trm_channel_peaks_job(jobs::JobHandle& job, const std::string& transcript_id,
                                         const std::vector<std::string>& channel_paths,
                                         const EarlyChannelDecodes& early = {});

}  // namespace qeb::waveform
