#pragma once
// The peak cache (table waveform_peaks, one row per transcript) and the transcript's channel
// peaks column. Each call opens its own connection.

#include <cstdint>
#include <optional>
#include <string_view>

#include "waveform/peaks_dto.hpp"

namespace qeb::waveform {

// The cached row, or none. `bins` comes from the row, not from the list lengths; a stored list
// text that does not read as an array of numbers gives an empty list. Creates the table.
std::optional<WaveformPeaksDto> get_waveform_peaks(std::string_view transcript_id);

// Checks, in this order: "Invalid peaks_min JSON: {}", "Invalid peaks_max JSON: {}",
// "Peaks length mismatch: bins {} min {} max {}"; then inserts or replaces the row in one
// statement (created_at kept, updated_at refreshed). The texts are stored byte for byte.
void save_waveform_peaks(std::string_view transcript_id, std::int64_t bins, double duration,
                         std::string_view peaks_min, std::string_view peaks_max);

// Stores any valid JSON text in channel_peaks_json; "Invalid channel_peaks_json: {}" before the
// database is opened. An id without a row changes nothing.
void update_transcript_channel_peaks(std::string_view id, std::string_view channel_peaks_json);

}  // namespace qeb::waveform
