/*
 * Computes the peaks of a transcript's channel files and stores them as one JSON map, either
 * directly for a caller or as a background job. Both routes meet in
 * compute_and_save_all_channel_peaks_with_lock, which takes the transcript's mutex, has the files
 * decoded on a pool and writes the map. The job route adds a stage, outcome logs and a result.
 * Failures travel as exceptions.
 */
#include "waveform/channel_peaks.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "jobs/job_manager.hpp"
#include "waveform/fanout.hpp"
#include "waveform/locks.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::waveform {

// The ceiling is lower than that of clamp_bin_count: a request for 8000 bins gives 5000 here but
// stays 8000 there.
std::int64_t clamp_channel_peaks_bins(std::optional<std::int64_t> requested) {
    if (!requested) return kDefaultChannelPeaksBins;
    return std::clamp<std::int64_t>(*requested, 100, kMaxChannelPeaksBins);
}

void compute_and_save_all_channel_peaks_with_lock(std::string_view transcript_id,
                                                  const std::vector<std::string>& channel_paths,
                                                  std::optional<std::int64_t> max_bins_per_channel, DecodePool& pool,
                                                  const EarlyChannelDecodes& early) {
    if (channel_paths.empty()) return;
    if (log::enabled()) {
        log::info(fmt::format("[qeb:audio] compute_and_save_all_channel_peaks transcript_id={} paths_len={}",
                              transcript_id, channel_paths.size()));
    }

    // The local shared_ptr keeps the mutex alive while it is held; declared before the guard, it
    // is released only after the unlock.
    const std::shared_ptr<std::mutex> channel_lock = channel_peak_compute_mutex_for(transcript_id);
    std::lock_guard held(*channel_lock);

    const std::int64_t bins = clamp_channel_peaks_bins(max_bins_per_channel);
    // Started after the lock is taken, so the logged time leaves out waiting for another
    // computation.
    const auto started = std::chrono::steady_clock::now();
    try {
        const nlohmann::json map = decode_all_channel_peaks_parallel(channel_paths, bins, pool, early);
        // With an empty map the write is skipped, so peaks stored earlier are not replaced by
        // nothing.
        if (!map.empty()) update_transcript_channel_peaks(transcript_id, write_json(map));
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("channel peaks spawn_blocking panicked: ") + e.what());
    } catch (...) {
        throw Error("channel peaks spawn_blocking panicked: unknown");
    }
    if (log::enabled()) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        log::info(fmt::format("[qeb:waveform] compute_and_save_all_channel_peaks transcript_id={} blocking_decode_save_ms={}",
                              transcript_id, ms));
        log::info(fmt::format("[qeb:audio] compute_and_save_all_channel_peaks saved transcript_id={}", transcript_id));
    }
}

void spawn_trm_channel_peaks_background(jobs::JobManager& manager, std::string_view transcript_id,
                                        std::vector<std::string> channel_paths, EarlyChannelDecodes early) {
    // The job can run after this call has returned, so the closure owns its id, paths and early
    // decodes; a captured string_view could dangle.
    manager.spawn(std::string(transcript_id), jobs::JobKind::Peaks,
                  [id = std::string(transcript_id), paths = std::move(channel_paths),
                   early = std::move(early)](jobs::JobHandle& h) { return run_trm_channel_peaks_job(h, id, paths, early);
                  });
}

nlohmann::json run_trm_channel_peaks_job(jobs::JobHandle& job, const std::string& transcript_id,
                                         const std::vector<std::string>& channel_paths,
                                         const EarlyChannelDecodes& early) {
    job.set_stage("peaks", 0.0f);
    try {
        compute_and_save_all_channel_peaks_with_lock(transcript_id, channel_paths, kDefaultChannelPeaksBins,
                                                     DecodePool::shared(), early);
    } catch (const std::exception& e) {
        log::warn(fmt::format("[qeb:audio] TRM channel peaks precompute failed: {} \u2013 waveforms may load on-demand",
                              e.what()));
        // Rethrown after logging; otherwise control would fall through to the success log and the
        // ok result.
        throw;
    }
    log::info("[qeb:audio] TRM channel peaks saved for transcript " + transcript_id);
    return nlohmann::json{{"ok", true}};
}

}  // namespace qeb::waveform
