#include "audio/peak_jobs.hpp"

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "jobs/job_manager.hpp"

#ifdef QEB_AUDIO_HAVE_WAVEFORM
#include "waveform/channel_peaks.hpp"
#include "waveform/mix_peaks.hpp"
#endif

namespace qeb::audio {

namespace {

jobs::JobManager& manager_of(bridge::AppContext& app) {
    if (!app.jobs) throw qeb::Error("state not managed: JobManager");
    return *app.jobs;
}

#ifndef QEB_AUDIO_HAVE_WAVEFORM
void skipped(std::string_view what, std::string_view transcript_id) {
    qeb::log::info("[qeb:audio] " + std::string(what) + " not queued (no waveform subsystem in this build) transcript_id=" +
                   std::string(transcript_id));
}
#endif

}  // namespace

void queue_channel_peaks_job(bridge::AppContext& app, std::string_view transcript_id,
                             std::vector<std::string> channel_paths) {
    jobs::JobManager& manager = manager_of(app);
#ifdef QEB_AUDIO_HAVE_WAVEFORM
    waveform::spawn_trm_channel_peaks_background(manager, transcript_id, std::move(channel_paths));
#else
    (void)manager;
    skipped("channel peaks job", transcript_id);
#endif
}

void queue_mix_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view mix_path) {
    manager_of(app);
#ifdef QEB_AUDIO_HAVE_WAVEFORM
    waveform::spawn_mix_waveform_peaks_background(app, transcript_id, mix_path);
#else
    skipped("mix peaks job", transcript_id);
#endif
}

void queue_import_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view path) {
    jobs::JobManager& manager = manager_of(app);
#ifdef QEB_AUDIO_HAVE_WAVEFORM
    bridge::AppContext* ctx = &app;
    manager.spawn(std::string(transcript_id), jobs::JobKind::Peaks,
                  [ctx, id = std::string(transcript_id), p = std::string(path)](jobs::JobHandle& h) {
                      return waveform::run_import_peaks_job(h, *ctx, id, p);
                  });
#else
    (void)manager;
    skipped("import peaks job", transcript_id);
#endif
}

}  // namespace qeb::audio
