#pragma once
// Acting on the separate channels of a multi-channel recording: one channel at a gain, or all
// channels remixed to mono with a boost each.

#include <cstdint>
#include <string>
#include <vector>

namespace qeb::audio {

// Writes channel `channel_index` of `path`, scaled by `gain` (0 < gain <= 10), to a 48 kHz mono
// WAV "qeb_ch{index}_gain_{gain:.2}_{seconds}.wav" in the temporary folder ("_1", "_2", ... when
// taken) and returns its path. Throws qeb::Error with the user-facing text.
std::string export_channel_with_gain(const std::string& path, std::int32_t channel_index, double gain);

// Mixes channel i of `path` at boosts[i] (each in [0, 10]) into one mono MP3
// "{cleaned stem}_boosted_{seconds}.mp3" in temp "qeb_outputs" and returns its path. Channels
// beyond the last boost are left out. Throws qeb::Error with the user-facing text.
std::string remix_with_channel_boosts(const std::string& path, const std::vector<double>& boosts);

// The filter graph of the remix: one pan+volume branch per boost, then amix over all of them.
std::string remix_filter(const std::vector<double>& boosts);

// The source's stem with every character that is not a Unicode letter or number (or "-")
// replaced by "_"; "audio" when there is no usable stem.
std::string cleaned_stem(const std::string& path);

}  // namespace qeb::audio
