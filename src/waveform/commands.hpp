#pragma once
// Registers the waveform commands in the command table: get_waveform_peaks,
// save_waveform_peaks, update_transcript_channel_peaks (synchronous);
// compute_waveform_peaks_for_channel, compute_and_save_waveform_peaks,
// enqueue_waveform_peaks_for_transcript, compute_and_save_all_channel_peaks,
// compute_stitched_waveform_peaks_for_mix_chunks (asynchronous).

namespace qeb::bridge {
class CommandTable;
}

namespace qeb::waveform {

void register_waveform_commands(bridge::CommandTable& table);

}  // namespace qeb::waveform
