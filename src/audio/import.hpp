#pragma once
// Audio import: a new transcript with status "AUDIO_ONLY" from chosen audio files and the typed
// case facts, an optional copy of the recording into the transcript's library folder, and the
// background jobs an import queues (probe, then either the TRM channel split or the mix peaks).

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace qeb::bridge {
struct AppContext;
}
namespace qeb::jobs {
class JobHandle;
}

namespace qeb::audio {

struct AudioProcessingRequest {
    std::vector<std::string> files;  // only the first is imported
    store::CaseMetadata metadata;
    bool skip_trm_background_split = false;
    bool copy_source_audio_to_library = false;
};

// Reads the request: an object (files, metadata, skipTrmBackgroundSplit, copySourceAudioToLibrary;
// other keys ignored; the flags may be absent but not null) or an array of those values in that
// order, of which the last two may be left out. Throws rr::ReaderError with the reader's texts.
void read_value(const nlohmann::json& v, AudioProcessingRequest& out);
AudioProcessingRequest read_audio_processing_request(const nlohmann::json& v);

// Creates the transcript, records its audio path, queues its jobs and returns its id (a UUID)
// without waiting for them. Throws qeb::Error with the user-facing text; nothing is rolled back
// (after the insert the row stays). Called by the import command and by the package import.
std::string process_audio_files(bridge::AppContext& app, const AudioProcessingRequest& request);

// Where the library copy of `source` goes in `folder`: its own name when free, else
// "{stem}_{n}.{ext}" (or "{stem}_{n}") for the first free n in 1..999. Any entry, a dangling
// link included, makes a name taken. Throws qeb::Error "Invalid source file path" (no last
// component) or "Could not find unique destination for library copy".
std::filesystem::path unique_library_copy_dest(const std::filesystem::path& folder, std::string_view source);

// The probe job: stage "ffprobe", the probe stored as the transcript's audio_analysis (compact,
// keys in byte order); result {}. Throws the probe's or the store's text.
nlohmann::json run_import_probe_job(jobs::JobHandle& job, const std::string& transcript_id, const std::string& path);

}  // namespace qeb::audio
