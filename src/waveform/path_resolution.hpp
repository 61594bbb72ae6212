#pragma once
// Choosing the audio file that stands for a transcript's whole recording, before its mix peaks
// are decoded.
//
// Candidates, in order, without empty entries or exact duplicates (the first keeps its place):
// the caller's hint; from channel_files (JSON) the strings `allMixPath`, `all_mix_path`, `all`,
// then the string elements of `channelPaths`, `channel_paths`, `channels`; fileUrl;
// sourceFilePath. Each is trimmed of Unicode white space and loses a leading "file://".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/transcript.hpp"

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::waveform {

std::vector<std::string> waveform_peak_path_candidates(const store::Transcript& transcript, std::string_view hint);

// The first candidate that is not a video file: names ending ".avi"/".divx" (any case) are
// passed over, so are paths whose metadata cannot be read and files starting with a RIFF/AVI
// header (logged at Warn). A file too short or unreadable for the header check is chosen.
std::optional<std::string> first_readable_waveform_path(const store::Transcript& transcript, std::string_view hint);

// The repair step of a TRM recording whose split files have gone missing: given the loaded row,
// it may rebuild them and choose again. The audio subsystem implements it and the application
// context provides it (`app.service<TrmRepairFallback>()`); without one nothing is repaired.
struct TrmRepairFallbackResult {
    enum class Kind { Nothing, Path, StoreError };
    Kind kind = Kind::Nothing;
    std::string text;  // the chosen path, or the store's error text
};
struct TrmRepairFallback {
    std::function<TrmRepairFallbackResult(bridge::AppContext& app, std::string_view transcript_id,
                                          const store::Transcript& row, std::string_view hint)>
        run;
};

// Loads the row ("Transcript not found" when missing; a store error as its text), chooses a
// candidate, else runs the context's repair fallback (if any), else fails with "No readable audio file on disk for
// waveform peaks (transcript {id}). Caller hint was {quoted hint}. Tried (in order): {list}".
std::string resolve_waveform_audio_path(bridge::AppContext& app, std::string_view transcript_id, std::string_view hint);

}  // namespace qeb::waveform
