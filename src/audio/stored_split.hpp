#pragma once
// A channel split remembered by its transcript: the ChannelFiles record in channel_files, the
// mix as the playable file_url, and the background peak jobs for both.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "waveform/fanout.hpp"
#include "waveform/mix_peaks.hpp"

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::audio {

// The ChannelFiles text of a split result: compact JSON, keys in byte order —
// allMixPath ("all" when a text, else ""), channelAnalysis (copied, null when missing),
// channelCount (an integer within 64 bits, else 0), channelLayout (a text, else ""),
// channelPaths / channelWavs (the text elements of "channels" / "channelWavs"),
// duration (a number as a double, else 0; null when not finite), primaryChannel (an integer
// within 64 bits, else 1). "dir" and "probe" are not kept.
std::string channel_files_text(const nlohmann::json& split_result);

// Peak decodes the split started as its files were written; the jobs take them instead of
// decoding those files again. Dropped unused when the split fails.
struct EarlySplitPeaks {
    waveform::EarlyChannelDecodes channels;
    std::optional<waveform::EarlyMixDecode> mix;
};

// Stores the split on the transcript, in this order: channel_files; the channel-peaks job
// (1500 bins) when there is a channel path; then, when the mix path is not empty, file_url and
// the mix-peaks job (4000 bins). Each job is queued only after the column naming its files is
// written. The transcript's existence is not checked. Throws qeb::Error with the store's text;
// what was done before the failure stays. The jobs take `early`'s decodes of their files.
void persist_trm_split_for_transcript(bridge::AppContext& app, std::string_view transcript_id,
                                      const nlohmann::json& split_result, EarlySplitPeaks early = {});

}  // namespace qeb::audio
