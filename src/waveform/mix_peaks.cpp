/*
 * Produces a transcript's mix peaks by checking the store, taking the transcript's lock, checking
 * again, then resolving the path, decoding and saving. Both job bodies end in that one computation
 * and drop its return value, since the stored row is what they are for. The enqueue call answers
 * from the store or resolves the path itself, then hands it to a job as the hint. An early decode
 * travels through the spawn call and the job closure to the computation, which uses it only if it
 * matches.
 */
#include "waveform/mix_peaks.hpp"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "jobs/job_manager.hpp"
#include "waveform/decoder.hpp"
#include "waveform/locks.hpp"
#include "waveform/path_resolution.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::waveform {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A stored row with an empty `min` counts as no row, so such a transcript is decoded again at the
// next request.
bool has_cached(const std::optional<WaveformPeaksDto>& row) { return row && !row->min.empty(); }

// Whatever goes wrong in the decode leaves here as an Error. start_mix_decode uses it too, so an
// early decode fails with the same texts as one made on the spot.
WaveformPeaksDto decode_guarded(const bridge::AppContext& app, const std::string& path,
                                std::optional<std::int64_t> bins) {
    const MixDecoder* other = app.service<MixDecoder>();
    try {
        return other && other->decode ? other->decode(path, bins) : decode_waveform_dto_from_path_sync(path, bins);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("waveform decode task panicked: ") + e.what());
    } catch (...) {
        throw Error("waveform decode task panicked: unknown");
    }
}

constexpr std::int64_t kJobBins = kMixPeaksJobBins;

}  // namespace

EarlyMixDecode start_mix_decode(const bridge::AppContext& app, const std::string& path, std::int64_t bins) {
    // Only the pointer goes to the new thread, so the context must outlive the decode; path and
    // bins are copied.
    const bridge::AppContext* ctx = &app;
    // The explicit policy starts the work now. With the default policy it could be deferred until
    // the first get(), and the head start would be lost.
    auto decode = std::async(std::launch::async, [ctx, path, bins] { return decode_guarded(*ctx, path, bins); });
    return EarlyMixDecode{path, bins, decode.share()};
}

WaveformPeaksDto compute_and_save_waveform_peaks(bridge::AppContext& app, std::string_view transcript_id,
                                                 std::string_view hint, std::optional<std::int64_t> bins,
                                                 const EarlyMixDecode* early) {
    // Read before taking the lock so that stored peaks are served at once, even while another
    // caller holds the transcript's lock.
    std::optional<WaveformPeaksDto> cached = get_waveform_peaks(transcript_id);
    if (has_cached(cached)) {
        if (log::enabled()) {
            log::info(fmt::format("[qeb:waveform] compute_and_save skip_cache transcript_id={} bins={}", transcript_id,
                                  cached->bins));
            log::info(fmt::format(
                "[qeb:audio] compute_and_save_waveform_peaks transcript_id={} skip decode (already in DB, bins={})",
                transcript_id, cached->bins));
        }
        return std::move(*cached);
    }

    const std::shared_ptr<std::mutex> mix_lock = waveform_peak_compute_mutex_for(transcript_id);
    // Held to the end of the function, past the save: released any earlier, a waiter could find no
    // row and decode the same file again. The mutex is not recursive, so nothing called below may
    // ask for the same transcript's peaks. An exception releases it, and the next caller starts
    // over.
    std::lock_guard held(*mix_lock);

    cached = get_waveform_peaks(transcript_id);
    if (has_cached(cached)) {
        if (log::enabled()) {
            log::info(fmt::format("[qeb:waveform] compute_and_save skip_cache_after_lock transcript_id={} bins={}",
                                  transcript_id, cached->bins));
            log::info(fmt::format(
                "[qeb:audio] compute_and_save_waveform_peaks transcript_id={} skip decode after wait (bins={})",
                transcript_id, cached->bins));
        }
        return std::move(*cached);
    }

    const std::string path = resolve_waveform_audio_path(app, transcript_id, hint);
    if (log::enabled()) {
        log::info(fmt::format("[qeb:audio] compute_and_save_waveform_peaks transcript_id={} hint={} resolved={}",
                              transcript_id, hint, path));
    }

    const auto decode_started = Clock::now();
    // The path is compared as text, and absent bins do not match, not even an early decode made
    // with the default of 4000. A mismatch is no error; the file is simply decoded here.
    const bool decoded_early = early && early->dto.valid() && bins && early->path == path && early->bins == *bins;
    // get() blocks until the early decode ends and rethrows its error, with no second attempt.
    // `decode_ms` then measures only the remaining wait, which can be near zero.
    WaveformPeaksDto dto = decoded_early ? early->dto.get() : decode_guarded(app, path, bins);
    const auto decode_ms = ms_since(decode_started);

    // Both lists are turned into text before the save timer starts, so `save_ms` covers the store
    // call alone.
    const std::string min_text = peaks_list_json(dto.min);
    const std::string max_text = peaks_list_json(dto.max);
    const auto save_started = Clock::now();
    // If this throws, the error goes to the caller and the decoded peaks are lost with it,
    // although the decode succeeded.
    save_waveform_peaks(transcript_id, dto.bins, dto.duration, min_text, max_text);
    const auto save_ms = ms_since(save_started);

    if (log::enabled()) {
        log::info(fmt::format("[qeb:waveform] compute_and_save transcript_id={} decode_blocking_ms={} save_sql_ms={} "
                              "bins={} duration_sec={}",
                              transcript_id, decode_ms, save_ms, dto.bins, fmt_fixed(dto.duration, 2)));
        log::info(fmt::format("[qeb:audio] compute_and_save_waveform_peaks saved transcript_id={} duration={} bins={}",
                              transcript_id, fmt_fixed(dto.duration, 1), dto.bins));
    }
    return dto;
}

