#pragma once
// The split of a multi-channel (or TRM) recording: one mono MP3 per channel plus a mono mix,
// a loudness verdict per channel ("active", "weak", "silent") and the loudest channel named as
// the primary one. With a transcript id the split writes into the transcript's "trm_split"
// folder and stores its result on the transcript (persist_trm_split_for_transcript), which
// queues the peak jobs. Each MP3's peaks start decoding (in memory, on the decode pool) as soon
// as the MP3 is written; the jobs, queued after the record is stored, save those results. A
// failed split drops them (after waiting for a mix decode under way).
//
// Splits that resolve to one output folder (the same source text for the same transcript) run
// one after the other under a process-wide lock on that folder, so their files never
// interleave; splits without a transcript get a folder of their own each.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::bridge {
struct AppContext;
}
namespace qeb::jobs {
class JobHandle;
}

namespace qeb::audio {

inline constexpr double kLevelWhenUnknownDb = -100.0;

// The value of `key` in ffmpeg's volumedetect output (e.g. "mean_volume: -23.4 dB" -> -23.4):
// the first line holding the key, followed (after any colons and white space) by a number and
// " dB". -100 when no line gives one. "nan" and "inf" are numbers here. Never fails.
double parse_volumedetect_value(std::string_view text, std::string_view key);

// "active" above -35 dB, "weak" above -55 dB, else "silent" (also for NaN).
std::string_view loudness_assessment(double rms_db);

// The primary channel (from 1) for the channels' mean levels in order: the loudest, ties going
// to the later channel; non-finite levels count as -100. 1 for an empty list.
std::int32_t primary_channel(const std::vector<double>& rms_db);

// What the split reads from the probe of its source.
struct SplitProbeFacts {
    std::int32_t reported_channels = 1;  // before the TRM rule
    std::int32_t channels = 1;           // after it: a ".trm" name reporting 3 or fewer gives 4
    std::string layout;                  // "" when none
    double duration = 0;                 // 0 when none or unreadable
};
SplitProbeFacts read_split_probe(const nlohmann::json& probe, std::string_view file_path);

// "{name}_{hash}" of a source's split folder: the first 80 characters of the file stem ("trm"
// when there is none), every character other than A-Z, a-z, 0-9 and "-" written "_", then the
// SipHash-1-3 (zero key) of the path text exactly as given plus one 0xFF byte, as 16 hex digits.
std::string trm_split_folder_name(std::string_view file_path);

// <transcript dir>/trm_split/<trm_split_folder_name>, created and resolved to its canonical
// path. Throws qeb::Error with the user-facing text.
std::filesystem::path trm_split_working_dir(std::string_view transcript_id, std::string_view file_path);

// Runs the split and returns the ChannelSplitResult (keys in byte order: all, channelAnalysis,
// channelCount, channelLayout, channelWavs, channels, dir, duration, primaryChannel, probe).
// `transcript_id` is trimmed; blank counts as absent. Throws qeb::Error with the user-facing
// text; a failure to store the result on the transcript is only logged.
nlohmann::json split_audio_channels(bridge::AppContext& app, const std::string& file_path,
                                    const std::optional<std::string>& transcript_id);
// The same with at most `workers` tool runs at once (0: about one per core this process may run on;
// 1: the steps one after the other, in their serial order). Each channel's chain (WAV,
// loudness, MP3) and the mix's (WAV, MP3) run side by side; the results do not depend on the
// count. On a failure the first failing step in the serial order gives the error, the other
// chains are stopped and no intermediate WAV is left.
nlohmann::json split_audio_channels(bridge::AppContext& app, const std::string& file_path,
                                    const std::optional<std::string>& transcript_id, unsigned workers);

// The `channelSplit` job an import queues for a TRM recording: stage "split", the split for the
// transcript, result {"ok":true}; throws the split's error text.
nlohmann::json run_channel_split_job(jobs::JobHandle& job, bridge::AppContext& app, const std::string& transcript_id,
                                     const std::string& file_path);

}  // namespace qeb::audio
