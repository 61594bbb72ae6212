#pragma once
// The waveform peak jobs that imports and splits queue. The jobs themselves belong to the
// waveform subsystem. Each throws qeb::Error "state not managed: JobManager" without a job manager.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waveform/fanout.hpp"
#include "waveform/mix_peaks.hpp"

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::audio {

// The channel-peaks job (kind `peaks`, 1500 bins per channel file); files decoded in `early`
// are not decoded again.
void queue_channel_peaks_job(bridge::AppContext& app, std::string_view transcript_id,
                             std::vector<std::string> channel_paths, waveform::EarlyChannelDecodes early = {});
// The mix-peaks job (kind `peaks`, 4000 bins) for a split's mix, taking `early`'s decode when it
// is of that file.
void queue_mix_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view mix_path,
                         std::optional<waveform::EarlyMixDecode> early = std::nullopt);
// The import peaks job (kind `peaks`, 4000 bins) for an imported recording.
void queue_import_peaks_job(bridge::AppContext& app, std::string_view transcript_id, std::string_view path);

}  // namespace qeb::audio