nlohmann::json enqueue_waveform_peaks_for_transcript(bridge::AppContext& app, std::string_view transcript_id,
                                                     const std::optional<std::string>& hint) {
    // Without the lock this is only a shortcut. If two calls both find no row, the later job meets
    // the row saved by the earlier one when it looks again under the lock.
    const std::optional<WaveformPeaksDto> cached = get_waveform_peaks(transcript_id);
    if (has_cached(cached)) {
        return nlohmann::json{{"alreadyHasPeaks", true}, {"bins", cached->bins}, {"scheduled", false}};
    }
    std::string path;
    try {
        // Resolved here as well as in the job so that the caller learns of an unusable path at
        // once, in the reply. An absent hint is passed as an empty one.
        path = resolve_waveform_audio_path(app, transcript_id, hint.value_or(""));
    } catch (const Error& e) {
        log::warn(fmt::format("[qeb:audio] enqueue_waveform_peaks_for_transcript could not resolve audio for {}: {}",
                              transcript_id, e.what()));
        return nlohmann::json{{"alreadyHasPeaks", false}, {"error", e.what()}, {"scheduled", false}};
    }
    spawn_mix_waveform_peaks_background(app, transcript_id, path);
    return nlohmann::json{{"alreadyHasPeaks", false}, {"path", path}, {"scheduled", true}};
}

void spawn_mix_waveform_peaks_background(bridge::AppContext& app, std::string_view transcript_id,
                                         std::string_view mix_path, std::optional<EarlyMixDecode> early) {
    // Returns before the job manager is looked at. An `early` passed along is dropped here, which
    // waits for its decode if this was the last copy.
    if (mix_path.empty()) return;
    if (!app.jobs) throw Error("state not managed: JobManager");
    bridge::AppContext* ctx = &app;
    // The job may run after the caller's strings are gone, so the views are copied into the
    // closure; the context is held by pointer and must outlive the job. Owning `early` keeps its
    // future alive for as long as the closure exists.
    app.jobs->spawn(std::string(transcript_id), jobs::JobKind::Peaks,
                    [ctx, id = std::string(transcript_id), path = std::string(mix_path),
                     early = std::move(early)](jobs::JobHandle& h) {
                        return run_mix_peaks_job(h, *ctx, id, path, early ? &*early : nullptr);
                    });
}

nlohmann::json run_mix_peaks_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                                 const std::string& path, const EarlyMixDecode* early) {
    job.set_stage("peaks", 0.0f);
    try {
        // The path goes in as the hint and is resolved again; an early decode is taken only if the
        // resolved path equals its own and it was started with 4000 bins.
        compute_and_save_waveform_peaks(app, transcript_id, path, kJobBins, early);
    } catch (const std::exception& e) {
        log::warn(fmt::format("[qeb:audio] Mix waveform peaks precompute failed: {} \u2013 will compute on open", e.what()));
        // Logged, then rethrown, because returning normally would report the job as done.
        throw;
    }
    log::info("[qeb:audio] Mix waveform peaks saved for transcript " + transcript_id);
    return nlohmann::json{{"ok", true}};
}

nlohmann::json run_import_peaks_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                                    const std::string& path) {
    job.set_stage("peaks", 0.0f);
    // Has no early decode to offer, so it decodes here unless a row is already stored, in which
    // case the job succeeds without decoding.
    compute_and_save_waveform_peaks(app, transcript_id, path, kJobBins);
    return nlohmann::json::object();
}

}  // namespace qeb::waveform
