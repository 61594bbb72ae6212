#pragma once
// The mix peaks of a transcript: served from the cache, computed at most once per transcript at
// a time under its mix lock, and precomputed by background `peaks` jobs.

#include <cstdint>
#include <future>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "waveform/peaks_dto.hpp"

namespace qeb::bridge {
struct AppContext;
}
namespace qeb::jobs {
class JobHandle;
}

namespace qeb::waveform {

// The decoder the computation calls: decode_waveform_dto_from_path_sync, unless the application
// context provides another (`ctx.provide<MixDecoder>(&decoder)`; tests count calls through it).
struct MixDecoder {
    WaveformPeaksDto (*decode)(const std::string& path, std::optional<std::int64_t> bins) = nullptr;
};

// A mix decode already under way (a split starts it as soon as the mix is written): the path and
// bins it decodes, and its result or the decoder's error.
struct EarlyMixDecode {
    std::string path;
    std::int64_t bins = 0;
    std::shared_future<WaveformPeaksDto> dto;
};

// Starts decoding `path` as compute_and_save_waveform_peaks would (same decoder, same errors) on
// a thread of its own, whose segments go to the decode pool. Nothing is stored. Dropping the last
// copy waits for the decode to end. Throws std::system_error when no thread can be started.
EarlyMixDecode start_mix_decode(const bridge::AppContext& app, const std::string& path, std::int64_t bins);

// Cached row with a non-empty `min` -> returned as stored (the requested bins are not compared).
// Otherwise, under the transcript's mix lock: look again (a computation we waited for has
// stored it), resolve the audio path, decode, save, return. Errors: the store's texts,
// resolution errors, the decoder's texts, "waveform decode task panicked: {}". When `early`
// decodes the resolved path with the requested bins, its result (or error) stands for the decode.
WaveformPeaksDto compute_and_save_waveform_peaks(bridge::AppContext& app, std::string_view transcript_id,
                                                 std::string_view hint, std::optional<std::int64_t> bins,
                                                 const EarlyMixDecode* early = nullptr);

// Takes no lock. Replies (keys in this order):
//   {"alreadyHasPeaks":true,"bins":N,"scheduled":false}
//   {"alreadyHasPeaks":false,"error":"...","scheduled":false}
//   {"alreadyHasPeaks":false,"path":"...","scheduled":true}   (a `peaks` job was queued)
// Only a store failure of the cache read fails the call.
nlohmann::json enqueue_waveform_peaks_for_transcript(bridge::AppContext& app, std::string_view transcript_id,
                                                     const std::optional<std::string>& hint);

// The bins of the mix-peaks jobs.
inline constexpr std::int64_t kMixPeaksJobBins = 4000;

// Queues the mix-peaks job (kind `peaks`, 4000 bins) for the transcript; an empty path queues
// nothing. `early`, when given, is handed to the computation.
void spawn_mix_waveform_peaks_background(bridge::AppContext& app, std::string_view transcript_id,
                                         std::string_view mix_path,
                                         std::optional<EarlyMixDecode> early = std::nullopt);

// Job bodies. Mix: stage "peaks", result {"ok":true}, logs its outcome. Import (the `peaks` job
// an import of ordinary audio queues): stage "peaks", result {}, no log lines of its own.
// Both throw the failure text, which fails the job.
nlohmann::json run_mix_peaks_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                                 const std::string& path, const EarlyMixDecode* early = nullptr);
nlohmann::json run_import_peaks_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                                    const std::string& path);

}  // namespace qeb::waveform
