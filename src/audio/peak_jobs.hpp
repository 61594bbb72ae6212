#pragma once
// The waveform peak jobs that imports and splits queue. The jobs themselves belong to the
// waveform subsystem. Each throws qeb::Error "state not managed: JobManager" without a job manager.

#include <string>
#include <string_view>
#include <vector>

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::audio {

// The channel-peaks job (kind `peaks`, 1500 bins per channel file).
void queue_channel_peaks_job(bridge::AppContext& app, std::string_view transcript_id,
                             std::vector<std::string> channel_paths);
// The mix-peaks job (kind `peaks`, 4000 bins) for a split's mix.
void queue_mix_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view mix_path);
// The import peaks job (kind `peaks`, 4000 bins) for an imported recording.
void queue_import_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view path);

}  // namespace qeb::audio
