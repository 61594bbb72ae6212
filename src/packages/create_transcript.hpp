#pragma once
// How the package import creates its transcript: through the audio import's
// `process_audio_files` (one file, empty case details, `skipTrmBackgroundSplit` and
// `copySourceAudioToLibrary` false), which inserts the row and queues the probe and peak jobs.

#include <string>

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::packages {

// Returns the new transcript's id; throws qeb::Error with the audio import's own text.
std::string create_transcript_for_import(bridge::AppContext& app, const std::string& main_audio_path);

}  // namespace qeb::packages
