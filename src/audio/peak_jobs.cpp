/*
 * Hands waveform peak work to the job manager on behalf of imports and splits. Two of the
 * functions pass their arguments on to the waveform code's own spawn calls, while the import one
 * spawns its job here; each first makes sure a manager exists.
 */
#include "audio/peak_jobs.hpp"

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "jobs/job_manager.hpp"
#include "waveform/channel_peaks.hpp"
#include "waveform/mix_peaks.hpp"

namespace qeb::audio {

namespace {

jobs::JobManager& manager_of(bridge::AppContext& app) {
    if (!app.jobs) throw qeb::Error("state not managed: JobManager");
    return *app.jobs;
}

}  // namespace

void queue_channel_peaks_job(bridge::AppContext& app, std::string_view transcript_id,
                             std::vector<std::string> channel_paths, waveform::EarlyChannelDecodes early) {
    waveform::spawn_trm_channel_peaks_background(manager_of(app), transcript_id, std::move(channel_paths),
                                                 std::move(early));
}

void queue_mix_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view mix_path,
                         std::optional<waveform::EarlyMixDecode> early) {
    // Called only for its throw; the spawn below takes the whole context instead of the manager.
    manager_of(app);
    waveform::spawn_mix_waveform_peaks_background(app, transcript_id, mix_path, std::move(early));
}

void queue_import_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view path) {
    jobs::JobManager& manager = manager_of(app);
    bridge::AppContext* ctx = &app;
    // The string views may dangle by the time the job runs, so the lambda owns copies of both.
    manager.spawn(std::string(transcript_id), jobs::JobKind::Peaks,
                  [ctx, id = std::string(transcript_id), p = std::string(path)](jobs::JobHandle& h) {
                      return waveform::run_import_peaks_job(h, *ctx, id, p);
                  });
}

}  // namespace qeb::audio
